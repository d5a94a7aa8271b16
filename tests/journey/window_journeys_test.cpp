// Journeys in one shared window: the demo song on the real controllers,
// keys and clicks sent to the window, outcomes read from the controllers and
// the item tree.
#include "tests/app/qt_printers.h"
#include "tests/journey/journey_window.h"

#include "app/actions.h"
#include "app/app_controller.h"
#include "app/audio_controller.h"
#include "app/instrument_controller.h"
#include "app/midi_controller.h"
#include "app/node_controller.h"
#include "app/project_controller.h"
#include "app/qt_texts.h"
#include "app/session_controller.h"
#include "app/settings_bridge.h"
#include "app/shortcut_manager.h"
#include "app/transport_controller.h"
#include "engine/instruments/device_registry.h"
#include "engine/song_palette.h"
#include "model/records.h"
#include "program/demo_sounds.h"

#include <QColor>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJSValue>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>

namespace vireon::journey {
namespace {

// The focus ring a control draws for itself (its "focusRing"), shown or not.
QQuickItem* ringOf(QQuickItem* control) {
    std::vector<QQuickItem*> pending{control};
    while (!pending.empty()) {
        QQuickItem* item = pending.back();
        pending.pop_back();
        if (item != control && item->objectName() == QLatin1String("focusRing")) return item;
        // Not into controls of their own, which have their own rings.
        for (QQuickItem* child : item->childItems())
            if (!child->activeFocusOnTab() && !child->property("visualFocus").isValid())
                pending.push_back(child);
    }
    return nullptr;
}

bool inside(QQuickItem* item, QQuickItem* ancestor) {
    for (; item != nullptr; item = item->parentItem())
        if (item == ancestor) return true;
    return false;
}

// The shown step grid: its cells' scroll area (which takes the keys) and the
// grid's root (focusRow, rows, notes); nulls when the grid does not show.
struct StepGridItems {
    QQuickItem* cells = nullptr;
    QQuickItem* root = nullptr;
};

StepGridItems shownStepGrid(JourneyWindow* w) {
    StepGridItems found;
    QQuickItem* slot = w->find(QStringLiteral("stepSlot"));
    if (slot == nullptr) return found;
    for (QQuickItem* item : w->findAll(QStringLiteral("gridFlick")))
        if (inside(item, slot)) found.cells = item;
    QQuickItem* up = found.cells;
    while (up != nullptr && !up->property("focusRow").isValid()) up = up->parentItem();
    found.root = up;
    return found;
}

// The track whose name is `name` in the project's list, or an empty map.
QVariantMap trackNamed(app::ProjectController& project, const QString& name) {
    for (const QVariant& each : project.tracks())
        if (each.toMap().value("name").toString() == name) return each.toMap();
    return {};
}

// The browser row of the instrument `name` (not a preset of it), or null.
QQuickItem* instrumentRow(JourneyWindow* w, QQuickItem* list, const QString& name) {
    for (QQuickItem* each : w->findAll(QStringLiteral("rowMouse"))) {
        QQuickItem* row = each->parentItem();
        if (row == nullptr || !inside(row, list)) continue;
        const QVariantMap record = row->property("record").toMap();
        if (record.value("kind").toString() == "item" && record.value("name").toString() == name)
            return row;
    }
    return nullptr;
}

// The browser's lists show the search for `typed`: the pause after the last
// key is over. Until then a row may yet be handed to another record (the
// lists reuse their rows), even under the pointer in the middle of a drag.
void waitForSearch(JourneyWindow* w, const QString& typed) {
    QObject* timer = w->findObject(QStringLiteral("searchTimer"));
    QQuickItem* panel = w->find(QStringLiteral("browserPanel"));
    ASSERT_NE(timer, nullptr);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(w->until(
        [&] {
            return !timer->property("running").toBool() &&
                   panel->property("query").toString() == typed.trimmed().toLower();
        },
        30000))
        << "the search for \"" << typed.toStdString() << "\" never applied";
    w->settle();
}

// Empties the browser's search field and waits until the lists show everything.
void clearSearch(JourneyWindow* w) {
    QQuickItem* search = w->find(QStringLiteral("searchField"));
    ASSERT_NE(search, nullptr);
    search->setProperty("text", QString());
    waitForSearch(w, QString());
}

// Picks an instrument in the browser by a double-click on its row.
void pickInstrument(JourneyWindow* w, const QString& name) {
    // The Instruments tab, should a journey before have left another one showing.
    if (w->find(QStringLiteral("instrumentList")) == nullptr) {
        QQuickItem* tab = w->find(QStringLiteral("tab_0"));
        ASSERT_NE(tab, nullptr);
        w->click(tab);
    }
    QQuickItem* search = w->find(QStringLiteral("searchField"));
    ASSERT_NE(search, nullptr);
    w->click(search);
    clearSearch(w);
    w->type(name);
    waitForSearch(w, name);
    QQuickItem* list = w->find(QStringLiteral("instrumentList"));
    ASSERT_NE(list, nullptr);
    QQuickItem* row = nullptr;
    ASSERT_TRUE(w->until([&] { return (row = instrumentRow(w, list, name)) != nullptr; }, 10000))
        << name.toStdString();
    QTest::mouseDClick(w->window(), Qt::LeftButton, {}, w->centreOf(row).toPoint());
    w->settle();
    clearSearch(w);
}

// Every knob of every device, at its ends and its default, as the Node
// view's popover and front panel write it (the rule the cards share, of the
// window's ValueText).
void expectEveryKnobInItsUnit(QQuickItem* inWindow) {
    QQmlExpression singleton(qmlContext(inWindow), inWindow, QStringLiteral("ValueText"));
    QObject* valueText = singleton.evaluate().value<QObject*>();
    ASSERT_NE(valueText, nullptr) << singleton.error().toString().toStdString();
    int checked = 0;
    for (const engine::DeviceInfo& info : engine::list_devices()) {
        const std::unique_ptr<engine::DeviceNode> device = engine::create_device(info.id);
        ASSERT_NE(device, nullptr) << info.id;
        for (const engine::KnobSpec& knob : device->knobs.specs()) {
            const QString unit = QString::fromUtf8(knob.unit).simplified();
            const bool stepped = knob.kind == engine::KnobKind::Stepped;
            const bool onOff = knob.kind == engine::KnobKind::Toggle ||
                               (stepped && knob.min == 0.0f && knob.max == 1.0f);
            const QVariantMap k{{"unit", QString::fromUtf8(knob.unit)},
                                {"min", static_cast<double>(knob.min)},
                                {"max", static_cast<double>(knob.max)},
                                {"kind", app::knobKindText(knob.kind)}};
            for (const float v : {knob.min, knob.defaultValue, knob.max}) {
                QVariant text;
                ASSERT_TRUE(QMetaObject::invokeMethod(valueText, "knobText",
                                                      Q_RETURN_ARG(QVariant, text),
                                                      Q_ARG(QVariant, k),
                                                      Q_ARG(QVariant, static_cast<double>(v))));
                const QString shown = text.toString();
                const std::string where = info.id + " " + knob.id + " at " + std::to_string(v) +
                                          ": \"" + shown.toStdString() + "\"";
                ++checked;
                if (onOff) {
                    EXPECT_TRUE(shown == "on" || shown == "off") << where;
                    continue;
                }
                if (unit == "s" && v == 0.0f) {
                    EXPECT_EQ(shown, "off") << where;
                    continue;
                }
                const bool share = unit == "%" && knob.max <= 1.0f;
                QString number = shown;
                if (!unit.isEmpty()) {
                    const QString written = share ? QStringLiteral(" %") : QString(unit).remove(' ');
                    EXPECT_TRUE(shown.endsWith(written)) << where << " lacks its unit";
                    number.chop(written.size());
                }
                if (unit != "%") EXPECT_FALSE(shown.contains('%')) << where;
                bool isNumber = false;
                const double read = number.trimmed().toDouble(&isNumber) / (share ? 100.0 : 1.0);
                ASSERT_TRUE(isNumber) << where;
                EXPECT_NEAR(read, v, std::max(0.5, 0.01 * (knob.max - knob.min))) << where;
                if (stepped) EXPECT_FALSE(number.contains('.')) << where << " is a step";
            }
        }
    }
    EXPECT_GT(checked, 300);
}

class WindowJourney : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new QTemporaryDir();
        shared_ = new JourneyWindow(folder_->filePath(QStringLiteral("data")),
                                    {QStringLiteral("--demo-project")});
    }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
        delete folder_;
        folder_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(shared_->loaded()) << "the main window did not load";
        w = shared_;
        // Every journey starts in the Timeline with nothing open over it,
        // and no button a journey before clicked keeps the keyboard.
        w->key(Qt::Key_Escape);
        w->key(Qt::Key_Escape);
        w->window()->contentItem()->forceActiveFocus();
        w->settle();
    }

    QString view() const {
        if (w->read("showNode").toBool()) return QStringLiteral("node");
        if (w->read("showMixer").toBool()) return QStringLiteral("mixer");
        if (w->read("showSession").toBool()) return QStringLiteral("session");
        return QStringLiteral("timeline");
    }

    // Back to the Timeline by the keys a user would press.
    void toTimeline() {
        for (int i = 0; i < 4 && view() != "timeline"; ++i) {
            focusCanvas();
            w->key(Qt::Key_Tab);
        }
        ASSERT_EQ(view(), "timeline");
    }

    // On the Timeline, a click on the Lead track's empty lane, then the
    // built-in Modular Lead picked for it: the track's id, "" when not there.
    QString leadOnModularLead() {
        toTimeline();
        const QString track = trackNamed(project(), QStringLiteral("Lead")).value("id").toString();
        QQuickItem* lane = nullptr;
        for (QQuickItem* each : w->findAll(QStringLiteral("laneEmpty")))
            if (each->parentItem() != nullptr && each->parentItem()->parentItem() != nullptr &&
                each->parentItem()->parentItem()->property("trackId").toString() == track)
                lane = each;
        if (track.isEmpty() || lane == nullptr) return {};
        w->click(lane);
        pickInstrument(w, QStringLiteral("Modular Lead"));
        return track;
    }

    // Home and Space from the Timeline's keyboard: the song plays from its start.
    void playFromTheStart() {
        transport().stop();
        focusCanvas();
        w->key(Qt::Key_Home);
        w->key(Qt::Key_Space);
        ASSERT_TRUE(transport().playing()) << keyboardHolder();
    }
    // The track's level on the live meters.
    double trackLevel(const QString& id) {
        return project().liveLevels().value("tracks").toMap().value(id).toDouble();
    }

    // The Lead on the built-in Modular Lead, its instrument open in the Node
    // view by the keys (Ctrl+Alt+N); `track` gets its id.
    void nodeViewOnModularLead(QString& track) {
        track = leadOnModularLead();
        ASSERT_FALSE(track.isEmpty());
        focusCanvas();
        w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_EQ(view(), "node");
        ASSERT_TRUE(w->until([&] { return w->program().node().trackId() == track; }, 10000));
    }

    // A click on the empty help strip: takes the keyboard from text fields.
    void focusCanvas() {
        QQuickItem* strip = w->find(QStringLiteral("helpStrip"));
        if (strip != nullptr) w->click(strip, QPointF(strip->width() - 4, strip->height() / 2));
        if (QQuickItem* focus = w->window()->activeFocusItem();
            focus != nullptr && focus->property("cursorPosition").isValid())
            w->window()->contentItem()->forceActiveFocus();
    }

    QQuickItem* focused() const { return w->window()->activeFocusItem(); }
    // Who has the keyboard, for failure messages.
    std::string keyboardHolder() const {
        QQuickItem* item = focused();
        QString text = item != nullptr ? QString::fromLatin1(item->metaObject()->className()) +
                                             " " + item->objectName()
                                       : QStringLiteral("nobody");
        for (QQuickItem* up = item; up != nullptr; up = up->parentItem())
            if (!up->objectName().isEmpty()) text += " < " + up->objectName();
        return (text + " typing " + w->read("typing").toString()).toStdString();
    }

    // Shift+Tab until the keyboard is inside `target`; false when it never gets there.
    bool walkInto(QQuickItem* target, bool skipButtons = false) {
        // A focused button takes Space as its own press.
        const auto there = [&] {
            QQuickItem* item = focused();
            return inside(item, target) &&
                   !(skipButtons && item->metaObject()->indexOfSignal("clicked()") >= 0);
        };
        for (int step = 0; step < 300; ++step) {
            if (there()) return true;
            w->key(Qt::Key_Backtab, Qt::ShiftModifier);
        }
        return there();
    }

    // Shift+Tab until `target` itself has the keyboard.
    bool walkTo(QQuickItem* target) {
        for (int step = 0; step < 300 && focused() != target; ++step)
            w->key(Qt::Key_Backtab, Qt::ShiftModifier);
        return focused() == target;
    }

    app::ProjectController& project() { return w->program().project(); }
    app::TransportController& transport() { return w->program().transport(); }

    static QTemporaryDir* folder_;
    static JourneyWindow* shared_;
    JourneyWindow* w = nullptr;
};

QTemporaryDir* WindowJourney::folder_ = nullptr;
JourneyWindow* WindowJourney::shared_ = nullptr;

// ---- 1: every default binding runs its action exactly once ----

