/*
 * Exercises automation curves on track volume, pan, effect knobs and instrument knobs, first by
 * editing points directly and then by recording passes. A knob address made of texts is resolved
 * against the document, clamped to the knob's range and stored in the lane for that target. The
 * recorder is armed with such addresses, started, sampled at beats while the document's values
 * change, and stopped, which writes lanes through the same editor. Lanes are read back as plain
 * beat and value pairs, and undo texts and step counts show how edits are grouped.
 */
#include "app/project/automation.h"

#include "model/records.h"
#include "tests/app/project/feature_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vireon::app::project {
namespace {

using model::AutomationTargetKind;
using testing::idText;
using testing::kInf;
using testing::kNaN;

using Points = std::vector<std::pair<double, double>>;

// A lead track playing an instrument through a delay named "Slap", a second
// instrument track and an audio track. Instruments answer from a small table
// of knobs, as the instrument part would.
class AutomationFeatureTest : public ::testing::Test, protected testing::FeatureFixture {
protected:
    // The tracks are added first because the rewrite indexes them: 0 is the lead and 1 the other.
    // The rewrite also clears the change count and undo history, so tests count from zero.
    AutomationFeatureTest() {
        lead = addTrack("Lead");
        other = addTrack("Other");
        audio = addTrack("Audio", model::TrackKind::Audio);
        delayId = model::generate_uuid();
        rewrite([&](model::Project& doc) {
            model::Device delay;
            delay.id = delayId;
            delay.typeId = "vireon.delay";
            delay.name = "Slap";
            // Only the mix has a stored value. The delay's other knobs have to fall back to their
            // defaults, which the recorder tests rely on.
            delay.parameters = {{"mix", 0.25}};
            doc.tracks[0].devices.push_back(delay);
            doc.tracks[0].instrumentPatch = "Lead Synth";
            // The stored 900 differs from the 1000 default in the lookup table, so a test can tell
            // which of the two was read.
            doc.tracks[0].instrumentConfig = nlohmann::json{{"params", {{"cutoff_hz", 900.0}}}};
            doc.tracks[1].instrumentPatch = "Rack";
        });
        device = idText(delayId);
    }

    // Each range holds minimum, maximum, default, name and unit. Audio tracks, tracks without an
    // instrument and unknown keys get no range, which makes an instrument target unresolvable.
    InstrumentKnobLookup instrument() const {
        return [](const model::Track& track, const std::string& key) -> std::optional<KnobRange> {
            static const std::map<std::string, KnobRange> knobs = {
                {"cutoff_hz", {20.0, 20000.0, 1000.0, "Cutoff", "Hz"}},
                {"resonance", {0.0, 1.0, 0.3, "Resonance", ""}},
                {"racklevel:amount", {0.0, 2.0, 1.0, "Rack level Amount", ""}},
            };
            const auto found = knobs.find(key);
            if (track.kind == model::TrackKind::Audio || track.instrumentPatch.empty() ||
                found == knobs.end())
                return std::nullopt;
            return found->second;
        };
    }
    AutomationKnob knob(const std::string& track, const std::string& key,
                        const std::string& target = "device") const {
        // Only effect targets carry the delay's id; the others leave it empty.
        return {track, target == "device" ? device : "", key, target};
    }
    // Uses the lane's own key, not an empty one, because the recorder's armed and disarm checks
    // compare the key as given.
    AutomationKnob volume(const std::string& track) const {
        return knob(track, "track_volume", "track_volume");
    }
    AutomationKnob pan(const std::string& track) const {
        return knob(track, "track_pan", "track_pan");
    }
    bool setPoint(const AutomationKnob& at, double beat, double value) {
        return set_automation_point(editor(), at, beat, value, instrument()).ok();
    }
    // Results are not checked here, so a refused point shows up only when the lane is compared
    // afterwards.
    void setPoints(const AutomationKnob& at, const Points& points) {
        for (const auto& [beat, value] : points) setPoint(at, beat, value);
    }

