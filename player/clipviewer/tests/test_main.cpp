// The clipviewer tests run on a Qt application's window thread (the offscreen platform); the
// application ends with main, before the process's static objects.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/base/offscreen.h"

int main(int argc, char** argv) {
    // Test discovery runs the binary without the test environment: stay offscreen there too.
    nvr::defaultToOffscreen();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