TEST_F(WindowJourney, EveryDefaultBindingRunsItsActionOnce) {
    toTimeline();
    focusCanvas();
    struct Check {
        std::function<void()> before;
        std::function<void()> after; // asserts, then puts things back
    };
    int tracks = 0;
    bool flag = false;
    double zoom = 0;
    QString saved;
    QQuickItem* timeline = w->find(QStringLiteral("timeline"));
    ASSERT_NE(timeline, nullptr);
    const auto trackCount = [this] { return project().tracks().size(); };
    const auto overlayOpens = [this](const char* name) {
        return Check{[] {},
                     [this, name] {
                         QQuickItem* shown = w->find(QString::fromLatin1(name));
                         EXPECT_NE(shown, nullptr) << name << " did not open";
                         w->key(Qt::Key_Escape);
                         w->key(Qt::Key_Escape);
                         focusCanvas();
                     }};
    };
    const auto viewBecomes = [this](const char* expected) {
        return Check{[] {},
                     [this, expected] {
                         EXPECT_EQ(view(), QString::fromLatin1(expected));
                         toTimeline();
                         focusCanvas();
                     }};
    };
    const auto windowToggles = [&](const char* property) {
        return Check{[&, property] { flag = w->read(property).toBool(); },
                     [&, property] {
                         EXPECT_EQ(w->read(property).toBool(), !flag) << property;
                         w->window()->setProperty(property, flag);
                         w->settle();
                     }};
    };
    const auto zoomBy = [&](double factor) {
        return Check{[&] { zoom = timeline->property("ppb").toDouble(); },
                     [&, factor] {
                         EXPECT_NEAR(timeline->property("ppb").toDouble() / zoom, factor, 1e-6);
                     }};
    };
    const auto tracksGrowBy = [&](int by) {
        return Check{[&] { tracks = static_cast<int>(trackCount()); },
                     [&, by] { EXPECT_EQ(static_cast<int>(trackCount()), tracks + by); }};
    };

    std::map<QString, Check> checks{
        {"transport.play_stop",
         {[] {},
          [this] {
              EXPECT_TRUE(transport().playing());
              transport().stop();
          }}},
        {"transport.loop_toggle",
         {[&] { flag = transport().loopEnabled(); },
          [&] {
              EXPECT_EQ(transport().loopEnabled(), !flag);
              transport().setLoopEnabled(flag);
          }}},
        {"transport.back_to_start",
         {[this] {
              transport().setStartBeat(8.0);
              transport().play();
          },
          [this] {
              EXPECT_TRUE(transport().playing());
              EXPECT_EQ(transport().startBeat(), 0.0);
              EXPECT_EQ(transport().positionText(), "1.1.1");
              transport().stop();
          }}},
        {"project.new",
         {[&] {
              ASSERT_TRUE(project().save());
              saved = project().filePath();
          },
          [&] {
              EXPECT_EQ(project().tracks().size(), 0);
              // The song comes back for the journeys after this one.
              EXPECT_TRUE(project().openProject(QFileInfo(saved).fileName()));
          }}},
        {"project.save",
         {[this] { project().renameProject(QStringLiteral("Journey song")); },
          [this] {
              EXPECT_FALSE(project().dirty());
              EXPECT_FALSE(project().filePath().isEmpty());
          }}},
        {"project.save_as", overlayOpens("saveAsDialog")},
        {"edit.undo",
         {[&] {
              project().addTrack();
              tracks = static_cast<int>(trackCount());
          },
          [&] { EXPECT_EQ(static_cast<int>(trackCount()), tracks - 1); }}},
        {"edit.redo",
         {[&] {
              project().addTrack();
              project().undo();
              tracks = static_cast<int>(trackCount());
          },
          [&] { EXPECT_EQ(static_cast<int>(trackCount()), tracks + 1); }}},
        {"view.next", viewBecomes("session")},
        {"view.switch_clip_launcher_timeline", viewBecomes("session")},
        {"view.toggle_mixer", viewBecomes("mixer")},
        {"view.toggle_node", viewBecomes("node")},
        {"view.toggle_browser", windowToggles("showBrowser")},
        {"view.toggle_detail", windowToggles("showDetail")},
        {"view.zoom_in", zoomBy(1.3)},
        {"view.zoom_out", zoomBy(1 / 1.3)},
        {"app.settings", overlayOpens("settingsPanel")},
        {"app.command_palette", overlayOpens("commandPalette")},
        {"app.quit",
         {[this] { project().addTrack(); },
          [this] {
              QQuickItem* dialog = w->find(QStringLiteral("quitDialog"));
              ASSERT_NE(dialog, nullptr) << "Ctrl+Q asked nothing";
              w->click(w->findWith("objectName", QStringLiteral("cancel"), dialog));
              EXPECT_EQ(w->find(QStringLiteral("quitDialog")), nullptr);
          }}},
        {"tracks.new_midi", tracksGrowBy(1)},
        {"tracks.new_audio", tracksGrowBy(1)},
    };

    const QVariantList rows = w->program().shortcuts().bindings();
    ASSERT_GE(rows.size(), 20);
    std::set<QString> pressed;
    for (const QVariant& each : rows) {
        const QVariantMap row = each.toMap();
        const QString id = row.value("actionId").toString();
        const QString keys = row.value("shortcut").toString();
        SCOPED_TRACE((id + " on " + keys).toStdString());
        const auto check = checks.find(id);
        ASSERT_NE(check, checks.end()) << "no check for a bound action";
        Qt::Key key{};
        Qt::KeyboardModifiers mods;
        ASSERT_TRUE(key_of(keys, key, mods));
        check->second.before();
        w->settle();
        if (qEnvironmentVariableIsSet("JOURNEY_DEBUG"))
            qWarning() << id << "typing" << w->read("typing") << "dialog" << w->read("dialogOpen")
                       << "focus" << focused();
        w->key(key, mods);
        check->second.after();
        pressed.insert(id);
        focusCanvas();
    }
    EXPECT_EQ(pressed.size(), checks.size());
}

// Space plays and pauses wherever the keyboard is, except in a text field.
TEST_F(WindowJourney, SpacePlaysFromEveryViewAndTypesInAField) {
    toTimeline();
    const auto spaceToggles = [this](const char* where) {
        SCOPED_TRACE(where);
        ASSERT_FALSE(transport().playing());
        w->key(Qt::Key_Space);
        EXPECT_TRUE(transport().playing()) << keyboardHolder();
        w->key(Qt::Key_Space);
        EXPECT_FALSE(transport().playing());
        transport().stop();
    };

    // The timeline's track list, by a click on a track's row.
    QQuickItem* list = w->find(QStringLiteral("list"));
    ASSERT_NE(list, nullptr);
    w->click(list, QPointF(list->width() - 8, 12));
    spaceToggles("timeline");
    // A click on a button (zoom in, then out) leaves the keyboard where it was.
    for (const char* name : {"zoomInButton", "zoomOutButton"}) {
        QQuickItem* zoom = w->find(QString::fromLatin1(name));
        ASSERT_NE(zoom, nullptr) << name;
        w->click(zoom);
    }
    spaceToggles("after a click on a button");

    // The browser's list and the play card, reached by the keyboard.
    QQuickItem* browser = w->find(QStringLiteral("instrumentList"));
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(walkInto(browser));
    spaceToggles("browser");
    QQuickItem* card = w->find(QStringLiteral("playCard"));
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(walkInto(card, true));
    spaceToggles("play card");
    // A click on one of the card's buttons leaves the keyboard with the card.
    QQuickItem* fx = w->find(QStringLiteral("fxViewButton"));
    ASSERT_NE(fx, nullptr);
    w->click(fx);
    spaceToggles("after a click on the card's FX button");
    QQuickItem* keys = w->find(QStringLiteral("keysViewButton"));
    ASSERT_NE(keys, nullptr);
    w->click(keys);

    // The mixer, after a click on a strip's name.
    w->key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(view(), "mixer");
    QQuickItem* strips = nullptr;
    ASSERT_TRUE(w->until(
        [&] { return (strips = w->find(QStringLiteral("mixerFlick"))) != nullptr; }, 10000));
    ASSERT_TRUE(walkInto(strips));
    spaceToggles("mixer");
    w->key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(view(), "timeline");

    // A text field: the blank is typed, the song does not start.
    QQuickItem* search = w->find(QStringLiteral("searchField"));
    ASSERT_NE(search, nullptr);
    w->click(search);
    w->type(QStringLiteral("bass"));
    w->key(Qt::Key_Space);
    w->type(QStringLiteral("x"));
    EXPECT_EQ(search->property("text").toString(), "bass x");
    EXPECT_FALSE(transport().playing());
    search->setProperty("text", QString());
    focusCanvas();
}

// ---- 3: the playhead the user clicks is where Play starts ----

TEST_F(WindowJourney, PlayAfterPauseStartsAtTheClickedBeat) {
    toTimeline();
    focusCanvas();
    transport().stop();
    QQuickItem* ruler = w->find(QStringLiteral("ruler"));
    QQuickItem* timeline = w->find(QStringLiteral("timeline"));
    ASSERT_NE(ruler, nullptr);
    const double ppb = timeline->property("ppb").toDouble();
    const double viewStart = timeline->property("viewStart").toDouble();
    const auto xOf = [&](double beat) { return (beat - viewStart) * ppb + 1.0; };

    // Play from the start, pause a few bars in.
    w->clickAt(ruler->mapToScene(QPointF(xOf(0.0), ruler->height() / 2)));
    w->key(Qt::Key_Space);
    ASSERT_TRUE(transport().playing())
        << w->program().audio().status().toStdString() << " " << keyboardHolder();
    const double framesPerBeat = 48000.0 * 60.0 / transport().tempo();
    w->renderAudio(static_cast<int>(framesPerBeat * 17));
    w->key(Qt::Key_Space);
    ASSERT_FALSE(transport().playing());
    ASSERT_GT(transport().positionBeats(), 16.0);

    // Click the ruler at bar 2, Play: playback starts there.
    w->clickAt(ruler->mapToScene(QPointF(xOf(4.0), ruler->height() / 2)));
    EXPECT_EQ(transport().positionText(), "2.1.1");
    w->key(Qt::Key_Space);
    ASSERT_TRUE(transport().playing());
    // Before the sound card has played a block the counter shows the start,
    // not where the last run paused, and a pause there keeps the start.
    EXPECT_EQ(transport().positionText(), "2.1.1");
    w->key(Qt::Key_Space);
    EXPECT_NEAR(transport().resumeBeat(), 4.0, 1e-9);
    w->key(Qt::Key_Space);
    w->renderAudio(256);
    EXPECT_NEAR(transport().positionBeats(), 4.0, 0.05);
    w->key(Qt::Key_Space);

    // Back to the song start by the mouse: a click at bar 1.
    w->clickAt(ruler->mapToScene(QPointF(xOf(0.0), ruler->height() / 2)));
    w->key(Qt::Key_Space);
    w->renderAudio(256);
    EXPECT_NEAR(transport().positionBeats(), 0.0, 0.05);

    // And by the keyboard while it plays: Home goes back to the start and
    // the song plays on from there.
    w->renderAudio(static_cast<int>(framesPerBeat * 6));
    ASSERT_GT(transport().positionBeats(), 5.0);
    w->key(Qt::Key_Home);
    EXPECT_TRUE(transport().playing());
    EXPECT_EQ(transport().positionText(), "1.1.1");
    w->renderAudio(static_cast<int>(framesPerBeat));
    EXPECT_TRUE(transport().playing());
    EXPECT_NEAR(transport().positionBeats(), 1.0, 0.05);
    w->key(Qt::Key_Space);
    EXPECT_FALSE(transport().playing());
    // Stopped, Home only moves the playhead.
    w->key(Qt::Key_Home);
    EXPECT_FALSE(transport().playing());
    EXPECT_EQ(transport().positionText(), "1.1.1");
    transport().stop();
}

// ---- 4: the command palette by its key ----

TEST_F(WindowJourney, PaletteRunsTheTypedAction) {
    toTimeline();
    focusCanvas();
    const bool detail = w->read("showDetail").toBool();
    w->key(Qt::Key_K, Qt::ControlModifier);
    QQuickItem* palette = w->find(QStringLiteral("commandPalette"));
    ASSERT_NE(palette, nullptr) << "Ctrl+K did not open the palette";
    w->type(QStringLiteral("toggle detail"));
    w->key(Qt::Key_Return);
    EXPECT_EQ(w->find(QStringLiteral("commandPalette")), nullptr);
    EXPECT_EQ(w->read("showDetail").toBool(), !detail);
    w->key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(w->find(QStringLiteral("commandPalette")), nullptr) << "Ctrl+Shift+P";
    w->type(QStringLiteral("toggle detail"));
    w->key(Qt::Key_Return);
    EXPECT_EQ(w->read("showDetail").toBool(), detail);

    // By the mouse: View, then its "Command palette…" item, which names the key.
    QObject* viewMenu = w->findObject(QStringLiteral("viewMenu"));
    ASSERT_NE(viewMenu, nullptr);
    QQuickItem* title = nullptr;
    std::vector<QQuickItem*> pending{w->window()->contentItem()};
    while (!pending.empty() && title == nullptr) {
        QQuickItem* each = pending.back();
        pending.pop_back();
        if (each->property("menu").value<QObject*>() == viewMenu) title = each;
        for (QQuickItem* child : each->childItems()) pending.push_back(child);
    }
    ASSERT_NE(title, nullptr) << "no View title in the menu bar";
    w->click(title);
    ASSERT_TRUE(w->until([&] { return viewMenu->property("opened").toBool(); }, 10000));
    QQuickItem* item = nullptr;
    ASSERT_TRUE(w->until(
        [&] {
            return (item = w->find(QStringLiteral("openPalette"))) != nullptr && w->isStill(item);
        },
        10000));
    EXPECT_EQ(item->property("keys").toString(), "Ctrl+K");
    w->click(item);
    ASSERT_NE(w->find(QStringLiteral("commandPalette")), nullptr) << "the menu item opened nothing";
    w->type(QStringLiteral("toggle detail"));
    w->key(Qt::Key_Return);
    EXPECT_EQ(w->read("showDetail").toBool(), !detail);
    w->window()->setProperty("showDetail", detail);
    w->settle();
}

// ---- 5: a picked instrument plays from the letter keys ----

TEST_F(WindowJourney, PickedInstrumentPlaysFromTheLetterKeys) {
    toTimeline();
    focusCanvas();
    pickInstrument(w, QStringLiteral("Modular Lead"));
    EXPECT_EQ(w->program().instrument().patchName(), "Modular Lead");

    QSignalSpy notes(&w->program().instrument(), SIGNAL(noteOn(int, int)));
    QTest::keyPress(w->window(), Qt::Key_A);
    w->settle();
    QTest::keyRelease(w->window(), Qt::Key_A);
    w->settle();
    ASSERT_EQ(notes.count(), 1);
    EXPECT_EQ(notes.first().first().toInt(), 60);
    focusCanvas();
}

// ---- 2: Tab runs Next view; Shift+Tab walks the focus ----

