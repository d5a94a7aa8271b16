// Quick Test runner of one view area. The views run against fakes of the 16
// context objects (tests/views/fakes), built fresh for every test file, so a
// test sets the state it needs and reads back every call a view made.
#include "tests/support/tip_closer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Vireon_AppPlugin)

namespace {

// Context name and the fake's file.
constexpr struct {
    const char* name;
    const char* file;
} kFakes[] = {
    {"theme", "FakeTheme.qml"},       {"app", "FakeApp.qml"},
    {"settings", "FakeSettings.qml"}, {"shortcuts", "FakeShortcuts.qml"},
    {"audio", "FakeAudio.qml"},       {"instrument", "FakeInstrument.qml"},
    {"midi", "FakeMidi.qml"},         {"transport", "FakeTransport.qml"},
    {"project", "FakeProject.qml"},   {"session", "FakeSession.qml"},
    {"node", "FakeNode.qml"},         {"keyScale", "FakeKeyScale.qml"},
    {"pulsor", "FakePulsor.qml"},     {"cantora", "FakeCantora.qml"},
    {"bugReport", "FakeBugReport.qml"},
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        vireon::testing::TipCloser::install(engine);
        engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlContext* context = engine->rootContext();
        const QDir fakes(QStringLiteral(VIREON_FAKES_DIR));
        for (const auto& fake : kFakes) {
            QQmlComponent component(engine, QUrl::fromLocalFile(fakes.filePath(QString::fromLatin1(fake.file))));
            QObject* object = component.create(context);
            if (object == nullptr)
                qFatal("fake %s: %s", fake.file, qPrintable(component.errorString()));
            object->setParent(engine);
            context->setContextProperty(QString::fromLatin1(fake.name), object);
        }
        context->setContextProperty(QStringLiteral("recoveryPending"), false);
        // Where the "looks" tests save their pictures: looks/<area>, the area
        // taken from the runner's name (qml_<area>_tests).
        QString area = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        area.remove(QStringLiteral("qml_")).remove(QStringLiteral("_tests"));
        const QString looks = QDir(QStringLiteral(VIREON_LOOKS_ROOT)).filePath(area);
        context->setContextProperty(QStringLiteral("looksFolder"), looks);
        QDir().mkpath(looks);
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(vireon_views, Setup)

#include "view_test_main.moc"
