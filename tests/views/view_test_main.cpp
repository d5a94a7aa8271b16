// Quick Test runner of one view area. The views run against fakes of the 16
// context objects (tests/views/fakes), built fresh for every test file, so a
// test sets the state it needs and reads back every call a view made.
#include "app/actions.h"
#include "app/effect_card_model.h"
#include "app/node_controller.h"
#include "app/project_controller.h"
#include "app/shortcut_manager.h"
#include "app/session_grid_model.h"
#include "app/step_grid_model.h"
#include "app/track_list_model.h"
#include "tests/support/tip_closer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJSValue>
#include <QMetaMethod>
#include <QVariant>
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

// The project fake offers the models the program offers, of the same
// classes: the row model (`trackModel`), following the fake's `tracks` as the
// controller's model follows the document, before the fake tells its views
// of the edit, the FX panel's effect cards (`effectCards`) and the step
// grid's cells (`stepGrid`), which read the fake's clips as the program's
// read the document.
class FakeTrackRows : public QObject {
    Q_OBJECT

public:
    explicit FakeTrackRows(QObject* project) : QObject(project), project_(project) {
        auto* model = new vireon::app::TrackListModel(project);
        model_ = model;
        project->setProperty("trackModel", QVariant::fromValue(static_cast<QObject*>(model)));
        project->setProperty("effectCards",
                             QVariant::fromValue(static_cast<QObject*>(new vireon::app::EffectCardModel(project))));
        project->setProperty("stepGrid", QVariant::fromValue(static_cast<QObject*>(new vireon::app::StepGridModel(
                                             [this](const QString& track, const QString& clip,
                                                    vireon::app::StepGridModel::Clip& out) {
                                                 return readClip(track, clip, out);
                                             },
                                             project))));
        const QMetaObject* meta = project->metaObject();
        const int changed = meta->indexOfSignal("tracksChanged()");
        if (changed < 0) qFatal("the project fake has no tracksChanged()");
        QObject::connect(project, meta->method(changed), this,
                         metaObject()->method(metaObject()->indexOfSlot("follow()")));
        follow();
    }

public Q_SLOTS:
    void follow() { model_->update(tracks()); }

private:
    QVariantList tracks() const {
        const QVariant tracks = project_->property("tracks");
        return tracks.canConvert<QJSValue>() ? tracks.value<QJSValue>().toVariant().toList() : tracks.toList();
    }
    // The clip's length and its `noteList`, as the fake keeps them.
    bool readClip(const QString& track_id, const QString& clip_id, vireon::app::StepGridModel::Clip& out) const {
        for (const QVariant& track : tracks()) {
            const QVariantMap row = track.toMap();
            if (row.value(QStringLiteral("id")).toString() != track_id) continue;
            for (const QVariant& clip : row.value(QStringLiteral("clipList")).toList()) {
                const QVariantMap found = clip.toMap();
                if (found.value(QStringLiteral("id")).toString() != clip_id) continue;
                out.length = found.value(QStringLiteral("length")).toDouble();
                for (const QVariant& note : found.value(QStringLiteral("noteList")).toList()) {
                    const QVariantMap n = note.toMap();
                    const QVariant probability = n.value(QStringLiteral("probability"));
                    out.notes.push_back({n.value(QStringLiteral("id")).toString(),
                                         n.value(QStringLiteral("pitch")).toInt(),
                                         n.value(QStringLiteral("velocity")).toInt(),
                                         n.value(QStringLiteral("start")).toDouble(),
                                         n.value(QStringLiteral("length")).toDouble(),
                                         probability.isValid() ? probability.toDouble() : 1.0});
                }
                return true;
            }
            return false;
        }
        return false;
    }

    QObject* project_;
    vireon::app::TrackListModel* model_;
};