TEST_F(WindowJourney, TabSwitchesTheViewAndShiftTabWalksTheFocus) {
    toTimeline();
    focusCanvas();
    w->key(Qt::Key_Tab);
    EXPECT_EQ(view(), "session");
    toTimeline();

    // The timeline with the step grid open below it.
    QQuickItem* lead = nullptr;
    for (QQuickItem* row : w->findAll(QStringLiteral("laneEmpty")))
        if (lead == nullptr) lead = row;
    ASSERT_NE(lead, nullptr);
    w->click(lead);
    const QString leadTrack =
        w->find(QStringLiteral("timeline"))->property("selectedTrack").toString();
    QQuickItem* gridButton = w->find(QStringLiteral("gridViewButton"));
    ASSERT_NE(gridButton, nullptr);
    w->click(gridButton);

    // Shift+Tab walks every control once round; each shows that it has the keyboard.
    std::vector<QQuickItem*> walked;
    std::vector<QString> unringed;
    int drawnRings = 0;
    QQuickItem* first = nullptr;
    for (int step = 0; step < 400; ++step) {
        w->key(Qt::Key_Backtab, Qt::ShiftModifier);
        QQuickItem* item = focused();
        ASSERT_NE(item, nullptr) << "the keyboard went nowhere";
        if (item == first) break;
        if (first == nullptr) first = item;
        walked.push_back(item);
        const QVariant ring = item->property("visualFocus");
        if (ring.isValid() && !ring.toBool())
            unringed.push_back(item->objectName() + " " + item->metaObject()->className());
        // A control with a ring of its own draws it: shown, with a visible edge.
        if (QQuickItem* drawn = ringOf(item); drawn != nullptr) {
            ++drawnRings;
            QObject* edge = drawn->property("border").value<QObject*>();
            if (!drawn->isVisible() || drawn->opacity() <= 0.0 || edge == nullptr ||
                edge->property("width").toReal() < 1.0 ||
                edge->property("color").value<QColor>().alpha() == 0)
                unringed.push_back(item->objectName() + " " + item->metaObject()->className() +
                                   " (ring not drawn)");
        }
    }
    ASSERT_EQ(view(), "timeline") << "Shift+Tab must not switch views";
    const auto reached = [&](const char* name) {
        for (QQuickItem* item : walked)
            for (QQuickItem* up = item; up != nullptr; up = up->parentItem())
                if (up->objectName() == QLatin1String(name)) return true;
        return false;
    };
    EXPECT_GE(drawnRings, 5) << "the walk met too few buttons and switches";
    EXPECT_TRUE(reached("list")) << "the timeline's tracks";
    EXPECT_TRUE(reached("stepSlot")) << "the step grid";
    EXPECT_TRUE(unringed.empty()) << unringed.size() << " controls without a focus ring, first "
                                  << (unringed.empty() ? "" : unringed.front().toStdString());

    // The step grid, where the walk came round to: the arrows move the
    // highlight, Enter places a note and takes it away again.
    const StepGridItems shown = shownStepGrid(w);
    QQuickItem* grid = shown.cells;
    QQuickItem* steps = shown.root;
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(steps, nullptr);
    ASSERT_TRUE(walkTo(grid)) << keyboardHolder();
    const auto notesOfGrid = [&] { return project().stepGrid()->property("noteCount").toInt(); };
    const int notes = notesOfGrid();
    const int row = steps->property("focusRow").toInt();
    const int col = steps->property("focusCol").toInt();
    w->key(Qt::Key_Right);
    w->key(Qt::Key_Down);
    EXPECT_EQ(steps->property("focusCol").toInt(), col + 1);
    EXPECT_EQ(steps->property("focusRow").toInt(), row + 1);
    w->key(Qt::Key_Return);
    EXPECT_NE(notesOfGrid(), notes) << "Enter places or removes the highlighted note";
    w->key(Qt::Key_Return);
    EXPECT_EQ(notesOfGrid(), notes);
    EXPECT_EQ(focused(), grid) << "the grid keeps the keyboard";

    // The timeline's cursor, reached by the walk (the list itself, not a
    // control of its rows): the arrows move the selection between tracks and
    // clips, Enter opens the clip's steps and hands them the keyboard.
    QQuickItem* timeline = w->find(QStringLiteral("timeline"));
    QQuickItem* list = w->findWith("objectName", QStringLiteral("list"), timeline);
    ASSERT_NE(list, nullptr);
    QQuickItem* rows = list->property("contentItem").value<QQuickItem*>();
    QQuickItem* card = w->find(QStringLiteral("playCard"));
    ASSERT_NE(card, nullptr);
    w->click(w->find(QStringLiteral("keysViewButton")));
    ASSERT_EQ(card->property("view").toString(), "keys");
    ASSERT_TRUE(walkTo(rows)) << keyboardHolder();
    QStringList trackIds;
    for (const QVariant& each : project().tracks()) trackIds << each.toMap().value("id").toString();
    const qsizetype leadRow = trackIds.indexOf(leadTrack);
    ASSERT_GE(leadRow, 0);
    ASSERT_GE(trackIds.size(), 2);
    // The walk came by the first track's name, which selected it.
    ASSERT_EQ(timeline->property("selectedTrack").toString(), trackIds[0]);
    w->key(Qt::Key_Down);
    EXPECT_EQ(timeline->property("selectedTrack").toString(), trackIds[1]);
    w->key(Qt::Key_Up);
    EXPECT_EQ(timeline->property("selectedTrack").toString(), trackIds[0]);
    w->key(Qt::Key_Up);
    EXPECT_EQ(timeline->property("selectedTrack").toString(), trackIds[0]) << "the first stays";
    for (qsizetype at = 0; at < leadRow; ++at) w->key(Qt::Key_Down);
    EXPECT_EQ(timeline->property("selectedTrack").toString(), leadTrack);
    w->key(Qt::Key_Left);
    EXPECT_FALSE(timeline->property("selectedClip").toString().isEmpty())
        << "Left selects the track's first clip";
    w->key(Qt::Key_Return);
    EXPECT_EQ(card->property("view").toString(), "grid") << "Enter opens the clip's steps";
    EXPECT_EQ(focused(), grid) << "the steps take the keyboard: " << keyboardHolder();

    // The node canvas, in the Node view, reached by the walk: the arrows
    // highlight modules, W arms a wire from one and Escape gives it up,
    // Shift+arrows move it.
    focusCanvas();
    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(view(), "node");
    app::NodeController& node = w->program().node();
    ASSERT_TRUE(
        w->until([&] { return node.trackId() == leadTrack && !node.nodes().isEmpty(); }, 10000))
        << "the Lead's modules";
    QQuickItem* nodeView = w->find(QStringLiteral("nodeView"));
    QQuickItem* canvas = w->find(QStringLiteral("canvasArea"));
    ASSERT_NE(nodeView, nullptr);
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(walkTo(canvas)) << keyboardHolder();
    const auto highlight = [&] { return nodeView->property("selectedNodeId").toInt(); };
    const auto xOf = [&](int id) {
        for (const QVariant& each : node.nodes())
            if (each.toMap().value("id").toInt() == id) return each.toMap().value("x").toDouble();
        return -1.0;
    };
    w->key(Qt::Key_Right);
    const int picked = highlight();
    EXPECT_GE(xOf(picked), 0.0) << "Right highlights a module of the graph";
    EXPECT_TRUE(w->program().app().helpText().startsWith(QStringLiteral("Module “")))
        << w->program().app().helpText().toStdString();
    if (node.nodes().size() > 1) {
        w->key(Qt::Key_Right);
        EXPECT_NE(highlight(), picked);
        w->key(Qt::Key_Left);
        EXPECT_EQ(highlight(), picked);
    }
    w->key(Qt::Key_W);
    EXPECT_EQ(nodeView->property("wireFrom").toInt(), picked);
    EXPECT_TRUE(w->program().app().helpText().startsWith(QStringLiteral("Wiring from")));
    w->key(Qt::Key_Escape);
    EXPECT_EQ(nodeView->property("wireFrom").toInt(), -1);
    const double x = xOf(picked);
    w->key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(xOf(picked), x + 8.0) << "Shift+Right moves the highlighted module";
    EXPECT_EQ(focused(), canvas) << "the canvas keeps the keyboard";
    focusCanvas();
    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
}

// ---- 6: the Node view keeps a built-in instrument sounding ----

TEST_F(WindowJourney, NodeEditKeepsTheTrackSounding) {
    const QString track = leadOnModularLead();
    ASSERT_FALSE(track.isEmpty());
    ASSERT_EQ(project().trackInstrument(track), "Modular Lead");

    // The song plays; the Lead is heard in what the engine renders.
    ASSERT_NO_FATAL_FAILURE(playFromTheStart());
    const auto leadLevel = [&] { return trackLevel(track); };
    // The live meters read what was rendered since their last poll. The Lead
    // plays a note every half beat near 0.3; an echo of notes played before
    // an edit is below 0.03 two beats on.
    const auto leadSounds = [&](const char* when) {
        EXPECT_TRUE(w->until(
            [&] {
                w->renderAudio(2048);
                return leadLevel() > 0.1;
            },
            30000))
            << "the Lead is silent " << when;
    };
    leadSounds("before the edit");

    focusCanvas();
    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(view(), "node");
    app::NodeController& node = w->program().node();
    ASSERT_TRUE(w->until([&] { return node.trackId() == track; }, 10000));
    const int modulesBefore = static_cast<int>(node.nodes().size());
    // An edit while the song plays is heard once the rebuilt mix is handed over.
    const auto heardAfterRebuild = [&](const std::shared_ptr<engine::SongPalette>& before,
                                       const char* when) {
        ASSERT_TRUE(w->until(
            [&] {
                w->renderAudio(512);
                return project().livePalette() != before;
            },
            30000))
            << "no rebuilt mix " << when;
        w->renderAudio(static_cast<int>(2 * 48000.0 * 60.0 / transport().tempo()));
        leadSounds(when);
    };

    const auto addModule = [&](const char* device) {
        w->click(w->find(QStringLiteral("addModule")));
        QQuickItem* modules = w->findWith("text", QStringLiteral("Modules"));
        ASSERT_NE(modules, nullptr);
        w->click(modules);
        QQuickItem* item = w->find(QStringLiteral("palette:") + QString::fromLatin1(device));
        ASSERT_NE(item, nullptr) << device;
        w->click(item);
    };
    std::shared_ptr<engine::SongPalette> mix = project().livePalette();
    addModule("vireon.mod.keyboard");
    heardAfterRebuild(mix, "after a module was added");
    EXPECT_EQ(project().trackInstrument(track), "Custom: Modular Lead");
    EXPECT_EQ(node.lastMessage(), "") << "the graph still has its output";
    EXPECT_GE(node.outputNodeId(), 0);
    QQuickItem* label = w->find(QStringLiteral("instrumentLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), "Custom instrument: Modular Lead");
    // The cards already there stay through an edit: only the new module's card is made.
    std::vector<QPointer<QQuickItem>> cardsBefore;
    for (const QVariant& each : node.nodes())
        cardsBefore.emplace_back(w->find(QStringLiteral("card%1").arg(each.toMap()["id"].toInt())));
    addModule("vireon.mod.vco");
    const QVariantList nodes = node.nodes();
    ASSERT_EQ(nodes.size(), modulesBefore + 2);
    for (std::size_t i = 0; i < cardsBefore.size(); ++i) {
        EXPECT_NE(cardsBefore[i], nullptr) << "card " << i << " was made again";
        EXPECT_EQ(cardsBefore[i], w->find(QStringLiteral("card%1").arg(
                                      nodes[static_cast<int>(i)].toMap()["id"].toInt())));
    }

    // No card covers another, and titles are names, not device ids.
    for (int a = 0; a < nodes.size(); ++a) {
        const QVariantMap p = nodes[a].toMap();
        EXPECT_FALSE(p["label"].toString().startsWith("vireon."))
            << p["label"].toString().toStdString();
        for (int b = a + 1; b < nodes.size(); ++b) {
            const QVariantMap q = nodes[b].toMap();
            EXPECT_TRUE(std::abs(p["x"].toDouble() - q["x"].toDouble()) >= 150 ||
                        std::abs(p["y"].toDouble() - q["y"].toDouble()) >= 72)
                << "cards " << a << " and " << b << " overlap";
        }
    }

    // Wire the keyboard (left) into the oscillator (right): its OUT, then the IN.
    const int keyboardId = nodes[modulesBefore].toMap()["id"].toInt();
    const int vcoId = nodes[modulesBefore + 1].toMap()["id"].toInt();
    const auto cardOf = [&](int id) -> QQuickItem* {
        return w->find(QStringLiteral("card%1").arg(id));
    };
    QQuickItem* from = cardOf(keyboardId);
    QQuickItem* to = cardOf(vcoId);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    // Zoomed out until both cards are on the canvas, as a user would.
    QQuickItem* canvas = w->find(QStringLiteral("canvasArea"));
    ASSERT_NE(canvas, nullptr);
    QQuickItem* outSocket = w->findWith("objectName", QStringLiteral("outSocket"), from);
    QQuickItem* inSocket = w->findWith("objectName", QStringLiteral("inSocket"), to);
    ASSERT_NE(outSocket, nullptr);
    ASSERT_NE(inSocket, nullptr);
    const auto onCanvas = [&](QQuickItem* item) {
        return canvas->contains(canvas->mapFromScene(w->centreOf(item)));
    };
    // A zoom may show the status line above the canvas, which moves the
    // canvas down once the layout has run.
    const auto canvasAtRest = [&] { return w->until([&] { return w->isStill(canvas); }, 10000); };
    ASSERT_TRUE(canvasAtRest());
    for (int i = 0; i < 6 && !(onCanvas(outSocket) && onCanvas(inSocket)); ++i) {
        w->click(w->find(QStringLiteral("zoomOut")));
        ASSERT_TRUE(canvasAtRest());
    }
    ASSERT_TRUE(onCanvas(outSocket) && onCanvas(inSocket));
    const qsizetype cables = node.connections().size();
    mix = project().livePalette();
    w->click(outSocket);
    w->click(inSocket);
    ASSERT_EQ(node.connections().size(), cables + 1)
        << node.lastMessage().toStdString() << " / "
        << w->find(QStringLiteral("nodeView"))->property("statusText").toString().toStdString();
    const QVariantMap cable = node.connections().back().toMap();
    EXPECT_EQ(cable["from"].toInt(), keyboardId);
    EXPECT_EQ(cable["to"].toInt(), vcoId);
    EXPECT_GE(node.outputNodeId(), 0);
    heardAfterRebuild(mix, "after two modules were wired");

    // Shift+Right on the canvas moves the highlighted module; Ctrl+Z gives
    // back the graph from before the move, and undoing on walks back to the
    // built-in instrument, with the toolbar's label following.
    ASSERT_TRUE(walkTo(canvas)) << keyboardHolder();
    w->key(Qt::Key_Right);
    const QString wiredConfig =
        QString::fromStdString(project().findTrack(track)->instrumentConfig.get().dump());
    const QVariantList wired = node.nodes();
    const QVariantList wiredCables = node.connections();
    const int wiredOutput = node.outputNodeId();
    const int moved = w->find(QStringLiteral("nodeView"))->property("selectedNodeId").toInt();
    QPointer<QQuickItem> movedCard = w->find(QStringLiteral("card%1").arg(moved));
    ASSERT_NE(movedCard, nullptr);
    const double movedFrom = movedCard->x();
    w->key(Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_NE(node.nodes(), wired) << "Shift+Right moved no module";
    ASSERT_NE(movedCard, nullptr) << "the moved module's card was made again";
    EXPECT_EQ(movedCard->x(), movedFrom + 8) << "the card stays where it was";
    w->key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(project().trackInstrument(track), "Custom: Modular Lead");
    EXPECT_EQ(QString::fromStdString(project().findTrack(track)->instrumentConfig.get().dump()),
              wiredConfig);
    EXPECT_EQ(node.nodes(), wired);
    EXPECT_EQ(node.connections(), wiredCables);
    EXPECT_EQ(node.outputNodeId(), wiredOutput);
    // The cable, the oscillator, then the keyboard with the custom name.
    for (int undo = 0; undo < 3; ++undo) {
        EXPECT_EQ(label->property("text").toString(), "Custom instrument: Modular Lead") << undo;
        w->key(Qt::Key_Z, Qt::ControlModifier);
    }
    EXPECT_EQ(project().trackInstrument(track), "Modular Lead");
    EXPECT_EQ(node.nodes().size(), modulesBefore);
    EXPECT_EQ(label->property("text").toString(), "No custom instrument on this track yet");

    focusCanvas();
    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    transport().stop();
}

// ---- 6a: undoing the first edits of a built-in instrument never silences the song ----

// Every state the undo walk reaches plays: the first edit of the built-in
// instrument turns it custom in the same step, so no undo leaves the track
// naming a custom instrument whose graph is gone.
TEST_F(WindowJourney, UndoingTheFirstNodeEditsKeepsTheSongPlaying) {
    const QString track = leadOnModularLead();
    ASSERT_FALSE(track.isEmpty());
    ASSERT_EQ(project().trackInstrument(track), "Modular Lead");
    ASSERT_NO_FATAL_FAILURE(playFromTheStart());
    // What the engine renders once the mix rebuilt for the change is in,
    // past the echo of what played before.
    std::shared_ptr<engine::SongPalette> mix = project().livePalette();
    const auto heard = [&](const char* when) {
        ASSERT_TRUE(w->until(
            [&] {
                w->renderAudio(512);
                return project().livePalette() != mix;
            },
            30000))
            << "no rebuilt mix " << when;
        mix = project().livePalette();
        w->renderAudio(static_cast<int>(2 * 48000.0 * 60.0 / transport().tempo()));
        EXPECT_TRUE(w->until(
            [&] {
                w->renderAudio(2048);
                return trackLevel(track) > 0.1 &&
                       project().liveLevels().value("master").toDouble() > 0.1;
            },
            30000))
            << "the Lead or the song is silent " << when << ": "
            << project().message().toStdString();
        EXPECT_FALSE(project().problem()) << when << ": " << project().message().toStdString();
    };
    mix = nullptr;
    heard("before the edits");

    focusCanvas();
    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(view(), "node");
    app::NodeController& node = w->program().node();
    ASSERT_TRUE(w->until([&] { return node.trackId() == track; }, 10000));

    // A note, then a keyboard module: two steps, each named for what was done.
    w->click(w->find(QStringLiteral("addNote")));
    EXPECT_EQ(project().trackInstrument(track), "Custom: Modular Lead");
    EXPECT_EQ(project().undoText(), "Add note");
    w->click(w->find(QStringLiteral("addModule")));
    QQuickItem* modules = w->findWith("text", QStringLiteral("Modules"));
    ASSERT_NE(modules, nullptr);
    w->click(modules);
    QQuickItem* keyboard = w->find(QStringLiteral("palette:vireon.mod.keyboard"));
    ASSERT_NE(keyboard, nullptr);
    w->click(keyboard);
    EXPECT_EQ(project().undoText(), "Add module");
    heard("after the edits");

    // Ctrl+Z: the module goes, the custom instrument plays on.
    w->key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(project().trackInstrument(track), "Custom: Modular Lead");
    heard("after one undo");
    // Ctrl+Z again: the note and the conversion go together; the factory sound plays.
    w->key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(project().trackInstrument(track), "Modular Lead");
    heard("after the second undo");

    focusCanvas();
    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    transport().stop();
}

// ---- 6c: every knob reads in its own unit, by one rule ----

// The Auto panel of a built-in instrument: each control reads in its knob's
// unit, and controls of modules that share a name say which module; every
// knob of every device reads in its unit.
TEST_F(WindowJourney, KnobValuesHaveTheirUnitsAndPanelRowsTheirModules) {
    QString track;
    ASSERT_NO_FATAL_FAILURE(nodeViewOnModularLead(track));
    app::NodeController& node = w->program().node();
    w->click(w->find(QStringLiteral("autoPanel")));
    const QVariantList controls = node.uiWidgets();
    ASSERT_GE(controls.size(), 4);
    QQuickItem* panel = w->find(QStringLiteral("frontPanel"));
    ASSERT_NE(panel, nullptr);
    std::map<QString, int> labels;
    for (const QVariant& each : controls) ++labels[each.toMap().value("label").toString()];
    int units = 0;
    for (int i = 0; i < controls.size(); ++i) {
        const QVariantMap control = controls[i].toMap();
        QQuickItem* row = w->findWith("objectName", QStringLiteral("row%1").arg(i), panel);
        if (row == nullptr) continue; // scrolled out of the panel
        QQuickItem* label = w->findWith("objectName", QStringLiteral("label"), row);
        ASSERT_NE(label, nullptr);
        const QString name = control.value("label").toString();
        if (labels[name] > 1)
            EXPECT_EQ(label->property("text").toString(),
                      name + " · " + control.value("module").toString());
        else
            EXPECT_EQ(label->property("text").toString(), name);
        if (control.value("kind").toString() != "knob") continue;
        QQuickItem* text = w->findWith("objectName", QStringLiteral("valueText"), row);
        ASSERT_NE(text, nullptr);
        const QString shown = text->property("text").toString();
        const QString unit = control.value("unit").toString().simplified();
        if (unit != "%") EXPECT_FALSE(shown.contains('%')) << name.toStdString() << ": " << shown.toStdString();
        if (!unit.isEmpty() && unit != "%" && shown != "off") {
            EXPECT_TRUE(shown.endsWith(QString(unit).remove(' ')))
                << name.toStdString() << ": " << shown.toStdString();
            ++units;
        }
    }
    EXPECT_GT(units, 0) << "no control with a unit was in sight";
    expectEveryKnobInItsUnit(w->find(QStringLiteral("nodeView")));
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const auto& l) { return l.second > 1; }))
        << "the Lead's three oscillators share knob names";
    for (int undo = 0; undo < 2 && project().trackInstrument(track) != "Modular Lead"; ++undo)
        w->key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(project().trackInstrument(track), "Modular Lead");
    focusCanvas();
    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
}

