/*
 * Checks how sidechain keys turn into a plan: the order in which tracks are made, the keys that
 * are kept, and a sentence for keys that are refused. The fixture builds a project track by track,
 * and the tests then attach keyed devices by track index, so tracks have to be added before the
 * keys that name them. Each test plans once and reads the result, partly through the lookup
 * functions.
 */
#include "services/render/sidechain_plan.h"

#include "model/ids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireon::services {
namespace {

class SidechainPlanTest : public ::testing::Test {
protected:
    // The reference points into the project's vector and may dangle after the next add_track, so
    // the tests address tracks by index instead.
    model::Track& add_track(const std::string& name,
                            model::TrackKind kind = model::TrackKind::Midi) {
        model::Track track;
        track.id = model::generate_uuid();
        track.name = name;
        track.kind = kind;
        project.tracks.push_back(track);
        return project.tracks.back();
    }

    // Needs just the source's id, so the source may be a track that was never put in the project.
    static model::Device keyed(const std::string& type, const model::Track& source) {
        model::Device device;
        device.id = model::generate_uuid();
        device.typeId = type;
        model::set_sidechain_source(device, model::to_string(source.id));
        return device;
    }

    // The ducked track comes first and the track that keys it second: key(2, 5) puts a device on
    // track 2 that listens to track 5.
    void key(std::size_t track, std::size_t source, const std::string& type = "vireon.compressor") {
        project.tracks[track].devices.push_back(keyed(type, project.tracks[source]));
    }

    model::Project project;
};

TEST_F(SidechainPlanTest, WithoutKeysOrdersOrdinaryTracks) {
    add_track("A");
    add_track("G", model::TrackKind::Group);
    add_track("B", model::TrackKind::Audio);
    add_track("R", model::TrackKind::Return);
    const SidechainPlan plan = plan_sidechains(project);
    // Groups and returns are left out, and the entries remain project indices, so "B" is still 2.
    EXPECT_EQ(plan.order, (std::vector<std::size_t>{0, 2}));
    EXPECT_TRUE(plan.trackKeys.empty());
    EXPECT_TRUE(plan.messages.empty());
}

TEST_F(SidechainPlanTest, SourceComesFirst) {
    for (int i = 0; i < 6; ++i) add_track("T" + std::to_string(i));
    key(2, 5);
    const SidechainPlan plan = plan_sidechains(project);
    // Track 2 has to wait for track 5 and moves behind it; the others keep their project order.
    EXPECT_EQ(plan.order, (std::vector<std::size_t>{0, 1, 3, 4, 5, 2}));
    ASSERT_EQ(plan.trackKeys.size(), 1u);
    EXPECT_EQ(plan.trackKeys[0].sourceName, "T5");
    EXPECT_EQ(find_track_key(plan, 2, project.tracks[2].devices[0].id), 5);
    // The device id is right but the track is not, and the lookup wants both; -1 means no key.
    EXPECT_EQ(find_track_key(plan, 3, project.tracks[2].devices[0].id), -1);
    EXPECT_TRUE(is_key_source(plan, 5));
    EXPECT_FALSE(is_key_source(plan, 2));
}

TEST_F(SidechainPlanTest, IgnoredKeysGiveTheirSentences) {
    add_track("Bass");
    add_track("", model::TrackKind::Midi);
    add_track("Drums", model::TrackKind::Group);
    model::Track gone;
    gone.id = model::generate_uuid();
    project.tracks[0].devices.push_back(keyed("vireon.compressor", gone));
    key(0, 0);
    key(0, 2);
    // Track 1 is a valid source, so the device type alone is the reason for refusal.
    key(0, 1, "vireon.delay");
    // A disabled device yields neither a key nor a sentence, even with a valid source.
    model::Device disabled = keyed("vireon.compressor", project.tracks[1]);
    disabled.enabled = false;
    project.tracks[0].devices.push_back(disabled);
    project.masterDevices.push_back(keyed("vireon.compressor", project.tracks[2]));
    project.masterDevices.push_back(keyed("vireon.compressor", project.tracks[1]));
    key(1, 1); // unnamed track keyed by itself

    const SidechainPlan plan = plan_sidechains(project);
    // Sentences follow track order, then device order, with the master last, although its devices
    // were added before the key on the unnamed track.
    const std::vector<std::string> expected = {
        "Bass: a \"vireon.compressor\" is keyed by a track that is not in this project any more; "
        "that key is being ignored",
        "Bass: a \"vireon.compressor\" is keyed by its OWN track; a track cannot duck itself, so "
        "that key is being ignored",
        "Bass: a \"vireon.compressor\" is keyed by \"Drums\", which is a bus; a bus is made after "
        "every track, so it cannot key one. That key is being ignored",
        "Bass: a \"vireon.delay\" cannot be keyed by another track, so that key is being ignored",
        "(unnamed track): a \"vireon.compressor\" is keyed by its OWN track; a track cannot duck "
        "itself, so that key is being ignored",
        "the master: a \"vireon.compressor\" is keyed by \"Drums\", which is a bus; a bus is made "
        "after every track, so it cannot key one. That key is being ignored",
    };
    EXPECT_EQ(plan.messages, expected);
    EXPECT_TRUE(plan.trackKeys.empty());
    ASSERT_EQ(plan.masterKeys.size(), 1u);
    EXPECT_EQ(plan.masterKeys[0].sourceName, "(unnamed track)");
    EXPECT_EQ(find_master_key(plan, project.masterDevices[1].id), 1);
    EXPECT_TRUE(is_key_source(plan, 1));
    EXPECT_EQ(plan.order, (std::vector<std::size_t>{0, 1})); // master keys add no order
}

TEST_F(SidechainPlanTest, TwoTrackCircleIgnoresTheKeyOnTheFirst) {
    add_track("A");
    add_track("B");
    key(0, 1);
    key(1, 0);
    const SidechainPlan plan = plan_sidechains(project);
    EXPECT_EQ(plan.messages,
              (std::vector<std::string>{
                  "the key on \"A\" points at \"B\", and their keys point back at each other; a "
                  "circle cannot be played, so this key is being ignored (remove one of them)"}));
    EXPECT_EQ(plan.order, (std::vector<std::size_t>{0, 1})); // B's key on A remains
    EXPECT_EQ(find_track_key(plan, 0, project.tracks[0].devices[0].id), -1);
    // Here 0 is a real source, the index of "A", and not a sign of absence.
    EXPECT_EQ(find_track_key(plan, 1, project.tracks[1].devices[0].id), 0);
}

TEST_F(SidechainPlanTest, RingLosesOneKey) {
    add_track("A");
    add_track("B");
    add_track("C");
    key(1, 0); // A keys B
    key(2, 1); // B keys C
    key(0, 2); // C keys A
    const SidechainPlan plan = plan_sidechains(project);
    // Dropping one of the three keys is enough to open the ring. The test does not fix which one
    // goes, so it checks counts and relative order instead of an exact list.
    ASSERT_EQ(plan.messages.size(), 1u);
    EXPECT_EQ(plan.trackKeys.size(), 2u);
    EXPECT_EQ(plan.order.size(), 3u);
    for (const TrackSidechainKey& key : plan.trackKeys) {
        const auto source = std::find(plan.order.begin(), plan.order.end(), key.sourceIndex);
        const auto keyed = std::find(plan.order.begin(), plan.order.end(), key.trackIndex);
        // Both iterators come from the same vector, so the comparison says that a source is made
        // before the track it keys.
        EXPECT_LT(source, keyed);
    }
}

} // namespace
} // namespace vireon::services
