// GoogleTest over a Qt Quick application on the Basic style, with the
// program's QML module linked in.
#include "program/main_window.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Vireon_AppPlugin)

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QString::fromLatin1(vireon::app::kControlsStyle));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