// ---- 6b: a front panel's control keeps its row through its edits ----

TEST_F(WindowJourney, FrontPanelControlTurnsAndUndoesInPlace) {
    QString track;
    ASSERT_NO_FATAL_FAILURE(nodeViewOnModularLead(track));
    app::NodeController& node = w->program().node();

    w->click(w->find(QStringLiteral("autoPanel")));
    ASSERT_GE(node.uiWidgets().size(), 2) << node.lastMessage().toStdString();
    QQuickItem* panel = w->find(QStringLiteral("frontPanel"));
    ASSERT_NE(panel, nullptr);
    QPointer<QQuickItem> row = w->findWith("objectName", QStringLiteral("row1"), panel);
    ASSERT_NE(row, nullptr);
    QQuickItem* knob = nullptr;
    for (QQuickItem* each : w->findAll(QStringLiteral("control")))
        if (each->parentItem() != nullptr && each->parentItem()->parentItem() == row &&
            each->property("defaultValue").isValid())
            knob = each;
    ASSERT_NE(knob, nullptr) << "the second control is a knob";
    const auto stored = [&] { return node.uiWidgets().value(1).toMap().value("value").toDouble(); };
    const double before = stored();

    // Turned by the keyboard: one step, one edit.
    w->click(knob);
    w->key(Qt::Key_Up);
    const double turned = stored();
    ASSERT_NE(turned, before) << "Up turned the control";
    EXPECT_EQ(row, w->findWith("objectName", QStringLiteral("row1"), panel))
        << "the control's row was made again";
    EXPECT_DOUBLE_EQ(knob->property("value").toDouble(), turned);

    // Undone: the same row shows the value from before.
    w->key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(stored(), before);
    ASSERT_NE(row, nullptr) << "the control's row was made again by the undo";
    EXPECT_DOUBLE_EQ(knob->property("value").toDouble(), before)
        << "the knob still shows the value it was turned to";

    // Dragged by its gripper to a place of its own, then undone: back in its column.
    QQuickItem* gripper = w->findWith("objectName", QStringLiteral("gripArea"), row);
    ASSERT_NE(gripper, nullptr);
    const QPointF home(row->x(), row->y());
    const QPointF from = w->centreOf(gripper);
    w->press(from);
    w->moveTo(from + QPointF(10, 10));
    w->moveTo(from + QPointF(30, 40));
    w->release(from + QPointF(30, 40));
    ASSERT_EQ(QPointF(row->x(), row->y()), home + QPointF(30, 40)) << "the drag moved the row";
    w->key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(QPointF(row->x(), row->y()), home)
        << "the undone move left the row where it was dragged";

    // The panel and the custom instrument taken back.
    for (int undo = 0; undo < 4 && project().trackInstrument(track) != "Modular Lead"; ++undo)
        w->key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(project().trackInstrument(track), "Modular Lead");
    focusCanvas();
    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
}

// ---- 6d: menu items from the action registry ----

// Every menu item that names an action shows the registry's words for its
// menu (text, help and the key written beside it), and the window runs the
// action or a view owns it.
TEST_F(WindowJourney, MenuItemsShowTheRegistryWordsOfTheActionsTheyName) {
    const std::vector<app::Action> registry = app::builtin_actions();
    std::map<QString, bool> handled;
    for (const QVariant& row : w->program().shortcuts().actions(QString(), QString()))
        handled[row.toMap().value("id").toString()] = row.toMap().value("implemented").toBool();
    std::set<QString> named;
    std::set<QObject*> seen;
    // The menus of the view showing and of the window: the Timeline's, then
    // also the Clip Launcher's.
    const auto checkItems = [&] {
        for (QObject* item : w->window()->findChildren<QObject*>()) {
            if (!item->inherits("QQuickMenuItem") || seen.count(item)) continue;
            const QString id = item->property("actionId").toString();
            if (id.isEmpty()) continue;
            seen.insert(item);
            named.insert(id);
            const app::Action* action = app::find_action(registry, id.toStdString());
            ASSERT_NE(action, nullptr) << id.toStdString() << " is no action";
            auto* menu = item->property("menu").value<QObject*>();
            ASSERT_NE(menu, nullptr) << id.toStdString();
            const std::string menuName = menu->property("actionMenu").toString().toStdString();
            const app::MenuWording* words = app::find_menu_wording(*action, menuName);
            ASSERT_NE(words, nullptr)
                << "the menu \"" << menuName << "\" has no words for " << id.toStdString();
            const QString text = item->property("text").toString();
            const QString expected = QString::fromStdString(words->text);
            // Undo and Redo name the step they take back or do again.
            EXPECT_TRUE(text == expected || text.startsWith(expected + QLatin1Char(' ')))
                << id.toStdString() << " in " << menuName << " reads \"" << text.toStdString() << "\"";
            EXPECT_EQ(item->property("help").toString(), QString::fromStdString(words->help))
                << id.toStdString();
            EXPECT_EQ(item->property("keys").toString(), QString::fromStdString(words->keys))
                << id.toStdString();
            EXPECT_TRUE(handled[id]) << id.toStdString() << " is neither run nor owned by a view";
        }
    };
    toTimeline();
    checkItems();
    focusCanvas();
    w->key(Qt::Key_Tab);
    ASSERT_EQ(view(), "session");
    checkItems();
    toTimeline();
    EXPECT_GE(named.size(), 20u);
    std::size_t worded = 0;
    for (const app::Action& action : registry) worded += action.menus.size();
    EXPECT_EQ(seen.size(), worded) << "menu words no item shows";
}

// Every built-in action is run by the window, owned by a view, or one this
// build does not offer, which no key, palette row or menu item runs.
TEST_F(WindowJourney, EveryBuiltInActionIsRunOwnedByAViewOrNotOffered) {
    const std::set<QString> notOffered = {"transport.record",
                                          "transport.metronome_toggle",
                                          "project.open",
                                          "edit.select_all",
                                          "edit.consolidate",
                                          "view.zoom_fit",
                                          "app.help",
                                          "tracks.rename",
                                          "tracks.arm",
                                          "clip_launcher.launch_scene",
                                          "clip_launcher.stop_all",
                                          "clip_launcher.arm",
                                          "piano_roll.draw_mode",
                                          "piano_roll.select_mode",
                                          "piano_roll.quantise"};
    const auto idsOf = [&](const char* property) {
        std::set<QString> ids;
        const QVariant value = w->window()->property(property);
        const QVariantList list = value.canConvert<QJSValue>()
                                      ? value.value<QJSValue>().toVariant().toList()
                                      : value.toList();
        for (const QVariant& id : list) ids.insert(id.toString());
        return ids;
    };
    const std::set<QString> run = idsOf("implementedActions");
    const std::set<QString> owned = idsOf("viewOwnedActions");
    std::map<QString, QVariantMap> rows;
    for (const QVariant& row : w->program().shortcuts().actions(QString(), QString()))
        rows[row.toMap().value("id").toString()] = row.toMap();
    std::set<QString> registry;
    for (const app::Action& action : app::builtin_actions()) {
        const QString id = QString::fromStdString(action.id);
        registry.insert(id);
        const int ways = int(run.count(id)) + int(owned.count(id)) + int(notOffered.count(id));
        EXPECT_EQ(ways, 1) << action.id << " is run, owned or not offered " << ways << " times";
        ASSERT_TRUE(rows.count(id)) << action.id;
        EXPECT_EQ(rows[id].value("implemented").toBool(), notOffered.count(id) == 0) << action.id;
        // The palette offers what the window runs, nothing else.
        EXPECT_EQ(rows[id].value("implemented").toBool() && rows[id].value("rebindable").toBool(),
                  run.count(id) == 1)
            << action.id;
    }
    for (const std::set<QString>* ids : {&run, &owned})
        for (const QString& id : *ids)
            EXPECT_TRUE(registry.count(id)) << id.toStdString() << " is no action";
}