// The node fake's modules, cables, notes and front panel in the program's
// row models, following the fake's lists as the controller's rows follow its
// graph: the node view reads only these, as in the program.
class FakeNodeRows : public QObject {
    Q_OBJECT

public:
    explicit FakeNodeRows(QObject* node) : QObject(node), node_(node) {
        for (auto* rows : {&nodes_, &cables_, &comments_, &widgets_})
            *rows = new vireon::app::MapRowModel(QByteArrayLiteral("modelData"), node);
        node->setProperty("nodeRows", QVariant::fromValue(static_cast<QObject*>(nodes_)));
        node->setProperty("cableRows", QVariant::fromValue(static_cast<QObject*>(cables_)));
        node->setProperty("commentRows", QVariant::fromValue(static_cast<QObject*>(comments_)));
        node->setProperty("uiWidgetRows", QVariant::fromValue(static_cast<QObject*>(widgets_)));
        // The add menus' devices are the program's own.
        auto* palette = new vireon::app::MapRowModel(QByteArrayLiteral("modelData"), node);
        palette->update(vireon::app::NodeController::paletteMenu());
        node->setProperty("paletteRows", QVariant::fromValue(static_cast<QObject*>(palette)));
        const QMetaObject* meta = node->metaObject();
        const QMetaMethod follower = metaObject()->method(metaObject()->indexOfSlot("follow()"));
        for (const char* signal : {"rowsDue()", "uiWidgetsChanged()", "knobsChanged()", "nodesChanged()",
                                   "connectionsChanged()", "commentsChanged()"}) {
            const int index = meta->indexOfSignal(signal);
            if (index < 0) qFatal("the node fake has no %s", signal);
            QObject::connect(node, meta->method(index), this, follower);
        }
        follow();
    }

public Q_SLOTS:
    void follow() {
        nodes_->update(vireon::app::NodeController::moduleRows(listOf(node_->property("nodes"))));
        // A cable is keyed as the controller keys it.
        QVariantList cables = listOf(node_->property("connections"));
        for (QVariant& cable : cables) {
            QVariantMap map = cable.toMap();
            map.insert(QStringLiteral("id"), vireon::app::NodeController::cableRowId(map));
            cable = map;
        }
        cables_->update(cables);
        comments_->update(listOf(node_->property("comments")));
        QVariant widgets;
        if (!QMetaObject::invokeMethod(node_, "uiWidgetRowList", Q_RETURN_ARG(QVariant, widgets)))
            qFatal("the node fake has no uiWidgetRowList()");
        widgets_->update(listOf(widgets));
    }

private:
    static QVariantList listOf(const QVariant& value) {
        return value.canConvert<QJSValue>() ? value.value<QJSValue>().toVariant().toList() : value.toList();
    }

    QObject* node_;
    vireon::app::MapRowModel* nodes_ = nullptr;
    vireon::app::MapRowModel* cables_ = nullptr;
    vireon::app::MapRowModel* comments_ = nullptr;
    vireon::app::MapRowModel* widgets_ = nullptr;
};

// The session fake offers the program's grid model (`gridModel`), reading the
// fake through the launcher's interface at every `sessionChanged`, before
// the views hear it.
void giveGridModel(QObject* session) {
    auto* model = new vireon::app::SessionGridModel(session);
    session->setProperty("gridModel", QVariant::fromValue(static_cast<QObject*>(model)));
    model->follow(session);
}

// The menus show the words of the program's own action registry: the
// shortcuts fake asks a real shortcut manager over the built-in actions,
// with no keymap file, for them.
void giveBuiltinActions(QObject* shortcuts) {
    static const std::vector<vireon::app::Action> actions = vireon::app::builtin_actions();
    auto* manager = new vireon::app::ShortcutManager(actions, QString(), nullptr, shortcuts);
    shortcuts->setProperty("builtin", QVariant::fromValue(static_cast<QObject*>(manager)));
}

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
            if (QLatin1String(fake.name) == QLatin1String("project")) {
                new FakeTrackRows(object);
                object->setProperty("samplerKnobTable", vireon::app::ProjectController::knobRows(
                                                            QStringLiteral("vireon.mod.sampler")));
            }
            if (QLatin1String(fake.name) == QLatin1String("shortcuts")) giveBuiltinActions(object);
            if (QLatin1String(fake.name) == QLatin1String("node")) new FakeNodeRows(object);
            if (QLatin1String(fake.name) == QLatin1String("session")) giveGridModel(object);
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
