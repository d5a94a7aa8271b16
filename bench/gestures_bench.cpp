// links: vireon_program vireon_qmlplugin Qt6::Test
// Everyday gestures in the real window: the program's services and
// controllers (quiet audio) and Main.qml on the offscreen platform, driven
// only by mouse, wheel and key events sent to the window.
// Each gesture's figure is the GUI thread's CPU time from the input to one
// rendered frame that shows its outcome (the events settled, then
// QQuickWindow::grabWindow: polish, sync, software render, read-back),
// less the bench's own search of the item tree for the item it aims at.
// Gestures/<song>: a scripted sequence of VIREON_GESTURES rounds (16 by
// default: 224 gestures), one right after the other; PacedGestures/<song>:
// VIREON_PACED_GESTURES rounds (4: 56 gestures), the hand resting 0.7 s
// before each; QuickGestures/<song> resting 0.25 s; over the demo song (0) or the rig (1: 16 tracks of 24 clips, 9,984 notes): click a clip, click a track
// header, click the first clip again, show the step grid, toggle a cell and again,
// undo, duplicate a clip and delete the copy, show the effects page, one
// wheel notch on an effect knob, add an effect, move it, remove it. Counters: median and p99 over
// the sequence in ms, and each gesture's median. ViewSwitch/<song>: Timeline to Mixer and back by
// the keyboard, each switch one figure (median and worst of ten). FirstInstrumentMenu/<song>/<selected>:
// the first open of a track's instrument menu in a fresh window by a click on its button, then later
// opens; with selected 1 the track was selected first (unmeasured), so the figure is the menu's own.
// NodeGestures/<song> and QuickNodeGestures/<song>: the Node view's sequence
// (adding a module, Edit › Undo, a front-panel knob), described at its code.
#include "bench/program_window.h"
#include "bench/project_rig.h"
#include "model/project_file.h"
#include "program/command_line.h"
#include "program/demo.h"
#include "program/idle_collector.h"
#include "program/main_window.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VIREON_COUNT_START CALLGRIND_START_INSTRUMENTATION
#define VIREON_COUNT_STOP CALLGRIND_STOP_INSTRUMENTATION
#else
#define VIREON_COUNT_START do {} while (false)
#define VIREON_COUNT_STOP do {} while (false)
#endif

Q_IMPORT_QML_PLUGIN(Vireon_AppPlugin)

namespace {

using namespace vireon;

double threadMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Seconds on the monotonic clock, as `perf record -k CLOCK_MONOTONIC` stamps its samples.
double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// VIREON_GESTURE_CALLGRIND=<gesture>[:even|:odd]: run under `valgrind
// --tool=callgrind --instr-atstart=no --smc-check=all-non-file`, only that
// gesture (after the first round; of even or odd rounds only) is counted:
// instruction counts, which the machine's load does not move as it moves times.
bool counted(const char* gesture, int round) {
    static const std::string wanted = [] {
        const char* value = std::getenv("VIREON_GESTURE_CALLGRIND");
        return std::string(value != nullptr ? value : "");
    }();
    if (wanted.empty() || round == 0) return false;
    const std::size_t colon = wanted.find(':');
    if (wanted.compare(0, colon, gesture) != 0) return false;
    if (colon == std::string::npos) return true;
    return wanted.compare(colon + 1, std::string::npos, round % 2 == 0 ? "even" : "odd") == 0;
}

void collect(QQuickItem* item, std::vector<QQuickItem*>& out) {
    out.push_back(item);
    for (QQuickItem* child : item->childItems()) collect(child, out);
}

bool shown(const QQuickItem* item) {
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem())
        if (!at->isVisible() || at->opacity() <= 0.0) return false;
    return item->width() > 0 && item->height() > 0;
}

bool inside(const QQuickItem* item, const QQuickItem* ancestor) {
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem())
        if (at == ancestor) return true;
    return false;
}

