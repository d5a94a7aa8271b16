/*
 * Turns sound files into clips, drum pads or Sampler sounds and reads the outcome back from the
 * project. Real WAV files are written into a temporary folder, the sample shelf looks them up
 * there, and edits go through the fixture's editor, so both the document and the undo history can
 * be checked. The fixture's change counter shows which calls left the project alone. Undo texts
 * have to be read before the undo steps are counted, because counting them takes the edits back.
 */
#include "app/project/audio_clips.h"

#include "app/project/samples.h"
#include "model/records.h"
#include "services/audio_files/audio_writers.h"
#include "services/render/track_instrument.h"
#include "tests/app/project/feature_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using nlohmann::json;
using testing::idText;
using testing::kNaN;

class AudioClipsFeatureTest : public ::testing::Test, protected testing::FeatureFixture {
protected:
    // The shelf is built on the folder's path, so the folder has to exist first. Adding the track
    // is an undo step of its own, which later counts include.
    AudioClipsFeatureTest() : samples(folder.path().string()) {
        audio = addTrack("Audio", model::TrackKind::Audio);
        writeSound("two.wav", 2.0);
        writeSound("short.wav", 0.1);
        writeSound("kick.loud.wav", 0.5);
    }
    void writeSound(const std::string& name, double seconds) {
        // Adding 0.5 rounds to the nearest frame instead of cutting off: 0.1 seconds gives 4800
        // frames.
        const std::vector<float> data(static_cast<std::size_t>(seconds * 48000.0 + 0.5), 0.5f);
        std::string error;
        if (!services::write_wav(folder.file(name), data, 1, 48000, engine::SampleFormat::float32,
                                 &error))
            ADD_FAILURE() << "could not write " << name << ": " << error;
    }
    // Sets the instrument behind the editor's back. The rewrite also starts the change count and
    // the undo history afresh, so a test sees just the edits made after it.
    void play(const std::string& id, const std::string& name, json config) {
        rewrite([&](model::Project& doc) {
            for (model::Track& track : doc.tracks)
                if (idText(track.id) == id) {
                    track.instrumentPatch = name;
                    track.instrumentConfig = std::move(config);
                }
        });
    }
    Result<model::Uuid> addClip(const std::string& track, const std::string& file, double start) {
        return add_audio_clip(editor(), track, file, start, samples);
    }
    Result<> drop(const std::string& track, const std::string& file, double start = 0.0) {
        return drop_sample(editor(), track, file, start, samples);
    }
    // The id must belong to a clip on the audio track, since the search result is dereferenced
    // unchecked.
    const model::Clip& clipOf(const model::Uuid& id) {
        return *find_clip(trackOf(audio), idText(id));
    }

    // Must stay declared before the shelf: members are initialised in declaration order, and the
    // shelf takes this folder's path.
    testing::FeatureFolder folder;
    SampleShelf samples;
    std::string audio;
};

// At 120 BPM two seconds last 4 beats. A start before zero moves to 0, and 1.23456 rounds to
// 1.235.
TEST_F(AudioClipsFeatureTest, ClipsStartOnThousandthsAndLastTheirSound) {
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
        const Result<model::Uuid> id = addClip(audio, c.file, c.start);
        ASSERT_TRUE(id.ok()) << c.file;
        EXPECT_EQ(clipOf(id.value()).startBeats, c.clipStart) << c.file;
        EXPECT_EQ(clipOf(id.value()).lengthBeats, c.length) << c.file;
        EXPECT_EQ(clipOf(id.value()).audioSource, c.file);
        EXPECT_EQ(clipOf(id.value()).audioOffsetSeconds, 0.0);
    }
    // Only the last extension is dropped from the clip's name; the earlier dot stays.
    EXPECT_EQ(clipOf(addClip(audio, "kick.loud.wav", 0).value()).name, "kick.loud");
    EXPECT_EQ(undoText(), "Add clip");
    EXPECT_EQ(undoSteps(), 5) << "the track and four clips";
}

TEST_F(AudioClipsFeatureTest, LengthsFollowTheTempoFromTheClipsStart) {
    // 120 BPM up to beat 4, then 60: two seconds from beat 2 span 2 + 1 beats.
    rewrite([](model::Project& doc) {
        doc.tempoBpm = 120.0;
        // Tick 3840 is beat 4. From beat 2, one second reaches beat 4 and the second one adds a
        // single beat at 60 BPM; from beat 0, both seconds end exactly at the change.
        doc.tempoEvents = {{0, 120.0}, {3840, 60.0}};
    });
    EXPECT_EQ(clipOf(addClip(audio, "two.wav", 2.0).value()).lengthBeats, 3.0);
    EXPECT_EQ(clipOf(addClip(audio, "two.wav", 0.0).value()).lengthBeats, 4.0);
}