    // Copies the points out, so the result stays usable after later edits. A lane that is absent
    // and one without points both come back empty.
    Points lane(const std::string& id, AutomationTargetKind kind, const std::string& key,
                const model::Uuid& deviceId = {}) {
        for (const model::AutomationLane& l : trackOf(id).automation)
            if (l.matches(kind, deviceId, key)) {
                Points points;
                for (const model::AutomationPoint& p : l.points)
                    points.emplace_back(p.beat, p.value);
                return points;
            }
        return {};
    }
    Points volumeLane(const std::string& id) {
        return lane(id, AutomationTargetKind::TrackVolume, "track_volume");
    }
    Points knobLane(const std::string& key) {
        return lane(lead, AutomationTargetKind::Device, key, delayId);
    }
    // Plays the part of a fader moved during a pass: the value changes in the document without
    // adding an undo step, and the next sample picks it up.
    void setVolume(const std::string& id, double value) {
        rewrite([&](model::Project& doc) {
            for (model::Track& track : doc.tracks)
                if (idText(track.id) == id) track.volume = value;
        });
    }

    // The ids are kept as texts because knob addresses use texts; device is the text form of
    // delayId.
    std::string lead, other, audio, device;
    model::Uuid delayId;
};

// For track targets the device and key texts are ignored, so odd ones still land in the track's
// single volume or pan lane. Beat -2 with value 9 is stored as 0 and 4, and a pan of -3 as -1.
TEST_F(AutomationFeatureTest, TrackTargetsClampBeatAndValueIntoOneLanePerTarget) {
    EXPECT_TRUE(setPoint({lead, "", "whatever", "track_volume"}, -2.0, 9.0));
    EXPECT_EQ(undoText(), "Automate track volume");
    EXPECT_TRUE(setPoint({lead, "junk", "", "track_volume"}, 1.0, -3.0));
    EXPECT_TRUE(setPoint({lead, "", "", "track_pan"}, 2.5, -3.0));
    EXPECT_EQ(undoText(), "Automate track pan");
    EXPECT_TRUE(setPoint({lead, "", "", "track_pan"}, 3.0, 0.25));
    // Volume keeps its 0..4 range (not the fader's 1.5).
    EXPECT_EQ(volumeLane(lead), (Points{{0.0, 4.0}, {1.0, 0.0}}));
    EXPECT_EQ(lane(lead, AutomationTargetKind::TrackPan, "track_pan"),
              (Points{{2.5, -1.0}, {3.0, 0.25}}));
    EXPECT_EQ(trackOf(lead).automation.size(), 2u);
}

TEST_F(AutomationFeatureTest, UnresolvedTargetsChangeNothing) {
    const std::string stranger = idText(model::generate_uuid());
    // Target names must match exactly, so "Device" with a capital fails. The audio track is
    // refused because the lookup gives it no instrument knobs.
    const AutomationKnob cases[] = {
        {lead, "", "track_volume", "device"}, // an effect knob without an id
        {lead, device, "no_such_knob", "device"},
        {lead, stranger, "mix", "device"},
        {lead, "not an id", "mix", "device"},
        {other, device, "mix", "device"}, // the delay is on another track
        {lead, device, "mix", "volume"},
        {lead, device, "mix", "Device"},
        {stranger, "", "", "track_volume"},
        {"", "", "", "track_pan"},
        {lead, "", "no_such_knob", "instrument"},
        {audio, "", "cutoff_hz", "instrument"},
    };
    AutomationRecorder recorder;
    // Every entry point has to refuse the same addresses, since a lane written for an unresolved
    // knob would belong to nothing. Arming fails without a message.
    for (const AutomationKnob& c : cases) {
        SCOPED_TRACE(c.trackId + " " + c.deviceId + " " + c.key + " / " + c.target);
        EXPECT_FALSE(resolve_automation_target(document, c, 0.5, instrument()));
        EXPECT_FALSE(setPoint(c, 1.0, 0.5));
        EXPECT_FALSE(move_automation_point(editor(), c, 1.0, 2.0, 0.5, instrument()).ok());
        EXPECT_FALSE(remove_automation_point(editor(), c, 1.0, instrument()).ok());
        EXPECT_FALSE(clear_automation(editor(), c, instrument()).ok());
        const Result<bool> armed = recorder.arm(document, c, instrument());
        EXPECT_FALSE(armed.ok());
        EXPECT_EQ(armed.message(), "");
    }
    EXPECT_EQ(recorder.armedCount(), 0u);
    EXPECT_EQ(changes, 0);
}

// Finite values out of range are clamped, but infinities and NaN are refused even where a clamp
// could handle them. A move is tried with each of its three numbers bad in turn.
TEST_F(AutomationFeatureTest, NonFiniteBeatsAndValuesAreRefused) {
    for (const AutomationKnob& at : {volume(lead), knob(lead, "mix")}) {
        for (const double x : {kNaN, kInf, -kInf}) {
            EXPECT_FALSE(setPoint(at, x, 0.5));
            EXPECT_FALSE(setPoint(at, 1.0, x));
            EXPECT_FALSE(move_automation_point(editor(), at, x, 1.0, 0.5, instrument()).ok());
            EXPECT_FALSE(move_automation_point(editor(), at, 1.0, x, 0.5, instrument()).ok());
            EXPECT_FALSE(move_automation_point(editor(), at, 1.0, 2.0, x, instrument()).ok());
            EXPECT_FALSE(remove_automation_point(editor(), at, x, instrument()).ok());
        }
    }
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(trackOf(lead).automation.empty());
}

// Toggles snap at 0.5: 0.49 is stored as 0 and 0.5 as 1. The delay time has a minimum of 1, so 0
// becomes 1.
TEST_F(AutomationFeatureTest, KnobsTakeTheirRangeAndTogglesSnap) {
    const struct {
        AutomationKnob at;
        double value;
        double stored;
    } cases[] = {
        {knob(lead, "mix"), 5.0, 1.0},
        {knob(lead, "mix"), -1.0, 0.0},
        {knob(lead, "mix"), 0.3, 0.3},
        {knob(lead, "time_ms"), 0.0, 1.0},
        {knob(lead, "ping_pong"), 0.49, 0.0},
        {knob(lead, "ping_pong"), 0.5, 1.0},
        {knob(lead, "ping_pong"), 7.0, 1.0},
        {knob(lead, "ping_pong"), -2.0, 0.0},
        {{lead, "junk", "cutoff_hz", "instrument"}, 1e9, 20000.0},
        {{other, "", "racklevel:amount", "instrument"}, -9.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at.key + " " + std::to_string(c.value));
        const std::optional<AutomationTarget> target =
            resolve_automation_target(document, c.at, c.value, instrument());
        ASSERT_TRUE(target);
        EXPECT_EQ(target->value, c.stored);
        EXPECT_EQ(target->key, c.at.key);
        const bool effect = c.at.target == "device";
        // An instrument target drops whatever device text it was given; the "junk" in the table
        // must not reach the lane.
        EXPECT_EQ(target->deviceId, effect ? delayId : model::Uuid{});
        // Using beat 4 for all cases means a later value for the same knob replaces the earlier
        // one, so each lane holds a single point.
        EXPECT_TRUE(setPoint(c.at, 4.0, c.value));
        const AutomationTargetKind kind =
            effect ? AutomationTargetKind::Device : AutomationTargetKind::Instrument;
        EXPECT_EQ(lane(c.at.trackId, kind, c.at.key, target->deviceId), (Points{{4.0, c.stored}}));
    }
    // Undo texts for knobs use the key, not the display name "Rack level Amount".
    EXPECT_EQ(undoText(), "Automate racklevel:amount");
}

TEST_F(AutomationFeatureTest, PointEditsAreStepsThatUndoPutsBack) {
    setPoint(knob(lead, "mix"), 2.0, 0.1);
    setPoint(knob(lead, "mix"), 2.0, 0.4);
    EXPECT_EQ(knobLane("mix"), (Points{{2.0, 0.4}})) << "the same beat twice is one point";
    setPoint(knob(lead, "mix"), 6.0, 0.9);
    // Moves the mix knob's point; the value travels with the beat, so one call can change both.
    const auto move = [&](double from, double to, double value) {
        return move_automation_point(editor(), knob(lead, "mix"), from, to, value, instrument());
    };
    EXPECT_TRUE(move(2.0, 2.5, 0.5).ok());
    EXPECT_TRUE(move(2.5, 3.0, 0.6).ok());
    EXPECT_EQ(undoText(), "Move mix automation point");
    EXPECT_EQ(knobLane("mix"), (Points{{3.0, 0.6}, {6.0, 0.9}}));
    // One undo takes back both moves, from beat 3 to beat 2 and not to 2.5: moves that follow the
    // same point join into one step.
    history->undo();
    EXPECT_EQ(knobLane("mix"), (Points{{2.0, 0.4}, {6.0, 0.9}}));
    // From a beat without a point: a point appears; negative beats count as 0.
    EXPECT_TRUE(move(9.0, -4.0, 0.2).ok());
    EXPECT_EQ(knobLane("mix"), (Points{{0.0, 0.2}, {2.0, 0.4}, {6.0, 0.9}}));
    // Setting beat 2 twice also counts as one step. The undone moves are gone, so beat 2, beat 6
    // and the last move make three.
    EXPECT_EQ(undoSteps(), 3) << "the two points, the move from nowhere";
}

// A beat off by 0.0000001 must leave the point alone. Removing the last point makes the lane
// vanish from the listing, the count and the automated flag together.
TEST_F(AutomationFeatureTest, RemovalNeedsTheExactBeatAndEmptyLanesAreAbsent) {
    setPoint(volume(lead), 1.0, 0.5);
    (void)remove_automation_point(editor(), volume(lead), 1.0000001, instrument());
    EXPECT_EQ(volumeLane(lead), (Points{{1.0, 0.5}}));
    EXPECT_EQ(automation_lane_count(trackOf(lead)), 1u);
    EXPECT_TRUE(track_parameters(trackOf(lead))[0].automated);
    EXPECT_TRUE(remove_automation_point(editor(), volume(lead), 1.0, instrument()).ok());
    EXPECT_EQ(undoText(), "Erase track_volume automation point");
    EXPECT_TRUE(automation_lanes(trackOf(lead), instrument()).empty());
    EXPECT_EQ(automation_lane_count(trackOf(lead)), 0u);
    EXPECT_FALSE(track_parameters(trackOf(lead))[0].automated);
}

// Clearing counts as an edit even with nothing to clear. The three steps are the clear of the mix,
// the pan point and the clear of the pan.
TEST_F(AutomationFeatureTest, ClearingAKnobWithoutACurveIsStillAStep) {
    EXPECT_TRUE(clear_automation(editor(), knob(lead, "mix"), instrument()).ok());
    EXPECT_EQ(undoText(), "Set mix automation");
    setPoint(pan(lead), 1.0, 0.5);
    EXPECT_TRUE(clear_automation(editor(), {lead, "", "", "track_pan"}, instrument()).ok());
    EXPECT_EQ(undoText(), "Set track_pan automation");
    EXPECT_EQ(automation_lane_count(trackOf(lead)), 0u);
    EXPECT_EQ(undoSteps(), 3);
}

TEST_F(AutomationFeatureTest, LaneDescriptions) {
    setPoint(knob(lead, "time_ms"), 4.0, 500.0);
    setPoint(volume(lead), 2.0, 1.0);
    setPoint(volume(lead), 0.0, 0.5);
    setPoint({lead, "", "cutoff_hz", "instrument"}, 1.0, 800.0);
    // Lanes are listed in the order they were created, not by kind or name. The second volume
    // point joins the existing lane, so four points give three lanes.
    const std::vector<LaneDescription> lanes = automation_lanes(trackOf(lead), instrument());
    ASSERT_EQ(lanes.size(), 3u);
    EXPECT_EQ(automation_lane_count(trackOf(lead)), 3u);

    EXPECT_EQ(lanes[0].lane->key, "time_ms");
    // The name shown depends on the target: the effect's own name, none for the track's volume,
    // and the instrument's name for instrument knobs.
    EXPECT_EQ(lanes[0].deviceName, "Slap");
    ASSERT_TRUE(lanes[0].range);
    EXPECT_EQ(lanes[0].range->name, "Time");
    EXPECT_EQ(lanes[0].range->unit, "ms");
    EXPECT_EQ(lanes[0].range->min, 1.0);
    EXPECT_EQ(lanes[0].range->max, 2000.0);

    EXPECT_EQ(lanes[1].lane->kind, AutomationTargetKind::TrackVolume);
    EXPECT_FALSE(lanes[1].deviceName);
    ASSERT_TRUE(lanes[1].range);
    EXPECT_EQ(lanes[1].range->name, "Volume");
    EXPECT_EQ(lanes[1].range->unit, "");
    EXPECT_EQ(lanes[1].range->max, 4.0);
    EXPECT_EQ(lanes[1].lane->points.size(), 2u);

    EXPECT_EQ(lanes[2].deviceName, "Lead Synth");
    ASSERT_TRUE(lanes[2].range);
    EXPECT_EQ(lanes[2].range->name, "Cutoff");
    EXPECT_EQ(lanes[2].range->unit, "Hz");
}

// A curve may outlive the knob it drove. It is still listed and counted, but without a range, and
// without a name when its effect is missing.
TEST_F(AutomationFeatureTest, ALaneOfAnEffectNoLongerInTheChainIsListedBare) {
    model::AutomationLane orphan;
    orphan.deviceId = model::generate_uuid();
    orphan.key = "mix";
    orphan.points = {{1.0, 0.5, {}}};
    model::AutomationLane unknownKnob;
    unknownKnob.deviceId = delayId;
    unknownKnob.key = "gone";
    unknownKnob.points = {{2.0, 0.25, {}}};
    // A lane without points is treated as absent: it is neither listed nor counted, and the pan
    // does not show as automated.
    model::AutomationLane empty;
    empty.kind = AutomationTargetKind::TrackPan;
    empty.key = "track_pan";
    rewrite([&](model::Project& doc) {
        // With the name cleared, the listing falls back to the effect's type id.
        doc.tracks[0].devices[0].name.clear();
        doc.tracks[0].automation = {empty, orphan, unknownKnob};
    });
    const std::vector<LaneDescription> lanes = automation_lanes(trackOf(lead), instrument());
    ASSERT_EQ(lanes.size(), 2u);
    EXPECT_EQ(lanes[0].lane->deviceId, orphan.deviceId);
    EXPECT_FALSE(lanes[0].deviceName);
    EXPECT_FALSE(lanes[0].range);
    EXPECT_EQ(lanes[1].deviceName, "vireon.delay");
    EXPECT_FALSE(lanes[1].range);
    EXPECT_EQ(automation_lane_count(trackOf(lead)), 2u);
    EXPECT_FALSE(track_parameters(trackOf(lead))[1].automated);
}

TEST_F(AutomationFeatureTest, TrackParametersAreVolumeThenPan) {
    for (const std::string& id : {lead, other, audio}) {
        const std::vector<TrackParameter> rows = track_parameters(trackOf(id));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].key, "track_volume");
        EXPECT_EQ(rows[0].name, "Volume");
        EXPECT_EQ(rows[0].min, 0.0);
        EXPECT_EQ(rows[0].max, 4.0);
        EXPECT_EQ(rows[1].key, "track_pan");
        EXPECT_EQ(rows[1].name, "Pan");
        EXPECT_EQ(rows[1].min, -1.0);
        EXPECT_EQ(rows[1].max, 1.0);
        EXPECT_FALSE(rows[0].automated || rows[1].automated);
    }
    // A point at the centre, equal to the pan's unautomated value, still marks the parameter as
    // automated.
    setPoint(pan(audio), 1.0, 0.0);
    EXPECT_TRUE(track_parameters(trackOf(audio))[1].automated);
}

