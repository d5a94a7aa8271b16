/*
 * Drives automation through the controller, then reads the points back from the document or from
 * the maps the controller builds to describe a lane. A target is named by track, device, key and
 * kind; one that doesn't resolve changes nothing and sends no signal, while an instrument value
 * outside the parameter's range is cut to it. Lanes are addressed by their index among those that
 * have points, so an empty lane shifts no index.
 */
#include "app/project_controller.h"

#include "model/records.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"
#include "tests/support/signal_log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace vireon::app {
namespace {

using model::AutomationPoint;
using model::AutomationTargetKind;
using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

// Text of the nil UUID, which lanes of track and instrument targets report as their device id.
const QString kNilId = QStringLiteral("00000000-0000-0000-0000-000000000000");

using vireon::testing::textOf;

using Points = std::vector<std::pair<double, double>>;

// Missing entries don't fail: without "points" the list is empty, and a missing beat or value
// reads as 0.0.
Points pointsOf(const QVariantMap& lane) {
    Points points;
    for (const QVariant& p : lane.value("points").toList())
        points.emplace_back(p.toMap().value("beat").toDouble(),
                            p.toMap().value("value").toDouble());
    return points;
}

// A project with one MIDI track that plays "Modular Lead" through a delay
// named "Slap", an Instrument Rack track and an audio track.
class ProjectAutomationTest : public ::testing::Test, protected ProjectFixture {
protected:
    // The delay has a name of its own so tests can tell it from the type id. The rack has two
    // layers, counted from 0, so "layer1" is the second.
    ProjectAutomationTest() {
        model::Project doc = project->document();
        model::Track lead;
        lead.id = model::generate_uuid();
        lead.name = "Lead";
        lead.instrumentPatch = "Modular Lead";
        model::Device delay;
        delay.id = model::generate_uuid();
        delay.typeId = "vireon.delay";
        delay.name = "Slap";
        lead.devices.push_back(delay);
        model::Track rack;
        rack.id = model::generate_uuid();
        rack.name = "Rack";
        rack.instrumentPatch = "Instrument Rack";
        rack.instrumentConfig = nlohmann::json{{"layers",
                                                {{{"instrument", "Modular Lead"}, {"gain", 0.8}},
                                                 {{"instrument", "Modular Pad"}, {"gain", 0.5}}}}};
        model::Track audio;
        audio.id = model::generate_uuid();
        audio.name = "Audio";
        audio.kind = model::TrackKind::Audio;
        doc.tracks = {lead, rack, audio};
        project->resetDocument(doc, QString());
        track = textOf(lead.id);
        device = textOf(delay.id);
        rackTrack = textOf(rack.id);
        audioTrack = textOf(audio.id);
    }

    const model::Track& doc(const QString& id) { return *project->findTrack(id); }
    // The points of the track's lane for (kind, device, key); empty without one.
    Points lane(const QString& id, AutomationTargetKind kind, const model::Uuid& deviceId,
                const std::string& key) {
        for (const model::AutomationLane& l : doc(id).automation)
            if (l.matches(kind, deviceId, key)) {
                Points points;
                for (const AutomationPoint& p : l.points) points.emplace_back(p.beat, p.value);
                return points;
            }
        return {};
    }