// ---- 6e: an instrument dragged out of the browser in any direction ----

// A hand rarely starts a drag sideways: the first movement here goes down
// and right at once, over more than the list's own drag distance, and the
// list does not take it for a scroll.
TEST_F(WindowJourney, AnInstrumentDraggedDiagonallyLandsOnATrack) {
    toTimeline();
    QQuickItem* search = w->find(QStringLiteral("searchField"));
    ASSERT_NE(search, nullptr);
    w->click(search);
    clearSearch(w);
    // A search that unfolds many instruments: the list is longer than its sight.
    w->type(QStringLiteral("Modular"));
    waitForSearch(w, QStringLiteral("Modular"));
    // The first track's row takes the drop.
    QQuickItem* firstRow = w->find(QStringLiteral("row0"));
    ASSERT_NE(firstRow, nullptr);
    const QString track = firstRow->property("trackId").toString();
    const QString before = project().trackInstrument(track);
    QQuickItem* list = w->find(QStringLiteral("instrumentList"));
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->property("contentHeight").toDouble(), list->height()) << "the list must scroll";
    // The first instrument row wholly in the list's sight.
    QQuickItem* row = nullptr;
    QString name;
    ASSERT_TRUE(w->until(
        [&] {
            for (QQuickItem* each : w->findAll(QStringLiteral("rowMouse"))) {
                QQuickItem* candidate = each->parentItem();
                if (candidate == nullptr || !inside(candidate, list)) continue;
                const QVariantMap record = candidate->property("record").toMap();
                const QRectF shown = list->mapRectFromItem(
                    candidate, QRectF(0, 0, candidate->width(), candidate->height()));
                if (record.value("kind").toString() != "item" || shown.top() < 0 ||
                    shown.bottom() > list->height() || record.value("name").toString() == before)
                    continue;
                row = candidate;
                name = record.value("name").toString();
                return w->isStill(row);
            }
            return false;
        },
        10000));
    QQuickItem* target = nullptr;
    for (QQuickItem* each : w->findAll(QStringLiteral("rowDrop")))
        if (inside(each, firstRow)) target = each;
    ASSERT_NE(target, nullptr) << "the first track's row takes no instrument";
    const double scrolledBefore = list->property("contentY").toDouble();

    const QPointF start = row->mapToScene(QPointF(40, row->height() / 2));
    const QPointF end = w->centreOf(target);
    w->press(start);
    // Down and right together, 4 px a step, 24 px along each.
    for (int step = 1; step <= 6; ++step) w->moveTo(start + QPointF(4.0 * step, 4.0 * step));
    const QPointF turn = start + QPointF(24, 24);
    for (int i = 1; i <= 12; ++i) w->moveTo(turn + (end - turn) * (i / 12.0));
    const auto targetHasDrag = [&] { return target->property("containsDrag").toBool(); };
    int wiggle = 0;
    EXPECT_TRUE(w->until(
        [&] {
            w->moveTo(end + QPointF((++wiggle % 2) ? 1.0 : 0.0, 0.0));
            return targetHasDrag();
        },
        30000))
        << "the drag never reached the track";
    w->release(end);
    EXPECT_EQ(project().trackInstrument(track), name);
    EXPECT_EQ(list->property("contentY").toDouble(), scrolledBefore) << "the list scrolled instead";
    if (project().trackInstrument(track) != before) project().undo();
    EXPECT_EQ(project().trackInstrument(track), before);
    clearSearch(w);
}

// ---- 7: a sample dragged onto an empty drum pad ----

// The search is settled before the press: a row the search hands to another
// sound in the middle of the drag loses the drag.
TEST_F(WindowJourney, SampleDroppedOnAnEmptyPadFillsIt) {
    toTimeline();
    ASSERT_TRUE(app::write_demo_hit(project().samplesDirectory(), QStringLiteral("Journey hit.wav"),
                                    app::DemoHit::snare));
    project().refreshSamples();
    w->key(Qt::Key_T, Qt::ControlModifier);
    const QString track = project().tracks().back().toMap().value("id").toString();
    pickInstrument(w, QStringLiteral("Drum Rack"));
    ASSERT_EQ(project().trackInstrument(track), "Drum Rack");
    w->click(w->find(QStringLiteral("fxViewButton")));
    // The highest empty pad of the rack: the top rows are the ones in sight.
    QQuickItem* pad = nullptr;
    ASSERT_TRUE(
        w->until([&] { return w->find(QStringLiteral("drumRackSlot")) != nullptr; }, 10000));
    std::vector<QQuickItem*> rackItems;
    {
        std::vector<QQuickItem*> pending{w->find(QStringLiteral("drumRackSlot"))};
        while (!pending.empty()) {
            QQuickItem* item = pending.back();
            pending.pop_back();
            rackItems.push_back(item);
            for (QQuickItem* child : item->childItems()) pending.push_back(child);
        }
    }
    for (QQuickItem* each : rackItems)
        if (each->objectName().startsWith("pad") && each->property("filled").isValid() &&
            !each->property("filled").toBool() &&
            (pad == nullptr || each->mapToScene({0, 0}).y() < pad->mapToScene({0, 0}).y()))
            pad = each;
    ASSERT_NE(pad, nullptr) << "no empty pad";
    ASSERT_TRUE(w->until([&] { return w->isStill(pad); }, 10000)) << "the rack keeps moving";
    const int note = pad->property("note").toInt();

    // The browser's samples tab, the sound's row.
    QQuickItem* samplesTab = w->find(QStringLiteral("tab_2"));
    ASSERT_NE(samplesTab, nullptr);
    w->click(samplesTab);
    QQuickItem* search = w->find(QStringLiteral("searchField"));
    ASSERT_NE(search, nullptr);
    w->click(search);
    w->type(QStringLiteral("Journey"));
    waitForSearch(w, QStringLiteral("Journey"));
    QQuickItem* sampleRow = nullptr;
    ASSERT_TRUE(w->until(
        [&] {
            for (QQuickItem* each : w->findAll(QStringLiteral("rowMouse")))
                if (each->parentItem() != nullptr &&
                    each->parentItem()->property("record").toString() == "Journey hit.wav")
                    sampleRow = each;
            // The search filters after a pause: the row must be in the list's sight.
            QQuickItem* list = w->find(QStringLiteral("sampleList"));
            return sampleRow != nullptr && list != nullptr &&
                   list->contains(list->mapFromScene(w->centreOf(sampleRow))) &&
                   w->isStill(sampleRow);
        },
        10000));

    // Pressed well right of the row's start; released with the pointer over the pad.
    const QPointF start = sampleRow->mapToScene(QPointF(sampleRow->width() - 30, 10));
    const QPointF end = w->centreOf(pad);
    w->press(start);
    if (qEnvironmentVariableIsSet("JOURNEY_DEBUG"))
        qWarning() << "pressed" << sampleRow->property("pressed") << start
                   << sampleRow->mapToScene({0, 0}) << sampleRow->size();
    for (int i = 1; i <= 12; ++i) w->moveTo(start + (end - start) * (i / 12.0));
    if (qEnvironmentVariableIsSet("JOURNEY_DEBUG")) {
        QQuickItem* proxy = w->find(QStringLiteral("sampleProxy"));
        for (QQuickItem* each : w->findAll(QString(), true))
            if (each->property("containsDrag").toBool())
                qWarning() << "drop area" << each << each->parentItem();
        qWarning() << "proxy" << proxy << (proxy ? proxy->mapToScene({0, 0}) : QPointF()) << "end"
                   << end << "pad" << pad->mapToScene({0, 0}) << pad->size();
    }
    // The pad has seen the drag arrive before the button goes up.
    const auto padHasDrag = [&] {
        for (QQuickItem* child : pad->childItems())
            if (child->property("containsDrag").toBool()) return true;
        return false;
    };
    // A hand holding a drag over its target is never quite still: each pass
    // moves the pointer by a pixel, so a drag that became active after the
    // last step still gets a move over the pad.
    int wiggle = 0;
    EXPECT_TRUE(w->until(
        [&] {
            w->moveTo(end + QPointF((++wiggle % 2) ? 1.0 : 0.0, 0.0));
            return padHasDrag();
        },
        30000))
        << "the drag never reached the pad";
    w->release(end);

    QString sample;
    const QVariantMap row = [&] {
        for (const QVariant& each : project().tracks())
            if (each.toMap().value("id").toString() == track) return each.toMap();
        return QVariantMap();
    }();
    for (const QVariant& each : row.value("instrumentConfig").toMap().value("pads").toList())
        if (each.toMap().value("note").toInt() == note)
            sample = each.toMap().value("sample").toString();
    EXPECT_EQ(sample, "Journey hit.wav");
    // The rack's card shows the pad filled: it reads the track's settings again.
    const auto padShown = [&] {
        QQuickItem* shown = w->find(QStringLiteral("pad%1").arg(note));
        return shown != nullptr && shown->property("filled").toBool();
    };
    EXPECT_TRUE(w->until(padShown, 10000)) << "the card still shows the pad empty";
    clearSearch(w);
    w->click(w->find(QStringLiteral("tab_0")));

    // The step grid of a clip on the track has a row named after the sample.
    QQuickItem* gridButton = w->find(QStringLiteral("gridViewButton"));
    ASSERT_NE(gridButton, nullptr);
    w->click(gridButton);
    ASSERT_TRUE(w->until(
        [&] {
            return w->find(QStringLiteral("newClipButton")) != nullptr ||
                   w->find(QStringLiteral("gridScreen")) != nullptr;
        },
        10000));
    if (QQuickItem* newClip = w->find(QStringLiteral("newClipButton")); newClip != nullptr)
        w->click(newClip);
    QQuickItem* gridScreen = nullptr;
    const auto gridRows = [&] {
        gridScreen = w->find(QStringLiteral("gridScreen"));
        QQuickItem* grid = gridScreen != nullptr ? gridScreen->parentItem() : nullptr;
        return grid != nullptr ? grid->property("rows").value<QJSValue>().toVariant().toList()
                               : QVariantList();
    };
    const auto hasSampleRow = [&] {
        for (const QVariant& each : gridRows())
            if (each.toMap().value("label").toString() == "Journey hit" &&
                each.toMap().value("pitch").toInt() == note)
                return true;
        return false;
    };
    EXPECT_TRUE(w->until(
        [&] { return hasSampleRow() && gridScreen != nullptr && gridScreen->isVisible(); }, 10000))
        << "the grid shows no row for the filled pad";
}

// ---- Smaller slips a user meets on the way ----

// The help strip follows what changes under the pointer.
TEST_F(WindowJourney, HelpStripFollowsTheViewAndThePlayButton) {
    toTimeline();
    QQuickItem* switcher = w->find(QStringLiteral("viewSwitcher"));
    ASSERT_NE(switcher, nullptr);
    w->moveTo(w->centreOf(switcher));
    w->click(switcher);
    EXPECT_EQ(view(), "session");
    EXPECT_TRUE(w->program().app().helpText().contains("Session is showing"))
        << w->program().app().helpText().toStdString();
    w->click(switcher);
    w->click(switcher);
    w->click(switcher);
    ASSERT_EQ(view(), "timeline");

    QQuickItem* play = w->find(QStringLiteral("playButton"));
    ASSERT_NE(play, nullptr);
    w->moveTo(w->centreOf(play));
    w->click(play);
    ASSERT_TRUE(transport().playing());
    EXPECT_TRUE(w->program().app().helpText().startsWith("Pause the song clock"))
        << w->program().app().helpText().toStdString();
    w->click(play);
    EXPECT_TRUE(w->program().app().helpText().startsWith("Start the song clock"));
    transport().stop();
    focusCanvas();
}

// An auto-save that cannot write its copy (here a file stands where its
// folder goes; a full disk fails the same way) says so in the window, not
// only in the log: the unsaved mark says it until an auto-save works again.
TEST_F(WindowJourney, AFailedAutoSaveShowsInTheWindow) {
    const QString recovery = folder_->filePath(QStringLiteral("data/projects/.recovery"));
    ASSERT_TRUE(QDir(recovery).removeRecursively());
    {
        QFile blocker(recovery);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // The journeys run without auto-save; this one runs with it.
    w->program().settings().setValue(QStringLiteral("project.auto_save"), true);
    toTimeline();
    focusCanvas();
    w->key(Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(w->until([&] {
        QQuickItem* unsaved = w->find(QStringLiteral("unsavedText"));
        return unsaved != nullptr &&
               unsaved->property("text").toString() == "● unsaved, not auto-saved";
    })) << project().message().toStdString();
    w->program().settings().setValue(QStringLiteral("project.auto_save"), false);
    QFile::remove(recovery);
    project().autoSave();
    QQuickItem* unsaved = w->find(QStringLiteral("unsavedText"));
    ASSERT_NE(unsaved, nullptr);
    EXPECT_EQ(unsaved->property("text").toString(), "● unsaved");
    focusCanvas();
    w->key(Qt::Key_Z, Qt::ControlModifier);
}

// A strip's effect-chain button in the mixer selects that strip's track and
// opens its chain in the detail strip.
TEST_F(WindowJourney, MixerFxButtonOpensThatStripsChain) {
    toTimeline();
    w->key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(view(), "mixer");
    std::vector<QQuickItem*> buttons;
    ASSERT_TRUE(w->until(
        [&] {
            buttons = w->findAll(QStringLiteral("fxButton"));
            return buttons.size() == project().tracks().size();
        },
        10000));
    std::sort(buttons.begin(), buttons.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF()).x() < b->mapToScene(QPointF()).x();
    });
    const std::vector<QQuickItem*> timelines = w->findAll(QStringLiteral("timeline"), false);
    ASSERT_FALSE(timelines.empty());
    QQuickItem* timeline = timelines.front();
    QQuickItem* card = w->find(QStringLiteral("playCard"));
    ASSERT_NE(card, nullptr);
    for (const QString& name : {QStringLiteral("Lead"), QStringLiteral("Drums")}) {
        const QString id = trackNamed(project(), name).value("id").toString();
        const int index = project().trackIndex(id);
        ASSERT_GE(index, 0) << name.toStdString();
        w->click(buttons[static_cast<std::size_t>(index)]);
        EXPECT_EQ(timeline->property("selectedTrack").toString(), id) << name.toStdString();
        EXPECT_EQ(card->property("view").toString(), "fx");
        QQuickItem* panel = nullptr;
        EXPECT_TRUE(w->until(
            [&] {
                panel = w->find(QStringLiteral("devicesPanel"));
                return panel != nullptr && panel->property("trackId").toString() == id;
            },
            5000))
            << name.toStdString() << " chain not shown";
    }
    w->key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(view(), "timeline");
    w->click(w->find(QStringLiteral("keysViewButton")));
    focusCanvas();
}

