/*
 * Exercises recording from the choice of source to the finished clip, on a fixture project with an
 * instrument track and an audio track. A played performance is collected in memory as events
 * stamped in beats, and keep() turns it into a clip in one undoable edit. A microphone take goes
 * through open, append and finish, which stream samples to a .part file and then give it its final
 * name; keep_microphone_take then places the finished file on a track. Takes left as .part files
 * by an earlier run are recovered separately. Refusals come back as results whose problem() flag
 * separates real failures from a take that simply held nothing.
 */
#include "app/project/recording.h"

#include "engine/wav_reader.h"
#include "model/records.h"
#include "services/audio_files/wav_take.h"
#include "tests/app/project/feature_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

namespace fs = std::filesystem;
using testing::idText;

// Returns a 1 kHz tone at 48 kHz, peaking at 0.5. One cycle is 48 samples, so 48000 samples make
// exactly one second.
std::vector<float> takeSine(std::size_t count) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    return out;
}

class RecordingFeatureTest : public ::testing::Test, protected testing::FeatureFixture {
protected:
    RecordingFeatureTest() {
        // These are just paths: neither folder is created here. Some tests rely on that, either to
        // see open() create the folder or to put a plain file in its place.
        samples = folder.file("samples");
        fallback = folder.file(".recordings");
        keys = addTrack("Keys");
        voice = addTrack("Voice", model::TrackKind::Audio);
    }
    const model::Clip& onlyClip(const std::string& id) {
        const auto& clips = trackOf(id).clips;
        // A gtest ASSERT needs a function returning void, so the count is guarded by an exception,
        // which gtest reports as a failure of the running test. It also keeps clips[0] from
        // reading an empty list.
        if (clips.size() != 1) throw std::runtime_error("not one clip");
        return clips[0];
    }
    std::vector<float> readWav(const std::string& path) {
        engine::AudioData data;
        std::string error;
        // A failed EXPECT does not stop the helper, which then returns whatever was loaded, so
        // callers still have to check the size before comparing samples.
        EXPECT_TRUE(engine::load_wav_file(path, data, &error)) << error;
        return data.samples;
    }
    // Builds the record that finish() would return, without writing a WAV file, so the tests using
    // it show that a clip is made from these fields alone. Frames are counted at 48 kHz, so 3.0 s
    // gives 144000; the sample rate and lostEnd keep their defaults.
    FinishedTake finished(double seconds, const std::string& name = "Recording-1.wav") {
        FinishedTake take;
        take.folder = samples;
        take.fileName = name;
        take.frames = static_cast<std::uint64_t>(seconds * 48000.0);
        return take;
    }

    testing::FeatureFolder folder;
    std::string samples, fallback;
    std::string keys, voice;
};

// The kind of track decides the source. An empty track id is a problem the user must act on,
// whereas the starting sentence travels in the value, leaving the result's message empty.
TEST_F(RecordingFeatureTest, AnAudioTrackRecordsTheMicrophoneAndOthersTheInstrument) {
    const Result<RecordingSource> instrument = recording_source(editor(), keys);
    ASSERT_TRUE(instrument.ok());
    EXPECT_FALSE(instrument.value().microphone);
    EXPECT_EQ(instrument.value().sentence,
              "Recording… play the instrument, then press Record again to keep it.");
    EXPECT_TRUE(instrument.message().empty()) << "said once the recording runs";
    const Result<RecordingSource> microphone = recording_source(editor(), voice);
    ASSERT_TRUE(microphone.ok());
    EXPECT_TRUE(microphone.value().microphone);
    const Result<RecordingSource> none = recording_source(editor(), "");
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(none.message(), "Choose a track to record onto first.");
    EXPECT_TRUE(none.problem());
}

