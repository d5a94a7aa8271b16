/*
 * Tests the map that decides what an incoming MIDI event does: play on, drive a bound target with
 * a value from 0 to 1, become a new binding, or go no further. Tests fill the map with controller
 * numbers and target texts, or arm a target to be learned, then send events through route(). That
 * call depends on what came before it, namely the armed target, map mode and where an action's
 * controller last stood, so the order of events matters. The later tests cover clearing, finding
 * the controller of a target, parsing target texts and merging two older tables.
 */
#include "app/midi/controller_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireon::app::midi {
namespace {

using Kind = Route::Kind;

// A controller message uses the note fields: key carries the controller number and velocity its
// value. The casts keep only the low 8 bits, so callers must pass numbers that fit.
engine::Event controller(int number, int value) {
    engine::Event event;
    event.type = engine::EventType::Controller;
    event.key = static_cast<std::uint8_t>(number);
    event.velocity = static_cast<std::uint8_t>(value);
    return event;
}

// The wheel's position travels in the float value, with -1 and 1 as its ends and 0 as its middle.
engine::Event wheel(float value) {
    engine::Event event;
    event.type = engine::EventType::PitchBend;
    event.value = value;
    return event;
}

engine::Event note() {
    engine::Event event;
    event.type = engine::EventType::NoteOn;
    event.key = 60;
    event.velocity = 100;
    return event;
}

ControllerMap mapOf(ControllerMap::Table table) {
    ControllerMap map;
    map.replace(std::move(table));
    return map;
}

TEST(ControllerMapTest, RoutesEachMessageByWhatItIsBoundTo) {
    struct Case {
        const char* what;
        engine::Event event;
        Kind kind;
        std::string target;
        double value;
    };
    // A knob's value is divided by 127, so 127 gives 1.0. The wheel's range from -1 to 1 is
    // shifted and halved, so its middle gives (0 + 1) / 2 = 0.5. The sustain pedal, controller 64,
    // plays on although the table binds it.
    const std::vector<Case> cases = {
        {"an unbound controller plays", controller(20, 90), Kind::play, "", 0.0},
        {"a note plays", note(), Kind::play, "", 0.0},
        {"a bound knob drives its target", controller(7, 127), Kind::drive, "instrument:volume",
         1.0},
        {"a bound knob at 0", controller(7, 0), Kind::drive, "instrument:volume", 0.0},
        {"the bound wheel drives from 0 to 1", wheel(-1.0f), Kind::drive, "device:t:d:mix", 0.0},
        {"the bound wheel at its middle", wheel(0.0f), Kind::drive, "device:t:d:mix", 0.5},
        {"the sustain pedal plays even when bound", controller(64, 127), Kind::play, "", 0.0},
        {"a pressed action button fires", controller(30, 127), Kind::drive, "action:play", 1.0},
    };
    for (const Case& c : cases) {
        // A new map for each row, because route() remembers the position of action controllers
        // from one event to the next.
        ControllerMap map = mapOf({{7, "instrument:volume"},
                                   {64, "instrument:attack"},
                                   {30, "action:play"},
                                   {kBendController, "device:t:d:mix"}});
        const Route route = map.route(c.event);
        EXPECT_EQ(route.kind, c.kind) << c.what;
        EXPECT_EQ(route.target, c.target) << c.what;
        EXPECT_DOUBLE_EQ(route.value, c.value) << c.what;
    }
    ControllerMap unbound;
    EXPECT_EQ(unbound.route(wheel(0.5f)).kind, Kind::play);
}

TEST(ControllerMapTest, AnActionFiresOnceEachTimeItsControllerCrosses64Upward) {
    ControllerMap map = mapOf({{30, "action:play"}});
    std::vector<Kind> kinds;
    // 0 and 63 are below the threshold and the first 64 fires. 100 and 127 are still the same
    // press, 20 lets go, the next 64 fires again and the last one repeats it. Moves that do not
    // fire are ignored, not played.
    for (const int value : {0, 63, 64, 100, 127, 20, 64, 64})
        kinds.push_back(map.route(controller(30, value)).kind);
    const std::vector<Kind> want = {Kind::ignored, Kind::ignored, Kind::drive, Kind::ignored,
                                    Kind::ignored, Kind::ignored, Kind::drive, Kind::ignored};
    EXPECT_EQ(kinds, want);
}

TEST(ControllerMapTest, TheWheelNeverFiresAnAction) {
    ControllerMap map = mapOf({{kBendController, "action:play"}});
    // The wheel rises through its whole range here, which would fire an action bound to a knob.
    for (const float value : {-1.0f, 0.0f, 1.0f, 0.0f})
        EXPECT_EQ(map.route(wheel(value)).kind, Kind::ignored) << value;
}

TEST(ControllerMapTest, LearningBindsTheNextControllerAndTakesTheTargetOffTheOthers) {
    // Two controllers hold the target at first, so the table below proves that learning removes
    // both of them and leaves the unrelated binding alone.
    ControllerMap map = mapOf({{1, "instrument:volume"}, {2, "instrument:volume"}, {3, "x"}});
    ASSERT_TRUE(map.arm("instrument:volume"));
    // The move that teaches the binding is used up by it: the result is learned, not drive, so the
    // value 40 does not reach the target.
    const Route route = map.route(controller(9, 40));
    EXPECT_EQ(route.kind, Kind::learned);
    EXPECT_EQ(route.number, 9);
    EXPECT_EQ(route.target, "instrument:volume");
    EXPECT_EQ(map.bindings(), (ControllerMap::Table{{3, "x"}, {9, "instrument:volume"}}));
    EXPECT_TRUE(map.learn_target().empty());
    // Learned once: the next move drives.
    EXPECT_EQ(map.route(controller(9, 127)).kind, Kind::drive);
}

TEST(ControllerMapTest, LearningTheWheelAndReplacingABinding) {
    ControllerMap map = mapOf({{kBendController, "old"}});
    map.arm("action:view.next");
    // The action is reported without its prefix, while the binding below stores the full target
    // text.
    EXPECT_EQ(map.learning_action(), "view.next");
    const Route route = map.route(wheel(0.3f));
    EXPECT_EQ(route.kind, Kind::learned);
    EXPECT_EQ(route.number, kBendController);
    // A controller has one target at a time, so the old one is replaced.
    EXPECT_EQ(map.bindings(), (ControllerMap::Table{{kBendController, "action:view.next"}}));
}

TEST(ControllerMapTest, TheSustainPedalIsNeverLearned) {
    ControllerMap map;
    map.arm("instrument:volume");
    EXPECT_EQ(map.route(controller(64, 127)).kind, Kind::play);
    // The pedal does not use up the learning: the target stays armed for the next controller.
    EXPECT_EQ(map.learn_target(), "instrument:volume");
    EXPECT_TRUE(map.bindings().empty());
}

TEST(ControllerMapTest, MapModeSwallowsBoundAndUnboundControllersAndOffCancelsLearning) {
    ControllerMap map = mapOf({{7, "instrument:volume"}});
    ASSERT_TRUE(map.set_map_mode(true));
    // The result says whether the mode changed, so setting it a second time gives false.
    EXPECT_FALSE(map.set_map_mode(true));
    // In map mode a moved controller neither plays nor drives, whether it is bound or not; notes
    // still play.
    EXPECT_EQ(map.route(controller(7, 100)).kind, Kind::used_up);
    EXPECT_EQ(map.route(controller(8, 100)).kind, Kind::used_up);
    EXPECT_EQ(map.route(wheel(0.2f)).kind, Kind::used_up);
    EXPECT_EQ(map.route(note()).kind, Kind::play);
    // Learning in map mode still binds.
    map.arm("instrument:release");
    // An armed target is looked at before map mode, otherwise the move would be swallowed and
    // nothing could be bound in that mode.
    EXPECT_EQ(map.route(controller(8, 100)).kind, Kind::learned);
    map.arm("instrument:attack");
    ASSERT_TRUE(map.set_map_mode(false));
    // Leaving map mode also drops the armed target. If it stayed, the move of controller 7 below
    // would be learned instead of driving the volume.
    EXPECT_TRUE(map.learn_target().empty());
    EXPECT_EQ(map.route(controller(7, 100)).kind, Kind::drive);
}

TEST(ControllerMapTest, ArmingNothingCancels) {
    ControllerMap map;
    // The result tells whether the armed target changed. Nothing was armed yet, so there is
    // nothing to cancel; after "x" the same call gives true.
    EXPECT_FALSE(map.arm(""));
    map.arm("x");
    EXPECT_TRUE(map.arm(""));
    EXPECT_FALSE(map.cancel_learn());
}

TEST(ControllerMapTest, ClearingReportsWhetherAnythingWent) {
    ControllerMap map = mapOf({{1, "a"}, {2, "a"}, {3, "b"}});
    EXPECT_FALSE(map.clear_controller(4));
    EXPECT_TRUE(map.clear_controller(3));
    // Controller 3 was the only one bound to "b", so clearing it has already removed the target.
    EXPECT_FALSE(map.clear_target("b"));
    EXPECT_TRUE(map.clear_target("a"));
    EXPECT_TRUE(map.bindings().empty());
    EXPECT_FALSE(map.clear_all());
}

TEST(ControllerMapTest, EachTargetAndActionShowsItsLowestController) {
    const ControllerMap map =
        mapOf({{9, "a"}, {2, "a"}, {5, "action:play"}, {3, "action:play"}, {kBendController, "b"}});
    // Where several controllers share a target the lowest number is shown, so 9 and 2 for "a" give
    // 2. Actions appear here under their full text, and in the table of actions without the
    // prefix.
    EXPECT_EQ(map.controller_of_target(),
              (std::map<std::string, int>{{"a", 2}, {"action:play", 3}, {"b", kBendController}}));
    EXPECT_EQ(map.controller_of_action(), (std::map<std::string, int>{{"play", 3}}));
    EXPECT_EQ(map.controller_label("a"), "   \u00B7  CC 2");
    EXPECT_EQ(map.controller_label("b"), "   \u00B7  Pitch");
    // An unbound target gives an empty label, without the spaces and dot that come before a
    // controller's name.
    EXPECT_EQ(map.controller_label("c"), "");
}

TEST(ControllerMapTest, ParsesEveryKindOfTarget) {
    using T = Target::Kind;
    struct Case {
        std::string text;
        T kind;
        int knob;
        std::string action, track, device, key;
    };
    // A device target needs a track, a device and a key. The key is the last part, so anything
    // between device and key is skipped; an empty track is accepted, but a missing key makes the
    // whole text no target. An unknown instrument name is no target either, while "action:" is
    // still an action, with an empty name.
    const std::vector<Case> cases = {
        {"action:view.next", T::action, 0, "view.next", "", "", ""},
        {"action:", T::action, 0, "", "", "", ""},
        {"instrument:volume", T::instrument_level, 0, "", "", "", ""},
        {"instrument:brightness", T::instrument_knob, 0, "", "", "", ""},
        {"instrument:expression", T::instrument_knob, 4, "", "", "", ""},
        {"instrument:loudness", T::none, 0, "", "", "", ""},
        {"device:t1:d2:mix", T::device_knob, 0, "", "t1", "d2", "mix"},
        {"device:t1:d2:ignored:mix", T::device_knob, 0, "", "t1", "d2", "mix"},
        {"device:t1:d2", T::none, 0, "", "", "", ""},
        {"device::d2:mix", T::device_knob, 0, "", "", "d2", "mix"},
        {"volume", T::none, 0, "", "", "", ""},
        {"", T::none, 0, "", "", "", ""},
    };
    for (const Case& c : cases) {
        const Target t = parse_target(c.text);
        EXPECT_EQ(t.kind, c.kind) << c.text;
        EXPECT_EQ(t.knob, c.knob) << c.text;
        EXPECT_EQ(t.action, c.action) << c.text;
        EXPECT_EQ(t.track, c.track) << c.text;
        EXPECT_EQ(t.device, c.device) << c.text;
        EXPECT_EQ(t.key, c.key) << c.text;
    }
}

// Controller 5 is in both older tables: its action "stop" wins and "volume" is dropped. The others
// get the prefix of the table they came from.
TEST(ControllerMapTest, OlderBindingsKeepTheActionWhereBothSettingsNameAController) {
    EXPECT_EQ(
        older_bindings({{1, "play"}, {5, "stop"}}, {{5, "volume"}, {7, "attack"}}),
        (ControllerMap::Table{{1, "action:play"}, {5, "action:stop"}, {7, "instrument:attack"}}));
}

} // namespace
} // namespace vireon::app::midi
