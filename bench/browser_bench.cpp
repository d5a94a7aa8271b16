// links: vireon_app vireon_qmlplugin Qt6::Quick
// The browser's search on the GUI thread, with the real controllers over the
// built-in library (289 instruments, 804 presets, 33 effects), 200 sound
// files, 12 preset-bank files and a Content Library of 500 items, in an
// offscreen window.
// Keystroke: one typed character, as the search box takes it: the text
// changes and the pause timer restarts (the rows wait for the pause).
// SettledSearch/<tab>: one typed character, the pause's end and the rebuild
// of the shown list, then the frame drawn (polish, layout, new delegates and
// the software renderer, all on this thread under the offscreen platform).
// SettledSearchParts/<tab>: the same, with the rebuild and the frame
// timed apart.
// EveryListPerKeystroke: the peer: one typed character rebuilds the rows of
// all four lists at once, as a search without a pause did, then the same
// frame. Both sides type the same cycle of texts.
#include "app/app_controller.h"
#include "app/instrument_controller.h"
#include "app/settings_bridge.h"
#include "app/theme_manager.h"
#include "bench/project_rig.h"
#include "program/main_window.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>

Q_IMPORT_QML_PLUGIN(Vireon_AppPlugin)

namespace {

using vireon::bench::ProjectRig;

// The texts typed, one per keystroke: a word typed and rubbed out again.
const char* const kTyped[] = {"d", "dr", "dru", "drum", "drum ", "drum k", "drum", "dru", "dr", "d",
                              "b", "ba", "bas", "bass", "ba", "b", "p", "pa", "pad", "pa", "p", ""};

struct BrowserRig {
    ProjectRig rig;
    std::unique_ptr<vireon::app::SettingsBridge> bridge;
    std::unique_ptr<vireon::app::AppController> app;
    std::unique_ptr<vireon::app::ThemeManager> theme;
    std::unique_ptr<vireon::app::InstrumentController> instrument;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    QObject* panel = nullptr;
    QObject* search = nullptr;
    std::size_t typed = 0;

    BrowserRig() {
        const QDir root(rig.folder.path());
        bridge = std::make_unique<vireon::app::SettingsBridge>(
            rig.settings, rig.registry, root.filePath("settings.json"), &rig.logger);
        app = std::make_unique<vireon::app::AppController>(&rig.logger, root.filePath("log.txt"));
        theme = std::make_unique<vireon::app::ThemeManager>();
        theme->loadThemesFrom(QStringLiteral(":/themes"));
        instrument = std::make_unique<vireon::app::InstrumentController>(*rig.audio, rig.logger,
                                                                         bridge.get());
        writeSamples(root.filePath("samples"));
        writeLibrary(root.filePath("content"));
        writeBanks();
        rig.project->refreshSamples();

        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("theme"), theme.get());
        context->setContextProperty(QStringLiteral("app"), app.get());
        context->setContextProperty(QStringLiteral("settings"), bridge.get());
        context->setContextProperty(QStringLiteral("instrument"), instrument.get());
        context->setContextProperty(QStringLiteral("project"), rig.project.get());
        QQmlComponent component(engine.get());
        component.setData("import QtQuick\nimport Vireon.App\n"
                          "BrowserPanel { width: 300; height: 900 }\n",
                          QUrl(QStringLiteral("qrc:/bench/Browser.qml")));
        auto* item = qobject_cast<QQuickItem*>(component.create());
        if (item == nullptr) qFatal("browser: %s", qPrintable(component.errorString()));
        window = std::make_unique<QQuickWindow>();
        window->resize(300, 900);
        item->setParentItem(window->contentItem());
        window->show();
        panel = item;
        search = panel->findChild<QObject*>(QStringLiteral("searchField"));
        window->grabWindow();
    }

    ~BrowserRig() {
        delete panel;
        window.reset();
        engine.reset();
        instrument.reset();
    }

    static void writeSamples(const QString& folder) {
        QDir().mkpath(folder);
        for (int i = 0; i < 200; ++i) {
            QFile file(QDir(folder).filePath(QStringLiteral("take %1 drum loop.wav").arg(i, 3, 10, QLatin1Char('0'))));
            file.open(QIODevice::WriteOnly);
        }
    }

