// The journeys' program: one application object, the QML module linked in,
// the "Basic" style as the program sets it. Started with "--child-body" it
// runs one registered piece of a journey instead (tests/support/child_process.h).
#include "program/main_window.h"
#include "tests/support/child_process.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Vireon_AppPlugin)

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Vireon"));
    QGuiApplication::setApplicationName(QStringLiteral("Vireon Sound System"));
    QQuickStyle::setStyle(QString::fromLatin1(vireon::app::kControlsStyle));
    if (const int code = vireon::test_support::run_child_body_if_asked(argc, argv); code >= 0)
        return code;
    // The user's folders stay untouched; the children inherit this home.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    return RUN_ALL_TESTS();
}