TEST_F(AutomationFeatureTest, ModesByExactName) {
    // Mode names are case-sensitive, and any name that does not match falls back to Touch.
    const std::pair<const char*, AutomationMode> cases[] = {
        {"write", AutomationMode::Write}, {"latch", AutomationMode::Latch},
        {"touch", AutomationMode::Touch}, {"Latch", AutomationMode::Touch},
        {"WRITE", AutomationMode::Touch}, {"", AutomationMode::Touch},
    };
    for (const auto& [name, mode] : cases) EXPECT_EQ(automation_mode_named(name), mode) << name;
    for (AutomationMode mode :
         {AutomationMode::Write, AutomationMode::Touch, AutomationMode::Latch})
        EXPECT_EQ(automation_mode_named(automation_mode_name(mode)), mode);
    AutomationRecorder recorder;
    EXPECT_EQ(recorder.mode(), AutomationMode::Touch);
    // The return value says whether the mode changed, so setting the starting mode again gives
    // false.
    EXPECT_FALSE(recorder.setMode(AutomationMode::Touch));
    EXPECT_TRUE(recorder.setMode(AutomationMode::Latch));
    EXPECT_EQ(recorder.mode(), AutomationMode::Latch);
}

// Recording

class AutomationRecorderTest : public AutomationFeatureTest {
protected:
    // True only if the knob was newly armed. A refused knob and one armed before both give false,
    // so tests that need to tell them apart call the recorder directly.
    bool arm(const AutomationKnob& at) {
        const Result<bool> changed = recorder.arm(document, at, instrument());
        return changed.ok() && changed.value();
    }
    void sampleAt(double beat) { recorder.sample(document, beat, instrument()); }
    // Empty when no pass was running; otherwise the result holds the number of knobs written.
    std::optional<Result<int>> stopAt(double position) { return recorder.stop(editor(), position); }

