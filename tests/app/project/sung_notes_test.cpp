/*
 * Checks the path from a sung recording to notes in a clip: a take collects samples, its end is
 * read for a pitch, notes counted in samples become beats, and a clip's notes or sound give a key.
 * The singing is made of sines, so the expected pitches are known. The key tests first place a
 * track in the fixture's document and then look it up by id text.
 */
#include "app/project/sung_notes.h"

#include "model/records.h"
#include "services/audio_files/audio_writers.h"
#include "tests/app/project/feature_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using testing::FeatureFolder;
using testing::idText;

// Sines at 0.4 of full scale, one per {pitch, first sample, end sample}, in
// `total` samples of silence.
std::vector<float> sungSines(const std::vector<std::array<int, 3>>& notes, int rate,
                             std::size_t total) {
    std::vector<float> samples(total, 0.0f);
    for (const auto& [pitch, from, to] : notes) {
        // Radians per sample: pitch 69 is 440 Hz and 12 steps double the frequency, so pitch 57
        // gives 220 Hz.
        const double step = 2.0 * std::numbers::pi * 440.0 * std::exp2((pitch - 69) / 12.0) / rate;
        // An end past `total` is cut off rather than growing the buffer. `from` must not be
        // negative, since it becomes an unsigned index.
        for (int i = from; i < to && i < static_cast<int>(total); ++i)
            samples[static_cast<std::size_t>(i)] = 0.4f * static_cast<float>(std::sin(step * i));
    }
    return samples;
}

// ---- The take ----

TEST(SungTakeTest, ATakeStopsGrowingAtItsLimitAndNeverChangesSamplesHandedOut) {
    SungTake take;
    // At 1000 samples a second, the limit of 1 second passed to append() is 1000 samples.
    take.restart(1000);
    const std::uint64_t first = take.generation();
    EXPECT_TRUE(take.append(std::vector<float>(600, 0.1f), 1));
    // Held across the next append(), to prove that growing the take does not touch a buffer a
    // reader still has.
    const std::shared_ptr<const std::vector<float>> handed = take.samples();
    EXPECT_GT(take.generation(), first);

    // False means the limit was met, not that the block was dropped: 600 + 600 is over 1000, so
    // 400 samples go in and 200 are left out.
    EXPECT_FALSE(take.append(std::vector<float>(600, 0.2f), 1)) << "only 400 more fit";
    EXPECT_EQ(take.size(), 1000u);
    EXPECT_EQ(handed->size(), 600u) << "the reader's samples stay as they were";
    const std::uint64_t full = take.generation();
    EXPECT_FALSE(take.append({0.3f}, 1));
    EXPECT_EQ(take.generation(), full) << "nothing added, no new take";

    take.restart(0);
    EXPECT_TRUE(take.empty());
    EXPECT_EQ(take.sampleRate(), 1000) << "a rate of 0 keeps the one before";
}

