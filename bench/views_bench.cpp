// links: vireon_qmlplugin vireon_app Qt6::Quick Qt6::Gui Qt6::Qml
// Frame times of the busiest arrangement views in the software scene graph
// (offscreen platform), against small stand-ins of the context objects.
// MixerFrame/64: a 64-track mixer (two of them returns); each iteration is
// one meter tick (every strip's level changes) and one rendered frame of the
// whole window (QQuickWindow::grabWindow: polish, sync, software render and
// the read-back of the picture).
// MixerEditFrame/64: an edit that changes every track (each strip shows its
// new values), then one frame; with no return and with two.
// SessionFrame/16x32: a 16-track, 32-scene grid; each iteration is one
// `sessionChanged` (the program's grid model reads the stand-in again and
// tells the cells that changed) and one frame.
// MeterTick/64: the meters' share of the GUI thread: one 66 ms tick of a
// 64-strip mixer (the poll and every meter's update) and a whole frame of the
// window (an upper bound: a real window repaints only the changed meters);
// MeterPoll/64 the tick without the frame. Their counter core_percent is the
// thread's CPU time per tick over 66 ms, as a percentage of one core.
// SessionOpen/1000 and SessionMute/1000: the Session view on the real
// project and session controllers with a project of 1,000 empty tracks.
// Open is the project's arrival (the controller's rebuild, every column head
// and cell reading its track) and the first frame; Mute one track's mute
// (the edit, the controller's rebuild) and the frame that shows it. Their
// times are the GUI thread's CPU time.
// Wall times on a loaded machine run above the CPU times; the CPU column is
// the one to read.
#include "app/actions.h"
#include "app/session_controller.h"
#include "app/session_grid_model.h"
#include "app/shortcut_manager.h"
#include "bench/project_rig.h"
#include "program/main_window.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Vireon_AppPlugin)

namespace {

// The context objects the mixer and the session grid read.
constexpr const char* kTheme = R"(import QtQml
QtObject {
    signal themeChanged()
    property var colors: ({
        background: "#0e0f1a", surface: "#151726", surfaceRaised: "#1d2036",
        text: "#e8e9f5", textMuted: "#8e93b2", accent: "#6d4aff", onAccent: "#ffffff",
        accent2: "#3dd6c6", border: "#262a45", error: "#ff6b7a", warning: "#ffc857",
        success: "#4ade9a", track1: "#5b8def", track2: "#3dd6c6", track3: "#6d4aff",
        track4: "#ffc857", track5: "#ff8c42", track6: "#f0707a", track7: "#9b7bff",
        track8: "#ff6b6b", slotPlaying: "#4ade9a", slotQueued: "#ffc857"
    })
    property string fontFamily: "DejaVu Sans"
    property int baseFontSize: 14
    property int largeFontSize: 15
    property int smallFontSize: 13
    property int noteFontSize: 12
    property int spacing: 8
    property int radius: 10
})";

constexpr const char* kApp = R"(import QtQml
QtObject {
    property string helpText: ""
    function noteStep(text) {}
})";

constexpr const char* kSettings = R"(import QtQml
QtObject { property bool reduceMotion: true })";

// `tracks` and the live levels are set by the benchmark.
constexpr const char* kProject = R"(import QtQml
QtObject {
    property int revision: 0
    property var tracks: []
    property bool clipboard: false
    property string exportsDirectory: "/tmp"
    property var levels: ({})
    property real master: 0
    signal projectChanged()
    function liveLevels() { return { tracks: levels, master: master } }
    function masterVolume() { return 1.0 }
    property int returns: 2
    function setTracksFrom(count, round) {
        const list = []
        for (let i = 0; i < count; ++i)
            list.push({ id: "t" + i, name: "Track " + (i + 1) + (round % 2 ? "" : " "),
                        kind: i >= count - returns ? "return" : (i % 16 === 15 ? "group" : "midi"),
                        muted: false, solo: false, volume: 1.0, pan: 0, groupId: "",
                        sends: i < count - returns ? ({ ["t" + (count - 1)]: { level: 0.3, pre: false, pan: 0 } }) : ({}),
                        deviceList: [], clipList: [] })
        tracks = list
        revision += 1
    }
    function moveLevels(count, round) {
        const next = {}
        for (let i = 0; i < count; ++i)
            next["t" + i] = ((i * 37 + round * 11) % 100) / 100
        levels = next
        master = (round % 10) / 10
    }
})";

