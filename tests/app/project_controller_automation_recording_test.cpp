/*
 * Plays, samples and stops the transport at chosen beats, then checks which points each automation
 * pass left on the tracks. Playing opens a pass only if a knob is armed by then; sampling reads
 * the armed knobs at the published beat; pause, stop or a further play closes the pass and writes
 * its lanes. The tests place the playhead themselves and so know the beats in advance, except in
 * the timer test, where only the value is certain.
 */
#include "app/project_controller.h"

#include "engine/instruments/device_registry.h"
#include "model/records.h"
#include "services/render/automation.h"
#include "services/render/track_instrument.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"
#include "tests/support/signal_log.h"

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace vireon::app {
namespace {

using model::AutomationTargetKind;
using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

using vireon::testing::textOf;

using Points = std::vector<std::pair<double, double>>;

// Three tracks (a lead playing "Modular Lead" through a delay, an Instrument
// Rack, an audio track) and a transport whose playhead the test places
// (120 BPM, 48 kHz) before each sample.
class AutomationRecordingTest : public ::testing::Test, protected ProjectFixture {
protected:
    // Cutoff and mix carry stored values, while resonance and the delay's time carry none, so both
    // the stored and the default case can be read. The ids are kept as text because the
    // controller's calls take them that way.
    AutomationRecordingTest() {
        model::Project doc = project->document();
        model::Track lead;
        lead.id = model::generate_uuid();
        lead.name = "Lead";
        lead.instrumentPatch = "Modular Lead";
        lead.instrumentConfig = nlohmann::json{{"params", {{"cutoff_hz", 900.0}}}};
        model::Device delay;
        delay.id = model::generate_uuid();
        delay.typeId = "vireon.delay";
        delay.parameters = {{"mix", 0.25}};
        lead.devices.push_back(delay);
        model::Track rack;
        rack.id = model::generate_uuid();
        rack.name = "Rack";
        rack.instrumentPatch = "Instrument Rack";
        rack.instrumentConfig =
            nlohmann::json{{"layers", {{{"instrument", "Modular Lead"}, {"gain", 0.8}}}}};
        model::Track audioTrack;
        audioTrack.id = model::generate_uuid();
        audioTrack.kind = model::TrackKind::Audio;
        doc.tracks = {lead, rack, audioTrack};
        project->resetDocument(doc, QString());
        track = textOf(lead.id);
        device = textOf(delay.id);
        rackTrack = textOf(rack.id);
        audioId = textOf(audioTrack.id);
    }

    // As if the engine had played up to `beats` since the last Play.
    void playheadAt(double beats) {
        // The block is rendered first so that any position it leaves is overwritten by the one
        // asked for. At 120 BPM and 48 kHz a beat is 48000 * 60 / 120 = 24000 frames, so beat 4 is
        // stored as 96000.
        backend->renderBlocks(1);
        audio->engine().position.store(static_cast<std::int64_t>(std::llround(beats * 24000.0)));
    }
    void playFrom(double beats) {
        playheadAt(beats);
        transport->play();
    }
    // The transport's tick publishes the playhead; then the sampler's tick.
    void sampleAt(double beats) {
        playheadAt(beats);
        transport->onClockTick();
        project->sampleAutomationNow();
    }
    void pauseAt(double beats) {
        playheadAt(beats);
        transport->pause();
    }
    bool armVolume(const QString& id) {
        return project->setAutomationArmed(id, "", "track_volume", true, "track_volume");
    }

    const model::Track& doc(const QString& id) { return *project->findTrack(id); }
    // Returns an empty list both for a missing lane and for one without points. The default nil id
    // fits instrument and track targets; a device lane needs its device's id.
    Points lane(const QString& id, AutomationTargetKind kind, const std::string& key,
                const model::Uuid& deviceId = {}) {
        for (const model::AutomationLane& l : doc(id).automation)
            if (l.matches(kind, deviceId, key)) {
                Points points;
                for (const model::AutomationPoint& p : l.points)
                    points.emplace_back(p.beat, p.value);
                return points;
            }
        return {};
    }
    Points volumeLane(const QString& id) {
        return lane(id, AutomationTargetKind::TrackVolume, "track_volume");
    }

    QString track;
    QString device;
    QString rackTrack;
    QString audioId;
};

TEST_F(AutomationRecordingTest, APassNeedsAKnobArmedWhenPlayStarts) {
    SignalLog signals_(project.get());
    playFrom(0.0);
    EXPECT_FALSE(project->automationRecording());
    // Arming in mid-play doesn't open a pass, so the sample at beat 1 records nothing and no undo
    // step appears.
    EXPECT_TRUE(armVolume(track));
    EXPECT_FALSE(project->automationRecording());
    sampleAt(1.0);
    transport->stop();
    EXPECT_EQ(signals_.count("automationArmedChanged"), 1); // the arming alone
    EXPECT_TRUE(volumeLane(track).empty());
    EXPECT_FALSE(project->canUndo());
    playFrom(0.0);
    EXPECT_TRUE(project->automationRecording());
    // Pass start and pass end send the same signal as arming does: one for the arming, a second
    // here and a third at the stop.
    EXPECT_EQ(signals_.count("automationArmedChanged"), 2);
    transport->stop();
    EXPECT_FALSE(project->automationRecording());
    EXPECT_EQ(signals_.count("automationArmedChanged"), 3);
}

TEST_F(AutomationRecordingTest, ArmingAndDisarming) {
    SignalLog signals_(project.get());
    EXPECT_TRUE(armVolume(track));
    // A repeated arming succeeds without a signal, so five calls give four armed knobs and four
    // signals.
    EXPECT_TRUE(armVolume(track));
    EXPECT_TRUE(project->setAutomationArmed(track, device, "mix", true));
    EXPECT_TRUE(
        project->setAutomationArmed(rackTrack, "x", "racklevel:amount", true, "instrument"));
    // A track target stores its own key, whatever key was given.
    EXPECT_TRUE(project->setAutomationArmed(track, "", "pan", true, "track_pan"));
    EXPECT_EQ(project->automationArmedCount(), 4);
    EXPECT_EQ(signals_.count("automationArmedChanged"), 4);
    EXPECT_TRUE(project->automationArmed(track, "", "track_volume", "track_volume"));
    EXPECT_TRUE(project->automationArmed(track, device, "mix"));
    EXPECT_FALSE(project->automationArmed(track, device, "mix", "instrument"));
    // An instrument target keeps the device text it was armed with, so "x" finds it and an empty
    // one doesn't.
    EXPECT_TRUE(project->automationArmed(rackTrack, "x", "racklevel:amount", "instrument"));
    EXPECT_FALSE(project->automationArmed(rackTrack, "", "racklevel:amount", "instrument"));
    EXPECT_FALSE(project->automationArmed(track, "", "pan", "track_pan"));
    EXPECT_TRUE(project->automationArmed(track, "", "track_pan", "track_pan"));
    // Disarming what is not armed is fine and quiet.
    EXPECT_TRUE(project->setAutomationArmed(track, device, "time_ms", false));
    // The stored key is "track_pan", so "pan" names nothing armed and the count stays at four.
    EXPECT_TRUE(project->setAutomationArmed(track, "", "pan", false, "track_pan"));
    EXPECT_EQ(signals_.count("automationArmedChanged"), 4);
    EXPECT_TRUE(project->setAutomationArmed(track, device, "mix", false));
    EXPECT_EQ(project->automationArmedCount(), 3);
    project->clearAutomationArmed();
    // The second clear finds nothing and is silent: five signals after the mix was disarmed, six
    // after both clears.
    project->clearAutomationArmed();
    EXPECT_EQ(project->automationArmedCount(), 0);
    EXPECT_EQ(signals_.count("automationArmedChanged"), 6);
    EXPECT_EQ(project->stopAutomationRecording(), 0);
    EXPECT_EQ(signals_.count("automationArmedChanged"), 6);
    EXPECT_FALSE(project->canUndo());
}

TEST_F(AutomationRecordingTest, LatchHoldsTheLastValueToTheEndOfThePass) {
    project->setAutomationMode("latch");
    armVolume(track);
    for (const bool pause : {true, false}) {
        SCOPED_TRACE(pause ? "pause" : "stop");
        // Puts the fader back, so that moving it to 0.5 is a change in the second round as well.
        project->setTrackVolume(track, 1.0);
        playFrom(0.0);
        sampleAt(4.0);
        project->setTrackVolume(track, 0.5);
        // The fader moved after the sample at beat 4, so 8 is the first beat that sees 0.5; beat 4
        // leaves no point because latch waits for a change.
        sampleAt(8.0);
        sampleAt(10.0);
        if (pause)
            pauseAt(12.0);
        else
            transport->stop();
        // A pause ends the pass at the paused beat, a stop where it was last sampled.
        EXPECT_EQ(volumeLane(track), (Points{{8.0, 0.5}, {pause ? 12.0 : 10.0, 0.5}}));
        // Removes the lane so the next round's points aren't merged with these.
        project->clearAutomation(track, "", "", "track_volume");
        transport->stop();
    }
}

TEST_F(AutomationRecordingTest, EachKindReadsItsKnobsValue) {
    project->setAutomationMode("write");
    project->setAutomationArmed(track, "", "cutoff_hz", true, "instrument");
    project->setAutomationArmed(track, "", "resonance", true, "instrument");
    project->setAutomationArmed(rackTrack, "", "racklevel:amount", true, "instrument");
    project->setAutomationArmed(track, device, "mix", true);
    project->setAutomationArmed(track, device, "time_ms", true);
    playFrom(1.0);
    // Write mode records from the first sample on. The second sample at beat 2 finds equal values,
    // so each lane needs just one point.
    sampleAt(1.0);
    project->setTrackVolume(track, 0.5); // not armed: not recorded
    sampleAt(2.0);
    transport->stop();
    const model::Uuid delay = doc(track).devices[0].id;
    EXPECT_EQ(lane(track, AutomationTargetKind::Instrument, "cutoff_hz"), (Points{{1.0, 900.0}}));
    // The layer's gain of 0.8 is a different setting; the rack level itself has no stored value
    // and reads 1.0.
    EXPECT_EQ(lane(rackTrack, AutomationTargetKind::Instrument, "racklevel:amount"),
              (Points{{1.0, 1.0}}));
    EXPECT_EQ(lane(track, AutomationTargetKind::Device, "mix", delay), (Points{{1.0, 0.25}}));
    EXPECT_EQ(lane(track, AutomationTargetKind::Device, "time_ms", delay), (Points{{1.0, 350.0}}));
    // Without a stored value: the default of the knob's table, not the patch's setting.
    engine::Patch patch;
    ASSERT_TRUE(services::build_track_instrument("Modular Lead", {}, {}, patch));
    const engine::NodeSpec* module = nullptr;
    std::uint32_t index = 0;
    ASSERT_TRUE(services::find_instrument_target(patch, "", "resonance", &module, &index));
    const auto filter = engine::create_device(module->device);
    double fallback = -1.0;
    for (const engine::KnobSpec& knob : filter->knobs.specs())
        if (std::string(knob.id) == "resonance") fallback = knob.defaultValue;
    EXPECT_EQ(lane(track, AutomationTargetKind::Instrument, "resonance"),
              (Points{{1.0, fallback}}));
    EXPECT_TRUE(volumeLane(track).empty());
    EXPECT_EQ(project->message(), "Recorded automation for 5 knob(s).");
}

TEST_F(AutomationRecordingTest, PlayWhilePlayingKeepsThePassBeforeStartingAnother) {
    project->setAutomationMode("write");
    armVolume(track);
    playFrom(0.0);
    sampleAt(0.0);
    project->setTrackVolume(track, 0.4);
    sampleAt(2.0);
    playFrom(0.0);
    // The second Play closes the running pass first, so its two points are already in the lane.
    EXPECT_EQ(volumeLane(track), (Points{{0.0, 1.0}, {2.0, 0.4}}));
    EXPECT_EQ(project->message(), "Recorded automation for 1 knob(s).");
    EXPECT_TRUE(project->automationRecording());
    sampleAt(0.0);
    sampleAt(1.0);
    transport->stop();
    // The second pass covers beats 0 to 1 at 0.4: it replaces the old point at 0, while the one at
    // 2 lies beyond it and stays.
    EXPECT_EQ(volumeLane(track), (Points{{0.0, 0.4}, {2.0, 0.4}}));
    EXPECT_EQ(undoSteps(), 3); // the fader move and the two passes
}

TEST_F(AutomationRecordingTest, ClearingTheArmedKnobsDropsThePass) {
    armVolume(track);
    project->setAutomationMode("write");
    playFrom(0.0);
    sampleAt(0.0);
    project->clearAutomationArmed();
    // The pass stays open until the stop even with nothing armed, but its samples are dropped with
    // the knobs.
    EXPECT_TRUE(project->automationRecording());
    sampleAt(1.0);
    SignalLog signals_(project.get());
    transport->stop();
    EXPECT_EQ(signals_.count("messageChanged"), 0);
    EXPECT_EQ(signals_.count("automationArmedChanged"), 1);
    EXPECT_TRUE(volumeLane(track).empty());
    EXPECT_FALSE(project->canUndo());
}

TEST_F(AutomationRecordingTest, TheTimerSamplesWhileThePassRuns) {
    project->setAutomationMode("write");
    armVolume(track);
    playFrom(3.0);
    project->setTrackVolume(track, 0.5);
    // qWait runs the event loop, without which the timer can't fire. The fader was moved before
    // the loop ran, so no timer sample holds the old value and one point is enough.
    QTest::qWait(200);
    EXPECT_TRUE(project->automationRecording());
    transport->stop();
    // Sampled on the timer, at whatever beat the transport had published.
    const Points points = volumeLane(track);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].second, 0.5);
}

} // namespace
} // namespace vireon::app