// An effect tried, removed and added again: its card goes and comes back
// in the window and shows the new effect; undo brings the removed one back.
TEST_F(WindowJourney, AnEffectRemovedAndAddedAgainShowsItsCard) {
    toTimeline();
    const QString drums = trackNamed(project(), QStringLiteral("Drums")).value("id").toString();
    ASSERT_FALSE(drums.isEmpty());
    const std::vector<QQuickItem*> timelines = w->findAll(QStringLiteral("timeline"), false);
    ASSERT_FALSE(timelines.empty());
    timelines.front()->setProperty("selectedTrack", drums);
    w->settle();
    w->click(w->find(QStringLiteral("fxViewButton")));
    w->click(w->find(QStringLiteral("tab_1")));
    const auto chain = [&] {
        return project().trackAt(project().trackIndex(drums)).value("deviceList").toList();
    };
    const qsizetype before = chain().size();
    const auto addChorus = [&] {
        QQuickItem* list = w->find(QStringLiteral("effectList"));
        ASSERT_NE(list, nullptr);
        QQuickItem* row = nullptr;
        for (QQuickItem* each : w->findAll(QStringLiteral("rowMouse"))) {
            QQuickItem* at = each->parentItem();
            if (at == nullptr || !inside(at, list)) continue;
            const QVariantMap record = at->property("record").toMap();
            if (record.value("kind").toString() == "effect" &&
                record.value("name").toString() == "Chorus")
                row = at;
        }
        ASSERT_NE(row, nullptr);
        QTest::mouseDClick(w->window(), Qt::LeftButton, {}, w->centreOf(row).toPoint());
        w->settle();
    };
    // The card of effect `id` in sight on the effects page, or null.
    const auto cardOf = [&](const QString& id) -> QQuickItem* {
        QQuickItem* card = w->findWith("instanceId", id);
        QQuickItem* page = w->find(QStringLiteral("fxPage"));
        if (card == nullptr || page == nullptr) return card;
        const auto* content = page->property("contentItem").value<QQuickItem*>();
        const double most =
            std::max(0.0, page->property("contentWidth").toDouble() - page->width());
        page->setProperty("contentX",
                          std::clamp(card->mapToItem(content, QPointF()).x() - 8.0, 0.0, most));
        w->settle();
        return card;
    };

    addChorus();
    ASSERT_EQ(chain().size(), before + 1);
    const QString first = chain().back().toMap().value("id").toString();
    QQuickItem* card = nullptr;
    ASSERT_TRUE(w->until([&] { return (card = cardOf(first)) != nullptr; }, 10000));
    w->click(w->findWith("objectName", QStringLiteral("removeButton"), card));
    ASSERT_EQ(chain().size(), before);
    EXPECT_EQ(w->findWith("instanceId", first), nullptr) << "the removed effect's card still shows";

    addChorus();
    ASSERT_EQ(chain().size(), before + 1);
    const QString second = chain().back().toMap().value("id").toString();
    EXPECT_NE(second, first);
    ASSERT_TRUE(w->until([&] { return cardOf(second) != nullptr; }, 10000));
    EXPECT_EQ(cardOf(second), card) << "the card that waited shows the new chorus";
    EXPECT_EQ(w->findWith("instanceId", first), nullptr);

    // Undo takes the new one away and brings the removed one back.
    w->key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(chain().size(), before);
    EXPECT_EQ(w->findWith("instanceId", second), nullptr);
    w->key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(chain().size(), before + 1);
    EXPECT_EQ(chain().back().toMap().value("id").toString(), first);
    EXPECT_TRUE(w->until([&] { return cardOf(first) != nullptr; }, 10000));
    w->key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(chain().size(), before);
    w->click(w->find(QStringLiteral("keysViewButton")));
    focusCanvas();
}

// What was just added is where the musician looks: the FX view opens on the
// track's effects, a new effect's card is in sight without scrolling, the
// plain wheel moves the row and turns no knob, and each module added in the
// Node view lands on the visible canvas.
TEST_F(WindowJourney, AnAddedEffectAndAnAddedModuleAreInSight) {
    toTimeline();
    const QString lead = trackNamed(project(), QStringLiteral("Lead")).value("id").toString();
    ASSERT_FALSE(lead.isEmpty());
    const std::vector<QQuickItem*> timelines = w->findAll(QStringLiteral("timeline"), false);
    ASSERT_FALSE(timelines.empty());
    timelines.front()->setProperty("selectedTrack", lead);
    w->settle();
    w->click(w->find(QStringLiteral("fxViewButton")));
    w->click(w->find(QStringLiteral("tab_1")));
    const auto chain = [&] {
        return project().trackAt(project().trackIndex(lead)).value("deviceList").toList();
    };
    const qsizetype before = chain().size();
    ASSERT_GE(before, 1) << "the demo's Lead has effects";
    const QString instrumentBefore = project().trackInstrument(lead);
    QQuickItem* page = w->find(QStringLiteral("fxPage"));
    ASSERT_NE(page, nullptr);
    const auto sceneRect = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    const auto inSight = [&](QQuickItem* item, QQuickItem* area) {
        return item != nullptr && sceneRect(area).adjusted(-1, -1, 1, 1).contains(sceneRect(item));
    };
    const auto cardOf = [&](int index) {
        return w->findWith("instanceId", chain().value(index).toMap().value("id"));
    };
    ASSERT_TRUE(w->until([&] { return cardOf(0) != nullptr && w->isStill(cardOf(0)); }, 10000));
    EXPECT_TRUE(inSight(cardOf(0), page)) << "the first effect is not in sight";

    // Double-clicked in the browser: its card is in sight, knobs whole.
    QQuickItem* list = w->find(QStringLiteral("effectList"));
    ASSERT_NE(list, nullptr);
    QQuickItem* row = nullptr;
    for (QQuickItem* each : w->findAll(QStringLiteral("rowMouse"))) {
        QQuickItem* at = each->parentItem();
        if (at != nullptr && inside(at, list) &&
            at->property("record").toMap().value("kind").toString() == "effect" &&
            at->property("record").toMap().value("name").toString() == "EQ")
            row = at;
    }
    ASSERT_NE(row, nullptr);
    const QPoint pointer = w->centreOf(row).toPoint();
    QTest::mouseDClick(w->window(), Qt::LeftButton, {}, pointer);
    w->settle();
    ASSERT_EQ(chain().size(), before + 1);
    // The double-click left the list as it was: the EQ's row is still under
    // the pointer, so a second double-click adds a second EQ, not a preset.
    const QVariantMap under = row->property("record").toMap();
    EXPECT_EQ(under.value("kind").toString(), "effect");
    EXPECT_EQ(under.value("name").toString(), "EQ");
    EXPECT_TRUE(row->contains(row->mapFromScene(pointer)));
    EXPECT_FALSE(list->property("expanded").toMap().value(under.value("deviceId").toString()).toBool())
        << "the double-click unfolded the presets";
    QQuickItem* added = nullptr;
    ASSERT_TRUE(
        w->until([&] { return (added = cardOf(static_cast<int>(before))) != nullptr; }, 10000));
    ASSERT_TRUE(w->until([&] { return w->isStill(added); }, 10000));
    EXPECT_TRUE(inSight(added, page)) << "the added effect's card is out of sight";
    for (QQuickItem* cell : w->findAll(QStringLiteral("automateButton")))
        if (inside(cell, added))
            EXPECT_TRUE(inSight(cell, page)) << "a knob of the added card is cut off";

    // The plain wheel over a knob scrolls the row; the knob keeps its value.
    QQuickItem* knob = w->findWith("objectName", QStringLiteral("knob"), added);
    ASSERT_NE(knob, nullptr);
    const QVariantMap values = chain().back().toMap().value("values").toMap();
    const double scrolledFrom = page->property("contentX").toDouble();
    const QPointF at = w->centreOf(knob);
    QWheelEvent wheel(at, w->window()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w->window(), &wheel);
    w->settle();
    EXPECT_EQ(chain().back().toMap().value("values").toMap(), values) << "the wheel turned a knob";
    EXPECT_NE(page->property("contentX").toDouble(), scrolledFrom) << "the wheel left the row";
    w->key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(chain().size(), before);
    w->click(w->find(QStringLiteral("keysViewButton")));

    // Three modules in the Node view, each on the visible canvas.
    focusCanvas();
    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(view(), "node");
    app::NodeController& node = w->program().node();
    ASSERT_TRUE(w->until([&] { return node.trackId() == lead; }, 10000));
    QQuickItem* canvas = w->find(QStringLiteral("canvasArea"));
    ASSERT_NE(canvas, nullptr);
    for (const char* device : {"vireon.mod.lfo", "vireon.mod.noise", "vireon.mod.mixer"}) {
        w->click(w->find(QStringLiteral("addModule")));
        w->click(w->findWith("text", QStringLiteral("Modules")));
        QQuickItem* item = w->find(QStringLiteral("palette:") + QString::fromLatin1(device));
        ASSERT_NE(item, nullptr) << device;
        w->click(item);
        const QVariantList nodes = node.nodes();
        const int id = nodes.back().toMap().value("id").toInt();
        QQuickItem* card = nullptr;
        ASSERT_TRUE(w->until(
            [&] {
                card = w->find(QStringLiteral("card%1").arg(id));
                return card != nullptr && w->isStill(card);
            },
            10000));
        EXPECT_TRUE(inSight(card, canvas)) << device << " was added out of sight";
    }
    for (int undo = 0; undo < 3; ++undo) w->key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(project().trackInstrument(lead), instrumentBefore);
    focusCanvas();
    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
}