    AutomationRecorder recorder;
};

TEST_F(AutomationRecorderTest, AKnobIsArmedOnceUnderItsLaneKey) {
    EXPECT_TRUE(arm(volume(lead)));
    EXPECT_FALSE(arm(volume(lead)));
    EXPECT_TRUE(arm({lead, "", "", "track_pan"}));
    // Armed with no key or another key, a track target is the same lane.
    EXPECT_FALSE(arm({lead, "", "", "track_pan"}));
    EXPECT_FALSE(arm({lead, "", "pan", "track_pan"}));
    EXPECT_FALSE(arm({lead, "", "", "track_volume"}));
    EXPECT_EQ(recorder.armedCount(), 2u);
    EXPECT_TRUE(recorder.armed(pan(lead)));
    // Arming turns an empty key into the lane's key, but this check compares the text as given, so
    // the empty key is not found.
    EXPECT_FALSE(recorder.armed({lead, "", "", "track_pan"}));
    EXPECT_TRUE(recorder.disarm(pan(lead)));
    EXPECT_FALSE(recorder.disarm(pan(lead)));
    EXPECT_EQ(recorder.armedCount(), 1u);

    // One pass writes the lane once.
    recorder.setMode(AutomationMode::Write);
    // The volume is armed already, under its full key. If this added a second entry, the pass
    // would write two knobs instead of one.
    arm({lead, "", "", "track_volume"});
    ASSERT_TRUE(recorder.start(0.0));
    sampleAt(0.0);
    const std::optional<Result<int>> pass = stopAt(0.0);
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->value(), 1);
    EXPECT_EQ(undoSteps(), 1);
}

