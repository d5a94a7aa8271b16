// The real program's window, scene by scene, in the dark, light and
// high-contrast themes at 1320x860 and 1280x720, and in the dark theme at
// 1278x695 (a 1280x720 screen under a title bar), maximised at 1920x1080 and
// at its minimum size 940x640: every control reachable, no two controls on
// top of each other, no cut text, readable colours; at 1320x860, 1280x720 and
// 1278x695 also no text shortened with an ellipsis or lying under another item. Each scene
// is a new program and window; the QML engine, and so the compiled
// components, are shared by the scenes of one process. Themes and sizes
// change in process, each theme once per scene.
//
// VIREON_LAYOUT_SHOTS=<folder> also saves a picture of every combination.
#include "tests/core/temp_folder.h"
#include "tests/layout/item_audit.h"
#include "tests/layout/layout_allowances.h"

#include "app/app_controller.h"
#include "app/project_controller.h"
#include "app/settings_bridge.h"
#include "app/theme_manager.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "program/command_line.h"
#include "program/demo.h"
#include "program/program.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vireon::testing {
namespace {

struct Scene {
    const char* name;
    QStringList args;    // the program's own switches for the scene
    int extraTracks = 0; // tracks added after the scene, each with a clip
    // The example song renders itself to a file, as in the program, in one
    // scene only: elsewhere the render would only take processor time.
    bool renderSong = false;
};

std::ostream& operator<<(std::ostream& out, const Scene& s) {
    return out << s.name;
}

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> all{
        {"empty", {}},
        {"project", {"--demo-project"}, 0, true},
        {"loop", {"--demo-project", "--demo-loop"}},
        {"devices", {"--demo-project", "--demo-devices"}},
        {"automation", {"--demo-project", "--demo-automation"}},
        {"automation_record", {"--demo-project", "--demo-automation-record"}},
        {"fx_open", {"--demo-project", "--demo-fx-open"}},
        {"mastering", {"--demo-project", "--demo-mastering"}},
        {"analysers", {"--demo-project", "--demo-analysers"}},
        {"sidechain", {"--demo-project", "--demo-sidechain"}},
        {"step", {"--demo-project", "--demo-step"}},
        {"synth_grid", {"--demo-project", "--demo-synth-grid"}},
        {"drum_grid", {"--demo-project", "--demo-sampler", "--demo-drum-grid"}},
        {"sampler", {"--demo-project", "--demo-sampler"}},
        {"audio", {"--demo-project", "--demo-audio"}},
        {"note_effects", {"--demo-project", "--demo-note-effects"}},
        {"rack", {"--demo-project", "--demo-rack"}},
        {"fm", {"--demo-project", "--demo-fm"}},
        {"sound_menu", {"--demo-project", "--demo-fm", "--demo-sound-menu"}},
        {"bank", {"--demo-project", "--demo-bank"}},
        {"track_menu", {"--demo-project", "--demo-track-menu"}},
        {"palette", {"--demo-project", "--demo-palette"}},
        {"save_as", {"--demo-project", "--demo-save-as"}},
        {"report_bug", {"--demo-project", "--demo-report-bug"}},
        {"shortcuts", {"--demo-project", "--demo-shortcuts"}},
        {"drums", {"--demo-drums"}},
        {"session", {"--demo-session"}},
        {"session_8_tracks", {"--demo-session"}, 4},
        {"clip_menu", {"--demo-session", "--demo-clip-menu"}},
        {"mixer", {"--demo-mixer"}},
        {"node", {"--demo-node"}},
        {"node_popover", {"--demo-node", "--demo-node-popover"}},
        {"menu_file", {"--demo-menu", "0"}},
        {"menu_edit", {"--demo-project", "--demo-menu", "1"}},
        {"menu_view", {"--demo-menu", "2"}},
        {"menu_options", {"--demo-menu", "3"}},
        {"menu_help", {"--demo-menu", "4"}},
        {"settings", {"--settings-page", "audio"}}, // then every page in turn
    };
    return all;
}

struct Look {
    const char* theme;
    int width;
    int height;
};

// The program starts in the first look's theme; the looks of one theme follow
// each other, as a theme change costs more than a resize. 1278x695 is the
// inside of a maximised window on a 1280x720 screen, under a title bar.
constexpr Look kLooks[] = {
    {"dark", 1320, 860},          {"dark", 1280, 720},          {"dark", 1278, 695},
    {"dark", 1920, 1080},         {"dark", 940, 640},           {"light", 1320, 860},
    {"light", 1280, 720},         {"high-contrast", 1320, 860}, {"high-contrast", 1280, 720},
};

// The sizes people use: the default window, a 1280x720 screen and the
// window that screen leaves under a title bar.
bool peoplesSize(const Look& look) {
    return (look.width == 1320 && look.height == 860) ||
           (look.width == 1280 && look.height == 720) ||
           (look.width == 1278 && look.height == 695);
}