// Escape on the MIDI map menu leaves map mode, so the controls work again.
TEST_F(WindowJourney, EscapeOnTheMapMenuEndsMapMode) {
    QQuickItem* button = w->find(QStringLiteral("midiMapButton"));
    ASSERT_NE(button, nullptr);
    w->click(button);
    ASSERT_TRUE(w->program().midi().mapMode());
    QObject* menu = w->findObject(QStringLiteral("midiMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->property("opened").toBool());
    w->key(Qt::Key_Escape);
    EXPECT_FALSE(menu->property("visible").toBool());
    EXPECT_FALSE(w->program().midi().mapMode());
    focusCanvas();
}

// The profile menu opens over the Settings sheet: a click there applies a profile.
TEST_F(WindowJourney, ProfileMenuIsAboveTheSettingsSheet) {
    app::MidiController& midi = w->program().midi();
    midi.saveProfile(QStringLiteral("Journey pads"));
    midi.saveProfile(QStringLiteral("Journey keys"));
    ASSERT_EQ(midi.currentProfile(), "Journey keys");
    focusCanvas();
    w->key(Qt::Key_Comma, Qt::ControlModifier);
    QQuickItem* midiPage = w->findWith("text", QStringLiteral("MIDI"));
    ASSERT_NE(midiPage, nullptr);
    w->click(midiPage);
    QQuickItem* use = w->find(QStringLiteral("useProfileButton"));
    ASSERT_NE(use, nullptr);
    w->click(use);
    QObject* menu = w->findObject(QStringLiteral("profileMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(w->until([&] { return menu->property("opened").toBool(); }, 10000));
    QQuickItem* item = nullptr;
    ASSERT_TRUE(w->until(
        [&] {
            item = w->find(QStringLiteral("profile-Journey pads"));
            return menu->property("count").toInt() >= 2 && item != nullptr && w->isStill(item);
        },
        10000));
    // What the pointer meets at the item's centre is the item, not the sheet.
    w->click(item);
    EXPECT_EQ(midi.currentProfile(), "Journey pads");
    w->key(Qt::Key_Escape);
    w->key(Qt::Key_Escape);
    focusCanvas();
}

// A clip duplicated while the Clip Launcher is out of sight and silent shows
// in it when it is shown, and plays from there.
TEST_F(WindowJourney, AClipDuplicatedWithTheLauncherHiddenShowsInIt) {
    toTimeline();
    const QString bass = trackNamed(project(), QStringLiteral("Bass line")).value("id").toString();
    ASSERT_FALSE(bass.isEmpty());
    const auto clips = [&] {
        return project().trackAt(project().trackIndex(bass)).value("clipList").toList();
    };
    const qsizetype before = clips().size();
    ASSERT_GE(before, 1);
    app::SessionController& launcher = w->program().session();
    const int scenes = launcher.sceneCount();
    w->click(w->find(QStringLiteral("clip_") + clips().first().toMap().value("id").toString()));
    w->key(Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(clips().size(), before + 1);
    // Well past the launcher's 150 ms: nothing copied the song meanwhile.
    QTest::qWait(400);
    EXPECT_TRUE(launcher.rebuildPending()) << "the hidden launcher copied the song";

    w->key(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(view(), "session");
    const int row = project().trackIndex(bass);
    QQuickItem* cell = nullptr;
    ASSERT_TRUE(w->until(
        [&] {
            cell = w->find(QStringLiteral("cell_%1_%2").arg(row).arg(before));
            return cell != nullptr && w->isStill(cell);
        },
        10000));
    EXPECT_EQ(launcher.sceneCount(), std::max<int>(scenes, static_cast<int>(before) + 1));
    EXPECT_EQ(launcher.sessionState(row, static_cast<int>(before)), "stopped");
    EXPECT_TRUE(w->find(QStringLiteral("counts"))
                    ->property("text")
                    .toString()
                    .startsWith(QString::number(launcher.sceneCount()) + " scenes"));
    launcher.launchSlot(row, static_cast<int>(before));
    EXPECT_EQ(launcher.sessionState(row, static_cast<int>(before)), "playing");
    launcher.stopAll();
    w->program().transport().stop();

    toTimeline();
    w->key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(clips().size(), before);
}

// ---- Keys act on the view in front only ----

// The Lead's clip, selected in the Timeline, stays through the selection keys
// pressed in the Node view and in the Mixer; a clicked module takes Delete.
TEST_F(WindowJourney, SelectionKeysActOnlyOnTheViewInFront) {
    const QString track = leadOnModularLead();
    ASSERT_FALSE(track.isEmpty());
    const auto clips = [&] {
        return project().trackAt(project().trackIndex(track)).value("clipList").toList();
    };
    ASSERT_FALSE(clips().isEmpty());
    const QString clip = clips().first().toMap().value("id").toString();
    const qsizetype before = clips().size();
    w->click(w->find(QStringLiteral("clip_") + clip));
    QObject* timeline = w->read("timelineView").value<QObject*>();
    ASSERT_NE(timeline, nullptr);
    ASSERT_EQ(timeline->property("selectedClip").toString(), clip);
    const QString undoBefore = project().undoText();

    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    const std::vector<Press> keys{{Qt::Key_Delete, {}},
                                  {Qt::Key_Left, {}},
                                  {Qt::Key_Right, {}},
                                  {Qt::Key_Down, {}},
                                  {Qt::Key_X, Qt::ControlModifier},
                                  {Qt::Key_D, Qt::ControlModifier},
                                  {Qt::Key_E, Qt::ControlModifier}};
    const auto clipStays = [&](const char* where) {
        for (const Press& each : keys) {
            w->key(each.key, each.mods);
            EXPECT_EQ(clips().size(), before) << where << ", key " << each.key;
            EXPECT_EQ(timeline->property("selectedClip").toString(), clip)
                << where << ", key " << each.key;
        }
        EXPECT_EQ(project().undoText(), undoBefore) << where;
    };

    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(view(), "node");
    app::NodeController& node = w->program().node();
    ASSERT_TRUE(w->until([&] { return node.trackId() == track; }, 10000));
    clipStays("in the Node view");

    // A click on a module's card: Delete removes that module, not the clip.
    const QVariantList nodes = node.nodes();
    ASSERT_GE(nodes.size(), 2);
    const int module = nodes.first().toMap().value("id").toInt();
    QQuickItem* card = nullptr;
    ASSERT_TRUE(w->until(
        [&] {
            card = w->find(QStringLiteral("card%1").arg(module));
            return card != nullptr && w->isStill(card);
        },
        10000));
    w->click(card, QPointF(card->width() / 2, 8));
    w->key(Qt::Key_Delete);
    EXPECT_EQ(node.nodes().size(), nodes.size() - 1) << keyboardHolder();
    EXPECT_EQ(clips().size(), before);
    w->key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(node.nodes().size(), nodes.size());

    w->key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(view(), "mixer");
    EXPECT_EQ(timeline->property("selectedClip").toString(), clip);
    clipStays("in the Mixer");

    // In the Timeline the same keys act on the clip.
    toTimeline();
    ASSERT_EQ(timeline->property("selectedClip").toString(), clip);
    w->key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(clips().size(), before - 1) << keyboardHolder();
    w->key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(clips().size(), before);
    focusCanvas();
}

// ---- The letter keys play the live instrument ----

// The letter A sounds one note of the live instrument (and ends it).
::testing::AssertionResult letterPlays(JourneyWindow* w) {
    QSignalSpy on(&w->program().instrument(), SIGNAL(noteOn(int, int)));
    QSignalSpy off(&w->program().instrument(), SIGNAL(noteOff(int)));
    QTest::keyPress(w->window(), Qt::Key_A);
    w->settle();
    QTest::keyRelease(w->window(), Qt::Key_A);
    w->settle();
    QQuickItem* holder = w->window()->activeFocusItem();
    const QString who = holder != nullptr ? QString::fromLatin1(holder->metaObject()->className()) +
                                                " " + holder->objectName()
                                          : QStringLiteral("nobody");
    if (on.count() != 1 || off.count() != 1)
        return ::testing::AssertionFailure() << on.count() << " notes on and " << off.count()
                                             << " off, the keys with " << who.toStdString();
    return ::testing::AssertionSuccess();
}

TEST_F(WindowJourney, LetterKeysPlayAfterATrackClickAndAfterTheNodeView) {
    toTimeline();
    focusCanvas();
    EXPECT_TRUE(letterPlays(w)) << "with nothing clicked";

    const QString lead = trackNamed(project(), QStringLiteral("Lead")).value("id").toString();
    QQuickItem* header = nullptr;
    for (QQuickItem* each : w->findAll(QStringLiteral("header")))
        if (each->property("trackId").toString() == lead) header = each;
    ASSERT_NE(header, nullptr);
    w->click(header, QPointF(9, header->height() / 2));
    EXPECT_TRUE(letterPlays(w)) << "after a click on a track header";

    pickInstrument(w, QStringLiteral("Modular Lead"));
    EXPECT_TRUE(letterPlays(w)) << "after a browser pick";

    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(view(), "node");
    EXPECT_TRUE(letterPlays(w)) << "in the Node view";
    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(view(), "timeline");
    EXPECT_TRUE(letterPlays(w)) << "after the Node view";

    // A text field keeps its letters.
    QQuickItem* search = w->find(QStringLiteral("searchField"));
    ASSERT_NE(search, nullptr);
    w->click(search);
    EXPECT_FALSE(letterPlays(w)) << "while typing in the search field";
    clearSearch(w);
    focusCanvas();
}

// ---- The step grid's Bars field ----

// Into the Bars field, then an empty lane of another track, then that
// track's clip: no clip is added.
TEST_F(WindowJourney, BarsFieldLeftOnAnotherTrackAddsNoClip) {
    toTimeline();
    // From a clip longer than a bar (the field then reads more than the
    // empty lane's 1) to another MIDI track with a clip.
    QString from, to;
    for (const QVariant& each : project().tracks()) {
        const QVariantMap track = each.toMap();
        const QVariantList list = track.value("clipList").toList();
        if (list.isEmpty() || list.first().toMap().value("audio").toBool()) continue;
        if (from.isEmpty() && list.first().toMap().value("length").toDouble() > 4.0)
            from = track.value("id").toString();
        else if (to.isEmpty())
            to = track.value("id").toString();
    }
    ASSERT_FALSE(from.isEmpty());
    ASSERT_FALSE(to.isEmpty());
    const auto clipsOf = [&](const QString& id) {
        return project().trackAt(project().trackIndex(id)).value("clipList").toList();
    };
    const qsizetype fromClips = clipsOf(from).size();
    const qsizetype toClips = clipsOf(to).size();
    const QString undoBefore = project().undoText();

    w->click(w->find(QStringLiteral("clip_") + clipsOf(from).first().toMap().value("id").toString()));
    QQuickItem* bars = nullptr;
    ASSERT_TRUE(w->until(
        [&] {
            bars = w->find(QStringLiteral("barsField"));
            return bars != nullptr && w->isStill(bars) && bars->property("text").toString() != "1";
        },
        10000));
    w->click(bars);
    ASSERT_TRUE(bars->hasActiveFocus());

    QQuickItem* lane = nullptr;
    for (QQuickItem* each : w->findAll(QStringLiteral("laneEmpty")))
        if (each->parentItem() != nullptr && each->parentItem()->parentItem() != nullptr &&
            each->parentItem()->parentItem()->property("trackId").toString() == to)
            lane = each;
    ASSERT_NE(lane, nullptr);
    // Past the song's end at the lanes' right edge.
    const QPointF edge(w->window()->width() - 30.0, lane->mapToScene(QPointF(0, lane->height() / 2)).y());
    w->click(lane, lane->mapFromScene(edge));
    QObject* timeline = w->read("timelineView").value<QObject*>();
    ASSERT_EQ(bars->property("text").toString(), "1")
        << timeline->property("selectedTrack").toString().toStdString() << " / "
        << timeline->property("selectedClip").toString().toStdString() << " to " << to.toStdString()
        << " focus " << keyboardHolder();
    w->click(w->find(QStringLiteral("clip_") + clipsOf(to).first().toMap().value("id").toString()));

    EXPECT_EQ(clipsOf(to).size(), toClips);
    EXPECT_EQ(clipsOf(from).size(), fromClips);
    EXPECT_EQ(project().undoText(), undoBefore);
    focusCanvas();
}

// ---- Smaller things ----

// A menu closed with Escape opens again on the next click on its title.
TEST_F(WindowJourney, AMenuClosedWithEscapeOpensOnTheNextClick) {
    QObject* menu = w->findObject(QStringLiteral("fileMenu"));
    ASSERT_NE(menu, nullptr);
    QQuickItem* title = w->findWith("text", QStringLiteral("File"));
    ASSERT_NE(title, nullptr);
    // The pointer rests on the title, as a hand leaves it after the click
    // (hover, which the offscreen platform leaves off, as on a desktop).
    title->setProperty("hoverEnabled", true);
    w->moveTo(w->centreOf(title));
    ASSERT_TRUE(title->property("hovered").toBool());
    for (int round = 0; round < 2; ++round) {
        w->click(title);
        ASSERT_TRUE(w->until([&] { return menu->property("opened").toBool(); }, 10000))
            << "round " << round;
        w->key(Qt::Key_Escape);
        ASSERT_TRUE(w->until([&] { return !menu->property("visible").toBool(); }, 10000));
    }
    // A click on the open menu's title still closes it, and the next opens it.
    w->click(title);
    ASSERT_TRUE(w->until([&] { return menu->property("opened").toBool(); }, 10000));
    w->click(title);
    ASSERT_TRUE(w->until([&] { return !menu->property("visible").toBool(); }, 10000));
    w->settle();
    EXPECT_FALSE(menu->property("visible").toBool());
    // The title keeps the keyboard then; the letters still play.
    EXPECT_TRUE(letterPlays(w));
    w->click(title);
    EXPECT_TRUE(w->until([&] { return menu->property("opened").toBool(); }, 10000));
    w->key(Qt::Key_Escape);
    w->moveTo(QPointF(w->window()->width() / 2.0, w->window()->height() / 2.0));
    focusCanvas();
}

// Home with the song paused pages the Timeline back to the playhead.
TEST_F(WindowJourney, HomeWhilePausedShowsThePlayhead) {
    toTimeline();
    QObject* timeline = w->read("timelineView").value<QObject*>();
    ASSERT_NE(timeline, nullptr);
    transport().stop();
    transport().play();
    w->renderAudio(4800);
    transport().pause();
    ASSERT_FALSE(transport().playing());
    timeline->setProperty("viewStart", 40.0);
    w->settle();
    ASSERT_GT(timeline->property("viewStart").toDouble(), 0.0) << "the song is too short to scroll";
    focusCanvas();
    w->key(Qt::Key_Home);
    EXPECT_EQ(transport().startBeat(), 0.0);
    EXPECT_EQ(timeline->property("viewStart").toDouble(), 0.0);
    transport().stop();
}

// ---- The step grid by the keyboard ----

// The notes of a clip as "pitch@step" texts, steps of `stepBeats`.
std::set<QString> notesOf(app::ProjectController& project, const QString& track,
                          const QString& clip, double stepBeats) {
    std::set<QString> out;
    const QList<double> values = project.clipNoteValues(track, clip);
    for (qsizetype at = 0; at + 4 < values.size(); at += 5)
        out.insert(QStringLiteral("%1@%2")
                       .arg(static_cast<int>(values[at]))
                       .arg(std::lround(values[at + 2] / stepBeats)));
    return out;
}

// The one text in `after` and not in `before`, or in `before` and not in
// `after`: the note a key or a click placed or took away.
QString toggledNote(const std::set<QString>& before, const std::set<QString>& after) {
    std::vector<QString> changed;
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::back_inserter(changed));
    return changed.size() == 1 ? changed.front()
                               : QStringLiteral("%1 notes changed").arg(changed.size());
}

TEST_F(WindowJourney, StepGridTakesTheKeysFromTheClipAndFromACell) {
    toTimeline();
    focusCanvas();
    const QVariantMap bass = trackNamed(project(), QStringLiteral("Bass line"));
    const QString track = bass.value("id").toString();
    const QVariantList clips = bass.value("clipList").toList();
    ASSERT_FALSE(clips.isEmpty());
    const QString clip = clips.first().toMap().value("id").toString();

    // A click on the clip opens its grid below.
    QQuickItem* clipItem = w->find(QStringLiteral("clip_") + clip);
    ASSERT_NE(clipItem, nullptr);
    w->click(clipItem);
    StepGridItems shown;
    ASSERT_TRUE(w->until([&] { return (shown = shownStepGrid(w)).root != nullptr; }, 10000))
        << "the click opened no step grid";
    QQuickItem* grid = shown.cells;
    QQuickItem* steps = shown.root;
    ASSERT_TRUE(w->until([&] { return steps->property("shownClipId").toString() == clip; }, 10000));
    const double stepBeats = steps->property("stepBeats").toDouble();
    const std::set<QString> original = notesOf(project(), track, clip, stepBeats);
    const auto pitchOfRow = [&](int row) {
        return steps->property("rows").toList().value(row).toMap().value("pitch").toInt();
    };
    const int rows = static_cast<int>(steps->property("rows").toList().size());
    const int columns = steps->property("stepsShown").toInt();
    ASSERT_GE(rows, 3);
    ASSERT_GE(columns, 6);

    // Enter hands the keyboard to the clip's steps; the arrows move the
    // highlight and Enter places (or takes away) the note under it.
    w->key(Qt::Key_Return);
    EXPECT_EQ(focused(), grid) << keyboardHolder();
    int row = steps->property("focusRow").toInt();
    int col = steps->property("focusCol").toInt();
    std::set<QString> before = notesOf(project(), track, clip, stepBeats);
    w->key(Qt::Key_Right);
    w->key(Qt::Key_Right);
    w->key(Qt::Key_Down);
    w->key(Qt::Key_Return);
    const int keyRow = std::min(rows - 1, row + 1);
    const int keyCol = std::min(columns - 1, col + 2);
    EXPECT_EQ(toggledNote(before, notesOf(project(), track, clip, stepBeats)),
              QStringLiteral("%1@%2").arg(pitchOfRow(keyRow)).arg(keyCol))
        << keyboardHolder();

    // A click on a cell toggles it and gives the grid the keyboard there.
    const int cellRow = 0;
    const int cellCol = 1;
    QQuickItem* cell = w->find(QStringLiteral("cell%1_%2").arg(cellRow).arg(cellCol));
    ASSERT_NE(cell, nullptr);
    before = notesOf(project(), track, clip, stepBeats);
    w->click(cell);
    EXPECT_EQ(toggledNote(before, notesOf(project(), track, clip, stepBeats)),
              QStringLiteral("%1@%2").arg(pitchOfRow(cellRow)).arg(cellCol));
    EXPECT_EQ(focused(), grid) << keyboardHolder();
    before = notesOf(project(), track, clip, stepBeats);
    w->key(Qt::Key_Right);
    w->key(Qt::Key_Right);
    w->key(Qt::Key_Down);
    w->key(Qt::Key_Return);
    EXPECT_EQ(toggledNote(before, notesOf(project(), track, clip, stepBeats)),
              QStringLiteral("%1@%2").arg(pitchOfRow(cellRow + 1)).arg(cellCol + 2))
        << keyboardHolder();

    // The song is as it was.
    for (int undo = 0; undo < 8 && notesOf(project(), track, clip, stepBeats) != original; ++undo)
        project().undo();
    EXPECT_EQ(notesOf(project(), track, clip, stepBeats), original);
    focusCanvas();
}

// "Add note" in the Node view puts the note on free canvas: on none of the
// module cards, which lie around the canvas's centre in the demo's Lead.
TEST_F(WindowJourney, ANewCanvasNoteCoversNoModuleCard) {
    toTimeline();
    const QString lead = trackNamed(project(), QStringLiteral("Lead")).value("id").toString();
    ASSERT_FALSE(lead.isEmpty());
    const std::vector<QQuickItem*> timelines = w->findAll(QStringLiteral("timeline"), false);
    ASSERT_FALSE(timelines.empty());
    timelines.front()->setProperty("selectedTrack", lead);
    w->settle();
    focusCanvas();
    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(view(), "node");
    app::NodeController& node = w->program().node();
    ASSERT_TRUE(w->until([&] { return node.trackId() == lead; }, 10000));
    // A card at the very place a note would land at the canvas's centre.
    QQuickItem* canvas = w->find(QStringLiteral("canvasArea"));
    QQuickItem* nodeView = canvas;
    while (nodeView != nullptr && !nodeView->property("panX").isValid()) nodeView = nodeView->parentItem();
    ASSERT_NE(nodeView, nullptr);
    const double zoom = nodeView->property("zoom").toDouble();
    const double x = (canvas->width() / 2 - nodeView->property("panX").toDouble()) / zoom - 90;
    const double y = (canvas->height() / 2 - nodeView->property("panY").toDouble()) / zoom - 30;
    const QVariantList nodes = node.nodes();
    ASSERT_FALSE(nodes.isEmpty());
    const int moved = nodes.front().toMap().value("id").toInt();
    node.setNodePosition(moved, x + 20, y + 10);
    w->settle();
    const qsizetype before = node.comments().size();
    w->click(w->find(QStringLiteral("addNote")));
    ASSERT_EQ(node.comments().size(), before + 1);
    const QVariantMap note = node.comments().back().toMap();
    const QRectF noteBox(note.value("x").toDouble(), note.value("y").toDouble(), 180, 44);
    for (const QVariant& each : node.nodes()) {
        const QVariantMap card = each.toMap();
        const QRectF cardBox(card.value("x").toDouble(), card.value("y").toDouble(), 150, 72);
        EXPECT_FALSE(noteBox.intersects(cardBox))
            << "the new note lies on the card " << card.value("id").toInt();
    }
    w->key(Qt::Key_Z, Qt::ControlModifier);
    w->key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(node.comments().size(), before);
    focusCanvas();
    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
}

// The pitches of the clip's notes whose row names show whole in the shown
// step grid.
std::set<int> notePitchesInView(JourneyWindow* w, const QList<double>& values) {
    std::set<int> shown;
    const StepGridItems grid = shownStepGrid(w);
    if (grid.root == nullptr) return shown;
    const auto sceneRect = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    const QRectF view = sceneRect(grid.cells).adjusted(-1, -1, 1, 1);
    std::set<int> pitches;
    for (qsizetype at = 0; at + 4 < values.size(); at += 5)
        pitches.insert(static_cast<int>(values[at]));
    const QVariantList rows = grid.root->property("rows").toList();
    for (int row = 0; row < rows.size(); ++row) {
        const int pitch = rows[row].toMap().value("pitch").toInt();
        QQuickItem* name = w->findWith("objectName", QStringLiteral("rowName%1").arg(row), grid.cells);
        if (pitches.count(pitch) > 0 && name != nullptr && view.contains(sceneRect(name)))
            shown.insert(pitch);
    }
    return shown;
}

// A module added to the Bass line makes its instrument a custom one, of
// another kind than the bass it was: the grid's rows stay on the clip's
// notes (two octaves under the rows of other instruments), as they were.
TEST_F(WindowJourney, TheGridKeepsTheClipsNotesWhenTheInstrumentChangesKind) {
    toTimeline();
    focusCanvas();
    const QVariantMap bass = trackNamed(project(), QStringLiteral("Bass line"));
    const QString track = bass.value("id").toString();
    const QVariantList clips = bass.value("clipList").toList();
    ASSERT_FALSE(clips.isEmpty());
    const QString clip = clips.first().toMap().value("id").toString();
    const QString instrumentBefore = project().trackInstrument(track);
    const QList<double> values = project().clipNoteValues(track, clip);
    ASSERT_GE(values.size(), 5);

    QQuickItem* clipItem = w->find(QStringLiteral("clip_") + clip);
    ASSERT_NE(clipItem, nullptr);
    w->click(clipItem);
    StepGridItems shown;
    ASSERT_TRUE(w->until([&] {
        shown = shownStepGrid(w);
        return shown.root != nullptr && shown.root->property("shownClipId").toString() == clip;
    }, 10000));
    ASSERT_TRUE(w->until([&] { return !notePitchesInView(w, values).empty(); }, 10000))
        << "the Bass line's grid opened away from its notes";

    // A module added in the Node view, then back to the grid.
    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(view(), "node");
    app::NodeController& node = w->program().node();
    ASSERT_TRUE(w->until([&] { return node.trackId() == track; }, 10000));
    w->click(w->find(QStringLiteral("addModule")));
    w->click(w->findWith("text", QStringLiteral("Modules")));
    QQuickItem* item = w->find(QStringLiteral("palette:vireon.mod.lfo"));
    ASSERT_NE(item, nullptr);
    w->click(item);
    ASSERT_NE(project().trackInstrument(track), instrumentBefore) << "the module made no custom instrument";
    focusCanvas();
    w->key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_NE(view(), "node");
    ASSERT_TRUE(w->until([&] {
        shown = shownStepGrid(w);
        return shown.root != nullptr && shown.root->property("category").toString() != "bass";
    }, 10000));
    w->settle();
    EXPECT_FALSE(notePitchesInView(w, values).empty())
        << "after the module the grid's rows start at "
        << shown.root->property("rows").toList().value(0).toMap().value("label").toString().toStdString();

    w->key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(project().trackInstrument(track), instrumentBefore);
}

// The detail strip dragged down to its least height, then a clip clicked
// while the strip shows the keys: the step grid that opens in its place has
// its size and its cells theirs (the card grows taller for the grid in the
// same turn, which left the grid at no size until the next layout). The
// dragged height stays with the Timeline across a trip to the Mixer.
TEST(DetailStripJourney, AClipOpenedWithTheStripAtItsLeastShowsItsGridCells) {
    QTemporaryDir folder;
    JourneyWindow w(folder.filePath(QStringLiteral("data")), {QStringLiteral("--demo-project")});
    ASSERT_TRUE(w.loaded());
    QQuickItem* strip = w.find(QStringLiteral("detailSlot"));
    ASSERT_NE(strip, nullptr);
    QQuickItem* handle = nullptr;
    for (QQuickItem* each : w.findAll(QStringLiteral("splitHandle")))
        if (each->width() > each->height()) handle = each;
    ASSERT_NE(handle, nullptr) << "no handle above the detail strip";
    QQuickItem* keysButton = w.find(QStringLiteral("keysViewButton"));
    ASSERT_NE(keysButton, nullptr);
    w.click(keysButton);

    // Down past the strip's least height, in steps as a hand moves.
    const QPointF start = w.centreOf(handle);
    const QPointF end(start.x(), w.window()->height() - 40.0);
    w.press(start);
    for (int step = 1; step <= 12; ++step) w.moveTo(start + (end - start) * (step / 12.0));
    w.release(end);
    ASSERT_TRUE(w.until([&] { return w.isStill(strip); }, 10000));
    EXPECT_EQ(strip->height(), 200.0);

    const QVariantMap bass = trackNamed(w.program().project(), QStringLiteral("Bass line"));
    const QVariantList clips = bass.value("clipList").toList();
    ASSERT_FALSE(clips.isEmpty());
    const QString clip = clips.first().toMap().value("id").toString();
    QQuickItem* clipItem = w.find(QStringLiteral("clip_") + clip);
    ASSERT_NE(clipItem, nullptr);
    w.click(clipItem);
    StepGridItems shown;
    ASSERT_TRUE(w.until(
        [&] {
            shown = shownStepGrid(&w);
            return shown.root != nullptr &&
                   shown.root->property("shownClipId").toString() == clip &&
                   w.isStill(shown.cells);
        },
        10000))
        << "the click opened no step grid";
    QQuickItem* slot = w.find(QStringLiteral("stepSlot"));
    ASSERT_NE(slot, nullptr);
    EXPECT_GT(slot->width(), 400.0);
    EXPECT_GT(slot->height(), 100.0);
    EXPECT_GT(shown.cells->height(), 0.0);
    const double cellW = shown.root->property("cellW").toDouble();
    const double cellH = shown.root->property("cellH").toDouble();
    EXPECT_GE(cellH, 14.0);
    for (const QString& name : {QStringLiteral("cell0_0"), QStringLiteral("cell1_3")}) {
        QQuickItem* cell = w.find(name);
        ASSERT_NE(cell, nullptr) << name.toStdString();
        EXPECT_GE(cell->width(), cellW - 3.0) << name.toStdString();
        EXPECT_GE(cell->height(), cellH - 3.0) << name.toStdString();
        EXPECT_GT(cell->width(), 10.0) << name.toStdString();
        const QRectF place = strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height()));
        EXPECT_TRUE(place.contains(cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()))))
            << name.toStdString() << " lies outside the strip";
    }

    // The Mixer opens the strip at its own height; back on the Timeline the
    // strip is where the hand left it.
    const auto toView = [&](const char* name) {
        QMetaObject::invokeMethod(w.window(), "setView", Q_ARG(QVariant, QString::fromLatin1(name)));
        w.settle();
    };
    toView("mixer");
    ASSERT_TRUE(w.until([&] { return w.isStill(strip); }, 10000));
    EXPECT_NE(strip->height(), 200.0);
    toView("timeline");
    ASSERT_TRUE(w.until([&] { return w.isStill(strip); }, 10000));
    EXPECT_EQ(strip->height(), 200.0);
}

// The mixer's meters on the first Play after start: every track of the
// demo mix moves at once, and between the bursts in which a sound card takes
// its blocks (here eight at a time, then nothing for a few polls) no meter
// falls by more than 3 dB, let alone to silence.
TEST(MixerMeterJourney, EverySoundingTrackMovesFromTheFirstPlayAndHoldsBetweenBursts) {
    QTemporaryDir folder;
    JourneyWindow w(folder.filePath(QStringLiteral("data")), {QStringLiteral("--demo-mixer")});
    ASSERT_TRUE(w.loaded());
    ASSERT_TRUE(w.window()->property("showMixer").toBool());
    app::ProjectController& project = w.program().project();
    QStringList ids;
    for (const QVariant& each : project.tracks())
        if (each.toMap().value("kind").toString() == "midi")
            ids << each.toMap().value("id").toString();
    ASSERT_EQ(ids.size(), 4);
    w.key(Qt::Key_Space);
    ASSERT_TRUE(w.program().transport().playing());

    const auto db = [](double level) { return 20.0 * std::log10(std::max(level, 1e-9)); };
    // Each poll of the project's meter takes what was rendered since the last.
    const auto poll = [&] {
        project.drainLiveMeter();
        return project.liveLevels().value("tracks").toMap();
    };
    QVariantMap last;
    for (int round = 0; round < 12; ++round) {
        if (round % 3 == 0) w.renderAudio(8 * 512);
        const QVariantMap now = poll();
        for (const QString& id : ids) {
            SCOPED_TRACE(("round " + QString::number(round) + " track " + id).toStdString());
            EXPECT_GT(now.value(id).toDouble(), 0.0) << "a sounding track reads silence";
            if (!last.isEmpty())
                EXPECT_LE(db(last.value(id).toDouble()) - db(now.value(id).toDouble()), 3.0);
        }
        last = now;
    }
    w.program().transport().stop();
}

// The Session view is made the first time it is shown, and starts at the
// scroll the project holds.
TEST(SessionViewJourney, MadeWhenFirstShownAtTheSavedScroll) {
    QTemporaryDir folder;
    JourneyWindow w(folder.filePath(QStringLiteral("data")), {QStringLiteral("--demo-project")});
    ASSERT_TRUE(w.loaded());
    const auto sessionView = [&]() -> QQuickItem* {
        for (QQuickItem* item : w.window()->findChildren<QQuickItem*>())
            if (item->property("sessionScrollY").isValid()) return item;
        return nullptr;
    };
    EXPECT_EQ(sessionView(), nullptr);

    // Forty scenes, so that the grid is taller than the view.
    app::ProjectController& project = w.program().project();
    model::Project song = project.document();
    ASSERT_FALSE(song.tracks.empty());
    model::Track& first = song.tracks.front();
    ASSERT_FALSE(first.clips.empty());
    while (first.clips.size() < 40) {
        model::Clip clip = first.clips.front();
        clip.id = model::generate_uuid();
        clip.startBeats = 4.0 * static_cast<double>(first.clips.size());
        for (model::Note& note : clip.notes) note.id = model::generate_uuid();
        first.clips.push_back(std::move(clip));
    }
    project.resetDocument(std::move(song), QString());
    w.settle();
    project.setEditorState(0.0, 0.0, 120.0, 0);
    QMetaObject::invokeMethod(w.window(), "setView",
                              Q_ARG(QVariant, QVariant(QStringLiteral("session"))));
    w.settle();
    QQuickItem* view = sessionView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->property("sessionScrollY").toDouble(), 120.0);

    // Kept when another view shows.
    QMetaObject::invokeMethod(w.window(), "setView",
                              Q_ARG(QVariant, QVariant(QStringLiteral("timeline"))));
    w.settle();
    EXPECT_EQ(sessionView(), view);
}

// The letter keys play from the first moment, with or without the demo song.
TEST(LetterKeysJourney, PlayOnAFreshStart) {
    for (const bool demo : {true, false}) {
        QTemporaryDir folder;
        JourneyWindow w(folder.filePath(QStringLiteral("data")),
                        demo ? QStringList{QStringLiteral("--demo-project")} : QStringList{});
        ASSERT_TRUE(w.loaded());
        // Without a song the welcome card asks first; Escape puts it away.
        if (QQuickItem* welcome = w.find(QStringLiteral("startScreen")); welcome != nullptr)
            w.key(Qt::Key_Escape);
        EXPECT_TRUE(letterPlays(&w)) << (demo ? "with" : "without") << " the demo song";
    }
}

} // namespace
} // namespace vireon::journey