// A grid of `tracks` × `scenes` clips; `round` moves the playing cells.
constexpr const char* kSession = R"(import QtQml
QtObject {
    property QtObject gridModel: null
    property var sessionTracks: []
    property int sceneCount: 1
    property int playingCount: 0
    property int round: 0
    // true: every cell changes at each `next`; false: one cell starts playing.
    property bool allChange: false
    signal sessionChanged()
    function fill(tracks, scenes) {
        const list = []
        for (let i = 0; i < tracks; ++i)
            list.push({ id: "t" + i, name: "Track " + (i + 1), muted: false, solo: false })
        sessionTracks = list
        sceneCount = scenes
        sessionChanged()
    }
    function sessionTrack(t) {
        return t >= 0 && t < sessionTracks.length ? sessionTracks[t] : ({})
    }
    function sessionState(t, s) {
        if (t < 0 || t >= sessionTracks.length || s < 0 || s >= sceneCount)
            return "empty"
        const k = (t * 7 + s * 3 + (allChange ? round : 0)) % 11
        if (!allChange && k !== 2 && (t * sceneCount + s) === round % (sessionTracks.length * sceneCount))
            return "playing"
        return k === 0 ? "playing" : k === 1 ? "queued" : k === 2 ? "empty" : "stopped"
    }
    function clipInfo(t, s) {
        if (sessionState(t, s) === "empty")
            return { occupied: false }
        return { occupied: true, id: "c" + t + "_" + s, name: "Clip " + (s + 1), notes: (t + s) % 17, audio: t % 5 === 4 }
    }
    function launchSlot(t, s) {}
    function stopSlot(t, s) {}
    function launchScene(s) {}
    function refresh() {}
    function next() { round += 1; sessionChanged() }
})";

struct Views {
    // The program's own shortcuts over the built-in actions, without a
    // keymap file: the menus read their words and keys from it.
    std::vector<vireon::app::Action> actions = vireon::app::builtin_actions();
    vireon::app::ShortcutManager shortcuts{actions, QString(), nullptr};
    QQmlEngine engine;
    QObject* project = nullptr;
    QObject* session = nullptr;

    Views() {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlContext* context = engine.rootContext();
        const std::pair<const char*, const char*> objects[] = {{"theme", kTheme},
                                                               {"app", kApp},
                                                               {"settings", kSettings},
                                                               {"project", kProject},
                                                               {"session", kSession}};
        for (const auto& [name, source] : objects) {
            QQmlComponent component(&engine);
            component.setData(QByteArray(source), QUrl());
            QObject* object = component.create(context);
            if (object == nullptr) qFatal("%s: %s", name, qPrintable(component.errorString()));
            object->setParent(&engine);
            context->setContextProperty(QString::fromLatin1(name), object);
        }
        context->setContextProperty(QStringLiteral("shortcuts"), &shortcuts);
        project = context->contextProperty(QStringLiteral("project")).value<QObject*>();
        session = context->contextProperty(QStringLiteral("session")).value<QObject*>();
        // The program's grid model, following the stand-in as the controller's
        // follows its grid, before the view hears of the change.
        auto* grid = new vireon::app::SessionGridModel(session);
        session->setProperty("gridModel", QVariant::fromValue(static_cast<QObject*>(grid)));
        grid->follow(session);
    }

    // A window of 1600 × 900 showing one view of the module, in `context`
    // (the stand-ins' by default).
    std::unique_ptr<QQuickWindow> show(const char* view, QQmlContext* context = nullptr) {
        if (context == nullptr) context = engine.rootContext();
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\nimport Vireon.App\n") + view +
                              " { width: 1600; height: 900 }",
                          QUrl());
        auto window = std::make_unique<QQuickWindow>();
        window->resize(1600, 900);
        auto* item = qobject_cast<QQuickItem*>(component.create(context));
        if (item == nullptr) qFatal("%s: %s", view, qPrintable(component.errorString()));
        item->setParentItem(window->contentItem());
        item->setParent(window.get());
        window->show();
        return window;
    }
};

Views& views() {
    static Views instance;
    return instance;
}

void call(QObject* object, const char* method, int a, int b) {
    QMetaObject::invokeMethod(object, method, Q_ARG(QVariant, a), Q_ARG(QVariant, b));
}

// CPU time of this thread: the figures stay fair on a busy machine.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The mixer's own meter poll, as its timer runs it.
void tick(QQuickWindow& window) {
    QObject* mixer = window.contentItem()->childItems().value(0);
    QMetaObject::invokeMethod(mixer, "readLevels");
}