// Lets every timer due within `ms` run. The loop sleeps while nothing is due;
// processEvents called in a loop would spin a processor for the whole wait.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts what the process prints about a font a canvas cannot find, and the
// layouts that gave up on a layout pass that kept asking for another; every
// message still goes where it went.
class WatchedWarnings {
public:
    static int fonts() {
        install();
        return fonts_.load();
    }
    static int polishLoops() {
        install();
        return polishLoops_.load();
    }

private:
    static void install() {
        static const bool installed = [] {
            previous_ = qInstallMessageHandler(&WatchedWarnings::handle);
            return true;
        }();
        (void)installed;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains(QLatin1String("The font families specified are invalid"))) ++fonts_;
        if (text.contains(QLatin1String("Polish loop detected"))) ++polishLoops_;
        if (previous_ != nullptr)
            previous_(type, context, text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    }
    static inline QtMessageHandler previous_ = nullptr;
    static inline std::atomic<int> fonts_{0};
    static inline std::atomic<int> polishLoops_{0};
};

// One engine for every scene of the process: compiling the window's QML is
// most of the cost of a window, and a compiled component makes the same items.
class SharedEngine : public ::testing::Environment {
public:
    static QQmlEngine& get() {
        if (!engine_) engine_ = std::make_unique<QQmlEngine>();
        return *engine_;
    }
    void TearDown() override { engine_.reset(); }

private:
    static inline std::unique_ptr<QQmlEngine> engine_;
};

[[maybe_unused]] const auto* const kSharedEngine =
    ::testing::AddGlobalTestEnvironment(new SharedEngine);

// The program as main() builds it, with its own data folder and no sound card;
// its controllers are published in a context of its own.
class ProgramWindow {
public:
    explicit ProgramWindow(const QStringList& args, int extraTracks = 0, bool renderSong = false) {
        const std::filesystem::path data = folder_.path() / "data";
        std::filesystem::create_directories(data);
        // Reduced motion: a theme change shows its colours at once, not
        // halfway through a fade.
        core::testing::write_file(
            data / "settings.json",
            R"({"format_version": 1, "values": {"audio.engine": "quiet", "appearance.reduce_motion": true, "appearance.theme": "dark"}})");
        const QString dataFolder = QString::fromStdString(data.string());
        settings_.load(data / "settings.json");
        parser_.addOptions(app::program_options());
        if (!parser_.parse(QStringList{QStringLiteral("vireon")} + args)) {
            error_ = parser_.errorText();
            return;
        }
        app::ProgramSetup setup;
        for (const QString& name : app::demo_mode_options())
            setup.demoMode = setup.demoMode || parser_.isSet(name);
        program_ = std::make_unique<app::Program>(
            settings_, registry_,
            app::program_folders(dataFolder, true, QCoreApplication::applicationDirPath()),
            core::Logger::instance(), setup);
        program_->app().setScriptedQuit(true);
        QQmlEngine& engine = SharedEngine::get();
        context_ = std::make_unique<QQmlContext>(engine.rootContext());
        program_->publish(context_.get());
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vireon/App/Main.qml")));
        root_.reset(component.create(context_.get()));
        window_ = qobject_cast<QQuickWindow*>(root_.get());
        if (window_ == nullptr) {
            error_ = QStringLiteral("the main window did not load: ") + component.errorString();
            return;
        }
        if (parser_.isSet(QStringLiteral("demo-menu")))
            QMetaObject::invokeMethod(window_, "openMenu",
                                      Q_ARG(QVariant, parser_.value("demo-menu").toInt()));
        if (parser_.isSet(QStringLiteral("settings-page")))
            openSettings(parser_.value("settings-page"));
        (void)window_->grabWindow(); // the first frame
        app::run_demo_steps(*program_, window_, parser_, renderSong);
        app::ProjectController& project = program_->project();
        for (int n = 1; n <= extraTracks; ++n) {
            const QString track = project.addTrack();
            project.renameTrack(track, QStringLiteral("Extra %1").arg(n));
            project.addEmptyClip(track, 0.0, 4.0);
        }
        still_ = waitUntilStill();
    }