    QString track;
    QString device;
    QString rackTrack;
    QString audioTrack;
};

// The other cases live with the feature (tests/app/project/automation_test.cpp);
// here, the instruments' own keys and the signals.
TEST_F(ProjectAutomationTest, UnresolvedTargetsChangeNothing) {
    // Each case has one part that fails to resolve: a knob or a track that doesn't exist, a pad or
    // layer number the instrument lacks, a prefix in the wrong case, or an audio track, which has
    // no instrument.
    const struct {
        QString track, device, key, target;
    } cases[] = {
        {track, device, "no_such_knob", "device"},
        {textOf(model::generate_uuid()), "", "", "track_volume"},
        {track, "", "no_such_knob", "instrument"},
        {track, "", "pad128:gain", "instrument"},
        {rackTrack, "", "layer-1:amount", "instrument"},
        {rackTrack, "", "RACKLEVEL:amount", "instrument"},
        {audioTrack, "", "cutoff_hz", "instrument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " / " + c.target.toStdString());
        // A fresh log per case also covers the two calls whose results aren't checked: any signal
        // at all from them fails the case.
        SignalLog signals_(project.get());
        EXPECT_FALSE(project->setAutomationPoint(c.track, c.device, c.key, 1.0, 0.5, c.target));
        EXPECT_FALSE(
            project->moveAutomationPoint(c.track, c.device, c.key, 1.0, 2.0, 0.5, c.target));
        project->removeAutomationPoint(c.track, c.device, c.key, 1.0, c.target);
        project->clearAutomation(c.track, c.device, c.key, c.target);
        EXPECT_FALSE(project->setAutomationArmed(c.track, c.device, c.key, true, c.target));
        EXPECT_TRUE(signals_.names().isEmpty()) << signals_.names().join(",").toStdString();
    }
    // With the target left out, the key is taken as a device knob, so "track_volume" without a
    // device resolves to nothing.
    EXPECT_FALSE(project->setAutomationPoint(track, "", "track_volume", 1.0, 0.5));
    EXPECT_FALSE(project->canUndo());
}

TEST_F(ProjectAutomationTest, InstrumentParametersTakeTheirRange) {
    // The ranges cut the values: 9.0 becomes 2.0 and -9.0 becomes 0.0. An instrument target
    // ignores the device text when a point is set, so "junk" still lands in the lane with the nil
    // id.
    EXPECT_TRUE(
        project->setAutomationPoint(rackTrack, "junk", "racklevel:amount", 1.0, 9.0, "instrument"));
    EXPECT_TRUE(
        project->setAutomationPoint(rackTrack, "", "layer1:amount", 1.0, -9.0, "instrument"));
    EXPECT_TRUE(project->setAutomationPoint(track, "", "cutoff_hz", 1.0, 1e9, "instrument"));
    EXPECT_EQ(project->undoText(), "Automate cutoff_hz");
    EXPECT_EQ(lane(rackTrack, AutomationTargetKind::Instrument, {}, "racklevel:amount"),
              (Points{{1.0, 2.0}}));
    EXPECT_EQ(lane(rackTrack, AutomationTargetKind::Instrument, {}, "layer1:amount"),
              (Points{{1.0, 0.0}}));
    const QVariantMap cutoff = project->automationLaneAt(track, 0);
    ASSERT_EQ(pointsOf(cutoff).size(), 1u);
    // 1e9 must land on the lane's own maximum; that number belongs to the instrument, so the test
    // only asks that it be above 1000.
    EXPECT_EQ(pointsOf(cutoff)[0].second, cutoff.value("max").toDouble());
    EXPECT_GT(cutoff.value("max").toDouble(), 1000.0);
    EXPECT_EQ(cutoff.value("deviceName"), "Modular Lead");
    EXPECT_EQ(cutoff.value("deviceId"), kNilId);
    EXPECT_EQ(cutoff.value("unit"), "Hz");
    const QVariantMap level = project->automationLaneAt(rackTrack, 0);
    EXPECT_EQ(level.value("name"), "Rack level Amount");
    EXPECT_EQ(level.value("min").toDouble(), 0.0);
    EXPECT_EQ(level.value("max").toDouble(), 2.0);
    // Lanes follow the order in which they were first written, so the layer's comes after the
    // rack's.
    EXPECT_EQ(project->automationLaneAt(rackTrack, 1).value("name"), "Layer 1 Amount");
}

TEST_F(ProjectAutomationTest, LaneDescriptions) {
    project->setAutomationPoint(track, device, "time_ms", 4.0, 500.0);
    // A track target needs no key. Beat 2 is set before beat 0, yet the points come back in beat
    // order.
    project->setAutomationPoint(track, "", "", 2.0, 1.0, "track_volume");
    project->setAutomationPoint(track, "", "", 0.0, 0.5, "track_volume");
    const QVariantList lanes = project->automationLanes(track);
    ASSERT_EQ(lanes.size(), 2);
    EXPECT_EQ(project->automationLaneCount(track), 2);
    const QVariantMap knob = lanes[0].toMap();
    EXPECT_EQ(knob, project->automationLaneAt(track, 0));
    EXPECT_EQ(knob.value("target"), "device");
    EXPECT_EQ(knob.value("deviceId"), device);
    EXPECT_EQ(knob.value("deviceName"), "Slap");
    EXPECT_EQ(knob.value("key"), "time_ms");
    EXPECT_EQ(knob.value("name"), "Time");
    EXPECT_EQ(knob.value("unit"), "ms");
    EXPECT_EQ(knob.value("min").toDouble(), 1.0);
    EXPECT_EQ(knob.value("max").toDouble(), 2000.0);
    const QVariantMap volume = project->automationLaneAt(track, 1);
    EXPECT_EQ(volume.value("target"), "track_volume");
    EXPECT_EQ(volume.value("deviceId"), kNilId);
    // A track lane belongs to no device, so the entry is left out and not just blank.
    EXPECT_FALSE(volume.contains("deviceName"));
    EXPECT_EQ(volume.value("name"), "Volume");
    EXPECT_EQ(volume.value("unit"), "");
    EXPECT_EQ(volume.value("max").toDouble(), 4.0);
    EXPECT_EQ(pointsOf(volume), (Points{{0.0, 0.5}, {2.0, 1.0}}));
    // With two lanes the valid indexes are 0 and 1; below zero, one past the end and far beyond
    // give an empty map.
    for (int index : {-1, 2, 99}) EXPECT_TRUE(project->automationLaneAt(track, index).isEmpty());
    const QString missing = textOf(model::generate_uuid());
    EXPECT_TRUE(project->automationLanes(missing).isEmpty());
    EXPECT_EQ(project->automationLaneCount(missing), 0);
    EXPECT_TRUE(project->automationLaneAt(missing, 0).isEmpty());
}

TEST_F(ProjectAutomationTest, ALaneOfAnEffectNoLongerInTheChainIsListedBare) {
    model::Project edited = project->document();
    model::Track& lead = edited.tracks[0];
    // With the name cleared, the description falls back to the type id "vireon.delay".
    lead.devices[0].name.clear();
    model::AutomationLane orphan;
    orphan.deviceId = model::generate_uuid();
    orphan.key = "mix";
    orphan.points = {{1.0, 0.5, {}}};
    model::AutomationLane unknownKnob;
    unknownKnob.deviceId = lead.devices[0].id;
    unknownKnob.key = "gone";
    unknownKnob.points = {{2.0, 0.25, {}}};
    // This lane has no points. Placed first, it would take index 0 if it were counted; instead
    // `orphan` is index 0 and the count is 2.
    model::AutomationLane empty;
    empty.kind = AutomationTargetKind::TrackPan;
    empty.key = "track_pan";
    lead.automation = {empty, orphan, unknownKnob};
    project->resetDocument(edited, QString());
    const QVariantMap bare = project->automationLaneAt(track, 0);
    EXPECT_EQ(bare.value("deviceId"), textOf(orphan.deviceId));
    EXPECT_EQ(pointsOf(bare), (Points{{1.0, 0.5}}));
    // With no device to look up, nothing is known beyond the id and the points, so the descriptive
    // entries are absent.
    for (const char* key : {"deviceName", "name", "unit", "min", "max"})
        EXPECT_FALSE(bare.contains(key)) << key;
    const QVariantMap unnamed = project->automationLaneAt(track, 1);
    EXPECT_EQ(unnamed.value("deviceName"), "vireon.delay");
    // The device is found but its "gone" knob isn't, so the device's name shows and the knob's
    // doesn't.
    EXPECT_FALSE(unnamed.contains("name"));
    EXPECT_EQ(project->automationLaneCount(track), 2);
    EXPECT_EQ(project->automationLanes(track).size(), 2);
    // Row 1 is the pan; its lane exists but has no points, so it doesn't count as automated.
    EXPECT_FALSE(project->trackParameters(track)[1].toMap().value("automated").toBool());
}

TEST_F(ProjectAutomationTest, TrackParametersForEveryKindOfTrack) {
    for (const QString& id : {track, rackTrack, audioTrack}) {
        const QVariantList rows = project->trackParameters(id);
        ASSERT_EQ(rows.size(), 2);
        const QVariantMap volume = rows[0].toMap();
        const QVariantMap pan = rows[1].toMap();
        EXPECT_EQ(volume, (QVariantMap{{"key", "track_volume"},
                                       {"name", "Volume"},
                                       {"unit", ""},
                                       {"min", 0.0},
                                       {"max", 4.0},
                                       {"kind", "continuous"},
                                       {"automated", false}}));
        EXPECT_EQ(pan.value("key"), "track_pan");
        EXPECT_EQ(pan.value("name"), "Pan");
        EXPECT_EQ(pan.value("min").toDouble(), -1.0);
        EXPECT_EQ(pan.value("max").toDouble(), 1.0);
    }
    // 0.0 is the middle of the pan's range, and a point there still makes it automated.
    project->setAutomationPoint(audioTrack, "", "", 1.0, 0.0, "track_pan");
    EXPECT_TRUE(project->trackParameters(audioTrack)[1].toMap().value("automated").toBool());
    EXPECT_TRUE(project->trackParameters(textOf(model::generate_uuid())).isEmpty());
}

TEST_F(ProjectAutomationTest, AutomationModeText) {
    EXPECT_EQ(project->automationMode(), "touch");
    // The order of the cases matters: each starts from the mode the one before left. Text that
    // isn't an exact mode name reads as "touch", so "Latch" after "latch" is a change and signals,
    // while "WRITE" after "touch" isn't.
    const struct {
        const char* in;
        const char* reads;
        bool signal;
    } cases[] = {{"write", "write", true}, {"write", "write", false}, {"latch", "latch", true},
                 {"Latch", "touch", true}, {"touch", "touch", false}, {"WRITE", "touch", false},
                 {"", "touch", false},     {"latch", "latch", true}};
    for (const auto& c : cases) {
        SignalLog signals_(project.get());
        project->setProperty("automationMode", QString(c.in));
        EXPECT_EQ(project->automationMode(), c.reads) << c.in;
        EXPECT_EQ(signals_.count("automationArmedChanged"), c.signal ? 1 : 0) << c.in;
    }
    project->newProject();
    // The last case left "latch", and a new project keeps it: the mode stays with the controller
    // when the document is replaced.
    EXPECT_EQ(project->automationMode(), "latch");
}

} // namespace
} // namespace vireon::app