// An empty reason is replaced by "no microphone", so the sentence never ends at the colon. A rate
// of zero or below cannot describe a real take and becomes 48000, while a usable rate such as
// 44100 is passed on.
TEST(MicrophoneTest, RefusalsAndTheTakesRate) {
    EXPECT_EQ(microphone_refusal("").sentence, "Could not record the microphone: no microphone");
    EXPECT_EQ(microphone_refusal("busy").sentence, "Could not record the microphone: busy");
    EXPECT_TRUE(microphone_refusal("busy").problem);
    EXPECT_EQ(take_sample_rate(44100.0), 44100);
    EXPECT_EQ(take_sample_rate(0.0), 48000);
    EXPECT_EQ(take_sample_rate(-1.0), 48000);
}

// One performance per case: what was played, from where, and the clip made.
TEST_F(RecordingFeatureTest, PerformancesBecomeClips) {
    // Beats in events are positions on the project's timeline. Pitch and velocity are ignored for
    // the wheel, and velocity for a note-off.
    struct Event {
        double beat;
        char kind; // 'n' note on, 'o' note off, 'b' wheel
        int pitch;
        int velocity;
    };
    // Note starts here are relative to the clip, not to the timeline: a key pressed at beat 10 in
    // a take from 10 starts at 0.0.
    struct Made {
        int pitch;
        int velocity;
        double start;
        double length;
    };
    struct Case {
        const char* what;
        double from;
        std::vector<Event> events;
        double stop;
        double clipStart;
        double clipLength;
        std::vector<Made> notes;
        int bends;
        const char* message;
    };
    // The clip starts where the take did and ends on the next 4-beat bar line of the timeline at
    // or after the stop. From 0 to 6 it ends at 8, but from 10 to 11 it ends at 12 and is 2 beats
    // long. Notes have a floor of 0.0625 beat, so the 0.01 beat tap is lengthened. A key still
    // down ends at the stop, 6.5 - 1 = 5.5, and pressing a sounding key again ends its first note
    // at that moment.
    const Case cases[] = {
        {"notes from 0 ending at 5.2",
         0.0,
         {{0, 'n', 60, 90}, {5.2, 'o', 60, 0}},
         6,
         0.0,
         8.0,
         {{60, 90, 0.0, 5.2}},
         0,
         "Recorded 1 notes into a clip. It can be undone."},
        {"a take from 10 to 11",
         10.0,
         {{10, 'n', 62, 80}, {11, 'o', 62, 0}},
         11,
         10.0,
         2.0,
         {{62, 80, 0.0, 1.0}},
         0,
         "Recorded 1 notes into a clip. It can be undone."},
        {"a key held at the stop",
         0.0,
         {{1, 'n', 64, 70}},
         6.5,
         0.0,
         8.0,
         {{64, 70, 1.0, 5.5}},
         0,
         "Recorded 1 notes into a clip. It can be undone."},
        {"a key pressed twice",
         0.0,
         {{1, 'n', 60, 50}, {2, 'n', 60, 60}, {3, 'o', 60, 0}},
         3,
         0.0,
         4.0,
         {{60, 50, 1.0, 1.0}, {60, 60, 2.0, 1.0}},
         0,
         "Recorded 2 notes into a clip. It can be undone."},
        {"velocities clamped, pitch 128 dropped, a lone note-off ignored",
         0.0,
         {{0, 'o', 61, 0}, {0, 'n', 60, 0}, {0, 'n', 62, 200}, {0, 'n', 128, 90}},
         1,
         0.0,
         4.0,
         {{60, 1, 0.0, 1.0}, {62, 127, 0.0, 1.0}},
         0,
         "Recorded 2 notes into a clip. It can be undone."},
        {"a note played before the start counts from the start",
         4.0,
         {{3, 'n', 60, 90}},
         5,
         4.0,
         4.0,
         {{60, 90, 0.0, 1.0}},
         0,
         "Recorded 1 notes into a clip. It can be undone."},
        {"a tap shorter than a sixteenth",
         0.0,
         {{1, 'n', 60, 90}, {1.01, 'o', 60, 0}},
         2,
         0.0,
         4.0,
         {{60, 90, 1.0, 0.0625}},
         0,
         "Recorded 1 notes into a clip. It can be undone."},
        {"three wheel moves",
         4.0,
         {{4.5, 'b', 0, 0}, {5, 'b', 0, 0}, {9, 'b', 0, 0}},
         9,
         4.0,
         8.0,
         {},
         3,
         "Recorded 3 wheel move(s) into a clip. It can be undone."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets its own track, because onlyClip throws as soon as a track holds more
        // than one clip.
        const std::string track = addTrack(c.what);
        PerformanceTake take(c.from);
        for (const Event& e : c.events) {
            if (e.kind == 'n') take.noteOn(e.pitch, e.velocity, e.beat);
            if (e.kind == 'o') take.noteOff(e.pitch, e.beat);
            // The wheel is pushed to 2.0, past its range, so the value of 1.0 expected below also
            // shows the upper limit.
            if (e.kind == 'b') take.bend(2.0, e.beat);
        }
        const Result<> kept = take.keep(editor(), track, c.stop);
        ASSERT_TRUE(kept.ok());
        EXPECT_EQ(kept.message(), c.message);
        EXPECT_FALSE(kept.problem());
        EXPECT_EQ(undoText(), "Record performance");
        const model::Clip& clip = onlyClip(track);
        EXPECT_EQ(clip.name, "Recording");
        EXPECT_EQ(clip.startBeats, c.clipStart);
        EXPECT_NEAR(clip.lengthBeats, c.clipLength, 1e-9);
        ASSERT_EQ(clip.notes.size(), c.notes.size());
        for (std::size_t i = 0; i < c.notes.size(); ++i) {
            EXPECT_EQ(clip.notes[i].pitch, c.notes[i].pitch);
            EXPECT_EQ(clip.notes[i].velocity, c.notes[i].velocity);
            EXPECT_NEAR(clip.notes[i].startBeats, c.notes[i].start, 1e-9);
            EXPECT_NEAR(clip.notes[i].lengthBeats, c.notes[i].length, 1e-9);
            EXPECT_EQ(clip.notes[i].probability, 1.0);
        }
        // Asserted rather than expected, since the loop below indexes a three-entry array by the
        // number of controls.
        ASSERT_EQ(clip.controls.size(), static_cast<std::size_t>(c.bends));
        // Wheel moves at 4.5, 5 and 9 in a take from 4, counted from the clip's start.
        const double bendBeats[] = {0.5, 1.0, 5.0};
        for (std::size_t i = 0; i < clip.controls.size(); ++i) {
            EXPECT_EQ(clip.controls[i].controller, -1);
            EXPECT_EQ(clip.controls[i].value, 1.0);
            EXPECT_EQ(clip.controls[i].beat, bendBeats[i]);
        }
    }
}

TEST_F(RecordingFeatureTest, WheelValuesAreHeldAndNotANumberIsCentre) {
    PerformanceTake take(0.0);
    // Not-a-number compares false with everything, so an ordinary clamp would let it through; it
    // has to be caught separately to come out as 0.0. All three moves share beat 1.0, and the
    // checks below depend on them staying in the order they were played.
    for (const double value : {-3.0, 0.25, std::nan("")}) take.bend(value, 1.0);
    ASSERT_TRUE(take.keep(editor(), keys, 1.0).ok());
    const auto& controls = onlyClip(keys).controls;
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0].value, -1.0);
    EXPECT_EQ(controls[1].value, 0.25);
    EXPECT_EQ(controls[2].value, 0.0);
}