    ~ProgramWindow() {
        if (program_) program_->endSession();
        // The window and its bindings go before the controllers they read.
        root_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        context_.reset();
        SharedEngine::get().collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    const QString& error() const { return error_; }
    // False when the window kept moving for every round of a wait.
    bool still() const { return still_; }
    QQuickWindow* window() const { return window_; }
    app::Program& program() { return *program_; }

    void openSettings(const QString& page) {
        QMetaObject::invokeMethod(window_, "openSettings", Q_ARG(QVariant, page));
    }

    // Puts on a theme and a size, lets the window lay itself out, and audits it.
    std::vector<LayoutFinding> audit(const Look& look, const QString& shotName) {
        show(look, shotName);
        // Every text whole at the sizes people use.
        return audit_window(window_, layout_allowances(), peoplesSize(look));
    }

    // Puts on a theme and a size and lets the window lay itself out.
    void show(const Look& look, const QString& shotName) {
        const QString theme = QString::fromLatin1(look.theme);
        const bool newTheme = program_->theme().currentId() != theme;
        if (newTheme) program_->theme().setCurrentId(theme);
        window_->resize(look.width, look.height);
        still_ = waitUntilStill() && still_;
        const QString shots = qEnvironmentVariable("VIREON_LAYOUT_SHOTS");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            window_->grabWindow().save(QStringLiteral("%1/%2-%3-%4x%5.png")
                                           .arg(shots, shotName, QString::fromLatin1(look.theme))
                                           .arg(look.width)
                                           .arg(look.height));
        }
    }

private:
    // Lets the window finish what it is doing: due timers run and the window
    // draws the frames it asks for (each lays out what waits for one) until
    // every visible item has kept its place and size over three looks in a
    // row; then one drawn frame, which lays out anything still waiting, must
    // move nothing either. Under a sanitizer on a loaded machine a scene's
    // last changes (rows built for new tracks) land late; a fixed wait judged
    // such a row before its layout ran. Bounded by rounds, not by time.
    bool waitUntilStill() {
        constexpr int kFrameMs = 50;
        constexpr int kRounds = 80;
        std::vector<long> last = layout_geometry(window_);
        int same = 0;
        for (int round = 0; round < kRounds; ++round) {
            settle(kFrameMs);
            std::vector<long> now = layout_geometry(window_);
            same = now == last ? same + 1 : 0;
            last = std::move(now);
            if (same < 2) continue;
            (void)window_->grabWindow();
            now = layout_geometry(window_);
            if (now == last) return true;
            same = 0;
            last = std::move(now);
        }
        return false;
    }

    core::testing::TempFolder folder_;
    core::SettingsRegistry registry_;
    core::Settings settings_{registry_};
    QCommandLineParser parser_;
    std::unique_ptr<app::Program> program_;
    std::unique_ptr<QQmlContext> context_;
    std::unique_ptr<QObject> root_;
    QQuickWindow* window_ = nullptr;
    QString error_;
    bool still_ = true;
};

// Findings of one scene, each once, with the looks it was seen in.
class Report {
public:
    void add(const QString& where, const std::vector<LayoutFinding>& findings) {
        for (const LayoutFinding& f : findings) {
            const QString text = describe(f);
            if (seen_.find(text) == seen_.end()) order_.push_back(text);
            seen_[text].insert(where);
        }
    }
    bool empty() const { return order_.empty(); }
    std::string text() const {
        QString out;
        for (const QString& line : order_) {
            QStringList looks(seen_.at(line).begin(), seen_.at(line).end());
            out += line + QStringLiteral("\n    in ") + looks.join(QStringLiteral(", ")) +
                   QLatin1Char('\n');
        }
        return QStringLiteral("%1 layout fault(s):\n%2").arg(order_.size()).arg(out).toStdString();
    }

private:
    std::vector<QString> order_;
    std::map<QString, std::set<QString>> seen_;
};

class LayoutAudit : public ::testing::TestWithParam<Scene> {};

TEST_P(LayoutAudit, EveryControlReachableAndEveryTextReadable) {
    const Scene& scene = GetParam();
    const int fontWarningsBefore = WatchedWarnings::fonts();
    const int polishLoopsBefore = WatchedWarnings::polishLoops();
    ProgramWindow run(scene.args, scene.extraTracks, scene.renderSong);
    ASSERT_TRUE(run.error().isEmpty()) << run.error().toStdString();

    QStringList pages{QString()};
    if (QString::fromLatin1(scene.name) == QLatin1String("settings")) {
        pages.clear();
        for (const QVariant& category : run.program().settings().categories())
            pages << category.toMap().value(QStringLiteral("id")).toString();
        pages << QStringLiteral("shortcuts") << QStringLiteral("about");
    }
    // Pages inside looks: each theme is put on once, not once per page.
    Report report;
    for (const Look& look : kLooks) {
        for (const QString& page : pages) {
            if (!page.isEmpty()) run.openSettings(page);
            const QString name = page.isEmpty()
                                     ? QString::fromLatin1(scene.name)
                                     : QString::fromLatin1(scene.name) + QLatin1Char('-') + page;
            const QString where = QStringLiteral("%1 %2 %3x%4")
                                      .arg(name, QString::fromLatin1(look.theme))
                                      .arg(look.width)
                                      .arg(look.height);
            report.add(where, run.audit(look, name));
        }
    }
    EXPECT_TRUE(report.empty()) << report.text();
    EXPECT_TRUE(run.still())
        << "the window kept moving: its layout was judged before it came to rest";
    EXPECT_EQ(WatchedWarnings::fonts() - fontWarningsBefore, 0)
        << "a canvas asked for a font family that this machine does not have";
    EXPECT_EQ(WatchedWarnings::polishLoops() - polishLoopsBefore, 0)
        << "a layout gave up on its layout pass: its size may be stale";
}