TEST_F(AutomationRecorderTest, ArmingByTextsAndKinds) {
    EXPECT_TRUE(arm(knob(lead, "mix")));
    EXPECT_TRUE(arm({other, "x", "racklevel:amount", "instrument"}));
    EXPECT_TRUE(recorder.armed(knob(lead, "mix")));
    // The target kind is part of the match, even when track, device and key agree.
    EXPECT_FALSE(recorder.armed({lead, device, "mix", "instrument"}));
    // An instrument knob keeps the device text it was armed with, though its lane ignores it. The
    // same text has to be given to find it again.
    EXPECT_TRUE(recorder.armed({other, "x", "racklevel:amount", "instrument"}));
    EXPECT_FALSE(recorder.armed({other, "", "racklevel:amount", "instrument"}));
    EXPECT_FALSE(recorder.disarm(knob(lead, "time_ms")));
    EXPECT_TRUE(recorder.disarm(knob(lead, "mix")));
    EXPECT_TRUE(recorder.clear());
    EXPECT_FALSE(recorder.clear());
    EXPECT_FALSE(recorder.start(0.0)) << "a pass needs a knob armed";
    EXPECT_FALSE(recorder.recording());
    EXPECT_FALSE(stopAt(0.0));
    EXPECT_EQ(changes, 0);
}

