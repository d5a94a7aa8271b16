// The application services need a Qt application object (signals, resources,
// QDesktopServices); tests run it headless. Started with "--child-body" the
// program runs one registered piece of a test instead (tests/support/child_process.h).
#include "tests/support/child_process.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    if (const int code = vireon::test_support::run_child_body_if_asked(argc, argv); code >= 0)
        return code;
    return RUN_ALL_TESTS();
}