INSTANTIATE_TEST_SUITE_P(EveryScene, LayoutAudit, ::testing::ValuesIn(scenes()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Room for the arrangement at the sizes people use ----

// The visible items of the window named `name`, in tree order.
void collectNamed(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out) {
    if (!item->isVisible() || item->opacity() <= 0.0) return;
    if (item->objectName() == name) out.push_back(item);
    for (QQuickItem* child : item->childItems()) collectNamed(child, name, out);
}

std::vector<QQuickItem*> named(QQuickWindow* window, const QString& name,
                               QQuickItem* under = nullptr) {
    std::vector<QQuickItem*> out;
    collectNamed(under != nullptr ? under : window->contentItem(), name, out);
    return out;
}

QRectF sceneRectOf(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Whether the whole of `item` shows as the window stands, with no scrolling:
// inside the window and every clipping item (a scroll area, a view's place)
// above it; only its height when `heightOnly` (a lane as long as the song).
// What the window and every clipping item above `item` let show.
QRectF shownRegion(QQuickWindow* window, const QQuickItem* item) {
    QRectF region(0, 0, window->width(), window->height());
    for (const QQuickItem* up = item->parentItem(); up != nullptr; up = up->parentItem())
        if (up->clip() || up->inherits("QQuickFlickable"))
            region = region.intersected(sceneRectOf(up));
    return region;
}

bool wholeInView(QQuickWindow* window, const QQuickItem* item, bool heightOnly = false) {
    constexpr double kSlack = 1.0;
    const QRectF region = shownRegion(window, item);
    const QRectF r = sceneRectOf(item);
    const bool across =
        heightOnly || (r.left() >= region.left() - kSlack && r.right() <= region.right() + kSlack);
    return r.width() > 0 && r.height() > 0 && across && r.top() >= region.top() - kSlack &&
           r.bottom() <= region.bottom() + kSlack;
}

struct RoomScene {
    const char* name;
    QStringList args;
    // What must show as the scene opens, at one look; each failure a line.
    std::function<QStringList(QQuickWindow*, const Look&)> check;
};

std::ostream& operator<<(std::ostream& out, const RoomScene& s) {
    return out << s.name;
}

// The demo song's four tracks at the default size (with the Pad track's
// curve), three on a 1280x720 screen.
QStringList timelineRows(QQuickWindow* window, const Look& look) {
    QStringList faults;
    const std::vector<QQuickItem*> lists = named(window, QStringLiteral("list"));
    if (lists.empty()) return {QStringLiteral("no timeline")};
    int whole = 0;
    for (int row = 0; row < 8; ++row) {
        const std::vector<QQuickItem*> rows =
            named(window, QStringLiteral("row%1").arg(row), lists.front());
        if (!rows.empty() && wholeInView(window, rows.front())) ++whole;
    }
    const int wanted = look.height >= 860 ? 4 : 3;
    if (whole < wanted)
        faults << QStringLiteral("%1 whole track rows in view, wanted %2").arg(whole).arg(wanted);
    return faults;
}

// The rows as above, and the instrument's six sound knobs whole beside the
// keys, where the scene opens.
QStringList timelineRowsAndKnobs(QQuickWindow* window, const Look& look) {
    QStringList faults = timelineRows(window, look);
    const std::vector<QQuickItem*> panels = named(window, QStringLiteral("soundKnobs"));
    if (panels.empty()) return faults << QStringLiteral("no sound knobs");
    const std::vector<QQuickItem*> knobs = named(window, QStringLiteral("knob"), panels.front());
    if (knobs.size() != 6) faults << QStringLiteral("%1 sound knobs").arg(knobs.size());
    for (QQuickItem* knob : knobs)
        if (!wholeInView(window, knob))
            faults << QStringLiteral("the sound knob \"%1\" is not in view")
                          .arg(knob->property("name").toString());
    return faults;
}

// The rows as above, and the Pad track's curve at the default size.
QStringList timelineRowsAndCurve(QQuickWindow* window, const Look& look) {
    QStringList faults = timelineRows(window, look);
    if (look.height < 860) return faults;
    const std::vector<QQuickItem*> pad = named(window, QStringLiteral("row3"));
    const std::vector<QQuickItem*> curve =
        pad.empty() ? pad : named(window, QStringLiteral("automationLane0"), pad.front());
    if (curve.empty())
        faults << QStringLiteral("the Pad track shows no automation curve");
    else if (!wholeInView(window, curve.front(), true))
        faults << QStringLiteral("the Pad track's automation curve is not in view");
    return faults;
}

// Every strip's fader, mute and solo at both sizes; at the default size also
// its sends and its routing, and the master's fader.
QStringList mixerStrips(QQuickWindow* window, const Look& look) {
    QStringList faults;
    const std::vector<QQuickItem*> flicks = named(window, QStringLiteral("mixerFlick"));
    if (flicks.empty()) return {QStringLiteral("no mixer")};
    QStringList wanted{QStringLiteral("fader"), QStringLiteral("muteButton"),
                       QStringLiteral("soloButton")};
    if (look.height >= 860) wanted << QStringLiteral("sendLevel") << QStringLiteral("groupButton");
    int strips = 0;
    for (int at = 0;; ++at) {
        const std::vector<QQuickItem*> strip =
            named(window, QStringLiteral("strip%1").arg(at), flicks.front());
        if (strip.empty()) break;
        ++strips;
        for (const QString& part : wanted)
            for (QQuickItem* item : named(window, part, strip.front()))
                if (!wholeInView(window, item))
                    faults << QStringLiteral("strip %1: its %2 is not in view").arg(at).arg(part);
    }
    if (strips < 4) faults << QStringLiteral("%1 strips").arg(strips);
    if (look.height >= 860)
        for (QQuickItem* master : named(window, QStringLiteral("masterFader")))
            if (!wholeInView(window, master))
                faults << QStringLiteral("the master fader is not in view");
    return faults;
}

// The step grid as a clip opens: its header (track, kind, key) whole, the
// velocity lane in view, and rows whole and tall enough to hit, as many as
// fit (all eight of a scale at the default size).
QStringList stepGrid(QQuickWindow* window, const Look& look) {
    QStringList faults;
    const std::vector<QQuickItem*> grids = named(window, QStringLiteral("gridScreen"));
    if (grids.empty()) return {QStringLiteral("no step grid")};
    QQuickItem* grid = grids.front();
    for (const char* name : {"trackName", "kindText"})
        for (QQuickItem* text : named(window, QString::fromLatin1(name), grid))
            if (text->property("truncated").toBool() || !wholeInView(window, text))
                faults << QStringLiteral("\"%1\" is cut").arg(text->property("text").toString());
    for (QQuickItem* key : named(window, QStringLiteral("keyButton"), grid))
        for (QQuickItem* label : named(window, QStringLiteral("label"), key))
            if (label->property("truncated").toBool())
                faults << QStringLiteral("the key \"%1\" is cut")
                              .arg(label->property("text").toString());
    const std::vector<QQuickItem*> lanes = named(window, QStringLiteral("laneView"), grid);
    if (lanes.empty() || !wholeInView(window, lanes.front()))
        faults << QStringLiteral("the velocity lane is not in view");
    QQuickItem* steps = grid->parentItem();
    const std::vector<QQuickItem*> flicks = named(window, QStringLiteral("gridFlick"), grid);
    if (steps == nullptr || flicks.empty()) return faults << QStringLiteral("no rows");
    const bool drums = steps->property("drums").toBool();
    const double cellH = steps->property("cellH").toDouble();
    const int rows = static_cast<int>(steps->property("rows").toList().size());
    if (cellH < (drums ? 18.0 : 14.0)) faults << QStringLiteral("rows of %1 px").arg(cellH);
    const double top = flicks.front()->property("contentY").toDouble();
    if (std::abs(top / cellH - std::round(top / cellH)) > 0.01)
        faults << QStringLiteral("the top row is cut (scrolled to %1 in rows of %2 px)")
                      .arg(top)
                      .arg(cellH);
    int whole = 0;
    QStringList shown;
    std::vector<QQuickItem*> wholeNames;
    const QVariantList rowList = steps->property("rows").toList();
    for (int row = 0; row < rows; ++row)
        for (QQuickItem* name : named(window, QStringLiteral("rowName%1").arg(row), flicks.front()))
            if (wholeInView(window, name)) {
                ++whole;
                wholeNames.push_back(name);
                shown << rowList.value(row).toMap().value("label").toString();
            }
    const int wanted = look.height >= 860 && !drums ? rows : std::min(rows, 4);
    if (whole < wanted)
        faults
            << QStringLiteral("%1 of %2 rows in view, wanted %3").arg(whole).arg(rows).arg(wanted);
    // A kit opens on the rows that hold most of its notes: the kick and the snare.
    QStringList labels;
    for (const QVariant& row : rowList) labels << row.toMap().value("label").toString();
    for (const QString& drum : {QStringLiteral("Kick"), QStringLiteral("Snare")})
        if (drums && labels.contains(drum) && !shown.contains(drum))
            faults << QStringLiteral("the %1 row is not in view (%2 are)").arg(drum, shown.join(", "));
    // The scroll bar under the rows covers no row's name; the minimap shows whole.
    for (QQuickItem* bar : named(window, QStringLiteral("gridScrollX"), grid))
        for (QQuickItem* name : wholeNames)
            if (sceneRectOf(bar).intersects(sceneRectOf(name)))
                faults << QStringLiteral("the grid's scroll bar covers the row \"%1\"")
                              .arg(name->property("row").toMap().value("label").toString());
    const std::vector<QQuickItem*> strips = named(window, QStringLiteral("minimapMouse"), grid);
    if (strips.empty() || !wholeInView(window, strips.front()))
        faults << QStringLiteral("the minimap's strip is not whole");
    return faults;
}

// What a person works on a card: buttons, knobs, sliders, fields, menus;
// a scrolling list inside a card counts as one (its rows scroll in it).
void collectCardControls(QQuickItem* item, std::vector<QQuickItem*>& out) {
    if (!item->isVisible() || item->opacity() <= 0.0 || item->width() <= 0 || item->height() <= 0)
        return;
    static const char* const kinds[] = {"QQuickAbstractButton", "QQuickSlider", "QQuickComboBox",
                                        "QQuickSpinBox", "QQuickTextInput", "QQuickFlickable"};
    for (const char* kind : kinds)
        if (item->inherits(kind)) {
            out.push_back(item);
            return;
        }
    const QString type = QString::fromLatin1(item->metaObject()->className());
    if (type.startsWith(QLatin1String("Knob_")) || type == QLatin1String("Knob")) {
        out.push_back(item);
        return;
    }
    for (QQuickItem* child : item->childItems()) collectCardControls(child, out);
}

QString controlName(const QQuickItem* item) {
    for (const char* property : {"text", "name", "label"}) {
        const QString text = item->property(property).toString();
        if (!text.isEmpty()) return text;
    }
    return item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                        : item->objectName();
}

// The Node view's toolbar shows every button whole without scrolling it
// (the zoom's "100%" last), and the knob popover lies inside the canvas.
QStringList nodeToolbarAndPopover(QQuickWindow* window, const Look&) {
    QStringList faults;
    const std::vector<QQuickItem*> bars = named(window, QStringLiteral("toolbar"));
    if (bars.empty()) return {QStringLiteral("no node toolbar")};
    std::vector<QQuickItem*> controls;
    for (QQuickItem* child : bars.front()->childItems()) collectCardControls(child, controls);
    for (QQuickItem* control : controls)
        if (!wholeInView(window, control))
            faults << QStringLiteral("the toolbar's \"%1\" is cut").arg(controlName(control));
    const std::vector<QQuickItem*> canvas = named(window, QStringLiteral("canvasArea"));
    QQuickItem* popover = window->findChild<QQuickItem*>(QStringLiteral("knobPopoverTitle"));
    if (popover != nullptr && popover->isVisible() && !canvas.empty()) {
        QQuickItem* box = popover->parentItem();
        while (box != nullptr && box->parentItem() != nullptr &&
               !box->parentItem()->inherits("QQuickOverlay") &&
               !box->inherits("QQuickPopupItem"))
            box = box->parentItem();
        if (box != nullptr &&
            !sceneRectOf(canvas.front()).adjusted(-1, -1, 1, 1).contains(sceneRectOf(box)))
            faults << QStringLiteral("the knob popover runs out of the canvas");
    }
    return faults;
}

const std::vector<RoomScene>& roomScenes() {
    static const std::vector<RoomScene> all{
        {"project", {"--demo-project"}, timelineRowsAndKnobs},
        {"automation", {"--demo-project", "--demo-automation"}, timelineRowsAndCurve},
        {"mixer", {"--demo-mixer"}, mixerStrips},
        {"step", {"--demo-project", "--demo-step"}, stepGrid},
        {"synth_grid", {"--demo-project", "--demo-synth-grid"}, stepGrid},
        {"drum_grid", {"--demo-project", "--demo-sampler", "--demo-drum-grid"}, stepGrid},
        {"node", {"--demo-node"}, nodeToolbarAndPopover},
        {"node_popover", {"--demo-node", "--demo-node-popover"}, nodeToolbarAndPopover},
    };
    return all;
}

class ArrangementRoom : public ::testing::TestWithParam<RoomScene> {};

TEST_P(ArrangementRoom, WhatTheSceneIsForShowsWithoutScrolling) {
    const RoomScene& scene = GetParam();
    ProgramWindow run(scene.args);
    ASSERT_TRUE(run.error().isEmpty()) << run.error().toStdString();
    for (const Look& look : kLooks) {
        if (!peoplesSize(look)) continue;
        run.show(look, QString::fromLatin1(scene.name));
        const QStringList faults = scene.check(run.window(), look);
        EXPECT_TRUE(faults.isEmpty())
            << scene.name << " " << look.theme << " " << look.width << "x" << look.height << ": "
            << faults.join(QStringLiteral("; ")).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(SizesPeopleUse, ArrangementRoom, ::testing::ValuesIn(roomScenes()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The FX view at the sizes people use ----

// Whether `item` shows from its left edge to its right, as the window stands.
bool acrossInView(QQuickWindow* window, const QQuickItem* item) {
    constexpr double kSlack = 1.0;
    const QRectF region = shownRegion(window, item);
    const QRectF r = sceneRectOf(item);
    return r.width() > 0 && r.left() >= region.left() - kSlack &&
           r.right() <= region.right() + kSlack;
}

// The track's effects first: the first effect card whole, and every knob of
// every effect card (its name, knob, value and Auto button) within the
// page's height, none below a cut.
QStringList effectsFirst(QQuickWindow* window, const Look&) {
    QStringList faults;
    const std::vector<QQuickItem*> pages = named(window, QStringLiteral("fxPage"));
    if (pages.empty()) return {QStringLiteral("no FX view")};
    const std::vector<QQuickItem*> first = named(window, QStringLiteral("effectCard0"), pages.front());
    if (first.empty()) return {QStringLiteral("no effect card")};
    if (!wholeInView(window, first.front()))
        faults << QStringLiteral("the first effect card is not in view");
    for (int card = 0; card < 8; ++card) {
        const std::vector<QQuickItem*> cards =
            named(window, QStringLiteral("effectCard%1").arg(card), pages.front());
        if (cards.empty()) break;
        for (QQuickItem* cell : named(window, QStringLiteral("automateButton"), cards.front()))
            if (!wholeInView(window, cell, true))
                faults << QStringLiteral("effect card %1 has a knob row below the page").arg(card);
    }
    faults.removeDuplicates();
    return faults;
}

// The groove tool forced open shows across the page, where the scene starts.
QStringList toolsOpen(QQuickWindow* window, const Look&) {
    const std::vector<QQuickItem*> pulsor = named(window, QStringLiteral("pulsorSlot"));
    if (pulsor.empty()) return {QStringLiteral("no groove card")};
    if (!acrossInView(window, pulsor.front())) return {QStringLiteral("the groove card is cut off")};
    return {};
}

// Every control of every card of the FX page in view, or brought into view
// as the plain wheel turns down over its card (the row scrolled sideways to
// the card first, as the wheel does), with the page's bar in sight: a tall
// card's lowest row is reached without Shift or a hunt for a thin bar.
QStringList everyCardReachable(QQuickWindow* window, const Look&) {
    QStringList faults;
    const std::vector<QQuickItem*> pages = named(window, QStringLiteral("fxPage"));
    if (pages.empty()) return {QStringLiteral("no FX view")};
    QQuickItem* page = pages.front();
    const std::vector<QQuickItem*> rows = named(window, QStringLiteral("fxRow"), page);
    if (rows.empty()) return {QStringLiteral("no row of cards")};
    const std::vector<QQuickItem*> bars = named(window, QStringLiteral("fxPageScrollY"), page);
    const QVariant startX = page->property("contentX");
    const QVariant startY = page->property("contentY");
    for (QQuickItem* card : rows.front()->childItems()) {
        std::vector<QQuickItem*> controls;
        for (QQuickItem* child : card->childItems()) collectCardControls(child, controls);
        if (!card->isVisible() || controls.empty()) continue;
        const double most = std::max(0.0, page->property("contentWidth").toDouble() - page->width());
        page->setProperty("contentX", std::clamp(card->x() - 8.0, 0.0, most));
        page->setProperty("contentY", 0.0);
        std::set<QQuickItem*> seen;
        const auto lookAt = [&] {
            for (QQuickItem* control : controls)
                if (wholeInView(window, control, true)) seen.insert(control);
        };
        lookAt();
        bool scrolled = false;
        for (int turn = 0; turn < 60 && seen.size() < controls.size(); ++turn) {
            const QRectF shown = sceneRectOf(card).intersected(sceneRectOf(page));
            if (shown.isEmpty()) break;
            const QPointF at = shown.center();
            const double before = page->property("contentY").toDouble();
            QWheelEvent wheel(at, window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(window, &wheel);
            if (page->property("contentY").toDouble() == before) break;
            scrolled = true;
            lookAt();
        }
        const QString name = card->objectName().isEmpty()
                                 ? QString::fromLatin1(card->metaObject()->className())
                                 : card->objectName();
        if (scrolled && (bars.empty() || !bars.front()->isVisible() || bars.front()->width() < 8))
            faults << QStringLiteral("%1 scrolls down with no bar in sight").arg(name);
        for (QQuickItem* control : controls)
            if (seen.count(control) == 0)
                faults << QStringLiteral("%1: \"%2\" is out of reach").arg(name, controlName(control));
    }
    page->setProperty("contentX", startX);
    page->setProperty("contentY", startY);
    return faults;
}

// The track's effects first, and every card's controls within reach.
QStringList effectsFirstAndReachable(QQuickWindow* window, const Look& look) {
    return effectsFirst(window, look) + everyCardReachable(window, look);
}

QStringList toolsOpenAndReachable(QQuickWindow* window, const Look& look) {
    return toolsOpen(window, look) + everyCardReachable(window, look);
}

const std::vector<RoomScene>& fxScenes() {
    static const std::vector<RoomScene> all{
        {"devices", {"--demo-project", "--demo-devices"}, effectsFirstAndReachable},
        {"fx_open", {"--demo-project", "--demo-fx-open"}, toolsOpenAndReachable},
        {"sampler_card", {"--demo-project", "--demo-sampler"}, everyCardReachable},
        {"fm_card", {"--demo-project", "--demo-fm"}, everyCardReachable},
        {"rack_card", {"--demo-project", "--demo-rack"}, everyCardReachable},
        {"note_effects_card", {"--demo-project", "--demo-note-effects"}, everyCardReachable},
        {"mastering_card", {"--demo-project", "--demo-mastering"}, everyCardReachable},
    };
    return all;
}

// The same test as the arrangement's, over the FX view's scenes.
INSTANTIATE_TEST_SUITE_P(FxViewAtSizesPeopleUse, ArrangementRoom, ::testing::ValuesIn(fxScenes()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Menus at the sizes people use ----

// Every menu of the Timeline and the menu bar opened in turn, after an edit
// whose undo step has a long name: each grows to its labels and keys, none
// cut, in every theme at both sizes; the clip menu shows Copy's and Cut's keys.
TEST(MenusAtSizesPeopleUse, EveryLabelAndKeyShowsWhole) {
    ProgramWindow run({QStringLiteral("--demo-project"), QStringLiteral("--demo-automation")});
    ASSERT_TRUE(run.error().isEmpty()) << run.error().toStdString();
    app::ProjectController& project = run.program().project();
    QString pad;
    QString reverb;
    for (const QVariant& each : project.tracks()) {
        const QVariantMap track = each.toMap();
        if (track.value("name").toString() != QLatin1String("Pad")) continue;
        pad = track.value("id").toString();
        for (const QVariant& device : track.value("deviceList").toList())
            if (device.toMap().value("deviceId").toString() == QLatin1String("vireon.reverb"))
                reverb = device.toMap().value("id").toString();
    }
    ASSERT_TRUE(project.moveAutomationPoint(pad, reverb, QStringLiteral("mix"), 4.0, 5.0, 0.85));
    ASSERT_TRUE(project.undoText().size() > 20) << project.undoText().toStdString();

    QQuickWindow* window = run.window();
    std::vector<std::pair<QString, std::function<void()>>> menus;
    for (int n = 0; n < 5; ++n)
        menus.emplace_back(QStringLiteral("menu bar %1").arg(n), [window, n] {
            QMetaObject::invokeMethod(window, "openMenu", Q_ARG(QVariant, n));
        });
    for (const char* name : {"newTrackMenu", "clipMenu", "trackMenu"})
        menus.emplace_back(QString::fromLatin1(name), [window, name] {
            QObject* menu = window->findChild<QObject*>(QString::fromLatin1(name));
            if (menu != nullptr) QMetaObject::invokeMethod(menu, "open");
        });

    Report report;
    for (const Look& look : kLooks) {
        if (!peoplesSize(look)) continue;
        for (const auto& [name, open] : menus) {
            open();
            run.show(look, QStringLiteral("menu"));
            std::vector<LayoutFinding> cut;
            for (const LayoutFinding& finding : audit_window(window, layout_allowances()))
                if (finding.rule == QLatin1String("cut text")) cut.push_back(finding);
            report.add(QStringLiteral("%1 %2 %3x%4")
                           .arg(name, QString::fromLatin1(look.theme))
                           .arg(look.width)
                           .arg(look.height),
                       cut);
            if (name == QLatin1String("clipMenu")) {
                // Keyed lines of the clip menu are among those audited.
                for (const auto& [item, keys] :
                     {std::pair{"clipDuplicate", "Ctrl+D"}, std::pair{"clipCopy", "Ctrl+C"},
                      std::pair{"clipCut", "Ctrl+X"}, std::pair{"clipDelete", "Delete"}}) {
                    QObject* entry = window->findChild<QObject*>(QString::fromLatin1(item));
                    ASSERT_NE(entry, nullptr) << item;
                    EXPECT_EQ(entry->property("keys").toString(), QString::fromLatin1(keys))
                        << item;
                }
            }
            for (QObject* popup : window->findChildren<QObject*>())
                if (popup->inherits("QQuickMenu") && popup->property("visible").toBool())
                    QMetaObject::invokeMethod(popup, "close");
        }
    }
    EXPECT_TRUE(report.empty()) << report.text();
}

} // namespace
} // namespace vireon::testing