TEST_F(AutomationRecorderTest, WriteReplacesWhatThePassWentOver) {
    recorder.setMode(AutomationMode::Write);
    setPoints(volume(lead), {{0.0, 0.5}, {7.0, 0.7}, {20.0, 0.9}});
    setPoints(pan(lead), {{2.0, -0.5}, {30.0, 0.5}});
    arm(volume(lead));
    arm(pan(lead));
    recorder.start(4.0);
    sampleAt(4.0);
    sampleAt(5.0);
    setVolume(lead, 0.3);
    sampleAt(6.0);
    sampleAt(8.0);
    const std::optional<Result<int>> pass = stopAt(0.0);
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->value(), 2);
    EXPECT_EQ(pass->message(), "Recorded automation for 2 knob(s).");
    EXPECT_FALSE(pass->problem());
    // Stopped at 0, the pass ends where it was last sampled: 7 is replaced, 20 kept.
    EXPECT_EQ(volumeLane(lead), (Points{{0.0, 0.5}, {4.0, 1.0}, {6.0, 0.3}, {20.0, 0.9}}));
    // A knob that never moved writes its value once where the pass began.
    EXPECT_EQ(lane(lead, AutomationTargetKind::TrackPan, "track_pan"),
              (Points{{2.0, -0.5}, {4.0, 0.0}, {30.0, 0.5}}));
    EXPECT_FALSE(recorder.recording());
}

