/*
 * Checks how lanes and macros on a track turn into knob changes for the engine. A lane is matched
 * to an effect by device id or to an instrument module by a key such as "pad36:gain", and its
 * points become timed events with ramps. Lanes that fit nothing give no events, with a warning in
 * some cases. Macros yield knob values by device instead. The fixture holds one track with one
 * effect, and its warnings build up across calls until a test clears them.
 */
#include "services/render/automation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireon::services {
namespace {

class AutomationTest : public ::testing::Test {
protected:
    AutomationTest() {
        track.name = "Lead";
        track.instrumentPatch = "Pluck";
        utility.id = model::generate_uuid();
        utility.typeId = "vireon.utility";
        track.devices.push_back(utility);
        // The effect is known to the engine as module 3, a number the events must carry. The track
        // and this map are tied together by the id alone.
        modules[utility.id] = 3;
    }

    // The device id is filled in for lanes of other kinds too, so what happens to those depends on
    // their kind.
    void add_lane(model::AutomationTargetKind kind, const std::string& key,
                  std::vector<std::pair<double, double>> points) {
        model::AutomationLane lane;
        lane.kind = kind;
        lane.deviceId = utility.id;
        lane.key = key;
        for (const auto& [beat, value] : points) lane.points.push_back({beat, value, {}});
        track.automation.push_back(lane);
    }

    std::vector<engine::TimedEvent> events() {
        std::vector<engine::TimedEvent> out;
        // A null patch means there is no instrument to search, so instrument lanes cannot find a
        // knob.
        add_automation_events(track, nullptr, modules, tempo, 48000.0, out, warnings);
        return out;
    }

    model::Track track;
    model::Device utility;
    EffectModules modules;
    model::TempoMap tempo;
    std::vector<std::string> warnings;
};

TEST_F(AutomationTest, DeviceLaneGivesRampedKnobEvents) {
    // Points are taken in the order given, not sorted. Beat 4 follows beat 0, so its event starts
    // at frame 0 and ramps for 96000 frames. Beat 2 comes after beat 8 in the list, so it has
    // nothing to ramp from and jumps at its own frame, 48000.
    add_lane(model::AutomationTargetKind::Device, "pan", {{0, 0.2}, {4, 0.8}, {8, 0.5}, {2, 0.1}});
    // Track volume is not an effect knob: the lane adds no event and no warning here.
    add_lane(model::AutomationTargetKind::TrackVolume, "", {{0, 0.5}});
    const auto out = events();
    ASSERT_EQ(out.size(), 4u);
    // Each ramp starts at the point before it, so the knob is at 0.8 on beat 4.
    const std::vector<std::int64_t> frames = {0, 0, 96000, 48000};
    const std::vector<std::int32_t> ramps = {0, 96000, 96000, 0};
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].frame, frames[i]);
        EXPECT_EQ(out[i].event.rampFrames, ramps[i]);
        EXPECT_EQ(out[i].event.type, engine::EventType::Knob);
        EXPECT_EQ(out[i].event.nodeIndex, 3u);
        EXPECT_EQ(out[i].event.knobIndex, 1u);
    }
    EXPECT_FLOAT_EQ(out[1].event.value, 0.8f);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(AutomationTest, SkippedLanesAndWarnings) {
    add_lane(model::AutomationTargetKind::Device, "wobble", {{0, 1}});
    add_lane(model::AutomationTargetKind::Instrument, "cutoff_hz", {{0, 1}});
    track.automation.push_back(track.automation[0]);
    // The copied lane still asks for a knob that does not exist, yet a device that is gone gives
    // no warning.
    track.automation.back().deviceId = model::generate_uuid(); // gone: no word
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "track \"Lead\": the effect vireon.utility has no knob called \"wobble\"; its "
                  "automation is skipped",
                  "track \"Lead\": the instrument \"Pluck\" no longer has a knob called "
                  "\"cutoff_hz\"; its automation is skipped"}));
    warnings.clear();
    // The one lane left now names a real knob, so the disabled effect is the sole reason for no
    // events. That case gives no warning either.
    track.devices[0].enabled = false;
    track.automation.resize(1);
    track.automation[0].key = "pan";
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(warnings.empty());
}