void BM_MixerFrame(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    Views& v = views();
    call(v.project, "setTracksFrom", tracks, 0);
    auto window = v.show("MixerView");
    window->grabWindow();
    int round = 0;
    for (auto _ : state) {
        call(v.project, "moveLevels", tracks, ++round);
        tick(*window);
        const QImage frame = window->grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_MixerFrame)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MixerEditFrame(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    Views& v = views();
    v.project->setProperty("returns", static_cast<int>(state.range(1)));
    call(v.project, "setTracksFrom", tracks, 0);
    auto window = v.show("MixerView");
    window->grabWindow();
    int round = 0;
    for (auto _ : state) {
        call(v.project, "setTracksFrom", tracks, ++round);
        const QImage frame = window->grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        // Anything the edit left for deletion goes on the next turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    v.project->setProperty("returns", 2);
}
BENCHMARK(BM_MixerEditFrame)
    ->ArgNames({"tracks", "returns"})
    ->Args({64, 0})
    ->Args({64, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SessionFrame(benchmark::State& state) {
    Views& v = views();
    v.session->setProperty("allChange", state.range(2) != 0);
    call(v.session, "fill", static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto window = v.show("SessionView");
    window->grabWindow();
    for (auto _ : state) {
        QMetaObject::invokeMethod(v.session, "next");
        const QImage frame = window->grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_SessionFrame)
    ->ArgNames({"tracks", "scenes", "all_cells_change"})
    ->Args({16, 32, 0})
    ->Args({16, 32, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The frame alone, with nothing changed: what the drawing itself costs.
void BM_SessionFrameUnchanged(benchmark::State& state) {
    Views& v = views();
    v.session->setProperty("allChange", false);
    call(v.session, "fill", static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto window = v.show("SessionView");
    window->grabWindow();
    for (auto _ : state) {
        const QImage frame = window->grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_SessionFrameUnchanged)->Args({16, 32})->Unit(benchmark::kMillisecond)->UseRealTime();

// The state change alone: the grid model reads the stand-in again and tells
// the cells that changed, no frame.
void BM_SessionUpdate(benchmark::State& state) {
    Views& v = views();
    v.session->setProperty("allChange", state.range(2) != 0);
    call(v.session, "fill", static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto window = v.show("SessionView");
    window->grabWindow();
    for (auto _ : state) QMetaObject::invokeMethod(v.session, "next");
}
BENCHMARK(BM_SessionUpdate)
    ->ArgNames({"tracks", "scenes", "all_cells_change"})
    ->Args({16, 32, 0})
    ->Args({16, 32, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The real project and session controllers in a context of their own, over
// the stand-ins of the theme, the app and the settings.
struct RealSession {
    vireon::bench::ProjectRig rig;
    vireon::app::SessionController session{*rig.project, *rig.transport, *rig.audio, rig.logger};
    QQmlContext context{views().engine.rootContext()};

    RealSession() {
        context.setContextProperty(QStringLiteral("project"), rig.project.get());
        context.setContextProperty(QStringLiteral("session"), &session);
    }
    void open(int tracks) {
        vireon::model::Project song;
        song.name = "Empty tracks";
        for (int i = 0; i < tracks; ++i) {
            vireon::model::Track track;
            track.id = vireon::model::generate_uuid();
            track.name = "Track " + std::to_string(i + 1);
            song.tracks.push_back(std::move(track));
        }
        rig.project->resetDocument(song, "");
        session.refresh(); // the rebuild now, not after its debounce
    }
};

void BM_SessionOpen(benchmark::State& state) {
    for (auto _ : state) {
        RealSession real;
        auto window = views().show("SessionView", &real.context);
        window->grabWindow();
        const double start = threadSeconds();
        real.open(static_cast<int>(state.range(0)));
        const QImage frame = window->grabWindow();
        state.SetIterationTime(threadSeconds() - start);
        benchmark::DoNotOptimize(frame.constBits());
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_SessionOpen)->Arg(1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SessionMute(benchmark::State& state) {
    RealSession real;
    auto window = views().show("SessionView", &real.context);
    real.open(static_cast<int>(state.range(0)));
    window->grabWindow();
    bool muted = false;
    for (auto _ : state) {
        const double start = threadSeconds();
        muted = !muted;
        real.rig.project->setTrackMuted(real.rig.firstTrack(), muted);
        real.session.refresh();
        const QImage frame = window->grabWindow();
        state.SetIterationTime(threadSeconds() - start);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_SessionMute)->Arg(1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MeterTick(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    Views& v = views();
    call(v.project, "setTracksFrom", tracks, 0);
    auto window = v.show("MixerView");
    window->grabWindow();
    int round = 0;
    double seconds = 0;
    for (auto _ : state) {
        call(v.project, "moveLevels", tracks, ++round);
        const double start = threadSeconds();
        tick(*window);
        // What the tick costs to draw: the frame it makes necessary.
        const QImage frame = window->grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        seconds += threadSeconds() - start;
    }
    const double perTick = seconds / static_cast<double>(state.iterations());
    state.counters["core_percent"] = perTick / 0.066 * 100.0;
}
BENCHMARK(BM_MeterTick)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// The poll alone: reading the levels and updating every meter, no frame.
void BM_MeterPoll(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    Views& v = views();
    call(v.project, "setTracksFrom", tracks, 0);
    auto window = v.show("MixerView");
    window->grabWindow();
    int round = 0;
    double seconds = 0;
    for (auto _ : state) {
        call(v.project, "moveLevels", tracks, ++round);
        const double start = threadSeconds();
        tick(*window);
        seconds += threadSeconds() - start;
    }
    state.counters["core_percent"] =
        seconds / static_cast<double>(state.iterations()) / 0.066 * 100.0;
}
BENCHMARK(BM_MeterPoll)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_QUICK_BACKEND", "software", 1);
    // The controls the program shows.
    qputenv("QT_QUICK_CONTROLS_STYLE", vireon::app::kControlsStyle);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
