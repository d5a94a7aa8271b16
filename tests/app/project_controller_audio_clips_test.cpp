/*
 * Checks what the controller makes of audio clip calls: a new clip comes back as its id text, a
 * refusal as an empty id or false plus a message. The fixture adds an audio track and writes three
 * sound files; the tests then add or drop sounds on tracks of differing kinds and read the changed
 * document back through the controller.
 */
#include "app/project_controller.h"

#include "model/records.h"
#include "tests/support/controller_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vireon::app {
namespace {

using nlohmann::json;
using vireon::testing::ProjectFixture;

class AudioClipsTest : public ::testing::Test, protected ProjectFixture {
protected:
    AudioClipsTest() {
        audio = project->addAudioTrack();
        writeSound("two.wav", 2.0);
        writeSound("short.wav", 0.1);
        writeSound("kick.loud.wav", 0.5);
    }
    const model::Track& trackOf(const QString& id) { return *project->findTrack(id); }
    const model::Clip& clipOf(const QString& clipId) {
        return *project->findClip(*project->findTrack(audio), clipId);
    }
    // Sets a track's instrument by editing a copy of the document and resetting to it; an id that
    // matches no track leaves the instruments as they were.
    void play(const QString& id, const std::string& name, json config) {
        model::Project copy = project->document();
        for (model::Track& track : copy.tracks)
            if (QString::fromStdString(model::to_string(track.id)) == id) {
                track.instrumentPatch = name;
                track.instrumentConfig = std::move(config);
            }
        project->resetDocument(std::move(copy), QString());
    }

    QString audio;
};

// The cases live with the feature (tests/app/project/audio_clips_test.cpp);
// here, what the facade turns them into.
TEST_F(AudioClipsTest, ClipsComeBackAsIdTextsAndRefusalsAsMessages) {
    const QString id = project->addAudioClip(audio, "kick.loud.wav", 1.0);
    ASSERT_EQ(id.size(), 36);
    // Only the last extension is cut from the name. The half-second file lasts one beat, as it
    // does at 120 BPM.
    EXPECT_EQ(clipOf(id).name, "kick.loud");
    EXPECT_EQ(clipOf(id).lengthBeats, 1.0);

    const QString midi = project->addTrack();
    // Read after the new track is added, so only the two refused calls below could change it.
    const int revision = project->revision();
    EXPECT_EQ(project->addAudioClip(midi, "two.wav", 0), "");
    EXPECT_EQ(project->message(),
              "Sound files go on an audio track: add one with Edit > Add audio track.");
    EXPECT_TRUE(project->problem());
    EXPECT_FALSE(project->dropSample(audio, "gone.wav", 0));
    EXPECT_TRUE(project->message().startsWith("The sound file gone.wav could not be read"));
    EXPECT_EQ(project->revision(), revision);
}

TEST_F(AudioClipsTest, ADropSaysWhetherTheTrackTookTheSound) {
    EXPECT_TRUE(project->dropSample(audio, "two.wav", 1.0));
    EXPECT_EQ(trackOf(audio).clips.size(), 1u);

    const QString drums = project->addTrack();
    json full = json::array();
    // Notes 36 to 51 fill 16 pads, leaving none free for the drop.
    for (int note = 36; note <= 51; ++note) full.push_back({{"note", note}, {"sample", "x.wav"}});
    play(drums, "Drum Rack", json{{"pads", full}});
    EXPECT_FALSE(project->dropSample(drums, "short.wav", 0));
    EXPECT_EQ(project->message(), "All 16 pads of this Drum Rack already have a sound: drop it "
                                  "on a pad to replace that one.");

    const QString synth = project->addTrack();
    play(synth, "Glass Bell", json{{"cutoff", 0.3}});
    // A track with another instrument accepts the sound by switching to a Sampler.
    EXPECT_TRUE(project->dropSample(synth, "two.wav", 0));
    EXPECT_EQ(trackOf(synth).instrumentPatch, "Sampler");
    EXPECT_EQ(project->undoText(), "Drop sample");
}

} // namespace
} // namespace vireon::app