// An empty take is an ordinary outcome, not ok but no problem either, while a vanished track is a
// problem because played notes are lost. Neither may touch the document, which the unchanged count
// of changes proves.
TEST_F(RecordingFeatureTest, NothingPlayedOrTheTrackGoneAddsNoClip) {
    const int before = changes;
    const Result<> nothing = PerformanceTake(2.0).keep(editor(), keys, 8.0);
    EXPECT_FALSE(nothing.ok());
    EXPECT_FALSE(nothing.problem());
    EXPECT_EQ(nothing.message(), "Recording stopped — nothing was played, so no clip was added.");
    PerformanceTake played(0.0);
    played.noteOn(60, 100, 0.0);
    const Result<> gone = played.keep(editor(), idText(model::generate_uuid()), 1.0);
    EXPECT_FALSE(gone.ok());
    EXPECT_TRUE(gone.problem());
    EXPECT_EQ(gone.message(), "Recording finished, but the track is gone.");
    EXPECT_EQ(changes, before);
}

// A number is taken if a finished file, an unfinished .part file or a clip in the document uses
// it. Here 1, 2 and 3 are each held in one of those ways, giving 4. Counting the document matters
// because a clip may name a sound whose file is absent, and a new take under that name would
// become its sound.
TEST_F(RecordingFeatureTest, TakeNamesAvoidFilesAndSoundsTheDocumentNames) {
    fs::create_directories(samples);
    EXPECT_EQ(next_recording_name(document, samples), "Recording-1");
    std::ofstream(samples + "/Recording-1.wav") << "x";
    std::ofstream(samples + "/Recording-2.wav.part") << "x";
    rewrite([](model::Project& doc) {
        model::Clip clip;
        clip.audioSource = "Recording-3.wav";
        doc.tracks[1].clips.push_back(clip);
    });
    EXPECT_EQ(next_recording_name(document, samples), "Recording-4");
    // A folder that does not exist holds no names. The document still uses 3, yet the answer is 1,
    // so the lowest free number is chosen, not the one after the highest.
    EXPECT_EQ(next_recording_name(document, folder.file("missing")), "Recording-1");
}

