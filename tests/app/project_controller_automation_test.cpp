#include "app/project_controller.h"

#include "model/records.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"
#include "tests/support/signal_log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vireon::app {
namespace {

using model::AutomationPoint;
using model::AutomationTargetKind;
using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

using vireon::testing::kInf;
using vireon::testing::kNaN;
const QString kNilId = QStringLiteral("00000000-0000-0000-0000-000000000000");

using vireon::testing::textOf;

using Points = std::vector<std::pair<double, double>>;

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
        audio.kind = "audio";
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
    Points volumeLane(const QString& id) {
        return lane(id, AutomationTargetKind::TrackVolume, {}, "track_volume");
    }
    model::Uuid deviceUuid() const {
        model::Uuid id;
        model::parse_uuid(device.toStdString(), id);
        return id;
    }
    Points knobLane(const std::string& key) {
        return lane(track, AutomationTargetKind::Device, deviceUuid(), key);
    }

    QString track;
    QString device;
    QString rackTrack;
    QString audioTrack;
};

TEST_F(ProjectAutomationTest, TrackTargetsClampBeatAndValueIntoOneLanePerTarget) {
    EXPECT_TRUE(project->setAutomationPoint(track, "", "whatever", -2.0, 9.0, "track_volume"));
    EXPECT_EQ(project->undoText(), "Automate track volume");
    EXPECT_TRUE(project->setAutomationPoint(track, "junk", "", 1.0, -3.0, "track_volume"));
    EXPECT_TRUE(project->setAutomationPoint(track, "", "", 2.5, -3.0, "track_pan"));
    EXPECT_EQ(project->undoText(), "Automate track pan");
    EXPECT_TRUE(project->setAutomationPoint(track, "", "", 3.0, 0.25, "track_pan"));
    // Volume keeps its 0..4 range (not the fader's 1.5).
    EXPECT_EQ(volumeLane(track), (Points{{0.0, 4.0}, {1.0, 0.0}}));
    EXPECT_EQ(lane(track, AutomationTargetKind::TrackPan, {}, "track_pan"),
              (Points{{2.5, -1.0}, {3.0, 0.25}}));
    EXPECT_EQ(doc(track).automation.size(), 2u);
}