// The samples at 4 and 6 only set the value to compare with. The first change is seen at 7, so the
// point at 5 survives, the one at 9 is replaced and the one at 14 lies past the last sample. The
// pan never moved, so its curve is untouched and the count is 1.
TEST_F(AutomationRecorderTest, TouchReplacesFromTheFirstMoveToTheLastSample) {
    setPoints(volume(lead), {{1.0, 0.1}, {5.0, 0.2}, {9.0, 0.3}, {14.0, 0.4}});
    setPoint(pan(lead), 3.0, 0.2);
    arm(volume(lead));
    arm(pan(lead));
    recorder.start(4.0);
    sampleAt(4.0);
    sampleAt(6.0);
    setVolume(lead, 0.8);
    sampleAt(7.0);
    setVolume(lead, 0.6);
    sampleAt(10.0);
    sampleAt(12.0);
    const std::optional<Result<int>> pass = stopAt(12.0);
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->value(), 1);
    EXPECT_EQ(volumeLane(lead),
              (Points{{1.0, 0.1}, {5.0, 0.2}, {7.0, 0.8}, {10.0, 0.6}, {14.0, 0.4}}));
    EXPECT_EQ(lane(lead, AutomationTargetKind::TrackPan, "track_pan"), (Points{{3.0, 0.2}}));
    EXPECT_EQ(undoText(), "Set track_volume automation");
}