// The song file of the rig, written once.
QString rigFile() {
    static QTemporaryDir folder;
    const QString file = folder.filePath("Rig.virproj");
    if (!QFile::exists(file)) {
        std::string error;
        model::save_project_file(file.toStdString(), bench::songOf16x24(), &error, {});
    }
    return file;
}

// The program and its window on a fresh data folder, with the demo song or
// the rig opened, the first track and its first clip selected.
class Window {
public:
    explicit Window(bool rig)
        : p_(bench::ProgramWindowOptions{rig ? rigFile() : QString(), !rig, false, {}}) {
        window_ = p_.load();
        if (window_ == nullptr) return;
        window_->requestActivate();
        if (!QTest::qWaitForWindowActive(window_, 30000)) {
            window_ = nullptr;
            return;
        }
        p_.program->app().setStartupMs(1);
        if (rig) {
            if (!p_.openSong()) window_ = nullptr;
        } else {
            QCommandLineParser parser;
            parser.addOptions(app::program_options());
            parser.parse({QStringLiteral("vireon"), QStringLiteral("--demo-project")});
            app::run_demo_steps(*p_.program, window_, parser);
            // The demo renders itself to a WAV on the render worker's pool,
            // a start-up step that would share the processor with the first
            // rounds; the gestures start once it is written.
            waitForDemoRender();
        }
        settle();
        frame();
    }

    QQuickWindow* window() const { return window_; }
    app::ProjectController& project() { return p_.project(); }

    void settle() { p_.settle(); }
    void frame() { (void)window_->grabWindow(); }