// While listening, a block of 219 samples gives no pitch and one of 220 (about 5 ms at 44100 Hz)
// does, which pins both sides of the border. When idle the block size does not matter, so even 1
// sample gets an answer.
TEST(SungTakeTest, ThePitchAtTheEndIsReadUnlessAShortBlockOnlyGrewTheTake) {
    struct Case {
        const char* name;
        std::size_t block;
        bool listening;
        std::optional<int> pitch;
    };
    SungTake take;
    take.restart(44100);
    ASSERT_TRUE(take.append(sungSines({{69, 0, 14000}}, 44100, 14000), 600));
    for (const Case& c : {Case{"short block while listening", 219, true, std::nullopt},
                          Case{"block of 220 while listening", 220, true, 69},
                          Case{"short block while idle", 1, false, 69}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(take.pitchAtEnd(c.block, c.listening), c.pitch);
    }
    ASSERT_TRUE(take.append(std::vector<float>(14000, 0.0f), 600));
    EXPECT_EQ(take.pitchAtEnd(14000, false), std::nullopt) << "silence names no pitch";
}

TEST(SungTakeTest, TheLimitIsSaidInMinutesWhenWhole) {
    EXPECT_EQ(take_limit_sentence(600), "Listening stopped: a take is at most 10 minutes long.");
    EXPECT_EQ(take_limit_sentence(90), "Listening stopped: a take is at most 90 seconds long.");
}

// ---- Notes ----

TEST(SungNotesTest, NotesAreCountedInBeatsAndWrittenSnappedAndAtLeastAQuarterBeat) {
    // At 120 BPM a beat lasts half a second, 24000 samples at 48000 Hz. The first note is 24000
    // samples, 1 beat; the second starts at 48000, beat 2, and its 2000 samples are 1/12 beat,
    // still not lengthened at this stage.
    const std::vector<BeatNote> beats =
        sung_notes_in_beats({{63, 0, 24000, 1.0f}, {65, 48000, 50000, 1.0f}}, 120.0, 48000);
    ASSERT_EQ(beats.size(), 2u);
    EXPECT_DOUBLE_EQ(beats[0].startBeats, 0.0);
    EXPECT_DOUBLE_EQ(beats[0].lengthBeats, 1.0);
    EXPECT_DOUBLE_EQ(beats[1].startBeats, 2.0);
    EXPECT_NEAR(beats[1].lengthBeats, 1.0 / 12.0, 1e-12);
    EXPECT_DOUBLE_EQ(sung_notes_in_beats({{60, 0, 48000, 1.0f}}, 0.0, 48000)[0].lengthBeats,
                     1.0 / 60.0)
        << "a tempo under 1 BPM reads as 1";

    struct Case {
        const char* scale;
        int root;
        std::vector<int> pitches;
        const char* sentence;
    };
    // With root 2 the major scale holds 62, 64 and 66. Pitches 63 and 65 lie halfway between two
    // of these and go down, to 62 and 64. An empty or unknown scale id leaves the pitches alone,
    // and the sentence then must not speak of a key.
    for (const Case& c :
         {Case{"major", 2, {62, 64}, "wrote 2 sung notes into the clip, snapped to the key"},
          Case{"", 0, {63, 65}, "wrote 2 sung notes into the clip"},
          Case{"no-such-scale", 0, {63, 65}, "wrote 2 sung notes into the clip"}}) {
        SCOPED_TRACE(c.scale);
        const std::vector<BeatNote> written = sung_notes_to_write(beats, c.scale, c.root);
        ASSERT_EQ(written.size(), 2u);
        EXPECT_EQ(written[0].pitch, c.pitches[0]);
        EXPECT_EQ(written[1].pitch, c.pitches[1]);
        EXPECT_DOUBLE_EQ(written[0].lengthBeats, 1.0);
        EXPECT_DOUBLE_EQ(written[1].lengthBeats, 0.25);
        EXPECT_EQ(sung_notes_written_sentence(2, c.scale), c.sentence);
    }
}

// ---- The key of a clip ----

class ClipKeyTest : public ::testing::Test, public testing::FeatureFixture {
protected:
    // A track holding one clip, of notes or of a sound; {track, clip}.
    std::array<std::string, 2> clipOf(const std::vector<int>& pitches, const std::string& sound) {
        model::Track track;
        track.id = model::generate_uuid();
        track.kind = sound.empty() ? model::TrackKind::Midi : model::TrackKind::Audio;
        model::Clip clip;
        clip.id = model::generate_uuid();
        clip.lengthBeats = 4.0;
        clip.audioSource = sound;
        for (std::size_t i = 0; i < pitches.size(); ++i) {
            model::Note note;
            note.id = model::generate_uuid();
            note.pitch = pitches[i];
            note.startBeats = static_cast<double>(i);
            note.lengthBeats = 0.5;
            clip.notes.push_back(note);
        }
        track.clips.push_back(clip);
        rewrite([&](model::Project& project) { project.tracks.push_back(track); });
        return {idText(track.id), idText(clip.id)};
    }
    void writeSound(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::string error;
        ASSERT_TRUE(services::write_wav(
            path.string(),
            sungSines({{57, 0, 12000}, {60, 12000, 24000}, {64, 24000, 36000}}, 48000, 36000), 1,
            48000, engine::SampleFormat::float32, &error))
            << error;
    }

    FeatureFolder data;
};

TEST_F(ClipKeyTest, TheKeyOfAClipsNotes) {
    // C, E and G also fit F major and G major, so the expected root 0 fixes which of the equal
    // matches wins.
    const auto [track, clip] = clipOf({60, 64, 67}, "");
    const Result<ClipKey> key = clip_key(document, track, clip, "");
    ASSERT_TRUE(key) << key.message();
    EXPECT_EQ(key.value().scaleId, "major");
    EXPECT_EQ(key.value().root, 0);
    EXPECT_EQ(key.value().inScale, 3);
    EXPECT_EQ(key.value().total, 3);
    EXPECT_EQ(key.value().name, "C Major (Ionian)");

    EXPECT_EQ(clip_key(document, track, "nope", "").message(), "pick a clip first");
    // Both ids exist but are swapped: an id of the wrong kind is refused like an unknown one.
    EXPECT_EQ(clip_key(document, clip, track, "").message(), "pick a clip first");
    const auto [bare, empty] = clipOf({}, "");
    EXPECT_EQ(clip_key(document, bare, empty, "").message(), "nothing to read a key from");
}

TEST_F(ClipKeyTest, AnAudioClipsKeyIsSungInASoundOfTheSamplesFolderOnly) {
    const std::filesystem::path samples = data.path() / "samples";
    writeSound(samples / "voice.wav");
    // The same sound is written outside the samples folder, so the refusal of the ../private path
    // cannot come from a missing file.
    writeSound(data.path() / "private" / "voice.wav");
    struct Case {
        const char* source;
        const char* refusal;
    };
    for (const Case& c :
         {Case{"voice.wav", ""},
          Case{"../private/voice.wav", "could not read the clip's sound (../private/voice.wav)"},
          Case{"deleted.wav", "could not read the clip's sound (deleted.wav)"}}) {
        SCOPED_TRACE(c.source);
        const auto [track, clip] = clipOf({}, c.source);
        const Result<ClipKey> key = clip_key(document, track, clip, samples.string());
        EXPECT_EQ(key.ok(), std::string(c.refusal).empty());
        EXPECT_EQ(key.message(), c.refusal);
        // The clip holds no notes of its own, so the 3 counted here were heard in the sound, one
        // for each sine.
        if (key) EXPECT_EQ(key.value().total, 3);
    }
}

} // namespace
} // namespace vireon::app::project
