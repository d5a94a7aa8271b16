#include "app/project_controller.h"

#include "model/records.h"
#include "services/render/track_instrument.h"
#include "tests/support/controller_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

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

TEST_F(AudioClipsTest, ClipsStartOnThousandthsAndLastTheirSound) {
    struct Case {
        const char* file;
        double start;
        double clipStart;
        double length;
    };
    const Case cases[] = {
        {"two.wav", -2.0, 0.0, 4.0},
        {"two.wav", 1.23456, 1.235, 4.0},
        {"short.wav", 3.0, 3.0, 0.25}, // 0.2 beat is less than the shortest clip
    };
    for (const auto& c : cases) {
        const QString id = project->addAudioClip(audio, c.file, c.start);
        ASSERT_EQ(id.size(), 36);
        EXPECT_EQ(clipOf(id).startBeats, c.clipStart) << c.file;
        EXPECT_EQ(clipOf(id).lengthBeats, c.length) << c.file;
        EXPECT_EQ(clipOf(id).audioSource, c.file);
        EXPECT_EQ(clipOf(id).audioOffsetSeconds, 0.0);
    }
    EXPECT_EQ(clipOf(project->addAudioClip(audio, "kick.loud.wav", 0)).name, "kick.loud");
    EXPECT_EQ(project->undoText(), "Add clip");
    EXPECT_EQ(undoSteps(), 5) << "the track and four clips";
}

TEST_F(AudioClipsTest, LengthsFollowTheTempoFromTheClipsStart) {
    // 120 BPM up to beat 4, then 60: two seconds from beat 2 span 2 + 1 beats.
    project->setTempoMarker(3840, 60);
    EXPECT_EQ(clipOf(project->addAudioClip(audio, "two.wav", 2.0)).lengthBeats, 3.0);
    EXPECT_EQ(clipOf(project->addAudioClip(audio, "two.wav", 0.0)).lengthBeats, 4.0);
}

TEST_F(AudioClipsTest, RefusalsChangeNothing) {
    const QString midi = project->addTrack();
    const int revision = project->revision();
    EXPECT_EQ(project->addAudioClip(midi, "two.wav", 0), "");
    EXPECT_EQ(project->message(),
              "Sound files go on an audio track: add one with Edit > Add audio track.");
    EXPECT_EQ(project->addAudioClip(audio, "gone.wav", 0), "");
    EXPECT_TRUE(project->message().startsWith("The sound file gone.wav could not be read: "));
    EXPECT_FALSE(project->dropSample(audio, "gone.wav", 0));
    EXPECT_EQ(project->message(), "The sound file gone.wav could not be read.");
    EXPECT_EQ(project->addAudioClip("nope", "two.wav", 0), "");
    EXPECT_FALSE(project->dropSample("nope", "two.wav", 0));
    EXPECT_EQ(project->addAudioClip(audio, "two.wav", std::numeric_limits<double>::quiet_NaN()),
              "");
    EXPECT_EQ(project->revision(), revision);
}

TEST_F(AudioClipsTest, DropsGoWhereTheTrackTakesThem) {
    EXPECT_TRUE(project->dropSample(audio, "two.wav", 1.0));
    EXPECT_EQ(trackOf(audio).clips.size(), 1u);

    const QString drums = project->addTrack();
    play(drums, "Drum Rack",
         json{{"pads",
               {{{"note", 37}, {"sample", "a.wav"}},
                {{"note", 36}, {"sample", "b.wav"}},
                {{"note", 38}, {"sample", ""}}}}});
    EXPECT_TRUE(project->dropSample(drums, "short.wav", 5.0));
    const json& pads = trackOf(drums).instrumentConfig.get()["pads"];
    EXPECT_EQ(pads[2], (json{{"note", 38}, {"sample", "short.wav"}}));
    json full = json::array();
    for (int note = 36; note <= 51; ++note) full.push_back({{"note", note}, {"sample", "x.wav"}});
    play(drums, "Drum Rack", json{{"pads", full}});
    EXPECT_FALSE(project->dropSample(drums, "short.wav", 0));
    EXPECT_EQ(project->message(), "All 16 pads of this Drum Rack already have a sound: drop it "
                                  "on a pad to replace that one.");
    EXPECT_FALSE(project->canUndo());

    const QString sampler = project->addTrack();
    play(sampler, "Sampler", services::default_instrument_config("Sampler"));
    EXPECT_TRUE(project->dropSample(sampler, "two.wav", 0));
    EXPECT_EQ(trackOf(sampler).instrumentConfig.get()["sample"], "two.wav");
}

TEST_F(AudioClipsTest, ADropOnAnotherInstrumentMakesASamplerInOneStep) {
    const QString synth = project->addTrack();
    play(synth, "Glass Bell", json{{"cutoff", 0.3}});
    EXPECT_TRUE(project->dropSample(synth, "two.wav", 0));
    EXPECT_EQ(trackOf(synth).instrumentPatch, "Sampler");
    json expected = services::default_instrument_config("Sampler");
    expected["sample"] = "two.wav";
    EXPECT_EQ(trackOf(synth).instrumentConfig.get(), expected);
    EXPECT_EQ(project->undoText(), "Drop sample");
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(trackOf(synth).instrumentPatch, "Glass Bell");
    EXPECT_EQ(trackOf(synth).instrumentConfig.get(), (json{{"cutoff", 0.3}}));
}

} // namespace
} // namespace vireon::app