// "voice" picks which voice copy answers a note; the playable patch sets it on
// every copy, and a lane at -1 would make every copy answer every note.
TEST_F(AutomationTest, VoiceRoutingIsNoAutomationTarget) {
    engine::Patch patch;
    std::int32_t next = 0;
    // The sampler plays note 36, which is what the prefix "pad36" in the keys refers to.
    patch.add_module(next, "vireon.mod.sampler", "", {{"note", 36.0}});
    patch.add_module(next, "vireon.mod.keyboard", "", {});
    for (const char* key : {"voice", "pad36:voice", "pad36:gain"}) {
        track.automation.clear();
        warnings.clear();
        add_lane(model::AutomationTargetKind::Instrument, key, {{0, -1}, {4, 3}});
        std::vector<engine::TimedEvent> out;
        add_automation_events(track, &patch, modules, tempo, 48000.0, out, warnings);
        // The counterexample: the same prefix with an ordinary knob gives one event per point, so
        // the refusals below are about "voice" and not about the prefix.
        if (std::string(key) == "pad36:gain") {
            EXPECT_EQ(out.size(), 2u);
            continue;
        }
        EXPECT_TRUE(out.empty()) << key;
        EXPECT_EQ(warnings, (std::vector<std::string>{
                                "track \"Lead\": the instrument \"Pluck\" no longer has a knob "
                                "called \"" +
                                std::string(key) + "\"; its automation is skipped"}));
        // The search refuses the knob itself, with or without a module in the key. Both outputs
        // may be null when the caller wants just the answer.
        EXPECT_FALSE(find_instrument_target(patch, "", "voice", nullptr, nullptr));
    }
}

TEST_F(AutomationTest, MacrosMapAndLaterOnesWin) {
    model::Macro first;
    first.name = "Tone";
    first.value = 1.4;
    // This mapping of "level" is replaced by the one in the second macro, so none of its values
    // reach the result.
    first.targets.push_back({utility.id, "level", 200.0, 2000.0, {}});
    model::Macro second;
    second.name = "Width";
    second.value = 0.25;
    second.targets.push_back({utility.id, "width", 200.0, 2000.0, {}});
    // A range may run backwards: 0.25 of the way from 1.0 to 0.0 is 0.75.
    second.targets.push_back({utility.id, "level", 1.0, 0.0, {}});
    second.targets.push_back({model::generate_uuid(), "level", 0.0, 1.0, {}});
    second.targets.push_back({utility.id, "nope", 0.0, 1.0, {}});
    track.macros = {first, second};
    const MacroOverrides out = macro_overrides(track, warnings);
    // One entry, for the effect that exists. The mapping to an unknown device leaves a warning and
    // no entry of its own.
    ASSERT_EQ(out.size(), 1u);
    // 200 + 0.25 * (2000 - 200) = 650.
    EXPECT_DOUBLE_EQ(out.at(utility.id).at("width"), 650.0);
    EXPECT_DOUBLE_EQ(out.at(utility.id).at("level"), 0.75);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "macro \"Width\": a mapping points at a device this track does not have; "
                  "skipped",
                  "macro \"Width\": vireon.utility has no knob \"nope\"; skipped"}));
}

TEST(InstrumentTargets, KeysSelectModules) {
    std::string module;
    std::string knob;
    // The key is split at its first colon, and later ones stay in the knob name. Without a colon
    // the module part is empty.
    split_knob_key("pad36:a:b", &module, &knob);
    EXPECT_EQ(module, "pad36");
    EXPECT_EQ(knob, "a:b");
    split_knob_key("cutoff_hz", &module, &knob);
    EXPECT_EQ(module, "");

    engine::Patch patch;
    // Modules are numbered from 0 in the order they are added, so the two rack level stages are 1
    // and 2.
    std::int32_t next = 0;
    patch.add_module(next, "vireon.mod.attenuverter", "Layer 0 gain", {});
    patch.add_module(next, "vireon.mod.attenuverter", "Rack level", {});
    patch.add_module(next, "vireon.mod.attenuverter", "Rack level", {});
    patch.add_module(next, "vireon.mod.none", "", {});
    const engine::NodeSpec* found = nullptr;
    std::uint32_t index = 0;
    const std::string knobId = "amount";
    ASSERT_TRUE(find_instrument_target(patch, "racklevel", knobId, &found, &index));
    EXPECT_EQ(found->id, 2); // the last rack level stage
    ASSERT_TRUE(find_instrument_target(patch, "layer0", knobId, &found, &index));
    EXPECT_EQ(found->id, 0);
    // With no module in the key, the first module that has the knob is used.
    ASSERT_TRUE(find_instrument_target(patch, "", knobId, &found, &index));
    EXPECT_EQ(found->id, 0);
    // Refused keys: a negative layer, a bare number even though a module 3 exists, and a pad above
    // 127, the highest MIDI note.
    EXPECT_FALSE(find_instrument_target(patch, "layer-1", knobId, &found, &index));
    EXPECT_FALSE(find_instrument_target(patch, "3", knobId, &found, &index));
    EXPECT_FALSE(find_instrument_target(patch, "pad128", knobId, &found, &index));
}

} // namespace
} // namespace vireon::services