TEST_F(RecordingFeatureTest, AMicrophoneTakeIsWrittenAsItArrives) {
    MicrophoneTake take;
    // The folders are tried in order and the first usable one gets the take. The samples folder
    // does not exist yet, so opening also creates it.
    ASSERT_TRUE(take.open({samples, fallback}, 48000, document, logger).ok());
    EXPECT_TRUE(take.isOpen());
    const std::vector<float> sound = takeSine(48000);
    take.append(std::vector<float>(sound.begin(), sound.begin() + 20000), logger);
    // While the take runs its file carries the .part ending, which is what lets a later start tell
    // an interrupted recording from a finished one.
    EXPECT_TRUE(fs::exists(samples + "/Recording-1.wav.part"));
    const Result<FinishedTake> finished =
        take.finish(std::vector<float>(sound.begin() + 20000, sound.end()), logger);
    ASSERT_TRUE(finished.ok()) << finished.message();
    EXPECT_EQ(finished.value().folder, samples);
    EXPECT_EQ(finished.value().fileName, "Recording-1.wav");
    EXPECT_EQ(finished.value().frames, 48000u);
    EXPECT_EQ(finished.value().sampleRate, 48000);
    EXPECT_TRUE(finished.value().lostEnd.empty());
    EXPECT_FALSE(fs::exists(samples + "/Recording-1.wav.part"));
    const std::vector<float> read = readWav(samples + "/Recording-1.wav");
    ASSERT_EQ(read.size(), sound.size());
    // One step of a 16-bit sample is the tolerance allowed. A stride of 997 shares no factor with
    // the tone's 48-sample cycle, so the 49 samples compared cover every phase of the wave instead
    // of the same few points.
    for (std::size_t i = 0; i < read.size(); i += 997)
        EXPECT_NEAR(read[i], sound[i], 1.0 / 32767.0) << i;
}