    void waitForDemoRender() {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 120000) {
            const QString message = p_.project().message();
            if (message.startsWith(QStringLiteral("Rendered ")) ||
                message.startsWith(QStringLiteral("Could not render")) ||
                message.startsWith(QStringLiteral("Nothing to hear")))
                return;
            bench::ProgramWindow::wait(20);
        }
        std::fprintf(stderr, "the demo's render did not end within 120 s\n");
    }

    // The processor time spent so far in the look-ups below: the bench's own
    // walk of the item tree for the item an input goes to, which is no part
    // of a gesture's figure.
    double lookupMs() const { return lookupMs_; }

    std::vector<QQuickItem*> all(const QString& name) const {
        const Lookup timed(*this);
        std::vector<QQuickItem*> items, found;
        collect(window_->contentItem(), items);
        for (QQuickItem* item : items)
            if (item->objectName() == name && shown(item)) found.push_back(item);
        return found;
    }
    QQuickItem* find(const QString& name) const {
        const std::vector<QQuickItem*> found = all(name);
        return found.empty() ? nullptr : found.front();
    }
    QQuickItem* under(QQuickItem* root, const QString& name) const {
        if (root == nullptr) return nullptr;
        const Lookup timed(*this);
        std::vector<QQuickItem*> items;
        collect(root, items);
        for (QQuickItem* item : items)
            if (item->objectName() == name && shown(item)) return item;
        return nullptr;
    }
    // The first shown item whose `text` is `text`, of a class whose name holds `kind`.
    QQuickItem* withText(const QString& text, const char* kind) const {
        const Lookup timed(*this);
        std::vector<QQuickItem*> items;
        collect(window_->contentItem(), items);
        for (QQuickItem* item : items)
            if (std::strstr(item->metaObject()->className(), kind) != nullptr &&
                item->property("text").toString() == text && shown(item))
                return item;
        return nullptr;
    }
    QPoint centre(QQuickItem* item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    bool click(QQuickItem* item, QPointF local = {-1, -1}) {
        if (item == nullptr) return false;
        if (local.x() < 0) local = QPointF(item->width() / 2, item->height() / 2);
        QTest::mouseClick(window_, Qt::LeftButton, {}, item->mapToScene(local).toPoint());
        return true;
    }
    bool doubleClick(QQuickItem* item) {
        if (item == nullptr) return false;
        QTest::mouseDClick(window_, Qt::LeftButton, {}, centre(item));
        return true;
    }
    void key(Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(window_, key, mods); }
    bool wheel(QQuickItem* item, int notches, Qt::KeyboardModifiers mods = {}) {
        if (item == nullptr) return false;
        const QPointF at = centre(item);
        QWheelEvent event(at, window_->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window_, &event);
        return true;
    }

    // The clip items of the timeline, in the order of their tracks' rows.
    std::vector<QQuickItem*> clips() const {
        const Lookup timed(*this);
        std::vector<QQuickItem*> items, found;
        collect(window_->contentItem(), items);
        for (QQuickItem* item : items)
            if (item->objectName().startsWith(QStringLiteral("clip_")) && shown(item))
                found.push_back(item);
        return found;
    }

    // The effect cards in the detail panel's effects page, left to right.
    std::vector<QQuickItem*> effectCards() const {
        const Lookup timed(*this);
        std::vector<QQuickItem*> items, cards;
        QQuickItem* row = find(QStringLiteral("fxRow"));
        if (row == nullptr) return cards;
        collect(row, items);
        for (QQuickItem* item : items)
            if (shown(item) && !item->property("instanceId").toString().isEmpty() &&
                under(item, QStringLiteral("knobGrid")) != nullptr)
                cards.push_back(item);
        std::sort(cards.begin(), cards.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).x() < b->mapToScene(QPointF()).x();
        });
        return cards;
    }
    QQuickItem* effectCard(bool last = false) const {
        const std::vector<QQuickItem*> cards = effectCards();
        return cards.empty() ? nullptr : (last ? cards.back() : cards.front());
    }

    // Scrolls the effects page to `card`, as a hand on the scroll bar would.
    void reveal(QQuickItem* card) {
        auto* page = qobject_cast<QQuickItem*>(find(QStringLiteral("fxPage")));
        if (page == nullptr || card == nullptr) return;
        auto* content = page->property("contentItem").value<QQuickItem*>();
        if (content == nullptr) return;
        const double x = card->mapToItem(content, QPointF(0, 0)).x();
        const double most =
            std::max(0.0, page->property("contentWidth").toDouble() - page->width());
        page->setProperty("contentX", std::clamp(x - 8.0, 0.0, most));
        settle();
    }

    // The row of the effect `name` in the browser's effect list.
    QQuickItem* effectRow(const QString& name) const {
        const Lookup timed(*this);
        QQuickItem* list = find(QStringLiteral("effectList"));
        if (list == nullptr) return nullptr;
        for (QQuickItem* each : all(QStringLiteral("rowMouse"))) {
            QQuickItem* row = each->parentItem();
            if (row == nullptr || !inside(row, list)) continue;
            const QVariantMap record = row->property("record").toMap();
            if (record.value("kind").toString() == "effect" &&
                record.value("name").toString() == name)
                return row;
        }
        return nullptr;
    }

private:
    // Counts the outermost look-up's time.
    class Lookup {
    public:
        explicit Lookup(const Window& w) : w_(w) {
            if (w_.lookupDepth_++ == 0) start_ = threadMs();
        }
        ~Lookup() {
            if (--w_.lookupDepth_ == 0) w_.lookupMs_ += threadMs() - start_;
        }
        Lookup(const Lookup&) = delete;
        Lookup& operator=(const Lookup&) = delete;

    private:
        const Window& w_;
        double start_ = 0.0;
    };

    bench::ProgramWindow p_;
    QQuickWindow* window_ = nullptr;
    mutable int lookupDepth_ = 0;
    mutable double lookupMs_ = 0.0;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

int rounds(const char* variable, int fallback) {
    const char* text = std::getenv(variable);
    const int n = text != nullptr ? std::atoi(text) : fallback;
    return n > 0 ? n : fallback;
}