TEST_F(ProjectAutomationTest, UnresolvedTargetsChangeNothing) {
    const model::Uuid other = model::generate_uuid();
    const struct {
        QString track, device, key, target;
    } cases[] = {
        {track, "", "track_volume", "device"}, // no target: an effect knob, no id
        {track, device, "no_such_knob", "device"},
        {track, textOf(other), "mix", "device"},
        {track, "not an id", "mix", "device"},
        {rackTrack, device, "mix", "device"}, // the delay is on another track
        {track, device, "mix", "volume"},
        {track, device, "mix", "Device"},
        {textOf(other), "", "", "track_volume"},
        {"", "", "", "track_pan"},
        {track, "", "no_such_knob", "instrument"},
        {track, "", "pad128:gain", "instrument"},
        {rackTrack, "", "layer-1:amount", "instrument"},
        {rackTrack, "", "RACKLEVEL:amount", "instrument"},
        {audioTrack, "", "cutoff_hz", "instrument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " / " + c.target.toStdString());
        SignalLog signals_(project.get());
        EXPECT_FALSE(project->setAutomationPoint(c.track, c.device, c.key, 1.0, 0.5, c.target));
        EXPECT_FALSE(
            project->moveAutomationPoint(c.track, c.device, c.key, 1.0, 2.0, 0.5, c.target));
        project->removeAutomationPoint(c.track, c.device, c.key, 1.0, c.target);
        project->clearAutomation(c.track, c.device, c.key, c.target);
        EXPECT_FALSE(project->setAutomationArmed(c.track, c.device, c.key, true, c.target));
        EXPECT_TRUE(signals_.names().isEmpty()) << signals_.names().join(",").toStdString();
    }
    EXPECT_FALSE(project->setAutomationPoint(track, "", "track_volume", 1.0, 0.5));
    EXPECT_FALSE(project->canUndo());
}

TEST_F(ProjectAutomationTest, NonFiniteBeatsAndValuesAreRefused) {
    const double bad[] = {kNaN, kInf, -kInf};
    for (const QString target : {"track_volume", "device"}) {
        for (const double x : bad) {
            EXPECT_FALSE(project->setAutomationPoint(track, device, "mix", x, 0.5, target));
            EXPECT_FALSE(project->setAutomationPoint(track, device, "mix", 1.0, x, target));
            EXPECT_FALSE(project->moveAutomationPoint(track, device, "mix", x, 1.0, 0.5, target));
            EXPECT_FALSE(project->moveAutomationPoint(track, device, "mix", 1.0, x, 0.5, target));
            EXPECT_FALSE(project->moveAutomationPoint(track, device, "mix", 1.0, 2.0, x, target));
            project->removeAutomationPoint(track, device, "mix", x, target);
        }
    }
    EXPECT_FALSE(project->canUndo());
    EXPECT_TRUE(doc(track).automation.empty());
}

TEST_F(ProjectAutomationTest, EffectKnobsTakeTheirRangeAndTogglesSnap) {
    const struct {
        const char* key;
        double value;
        double stored;
    } cases[] = {
        {"mix", 5.0, 1.0},       {"mix", -1.0, 0.0},       {"mix", 0.3, 0.3},
        {"time_ms", 0.0, 1.0},   {"ping_pong", 0.49, 0.0}, {"ping_pong", 0.5, 1.0},
        {"ping_pong", 7.0, 1.0}, {"ping_pong", -2.0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(project->setAutomationPoint(track, device, c.key, 4.0, c.value));
        EXPECT_EQ(knobLane(c.key), (Points{{4.0, c.stored}})) << c.key << " " << c.value;
    }
    EXPECT_EQ(project->undoText(), "Automate ping_pong");
}

TEST_F(ProjectAutomationTest, InstrumentParametersTakeTheirRange) {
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
    EXPECT_EQ(pointsOf(cutoff)[0].second, cutoff.value("max").toDouble());
    EXPECT_GT(cutoff.value("max").toDouble(), 1000.0);
    EXPECT_EQ(cutoff.value("deviceName"), "Modular Lead");
    EXPECT_EQ(cutoff.value("deviceId"), kNilId);
    EXPECT_EQ(cutoff.value("unit"), "Hz");
    const QVariantMap level = project->automationLaneAt(rackTrack, 0);
    EXPECT_EQ(level.value("name"), "Rack level Amount");
    EXPECT_EQ(level.value("min").toDouble(), 0.0);
    EXPECT_EQ(level.value("max").toDouble(), 2.0);
    EXPECT_EQ(project->automationLaneAt(rackTrack, 1).value("name"), "Layer 1 Amount");
}

TEST_F(ProjectAutomationTest, SettingTheSameBeatTwiceIsOneStep) {
    project->setAutomationPoint(track, device, "mix", 2.0, 0.1);
    project->setAutomationPoint(track, device, "mix", 2.0, 0.7);
    EXPECT_EQ(knobLane("mix"), (Points{{2.0, 0.7}}));
    project->setAutomationPoint(track, device, "mix", 3.0, 0.2);
    EXPECT_EQ(undoSteps(), 2);
    EXPECT_TRUE(doc(track).automation.empty());
}

TEST_F(ProjectAutomationTest, ADragIsOneStepThatUndoPutsBack) {
    project->setAutomationPoint(track, device, "mix", 2.0, 0.4);
    project->setAutomationPoint(track, device, "mix", 6.0, 0.9);
    EXPECT_TRUE(project->moveAutomationPoint(track, device, "mix", 2.0, 2.5, 0.5));
    EXPECT_TRUE(project->moveAutomationPoint(track, device, "mix", 2.5, 3.0, 0.6));
    EXPECT_EQ(project->undoText(), "Move mix automation point");
    EXPECT_EQ(knobLane("mix"), (Points{{3.0, 0.6}, {6.0, 0.9}}));
    project->undo();
    EXPECT_EQ(knobLane("mix"), (Points{{2.0, 0.4}, {6.0, 0.9}}));
    // From a beat without a point: a point appears; negative beats count as 0.
    EXPECT_TRUE(project->moveAutomationPoint(track, device, "mix", 9.0, -4.0, 0.2));
    EXPECT_EQ(knobLane("mix"), (Points{{0.0, 0.2}, {2.0, 0.4}, {6.0, 0.9}}));
}

TEST_F(ProjectAutomationTest, RemovalNeedsTheExactBeatAndEmptyLanesAreAbsent) {
    project->setAutomationPoint(track, "", "", 1.0, 0.5, "track_volume");
    project->removeAutomationPoint(track, "", "", 1.0000001, "track_volume");
    EXPECT_EQ(volumeLane(track), (Points{{1.0, 0.5}}));
    EXPECT_EQ(project->automationLaneCount(track), 1);
    EXPECT_TRUE(project->trackParameters(track)[0].toMap().value("automated").toBool());
    project->removeAutomationPoint(track, "", "", 1.0, "track_volume");
    EXPECT_EQ(project->undoText(), "Erase track_volume automation point");
    EXPECT_TRUE(project->automationLanes(track).isEmpty());
    EXPECT_EQ(project->automationLaneCount(track), 0);
    EXPECT_TRUE(project->automationLaneAt(track, 0).isEmpty());
    EXPECT_FALSE(project->trackParameters(track)[0].toMap().value("automated").toBool());
}

TEST_F(ProjectAutomationTest, ClearingAKnobWithoutACurveIsStillAStep) {
    project->clearAutomation(track, device, "mix");
    EXPECT_EQ(project->undoText(), "Set mix automation");
    project->setAutomationPoint(track, "", "", 1.0, 0.5, "track_pan");
    project->clearAutomation(track, "", "", "track_pan");
    EXPECT_EQ(project->undoText(), "Set track_pan automation");
    EXPECT_EQ(project->automationLaneCount(track), 0);
    EXPECT_EQ(undoSteps(), 3);
}

TEST_F(ProjectAutomationTest, LaneDescriptions) {
    project->setAutomationPoint(track, device, "time_ms", 4.0, 500.0);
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
    EXPECT_FALSE(volume.contains("deviceName"));
    EXPECT_EQ(volume.value("name"), "Volume");
    EXPECT_EQ(volume.value("unit"), "");
    EXPECT_EQ(volume.value("max").toDouble(), 4.0);
    EXPECT_EQ(pointsOf(volume), (Points{{0.0, 0.5}, {2.0, 1.0}}));
    for (int index : {-1, 2, 99}) EXPECT_TRUE(project->automationLaneAt(track, index).isEmpty());
    const QString missing = textOf(model::generate_uuid());
    EXPECT_TRUE(project->automationLanes(missing).isEmpty());
    EXPECT_EQ(project->automationLaneCount(missing), 0);
    EXPECT_TRUE(project->automationLaneAt(missing, 0).isEmpty());
}

TEST_F(ProjectAutomationTest, ALaneOfAnEffectNoLongerInTheChainIsListedBare) {
    model::Project edited = project->document();
    model::Track& lead = edited.tracks[0];
    lead.devices[0].name.clear();
    model::AutomationLane orphan;
    orphan.deviceId = model::generate_uuid();
    orphan.key = "mix";
    orphan.points = {{1.0, 0.5, {}}};
    model::AutomationLane unknownKnob;
    unknownKnob.deviceId = lead.devices[0].id;
    unknownKnob.key = "gone";
    unknownKnob.points = {{2.0, 0.25, {}}};
    model::AutomationLane empty;
    empty.kind = AutomationTargetKind::TrackPan;
    empty.key = "track_pan";
    lead.automation = {empty, orphan, unknownKnob};
    project->resetDocument(edited, QString());
    const QVariantMap bare = project->automationLaneAt(track, 0);
    EXPECT_EQ(bare.value("deviceId"), textOf(orphan.deviceId));
    EXPECT_EQ(pointsOf(bare), (Points{{1.0, 0.5}}));
    for (const char* key : {"deviceName", "name", "unit", "min", "max"})
        EXPECT_FALSE(bare.contains(key)) << key;
    const QVariantMap unnamed = project->automationLaneAt(track, 1);
    EXPECT_EQ(unnamed.value("deviceName"), "vireon.delay");
    EXPECT_FALSE(unnamed.contains("name"));
    EXPECT_EQ(project->automationLaneCount(track), 2);
    EXPECT_EQ(project->automationLanes(track).size(), 2);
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
    project->setAutomationPoint(audioTrack, "", "", 1.0, 0.0, "track_pan");
    EXPECT_TRUE(project->trackParameters(audioTrack)[1].toMap().value("automated").toBool());
    EXPECT_TRUE(project->trackParameters(textOf(model::generate_uuid())).isEmpty());
}

TEST_F(ProjectAutomationTest, AutomationModeText) {
    EXPECT_EQ(project->automationMode(), "touch");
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
    EXPECT_EQ(project->automationMode(), "latch");
}

} // namespace
} // namespace vireon::app