TEST_F(AudioClipsFeatureTest, RefusalsChangeNothing) {
    const std::string midi = addTrack("Midi");
    const int before = changes;
    const Result<model::Uuid> onMidi = addClip(midi, "two.wav", 0);
    EXPECT_FALSE(onMidi.ok());
    EXPECT_TRUE(onMidi.problem());
    EXPECT_EQ(onMidi.message(),
              "Sound files go on an audio track: add one with Edit > Add audio track.");
    const std::string gone = addClip(audio, "gone.wav", 0).message();
    // Adding a clip appends the reason for the failure, so only the start of the text is compared.
    // A drop reports a fixed sentence.
    EXPECT_EQ(gone.rfind("The sound file gone.wav could not be read: ", 0), 0u) << gone;
    EXPECT_EQ(drop(audio, "gone.wav").message(), "The sound file gone.wav could not be read.");
    EXPECT_FALSE(drop(midi, "gone.wav").ok());
    // An unknown track or a start that is not a number fails quietly, with neither a problem flag
    // nor a message to show.
    for (const Result<model::Uuid>& quiet :
         {addClip("nope", "two.wav", 0), addClip(audio, "two.wav", kNaN)}) {
        EXPECT_FALSE(quiet.ok());
        EXPECT_FALSE(quiet.problem());
        EXPECT_EQ(quiet.message(), "");
    }
    EXPECT_FALSE(drop("nope", "two.wav").ok());
    EXPECT_FALSE(drop(audio, "two.wav", kNaN).ok());
    EXPECT_EQ(changes, before);
}

TEST_F(AudioClipsFeatureTest, DropsGoWhereTheTrackTakesThem) {
    EXPECT_TRUE(drop(audio, "two.wav", 1.0).ok());
    ASSERT_EQ(trackOf(audio).clips.size(), 1u);
    EXPECT_EQ(trackOf(audio).clips[0].startBeats, 1.0);

    const std::string drums = addTrack("Drums");
    // The one pad without a sound comes last and out of note order, so the drop must look for the
    // empty sample and not take the first pad or the lowest note.
    play(drums, "Drum Rack",
         json{{"pads",
               {{{"note", 37}, {"sample", "a.wav"}},
                {{"note", 36}, {"sample", "b.wav"}},
                {{"note", 38}, {"sample", ""}}}}});
    EXPECT_TRUE(drop(drums, "short.wav", 5.0).ok());
    const json& pads = trackOf(drums).instrumentConfig.get()["pads"];
    EXPECT_EQ(pads[2], (json{{"note", 38}, {"sample", "short.wav"}}));
    json full = json::array();
    // Notes 36 to 51 fill all 16 pads, leaving the next drop nowhere to go.
    for (int note = 36; note <= 51; ++note) full.push_back({{"note", note}, {"sample", "x.wav"}});
    play(drums, "Drum Rack", json{{"pads", full}});
    const Result<> noPad = drop(drums, "short.wav");
    EXPECT_FALSE(noPad.ok());
    EXPECT_TRUE(noPad.problem());
    EXPECT_EQ(noPad.message(), "All 16 pads of this Drum Rack already have a sound: drop it "
                               "on a pad to replace that one.");
    EXPECT_EQ(changes, 0);

    const std::string sampler = addTrack("Sampler");
    play(sampler, "Sampler", services::default_instrument_config("Sampler"));
    EXPECT_TRUE(drop(sampler, "two.wav").ok());
    EXPECT_EQ(trackOf(sampler).instrumentConfig.get()["sample"], "two.wav");
    EXPECT_EQ(changes, 1);
    // Dropping the same sound again succeeds but makes no edit, so the count stays at 1.
    EXPECT_TRUE(drop(sampler, "two.wav").ok()) << "the Sampler plays it already";
    EXPECT_EQ(changes, 1);
}

TEST_F(AudioClipsFeatureTest, ADropOnAnotherInstrumentMakesASamplerInOneStep) {
    const std::string synth = addTrack("Synth");
    play(synth, "Glass Bell", json{{"cutoff", 0.3}});
    EXPECT_TRUE(drop(synth, "two.wav").ok());
    EXPECT_EQ(trackOf(synth).instrumentPatch, "Sampler");
    // The old settings are replaced as a whole: the Sampler's defaults plus the new sound, with
    // nothing left of the cutoff.
    json expected = services::default_instrument_config("Sampler");
    expected["sample"] = "two.wav";
    EXPECT_EQ(trackOf(synth).instrumentConfig.get(), expected);
    EXPECT_EQ(undoText(), "Drop sample");
    // Counting the steps has undone the drop, so the lines below see the earlier instrument and
    // its settings again.
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_EQ(trackOf(synth).instrumentPatch, "Glass Bell");
    EXPECT_EQ(trackOf(synth).instrumentConfig.get(), (json{{"cutoff", 0.3}}));
}

} // namespace
} // namespace vireon::app::project
