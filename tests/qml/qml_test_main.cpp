// The Quick Test runner of the QML module. Every tst_*.qml file of this
// folder runs in its own engine with the 16 context properties: the real
// services and controllers on a temporary data folder and the silent audio
// backend. The run starts after an interrupted one, so recovery is pending.
#include "app/project_controller.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "program/program.h"
#include "tests/support/tip_closer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(Vireon_AppPlugin)

namespace {

using namespace vireon;

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() {
        qputenv("HOME", QFile::encodeName(data_.filePath("home")));
        settings_.setValue("audio.engine", std::string("quiet"));
        settings_.setValue("project.auto_save", false);
        const app::ProgramFolders folders = app::program_folders(data_.path(), true, data_.path());
        // An earlier run that left unsaved work and its marker behind.
        {
            app::Program earlier(settings_, registry_, folders, logger_, {});
            earlier.project().renameProject(QStringLiteral("Rescued"));
            earlier.project().autoSave();
        }
        QFile marker(QDir(folders.projects).filePath(QStringLiteral(".session-running")));
        if (marker.open(QIODevice::WriteOnly))
            marker.write(QByteArray::number(QDateTime::currentSecsSinceEpoch()));
        marker.close();
        program_ = std::make_unique<app::Program>(settings_, registry_, folders, logger_,
                                                  app::ProgramSetup{});
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        testing::TipCloser::install(engine);
        program_->publish(engine->rootContext());
    }

    void cleanupTestCase() { program_.reset(); }

private:
    QTemporaryDir data_;
    core::SettingsRegistry registry_;
    core::Settings settings_{registry_};
    core::Logger logger_;
    std::unique_ptr<app::Program> program_;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(vireon_qml, Setup)

#include "qml_test_main.moc"