TEST_F(RecordingFeatureTest, ATakeGoesToTheFallbackWhenTheSamplesFolderCannotBeMade) {
    // A plain file at this path makes creating the folder fail, which forces the second choice.
    std::ofstream(samples) << "a file where the folder would be";
    MicrophoneTake take;
    ASSERT_TRUE(take.open({samples, fallback}, 44100, document, logger).ok());
    take.append(takeSine(100), logger);
    // An empty tail is fine when everything has already been appended; the 100 samples are enough
    // to be kept.
    const Result<FinishedTake> finished = take.finish({}, logger);
    ASSERT_TRUE(finished.ok());
    EXPECT_EQ(finished.value().folder, fallback);
    EXPECT_EQ(finished.value().sampleRate, 44100);
    EXPECT_TRUE(fs::exists(fallback + "/Recording-1.wav"));

    MicrophoneTake nowhere;
    // With no fallback in the list the same obstacle is final: the refusal names the folder, and
    // the take stays closed.
    const Result<> refusal = nowhere.open({samples}, 48000, document, logger);
    EXPECT_FALSE(refusal.ok());
    EXPECT_TRUE(refusal.problem());
    EXPECT_EQ(refusal.message(),
              "Could not save the recording: cannot create the folder " + samples);
    EXPECT_FALSE(nowhere.isOpen());
}

TEST_F(RecordingFeatureTest, ATakeOfFewerThan64SamplesLeavesNoFile) {
    MicrophoneTake take;
    ASSERT_TRUE(take.open({samples}, 48000, document, logger).ok());
    // 40 appended and 23 at the finish make 63, one below the limit, so the limit applies to the
    // whole take and not to either part. The .part file must go too, or the next start would find
    // a take to recover.
    take.append(takeSine(40), logger);
    const Result<FinishedTake> finished = take.finish(takeSine(23), logger);
    EXPECT_FALSE(finished.ok());
    EXPECT_FALSE(finished.problem());
    EXPECT_EQ(finished.message(),
              "Recording stopped — the microphone heard nothing, so no clip was added.");
    EXPECT_TRUE(fs::is_empty(samples));
}

