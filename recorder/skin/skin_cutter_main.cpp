// skin-cutter LAYOUT_DIR SRC_DIR OUT_DIR
#include "recorder/skin/skin_cutter.h"

int main(int argc, char** argv) { return skin::runSkinCutter(argc, argv); }