    static void writeLibrary(const QString& folder) {
        QDir().mkpath(folder);
        static const char* const kCategories[] = {"presets", "kits", "one-shots", "loops",
                                                  "demo-projects"};
        nlohmann::json index = nlohmann::json::object();
        for (int i = 0; i < 500; ++i) {
            const std::string key = "item-" + std::to_string(i);
            index[kCategories[i % 5]][key] = {
                {"name", "Library " + std::string(i % 3 == 0 ? "drum " : "pad ") + std::to_string(i)},
                {"tags", {"bass", "warm", i % 2 == 0 ? "dry" : "wet"}},
                {"license", "CC0"},
                {"files", {key + "/" + key + ".wav"}}};
        }
        QFile file(QDir(folder).filePath(QStringLiteral("index.json")));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(index.dump()));
    }

    void writeBanks() {
        static const char* const kInstruments[] = {"Modular Lead", "Modular Bass", "Modular Drums"};
        for (const char* name : kInstruments) {
            const QString track = rig.project->addTrack();
            rig.project->setTrackInstrument(track, QString::fromLatin1(name));
            for (int i = 0; i < 4; ++i)
                rig.project->saveInstrumentPresetBank(track, QStringLiteral("Bank %1").arg(i));
        }
    }

    QObject* list(const char* name) const {
        return panel->findChild<QObject*>(QString::fromLatin1(name));
    }

    void type() {
        search->setProperty("text", QString::fromLatin1(kTyped[typed % std::size(kTyped)]));
        ++typed;
    }
    void settle() { QMetaObject::invokeMethod(panel, "flushSearch"); }
    void draw() { window->grabWindow(); }
};

// Made on first use and gone before the application object.
std::unique_ptr<BrowserRig> gBrowser;

BrowserRig& browser() {
    if (!gBrowser) gBrowser = std::make_unique<BrowserRig>();
    return *gBrowser;
}

void Keystroke(benchmark::State& state) {
    BrowserRig& b = browser();
    b.panel->setProperty("tab", 0);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        b.type();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) * 1e-9);
        b.settle();
        b.draw();
    }
}
// Fixed: the timed part is tiny beside the untimed rebuild of each step.
BENCHMARK(Keystroke)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void SettledSearch(benchmark::State& state) {
    BrowserRig& b = browser();
    b.panel->setProperty("tab", static_cast<int>(state.range(0)));
    b.draw();
    for (auto _ : state) {
        b.type();
        b.settle();
        b.draw();
    }
}
BENCHMARK(SettledSearch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// SettledSearch split in two: the rebuild of the rows (counter "rows_ms")
// and the frame that shows them (counter "frame_ms"), per keystroke.
void SettledSearchParts(benchmark::State& state) {
    BrowserRig& b = browser();
    b.panel->setProperty("tab", static_cast<int>(state.range(0)));
    b.draw();
    double rows = 0;
    double frame = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        b.type();
        b.settle();
        rows += static_cast<double>(timer.nsecsElapsed()) * 1e-6;
        timer.restart();
        b.draw();
        frame += static_cast<double>(timer.nsecsElapsed()) * 1e-6;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows_ms"] = rows / n;
    state.counters["frame_ms"] = frame / n;
}
BENCHMARK(SettledSearchParts)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void EveryListPerKeystroke(benchmark::State& state) {
    BrowserRig& b = browser();
    b.panel->setProperty("tab", 0);
    QObject* others[] = {b.list("effectList"), b.list("sampleList"), b.list("contentList")};
    for (auto _ : state) {
        b.type();
        b.settle();
        // The hidden lists rebuild too, as if each were shown.
        for (QObject* list : others) {
            QVariant rows;
            QMetaObject::invokeMethod(list, "buildRows", Q_RETURN_ARG(QVariant, rows));
            list->setProperty("rows", rows);
        }
        b.draw();
    }
}
BENCHMARK(EveryListPerKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    // The controls the program shows.
    qputenv("QT_QUICK_CONTROLS_STYLE", vireon::app::kControlsStyle);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gBrowser.reset();
    return 0;
}