TEST_F(RecordingFeatureTest, AFinishedTakeBecomesAClipOfWholeBars) {
    // At the project's 120 BPM, 3.0 s is 6 beats and rounds up to 8. Unlike a performance, the
    // length is whole bars counted from the clip's own start, so a clip at 2.123 is still 4.0
    // long. A start before zero moves to 0 without trimming: 2.04 s is 4.08 beats and needs 8,
    // where cutting off the first beat would have given 4. Starts are rounded to thousandths of a
    // beat.
    const struct {
        double seconds;
        double start;
        double clipStart;
        double length;
        const char* message;
    } cases[] = {
        {3.0, 0.0, 0.0, 8.0, "Recorded 3.0 s of audio into a clip. It can be undone."},
        {0.2, 0.0, 0.0, 4.0, "Recorded 0.2 s of audio into a clip. It can be undone."},
        {2.04, -1.0, 0.0, 8.0, "Recorded 2.0 s of audio into a clip. It can be undone."},
        {1.0, 2.12345, 2.123, 4.0, "Recorded 1.0 s of audio into a clip. It can be undone."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const Result<> kept =
            keep_microphone_take(editor(), voice, finished(c.seconds), c.start, samples);
        ASSERT_TRUE(kept.ok());
        EXPECT_EQ(kept.message(), c.message);
        EXPECT_EQ(undoText(), "Record microphone");
        // The cases add to the same track, so the clip just made is the last one.
        const model::Clip& clip = trackOf(voice).clips.back();
        EXPECT_EQ(clip.name, "Recording-1");
        EXPECT_EQ(clip.audioSource, "Recording-1.wav");
        EXPECT_EQ(clip.startBeats, c.clipStart);
        EXPECT_EQ(clip.lengthBeats, c.length);
    }
}

TEST_F(RecordingFeatureTest, ATakeLengthFollowsTheTempoChangesAfterItsStart) {
    // 120 BPM for the first 4 beats (2 s), then 60 BPM: 4.5 s reach beat 6.5,
    // which the base tempo alone would put at beat 9.
    rewrite([](model::Project& doc) { doc.tempoEvents = {{0, 120.0}, {3840, 60.0}}; });
    // Beat 6.5 rounds up to 8. Had the length used the base tempo, beat 9 would have rounded up to
    // 12, so the two readings cannot be confused.
    ASSERT_TRUE(keep_microphone_take(editor(), voice, finished(4.5), 0.0, samples).ok());
    EXPECT_EQ(onlyClip(voice).lengthBeats, 8.0);
}

// The audio is already on disk in all three cases, so each message must tell the user where to
// find it. A take with a lost end is refused even though its track exists and its folder is right.
TEST_F(RecordingFeatureTest, ATakeThatCannotBecomeAClipSaysWhereItIsKept) {
    FinishedTake lost = finished(1.0);
    lost.lostEnd = "disk full";
    FinishedTake outside = finished(1.0);
    outside.folder = fallback;
    const struct {
        FinishedTake take;
        std::string track;
        std::string message;
    } cases[] = {
        {lost, voice,
         "Could not save the whole recording: disk full. What was written is kept as " + samples +
             "/Recording-1.wav."},
        {outside, voice,
         "Could not save the recording in the samples folder (no samples folder); it is kept "
         "as " +
             fallback + "/Recording-1.wav."},
        {finished(1.0), idText(model::generate_uuid()),
         "Recording finished, but the track is gone. The take is kept as Recording-1.wav."},
    };
    for (const auto& c : cases) {
        const Result<> kept = keep_microphone_take(editor(), c.track, c.take, 0.0, samples);
        EXPECT_FALSE(kept.ok());
        EXPECT_TRUE(kept.problem());
        EXPECT_EQ(kept.message(), c.message);
    }
    EXPECT_TRUE(trackOf(voice).clips.empty());
}

TEST_F(RecordingFeatureTest, UnfinishedTakesAreRecoveredUnderAFreeName) {
    const std::vector<float> sound = takeSine(4800);
    // Leaves a real mono WAV under a .part name, as a run that stopped before finish() would. The
    // asserts return from this lambda alone, not from the test.
    auto leaveUnfinished = [&](const std::string& dir, const std::string& name, std::size_t count) {
        fs::create_directories(dir);
        services::WavTakeWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(dir + "/" + name, 1, 48000, &error)) << error;
        ASSERT_TRUE(
            writer.append(std::vector<float>(sound.begin(), sound.begin() + count), &error));
        writer.close();
    };
    // Four situations: a take whose own name is free, one without any samples, one whose name is
    // already used by a finished file beside it, and a .part file not named like a take.
    leaveUnfinished(samples, "Recording-1.wav.part", 4800);
    leaveUnfinished(samples, "Recording-2.wav.part", 0);
    leaveUnfinished(fallback, "Recording-1.wav.part", 480);
    std::ofstream(fallback + "/Recording-1.wav") << "a finished take";
    std::ofstream(samples + "/Other.wav.part") << "not a take";

    const Result<> recovered = recover_unfinished_takes({samples, fallback}, document, logger);
    ASSERT_TRUE(recovered.ok());
    // The empty take is not counted, and the fallback's take becomes Recording-2 because
    // Recording-1.wav there is finished and must not be overwritten.
    EXPECT_EQ(recovered.message(),
              "Recovered 2 unfinished recording(s) of an earlier run: " + samples +
                  "/Recording-1.wav, " + fallback + "/Recording-2.wav");
    EXPECT_EQ(readWav(samples + "/Recording-1.wav").size(), 4800u);
    EXPECT_EQ(readWav(fallback + "/Recording-2.wav").size(), 480u);
    EXPECT_FALSE(fs::exists(samples + "/Recording-2.wav")) << "an empty take leaves nothing";
    EXPECT_FALSE(fs::exists(samples + "/Recording-1.wav.part"));
    EXPECT_TRUE(fs::exists(samples + "/Other.wav.part"));

    // Recovery can be repeated: with nothing left to recover it succeeds with an empty message, so
    // there is nothing to show the user.
    const Result<> again = recover_unfinished_takes({samples, fallback}, document, logger);
    EXPECT_TRUE(again.ok());
    EXPECT_EQ(again.message(), "");
}

} // namespace
} // namespace vireon::app::project