TEST_F(AutomationRecorderTest, LatchHoldsTheLastValueToTheEndOfThePass) {
    recorder.setMode(AutomationMode::Latch);
    arm(volume(lead));
    // Runs the same pass twice, stopped once past the last sample and once at zero. The knob stays
    // armed in between.
    for (const double end : {12.0, 0.0}) {
        SCOPED_TRACE(end);
        // Back to 1.0 before each pass, or the second round would begin at 0.5 and see no move at
        // all.
        setVolume(lead, 1.0);
        recorder.start(0.0);
        sampleAt(4.0);
        setVolume(lead, 0.5);
        sampleAt(8.0);
        sampleAt(10.0);
        ASSERT_TRUE(stopAt(end));
        // Ended at 12, the point goes there; at 0, where it was last sampled.
        EXPECT_EQ(volumeLane(lead), (Points{{8.0, 0.5}, {end > 0.0 ? 12.0 : 10.0, 0.5}}));
        // Empties the lane, so points from the first round cannot pass for results of the second.
        ASSERT_TRUE(clear_automation(editor(), volume(lead), instrument()).ok());
    }
}

// One sample is enough in Write mode, where a knob is written even if it never moves. Stored
// values win over defaults: the cutoff gives 900, not 1000.
TEST_F(AutomationRecorderTest, EachKnobIsItsOwnStepAndEachKindReadsItsValue) {
    recorder.setMode(AutomationMode::Write);
    arm(volume(lead));
    arm(volume(other));
    arm(pan(audio));
    arm({lead, "", "cutoff_hz", "instrument"});
    arm({lead, "", "resonance", "instrument"});
    arm(knob(lead, "mix"));
    arm(knob(lead, "time_ms"));
    // A full copy taken after arming. Arming is not part of the document, so undoing the seven
    // steps must lead back to exactly this.
    const model::Project before = document;
    recorder.start(2.0);
    sampleAt(2.0);
    const std::optional<Result<int>> pass = stopAt(0.0);
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->value(), 7);
    EXPECT_EQ(pan(audio).key, "track_pan");
    EXPECT_EQ(lane(audio, AutomationTargetKind::TrackPan, "track_pan"), (Points{{2.0, 0.0}}));
    EXPECT_EQ(lane(lead, AutomationTargetKind::Instrument, "cutoff_hz"), (Points{{2.0, 900.0}}));
    // Without a stored value, the instrument's default.
    EXPECT_EQ(lane(lead, AutomationTargetKind::Instrument, "resonance"), (Points{{2.0, 0.3}}));
    EXPECT_EQ(knobLane("mix"), (Points{{2.0, 0.25}}));
    EXPECT_EQ(knobLane("time_ms"), (Points{{2.0, 350.0}})) << "the delay's default";
    EXPECT_EQ(undoSteps(), 7);
    EXPECT_EQ(document, before);
    EXPECT_EQ(recorder.armedCount(), 7u) << "knobs stay armed";
}

// The first pass samples three knobs, then loses the second track, so two are written. The next
// loses the delay as well and writes only the lead's volume. Knobs that can no longer be found
// stay armed.
TEST_F(AutomationRecorderTest, AKnobWhoseTrackOrEffectWentAwayIsSkipped) {
    recorder.setMode(AutomationMode::Write);
    arm(volume(lead));
    arm(volume(other));
    arm(knob(lead, "mix"));
    recorder.start(0.0);
    sampleAt(0.0);
    // Index 1 is the other track, removed between two samples, so both sampling and stopping have
    // to cope with its absence.
    rewrite([](model::Project& doc) { doc.tracks.erase(doc.tracks.begin() + 1); });
    sampleAt(1.0);
    EXPECT_EQ(stopAt(0.0)->value(), 2);

    recorder.start(0.0);
    sampleAt(0.0);
    rewrite([](model::Project& doc) { doc.tracks[0].devices.clear(); });
    const std::optional<Result<int>> pass = stopAt(0.0);
    EXPECT_EQ(pass->value(), 1);
    EXPECT_EQ(pass->message(), "Recorded automation for 1 knob(s).");
    EXPECT_EQ(recorder.armedCount(), 3u);
    // Started and stopped without a sample: the result is present, since a pass did run, but it
    // counts no knobs.
    recorder.start(0.0);
    const std::optional<Result<int>> nothing = stopAt(0.0);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->value(), 0);
    EXPECT_EQ(nothing->message(), "") << "a pass without notes says nothing";
}

} // namespace
} // namespace vireon::app::project
