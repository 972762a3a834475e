// The tests of this folder run on a Qt application's GUI thread (the offscreen platform).
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>

#include "platform/base/offscreen.h"

int main(int argc, char** argv) {
    // Test discovery runs the binary without the test environment: stay offscreen there too.
    nvr::defaultToOffscreen();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