// One run on each song (0: the demo song, 1: the rig), timed by the bench.
void onBothSongs(benchmark::internal::Benchmark* bench) {
    bench->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

bool fail(const char* what) {
    std::fprintf(stderr, "gestures: %s\n", what);
    return false;
}

struct Gesture {
    const char* name;
    std::function<bool()> act;
    bool edits = false;                // an edit of the document: the revision moves
    std::function<void()> before = {}; // unmeasured: where the input goes
};

// Opens the detail panel's effects page and the browser's effect tab.
// A track without effects gets one from the browser.
bool prepareEffects(Window& w) {
    if (!w.click(w.find(QStringLiteral("fxViewButton")))) return fail("no effects page button");
    w.settle();
    if (!w.click(w.find(QStringLiteral("tab_1")))) return fail("no effects tab");
    w.settle();
    if (w.effectCard() == nullptr) {
        if (!w.doubleClick(w.effectRow(QStringLiteral("Compressor")))) return fail("no effect row");
        w.settle();
    }
    return w.effectCard() != nullptr || fail("no effect card");
}

// The timeline's clips, at least two; none (the run skipped) without a
// window or with fewer clips shown.
std::vector<QQuickItem*> shownClips(benchmark::State& state, Window& w) {
    if (w.window() == nullptr) {
        state.SkipWithError("no window");
        return {};
    }
    std::vector<QQuickItem*> clips = w.clips();
    if (clips.size() < 2) {
        state.SkipWithError("fewer than two clips shown");
        return {};
    }
    return clips;
}

// Runs `gestures` `rounds` times, `restMs` of the event loop before each
// input, and reports the median, the 99th percentile and each gesture's
// median; false (the run skipped with the reason) when a gesture could not
// be made or changed nothing where it should have.
bool timeSequence(benchmark::State& state, Window& w, const std::vector<Gesture>& gestures,
                  int rounds, int restMs) {
    std::map<std::string, std::vector<double>> per;
    std::vector<double> every;
    // VIREON_GESTURE_TRACE=1: each gesture's time on stderr, to see what sets the tail.
    const bool trace = std::getenv("VIREON_GESTURE_TRACE") != nullptr;
    for (int round = 0; round < rounds; ++round) {
        for (const Gesture& g : gestures) {
            if (g.before) {
                g.before();
                w.settle();
            }
            if (restMs > 0) bench::ProgramWindow::wait(restMs);
            const int revision = w.project().revision();
            const double lookups = w.lookupMs();
            const bool count = counted(g.name, round);
            if (count) VIREON_COUNT_START;
            const double wallStart = monotonicSeconds();
            const double start = threadMs();
            const bool done = g.act();
            w.settle();
            w.frame();
            const double spent = threadMs() - start - (w.lookupMs() - lookups);
            if (count) VIREON_COUNT_STOP;
            if (!done) {
                state.SkipWithError((std::string("gesture not possible: ") + g.name).c_str());
                return false;
            }
            if (g.edits && w.project().revision() == revision) {
                state.SkipWithError((std::string("gesture changed nothing: ") + g.name).c_str());
                return false;
            }
            per[g.name].push_back(spent);
            every.push_back(spent);
            // With the monotonic times of its start and end, to slice a profile by.
            if (trace)
                std::fprintf(stderr, "gesture %d %s %.2f ms %.6f %.6f\n", round, g.name, spent,
                             wallStart, monotonicSeconds());
        }
    }
    state.SetIterationTime(percentile(every, 0.5) / 1e3);
    state.counters["median_ms"] = percentile(every, 0.5);
    state.counters["p99_ms"] = percentile(every, 0.99);
    state.counters["gestures"] = static_cast<double>(every.size());
    for (const auto& [name, values] : per) state.counters[name + "_ms"] = percentile(values, 0.5);
    return true;
}

// The scripted sequence; `restMs` of the event loop before each gesture's
// input (0: one after the other).
void runGestures(benchmark::State& state, bool rig, int n, int restMs) {
    for (auto _ : state) {
        Window w(rig);
        const std::vector<QQuickItem*> clipItems = shownClips(state, w);
        if (clipItems.empty()) return;
        const QString clipA = clipItems[0]->objectName();
        const QString clipB = clipItems[1]->objectName();
        // The clip launcher, step grid and effects pages show what is selected.
        w.click(w.find(clipA));
        w.settle();
        if (!prepareEffects(w)) {
            state.SkipWithError("the effects page could not be set up");
            return;
        }
        int turn = 0;
        // A cell whose note the grid shows (a key may move a note off its row).
        QString cell;
        w.click(w.find(clipA));
        w.click(w.find(QStringLiteral("gridViewButton")));
        w.settle();
        for (int row = 0; row < 24 && cell.isEmpty(); ++row) {
            const QString name = QStringLiteral("cell%1_0").arg(row);
            QQuickItem* at = w.find(name);
            if (at == nullptr) continue;
            const int revision = w.project().revision();
            w.click(at);
            w.settle();
            if (w.project().revision() == revision) continue;
            // The grid may have made its cells again.
            if (QQuickItem* again = w.find(name)) {
                if (again->property("filled").toBool()) cell = name;
            }
            w.project().undo();
            w.settle();
        }
        if (cell.isEmpty()) {
            state.SkipWithError("no step-grid cell shows its note");
            return;
        }
        const std::vector<Gesture> gestures = {
            {"clip", [&] { return w.click(w.find(++turn % 2 ? clipB : clipA)); }},
            {"header",
             [&] {
                 const std::vector<QQuickItem*> headers = w.all(QStringLiteral("header"));
                 if (headers.size() < 2) return false;
                 return w.click(headers[turn % 2], QPointF(8, headers[turn % 2]->height() - 6));
             }},
            {"clipBack", [&] { return w.click(w.find(clipA)); }},
            {"gridPage", [&] { return w.click(w.find(QStringLiteral("gridViewButton"))); }},
            {"stepOn", [&] { return w.click(w.find(cell)); }, true},
            // A press elsewhere first: two presses on one spot are a double-click.
            {"stepOff", [&] { return w.click(w.find(cell)); }, true,
             [&] { w.click(w.find(QStringLiteral("helpStrip"))); }},
            {"undo",
             [&] {
                 // Undoes the cell's second toggle; the next round's first
                 // toggle sets it back.
                 w.key(Qt::Key_Z, Qt::ControlModifier);
                 return true;
             },
             true},
            {"duplicate",
             [&] {
                 w.key(Qt::Key_D, Qt::ControlModifier);
                 return true;
             },
             true, [&] { w.click(w.find(clipA)); }},
            {"delete",
             [&] {
                 w.key(Qt::Key_Delete);
                 return true;
             },
             true},
            // Clip clicks show the step grid: back to the effects.
            {"effectsPage", [&] { return w.click(w.find(QStringLiteral("fxViewButton"))); }},
            {"knobWheel",
             [&] {
                 // Towards the middle, so that a knob at an end still moves.
                 QQuickItem* knob = w.under(w.effectCard(), QStringLiteral("knob"));
                 if (knob == nullptr) return false;
                 // The plain wheel moves the effects row; Ctrl turns the knob.
                 return w.wheel(knob, knob->property("fraction").toDouble() > 0.5 ? -1 : 1,
                                Qt::ControlModifier);
             },
             true, [&] { w.reveal(w.effectCard()); }},
            {"addEffect", [&] { return w.doubleClick(w.effectRow(QStringLiteral("Chorus"))); },
             true},
            // The added effect went last: moved first, then removed.
            {"moveEffect",
             [&] {
                 return w.effectCards().size() >= 2 &&
                        w.click(w.under(w.effectCard(true), QStringLiteral("moveEarlierButton")));
             },
             true, [&] { w.reveal(w.effectCard(true)); }},
            {"removeEffect",
             [&] { return w.click(w.under(w.effectCard(), QStringLiteral("removeButton"))); }, true,
             [&] { w.reveal(w.effectCard()); }},
        };
        if (!timeSequence(state, w, gestures, n, restMs)) return;
        if (const auto* collector = w.window()->findChild<app::IdleCollector*>())
            state.counters["rest_collections"] = collector->collections();
    }
}
void Gestures(benchmark::State& state) {
    runGestures(state, state.range(0) == 1, rounds("VIREON_GESTURES", 16), 0);
}
BENCHMARK(Gestures)->Apply(onBothSongs);

// At a hand's pace: the pointer rests 0.7 s before each input, so the
// window's garbage collection runs at rest (IdleCollector::kIdleMs).
void PacedGestures(benchmark::State& state) {
    runGestures(state, state.range(0) == 1, rounds("VIREON_PACED_GESTURES", 4), 700);
}
BENCHMARK(PacedGestures)->Apply(onBothSongs);

// A quick hand: the pointer rests 0.25 s before each input (VIREON_QUICK_GESTURES
// rounds, 8: 112 gestures), too short a rest for IdleCollector::kIdleMs, long
// enough for its short rest.
void QuickGestures(benchmark::State& state) {
    runGestures(state, state.range(0) == 1, rounds("VIREON_QUICK_GESTURES", 8), 250);
}
BENCHMARK(QuickGestures)->Apply(onBothSongs);

// Adding a module in the Node view and undoing it from the menu bar, by
// clicks only: the Add module button, its Modules line, the Oscillator, then
// Edit and its Undo; then one wheel notch on a knob of the instrument's
// front panel; `n` rounds, `restMs` of the event loop before each input. The
// track (the rig's first, the demo's Bass line) is made a custom instrument
// by a first module, reported (first_add_ms) but not in the sequence, and
// given a front panel (Auto panel), so that each round adds and takes back
// one module.
void runNodeGestures(benchmark::State& state, bool rig, int n, int restMs) {
    for (auto _ : state) {
        Window w(rig);
        const std::vector<QQuickItem*> clipItems = shownClips(state, w);
        if (clipItems.empty()) return;
        // The demo's first clip is on the drum track, the second on the bass.
        w.click(rig ? clipItems[0] : clipItems[1]);
        w.settle();
        w.key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
        w.settle();
        w.frame();
        const double firstStart = threadMs();
        const double firstLookups = w.lookupMs();
        w.click(w.find(QStringLiteral("addModule")));
        w.settle();
        w.click(w.withText(QStringLiteral("Modules"), "MenuItem"));
        w.settle();
        if (!w.click(w.find(QStringLiteral("palette:vireon.mod.vco")))) {
            state.SkipWithError("no module could be added");
            return;
        }
        w.settle();
        w.frame();
        const double firstAdd = threadMs() - firstStart - (w.lookupMs() - firstLookups);
        // A front panel from the modules' knobs, for the panel's own knob.
        w.click(w.find(QStringLiteral("autoPanel")));
        w.settle();
        const auto panelKnob = [&]() -> QQuickItem* {
            return w.under(w.under(w.find(QStringLiteral("frontPanel")), QStringLiteral("row1")),
                           QStringLiteral("control"));
        };
        int turn = 0;
        const std::vector<Gesture> gestures = {
            {"moduleMenu", [&] { return w.click(w.find(QStringLiteral("addModule"))); }},
            {"modules", [&] { return w.click(w.withText(QStringLiteral("Modules"), "MenuItem")); }},
            {"addModule", [&] { return w.click(w.find(QStringLiteral("palette:vireon.mod.vco"))); },
             true},
            {"editMenu",
             [&] { return w.click(w.withText(QStringLiteral("Edit"), "MenuBarItem")); }},
            {"menuUndo", [&] { return w.click(w.find(QStringLiteral("undo"))); }, true},
            // One notch on a knob of the instrument's front panel, then the
            // other way in the next round.
            {"panelKnob", [&] { return w.wheel(panelKnob(), turn++ % 2 ? -1 : 1); }, true},
        };
        if (!timeSequence(state, w, gestures, n, restMs)) return;
        state.counters["first_add_ms"] = firstAdd;
    }
}
// VIREON_NODE_GESTURES rounds (40: 240 gestures), one right after the other.
void NodeGestures(benchmark::State& state) {
    runNodeGestures(state, state.range(0) == 1, rounds("VIREON_NODE_GESTURES", 40), 0);
}
BENCHMARK(NodeGestures)->Apply(onBothSongs);

// The same at a quick hand's pace: 0.25 s before each input
// (VIREON_QUICK_NODE_GESTURES rounds, 20: 120 gestures).
void QuickNodeGestures(benchmark::State& state) {
    runNodeGestures(state, state.range(0) == 1, rounds("VIREON_QUICK_NODE_GESTURES", 20), 250);
}
BENCHMARK(QuickNodeGestures)->Apply(onBothSongs);

void ViewSwitch(benchmark::State& state) {
    const bool rig = state.range(0) == 1;
    for (auto _ : state) {
        Window w(rig);
        if (w.window() == nullptr) {
            state.SkipWithError("no window");
            return;
        }
        std::vector<double> toMixer, back;
        for (int round = 0; round < 10; ++round) {
            for (auto* into : {&toMixer, &back}) {
                const double start = threadMs();
                w.key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
                w.settle();
                w.frame();
                into->push_back(threadMs() - start);
            }
        }
        state.SetIterationTime(percentile(toMixer, 0.5) / 1e3);
        state.counters["mixer_median_ms"] = percentile(toMixer, 0.5);
        state.counters["mixer_worst_ms"] = percentile(toMixer, 1.0);
        state.counters["timeline_median_ms"] = percentile(back, 0.5);
        state.counters["timeline_worst_ms"] = percentile(back, 1.0);
    }
}
BENCHMARK(ViewSwitch)->Apply(onBothSongs);

void FirstInstrumentMenu(benchmark::State& state) {
    const bool rig = state.range(0) == 1;
    const bool selectedFirst = state.range(1) == 1;
    for (auto _ : state) {
        Window w(rig);
        if (w.window() == nullptr) {
            state.SkipWithError("no window");
            return;
        }
        QQuickItem* header = w.find(QStringLiteral("instrumentButton"));
        while (header != nullptr && header->objectName() != QStringLiteral("header"))
            header = header->parentItem();
        if (selectedFirst) {
            // A click on the header's left edge selects the track, unmeasured.
            if (!w.click(header, QPointF(8, 34))) {
                state.SkipWithError("no track header");
                return;
            }
            w.settle();
            w.frame();
        }
        std::vector<double> opens;
        for (int round = 0; round < 6; ++round) {
            QQuickItem* button = w.find(QStringLiteral("instrumentButton"));
            const double start = threadMs();
            if (!w.click(button)) {
                state.SkipWithError("no instrument button");
                return;
            }
            w.settle();
            w.frame();
            opens.push_back(threadMs() - start);
            w.key(Qt::Key_Escape);
            w.settle();
        }
        state.SetIterationTime(opens.front() / 1e3);
        state.counters["first_ms"] = opens.front();
        state.counters["later_median_ms"] =
            percentile(std::vector<double>(opens.begin() + 1, opens.end()), 0.5);
    }
}
BENCHMARK(FirstInstrumentMenu)
    ->ArgNames({"rig", "selected"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The controls the program shows.
    qputenv("QT_QUICK_CONTROLS_STYLE", vireon::app::kControlsStyle);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
