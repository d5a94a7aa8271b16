/*
 * Runs performances and microphone takes through the project controller and checks the clips,
 * sound files, messages and undo steps they leave. Note tests set the engine position by hand and
 * send key and wheel events between startRecording and stopRecording. Microphone tests push a
 * known sine through a fake audio backend, let the audio controller drain it, and compare the
 * written WAV with what was pushed. Later cases remove the track, block the samples folder, change
 * the device or kill the process during a take, and check that the audio survives.
 */
#include "app/project_controller.h"

#include "app/audio_controller.h"
#include "app/transport_controller.h"
#include "engine/wav_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/controller_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

using vireon::test_support::ChildBodyRegistration;
using vireon::test_support::run_child_body;
using vireon::testing::ProjectFixture;
using vireon::testing::ProjectOnFolder;

constexpr int kRate = 48000;
constexpr std::size_t kBlock = 1440; // 30 ms

// A 1 kHz sine at 48 kHz from sample `from` on.
std::vector<float> sine(std::size_t count, std::size_t from = 0) {
    // A value depends only on its sample index, so a shorter sine equals the start of a longer
    // one. The recovery test relies on this to check a file whose length it cannot know
    // beforehand.
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = 0.5f * static_cast<float>(
                            std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(from + i) / kRate));
    return out;
}

// Pushes samples from the capture thread in 30 ms blocks and drains after
// every third one, as the 30 ms timer would.
void capture(vireon::testing::FakeAudioBackend& backend, AudioController& audio,
             const std::vector<float>& samples) {
    // Draining happens after blocks 2, 5, 8 and so on. Three seconds are 144000 samples or 100
    // blocks; the last drain in the loop follows block 98, which leaves block 99 for the call
    // after the loop.
    for (std::size_t at = 0, n = 0; at < samples.size(); at += kBlock, ++n) {
        // The end is clamped so that a take that is no multiple of 1440 samples finishes with a
        // short block instead of reading past the vector.
        const auto end =
            samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + kBlock));
        ASSERT_TRUE(backend.pushCapture(std::vector<float>(samples.begin() + at, end)));
        if (n % 3 == 2) audio.drainCapture();
    }
    // Picks up the blocks left over since the last drain in the loop, so everything pushed has
    // been taken from the backend when this helper returns.
    audio.drainCapture();
}

engine::AudioData loadWav(const QString& path) {
    engine::AudioData data;
    std::string error;
    // On a failed load the data is returned as it is, and the caller's comparison of sizes or
    // frames then fails as well.
    EXPECT_TRUE(engine::load_wav_file(path.toStdString(), data, &error)) << error;
    return data;
}

void expectSameAudio(const std::vector<float>& read, const std::vector<float>& captured) {
    // The sizes have to match before the loop indexes both vectors, and a lost or repeated block
    // already shows up here.
    ASSERT_EQ(read.size(), captured.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        ASSERT_NEAR(read[i], captured[i], 1.0 / 32767.0) << "sample " << i;
}

class RecordingTest : public ::testing::Test, protected ProjectFixture {
protected:
    // Moves the playhead to a song position, as the engine's clock does.
    void at(double beats) {
        backend->renderBlocks(1);
        // At 120 BPM and 48 kHz a beat lasts half a second, or 24000 samples, so beat 9 is sample
        // 216000. The position is stored after the block is rendered, so that rendering cannot
        // move it away again, and before the tick that makes the transport read it. The factor
        // does not hold under another tempo.
        audio->engine().position.store(static_cast<std::int64_t>(std::llround(beats * 24000.0)));
        transport->onClockTick();
    }
    QString samplePath(const QString& name) const {
        return QDir(data.folder("samples")).filePath(name);
    }
    const model::Track& track(const QString& id) { return *project->findTrack(id); }
};

// ---- Notes and wheel moves ----

TEST_F(RecordingTest, ANoteLandsInAClipFromWherePlaybackStarted) {
    const QString keys = project->addTrack();
    // The start beat is set before recording starts, since the clip begins where playback began
    // and not at the first note.
    transport->setStartBeat(8.0);
    project->startRecording(keys);
    EXPECT_TRUE(project->recording());
    EXPECT_TRUE(transport->playing());
    EXPECT_EQ(project->message(),
              "Recording… play the instrument, then press Record again to keep it.");
    at(9.0);
    project->recordNote(60, 100);
    at(10.0);
    project->recordNoteOff(60);
    project->stopRecording();

    EXPECT_FALSE(project->recording());
    // Ending a recording leaves the song playing, so a test that records again has to stop the
    // transport itself.
    EXPECT_TRUE(transport->playing());
    ASSERT_EQ(track(keys).clips.size(), 1u);
    const model::Clip& clip = track(keys).clips[0];
    EXPECT_EQ(clip.name, "Recording");
    EXPECT_EQ(clip.startBeats, 8.0);
    // The take covers beats 8 to 10 and the clip is extended to the bar line at 12, which gives 4
    // beats.
    EXPECT_EQ(clip.lengthBeats, 4.0);
    ASSERT_EQ(clip.notes.size(), 1u);
    // Note times count from the start of the clip: pressed at song beat 9 in a clip that starts at
    // 8, the note starts at 1.
    EXPECT_EQ(clip.notes[0].startBeats, 1.0);
    EXPECT_EQ(clip.notes[0].lengthBeats, 1.0);
    EXPECT_EQ(project->message(), "Recorded 1 notes into a clip. It can be undone.");
    EXPECT_EQ(project->undoText(), "Record performance");
}

// One performance per case: what was played, from where, and the clip made.
TEST_F(RecordingTest, PerformancesBecomeClips) {
    struct Event {
        double beat;
        char kind; // 'n' note on, 'o' note off, 'b' wheel, 's' stop
        int pitch;
        int velocity;
    };
    // The start is relative to the clip and not to the song, unlike the beat of an event.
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
        double clipStart;
        double clipLength;
        std::vector<Made> notes;
        int bends;
    };
    // A clip runs from the start beat to the bar line after the stop. From 10 to 11 it ends at 12
    // and is 2 beats long; from 4 to 9 it also ends at 12 and is 8 long. A key still held is
    // closed at the stop, so 1 to 6.5 gives 5.5, and pressing a sounding key again ends its first
    // note at that beat.
    const Case cases[] = {
        {"notes from 0 ending at 5.2",
         0.0,
         {{0, 'n', 60, 90}, {5.2, 'o', 60, 0}, {6, 's', 0, 0}},
         0.0,
         8.0,
         {{60, 90, 0.0, 5.2}},
         0},
        {"a take from 10 to 11",
         10.0,
         {{10, 'n', 62, 80}, {11, 'o', 62, 0}, {11, 's', 0, 0}},
         10.0,
         2.0,
         {{62, 80, 0.0, 1.0}},
         0},
        {"a key held at the stop",
         0.0,
         {{1, 'n', 64, 70}, {6.5, 's', 0, 0}},
         0.0,
         8.0,
         {{64, 70, 1.0, 5.5}},
         0},
        {"a key pressed twice",
         0.0,
         {{1, 'n', 60, 50}, {2, 'n', 60, 60}, {3, 'o', 60, 0}, {3, 's', 0, 0}},
         0.0,
         4.0,
         {{60, 50, 1.0, 1.0}, {60, 60, 2.0, 1.0}},
         0},
        {"velocities clamped, pitch 128 dropped, a lone note-off ignored",
         0.0,
         {{0, 'o', 61, 0}, {0, 'n', 60, 0}, {0, 'n', 62, 200}, {0, 'n', 128, 90}, {1, 's', 0, 0}},
         0.0,
         4.0,
         {{60, 1, 0.0, 1.0}, {62, 127, 0.0, 1.0}},
         0},
        {"three wheel moves",
         4.0,
         {{4.5, 'b', 0, 0}, {5, 'b', 0, 0}, {9, 'b', 0, 0}, {9, 's', 0, 0}},
         4.0,
         8.0,
         {},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before left the transport playing, so it is stopped before the new start beat
        // is set.
        transport->stop();
        // A new track for each case keeps the clips apart, which lets the check below expect
        // exactly one.
        const QString keys = project->addTrack();
        transport->setStartBeat(c.from);
        project->startRecording(keys);
        for (const Event& e : c.events) {
            // The clock moves before the event is sent, because the controller stamps events with
            // the current playhead. An 's' event matches none of the kinds below and just moves
            // the clock to where the loop ends.
            at(e.beat);
            if (e.kind == 'n') project->recordNote(e.pitch, e.velocity);
            if (e.kind == 'o') project->recordNoteOff(e.pitch);
            if (e.kind == 'b') project->recordPitchBend(2.0);
        }
        project->stopRecording();
        ASSERT_EQ(track(keys).clips.size(), 1u);
        const model::Clip& clip = track(keys).clips[0];
        EXPECT_EQ(clip.startBeats, c.clipStart);
        // Positions pass through whole samples and back to beats, so values such as 5.2 are
        // compared with a small tolerance.
        EXPECT_NEAR(clip.lengthBeats, c.clipLength, 1e-9);
        ASSERT_EQ(clip.notes.size(), c.notes.size());
        for (std::size_t i = 0; i < c.notes.size(); ++i) {
            EXPECT_EQ(clip.notes[i].pitch, c.notes[i].pitch);
            EXPECT_EQ(clip.notes[i].velocity, c.notes[i].velocity);
            EXPECT_NEAR(clip.notes[i].startBeats, c.notes[i].start, 1e-9);
            EXPECT_NEAR(clip.notes[i].lengthBeats, c.notes[i].length, 1e-9);
        }
        ASSERT_EQ(clip.controls.size(), static_cast<std::size_t>(c.bends));
        for (const model::ControlEvent& bend : clip.controls) {
            // A wheel move is stored among the clip's control events under controller number -1,
            // and the bend of 2.0 played above reads back as 1.0.
            EXPECT_EQ(bend.controller, -1);
            EXPECT_EQ(bend.value, 1.0);
        }
        // The message is written out with 3 because the wheel case is the single one with bends.
        if (c.bends > 0) {
            EXPECT_EQ(project->message(),
                      "Recorded 3 wheel move(s) into a clip. It can be undone.");
        }
    }
}

TEST_F(RecordingTest, PausingEndsTheRecordingAndPlayDoesNotResumeIt) {
    const QString keys = project->addTrack();
    project->startRecording(keys);
    at(1.0);
    project->recordNote(60, 100);
    at(2.0);
    // The key is still down at the pause, so its note is closed at beat 2 and gets a length of 1.
    transport->pause();
    EXPECT_FALSE(project->recording());
    ASSERT_EQ(track(keys).clips.size(), 1u);
    EXPECT_EQ(track(keys).clips[0].notes.at(0).lengthBeats, 1.0);
    // Play is pressed again to show that it restarts the song alone; the note sent afterwards must
    // neither join the old clip nor make another.
    transport->play();
    EXPECT_FALSE(project->recording());
    project->recordNote(62, 100); // ignored
    EXPECT_EQ(track(keys).clips.size(), 1u);
}

TEST_F(RecordingTest, RefusalsAndEmptyTakes) {
    // No track: refused, nothing starts.
    project->startRecording("not an id");
    EXPECT_EQ(project->message(), "Choose a track to record onto first.");
    EXPECT_TRUE(project->problem());
    EXPECT_FALSE(project->recording());
    EXPECT_FALSE(transport->playing());

    // Nothing played: no clip, no step.
    const QString keys = project->addTrack();
    // Adding the track is an undo step itself, so the text is remembered and compared later
    // instead of expecting an empty history.
    const QString lastStep = project->undoText();
    project->startRecording(keys);
    project->stopRecording();
    EXPECT_EQ(project->message(), "Recording stopped — nothing was played, so no clip was added.");
    EXPECT_FALSE(project->problem());
    EXPECT_EQ(project->undoText(), lastStep);

    // The track deleted while recording.
    project->startRecording(keys);
    // A note is played so that the take is not empty; otherwise the outcome could be mistaken for
    // the case above, where nothing was played.
    project->recordNote(60, 100);
    project->removeTrack(keys);
    project->stopRecording();
    EXPECT_EQ(project->message(), "Recording finished, but the track is gone.");
    EXPECT_TRUE(project->problem());
}

TEST_F(RecordingTest, WithoutASoundCardTheRecordingStaysArmed) {
    const QString keys = project->addTrack();
    // The next attempt to open the output fails, so playback cannot start. The recording is on all
    // the same and has to be ended by its own call.
    backend->failNextOpen("no device");
    project->startRecording(keys);
    EXPECT_FALSE(transport->playing());
    EXPECT_TRUE(project->recording());
    project->stopRecording();
    EXPECT_FALSE(project->recording());
}

// ---- The microphone ----

TEST_F(RecordingTest, TakesAreNumberedAndTheirClipsCoverWholeBars) {
    // The cases depend on their order, as the second take gets number 2 because the file of the
    // first is still in the folder. At 120 BPM, 3.0 s are 6 beats and fill two bars, so the clip
    // is 8 long; 0.2 s are 0.4 beats and still get a full bar of 4.
    struct Case {
        double seconds;
        QString file;
        double length;
        QString message;
    } cases[] = {
        {3.0, "Recording-1.wav", 8.0, "Recorded 3.0 s of audio into a clip. It can be undone."},
        {0.2, "Recording-2.wav", 4.0, "Recorded 0.2 s of audio into a clip. It can be undone."},
    };
    const QString voice = project->addAudioTrack();
    for (const Case& c : cases) {
        // Stopping brings each take back to the same start, so both clips begin at beat 0 although
        // they lie on one track.
        transport->stop();
        project->startRecording(voice);
        EXPECT_EQ(project->message(), "Recording the microphone… press Record again to keep it.");
        const std::vector<float> take = sine(static_cast<std::size_t>(c.seconds * kRate));
        capture(*backend, *audio, take);
        project->stopRecording();
        EXPECT_EQ(project->message(), c.message);
        EXPECT_EQ(project->undoText(), "Record microphone");
        // Both takes go to the same track, so the newest clip is the last one.
        const model::Clip& clip = track(voice).clips.back();
        EXPECT_EQ(clip.audioSource, c.file.toStdString());
        EXPECT_EQ(clip.name + ".wav", c.file.toStdString());
        EXPECT_EQ(clip.startBeats, 0.0);
        EXPECT_EQ(clip.lengthBeats, c.length);
        const engine::AudioData file = loadWav(samplePath(c.file));
        EXPECT_EQ(file.channels, 1);
        EXPECT_EQ(file.sampleRate, 48000.0);
        expectSameAudio(file.samples, take);
        EXPECT_TRUE(project->sampleFiles().contains(c.file));
    }
    // While a take runs its audio lies in a .part file. After a normal stop just the finished WAV
    // may remain, since a leftover .part is what the next start treats as unfinished.
    EXPECT_FALSE(QFileInfo::exists(samplePath("Recording-1.wav.part")));
    EXPECT_FALSE(QFileInfo::exists(samplePath("Recording-2.wav.part")));
}

TEST_F(RecordingTest, ATakeLengthFollowsTheTempoChangesAfterItsStart) {
    // 120 BPM for the first 4 beats (2 s), then 60 BPM: 4.5 s reach beat 6.5,
    // which the base tempo alone would put at beat 9.
    project->setTempoMarker(4.0 * 960.0, 60.0);
    const QString voice = project->addAudioTrack();
    project->startRecording(voice);
    capture(*backend, *audio, sine(static_cast<std::size_t>(4.5 * kRate)));
    project->stopRecording();
    ASSERT_EQ(track(voice).clips.size(), 1u);
    // The first 2 s cover 4 beats and the other 2.5 s cover 2.5 beats, so the take ends at 6.5 and
    // the clip at 8. Counting with the base tempo would reach beat 9 and give a clip of 12.
    EXPECT_EQ(track(voice).clips[0].lengthBeats, 8.0);
}

TEST_F(RecordingTest, ATakeNameAvoidsSoundsTheDocumentNames) {
    // A clip of the document names Recording-1.wav, whose file is elsewhere.
    const QString voice = project->addAudioTrack();
    project->startRecording(voice);
    capture(*backend, *audio, sine(kRate / 2));
    project->stopRecording();
    // Deleting the file frees its name on disk while the first clip still refers to it. If the
    // next take reused the name, the old clip would start to play the new sound.
    ASSERT_TRUE(QFile::remove(samplePath("Recording-1.wav")));
    ASSERT_EQ(track(voice).clips.at(0).audioSource, "Recording-1.wav");

    project->startRecording(voice);
    capture(*backend, *audio, sine(kRate / 2));
    project->stopRecording();
    EXPECT_EQ(track(voice).clips.at(1).audioSource, "Recording-2.wav");
    EXPECT_TRUE(QFileInfo::exists(samplePath("Recording-2.wav")));
}

TEST_F(RecordingTest, AMicrophoneThatHeardNothingLeavesNoFile) {
    const QString voice = project->addAudioTrack();
    project->startRecording(voice);
    // At 48 kHz, 63 samples are little more than a millisecond. They do arrive, but such a take
    // still counts as having heard nothing.
    capture(*backend, *audio, sine(63));
    project->stopRecording();
    EXPECT_EQ(project->message(),
              "Recording stopped — the microphone heard nothing, so no clip was added.");
    EXPECT_TRUE(track(voice).clips.empty());
    EXPECT_FALSE(QFileInfo::exists(samplePath("Recording-1.wav")));
    // The temporary file has to go along with the take, or the next start would find it and
    // recover it as a recording.
    EXPECT_FALSE(QFileInfo::exists(samplePath("Recording-1.wav.part")));
}

TEST_F(RecordingTest, TheMicrophoneRefusesWithItsReason) {
    struct Case {
        const char* what;
        bool listening;
        bool noInputs;
        QString message;
    } cases[] = {
        {"pitch listening holds it", true, false,
         "Could not record the microphone: pitch listening is using the microphone"},
        {"no microphone", false, true,
         "Could not record the microphone: could not open the microphone: no input device"},
    };
    const QString voice = project->addAudioTrack();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pitch listening takes the microphone first, so the recording finds it in use.
        if (c.listening) {
            ASSERT_TRUE(audio->startPitchListen());
        }
        // The inputs are not put back afterwards, so this case has to stay the last one in the
        // table.
        if (c.noInputs) backend->inputs.clear();
        project->startRecording(voice);
        EXPECT_EQ(project->message(), c.message);
        EXPECT_TRUE(project->problem());
        EXPECT_FALSE(project->recording());
        EXPECT_FALSE(transport->playing());
        // Releases the microphone for the next case, which would otherwise be refused with the
        // reason of this one.
        audio->stopPitchListen();
    }
    // The pattern also matches names ending in .wav.part, so a refused start may not leave a
    // temporary file either.
    EXPECT_TRUE(QDir(data.folder("samples")).entryList({"Recording-*"}, QDir::Files).isEmpty());
}

TEST_F(RecordingTest, ADeviceSwitchMidTakeKeepsOneFile) {
    backend->inputs.push_back({"in-2", "USB Microphone", false});
    // The controller has to read the device list again before the new microphone can be selected
    // by its id.
    audio->refreshDevices();
    const QString voice = project->addAudioTrack();
    project->startRecording(voice);
    const std::vector<float> take = sine(2 * kRate);
    // The two seconds are cut at sample 48000, so the switch falls exactly between two pushed
    // halves.
    const std::vector<float> first(take.begin(), take.begin() + kRate);
    const std::vector<float> second(take.begin() + kRate, take.end());
    capture(*backend, *audio, first);
    audio->selectInputDevice("in-2");
    capture(*backend, *audio, second);
    project->stopRecording();
    // The file must equal both halves joined: a gap or a repeated block at the switch would change
    // the length or the samples.
    expectSameAudio(loadWav(samplePath("Recording-1.wav")).samples, take);
    EXPECT_EQ(track(voice).clips.size(), 1u);
}

// ---- Faults: nothing captured is lost ----

TEST_F(RecordingTest, ATakeWhoseTrackWasDeletedIsKeptAndNamed) {
    const QString voice = project->addAudioTrack();
    project->startRecording(voice);
    const std::vector<float> take = sine(10 * kRate);
    // Four of the ten seconds arrive before the track is deleted and six after it, so the take has
    // to go on without a track.
    capture(
        *backend, *audio,
        std::vector<float>(take.begin(), take.begin() + static_cast<std::ptrdiff_t>(4 * kRate)));
    project->removeTrack(voice);
    capture(*backend, *audio,
            std::vector<float>(take.begin() + static_cast<std::ptrdiff_t>(4 * kRate), take.end()));
    project->stopRecording();

    const engine::AudioData file = loadWav(samplePath("Recording-1.wav"));
    // Ten seconds at 48000 frames each, so the part captured after the deletion is in the file
    // too.
    EXPECT_EQ(file.frames, 480000);
    expectSameAudio(file.samples, take);
    // No clip points to the sound any more, so the message has to name the file for the user to
    // find it.
    EXPECT_TRUE(project->message().contains("Recording-1.wav")) << project->message().toStdString();
    EXPECT_TRUE(project->message().startsWith("Recording finished, but the track is gone."));
    EXPECT_TRUE(project->problem());
}

TEST_F(RecordingTest, AFailingSamplesFolderKeepsTheTakeToo) {
    const QString samples = data.folder("samples");
    // With a plain file in place of the folder nothing can be created under that path. Recording
    // must start regardless and put the take in the fallback folder.
    ASSERT_TRUE(QDir(samples).removeRecursively());
    ASSERT_TRUE(QFile(samples).open(QIODevice::WriteOnly)); // a file where the folder was
    const QString voice = project->addAudioTrack();
    project->startRecording(voice);
    ASSERT_TRUE(project->recording());
    const std::vector<float> take = sine(kRate);
    capture(*backend, *audio, take);
    project->stopRecording();

    const QString kept = QDir(project->recordingFallbackDirectory()).filePath("Recording-1.wav");
    expectSameAudio(loadWav(kept).samples, take);
    EXPECT_TRUE(project->message().contains(QDir::toNativeSeparators(kept)))
        << project->message().toStdString();
    // The sound is kept, but the result is still flagged as a problem because it did not land
    // where the project looks for samples.
    EXPECT_TRUE(project->problem());
    EXPECT_TRUE(track(voice).clips.empty()); // its sound is not in the samples folder
}

// Input that arrives while Play renders the song is no part of the take and
// cannot fill the capture ring: the microphone opens after the render.
TEST_F(RecordingTest, ALongRenderAtPlayDropsNoSample) {
    const QString voice = project->addAudioTrack();
    // Starts as true so that the test also fails if the signal is never sent and the lambda never
    // runs.
    bool pushedDuringRender = true;
    QObject::connect(transport.get(), &TransportController::aboutToPlay, [&] {
        // Seven seconds of input against a ring of about five and a half.
        pushedDuringRender = backend->pushCapture(sine(7 * kRate));
    });
    project->startRecording(voice);
    ASSERT_TRUE(project->recording());
    const std::vector<float> take = sine(kRate);
    capture(*backend, *audio, take);
    project->stopRecording();
    // The push is refused because the microphone is not open yet at that moment. Had it been open,
    // seven seconds would have overrun the ring and been counted as dropped samples.
    EXPECT_FALSE(pushedDuringRender);
    EXPECT_EQ(audio->droppedCaptureSamples(), 0u);
    EXPECT_TRUE(messages(core::LogLevel::Warn, "audio").empty());
    expectSameAudio(loadWav(samplePath("Recording-1.wav")).samples, take);
}

// Child: records, drains every 30 ms block for three seconds, captures half a
// second more and dies before draining it.
int recordThenDie(const std::vector<std::string>& args) {
    // Builds a complete application state on the folder given by the parent, so the file this
    // process leaves behind lies where the parent looks for it.
    ProjectOnFolder world(QString::fromStdString(args.at(0)));
    const QString voice = world.files->addAudioTrack();
    world.files->startRecording(voice);
    // A return of 2 means the recording did not start, and 3 below means the process outlived its
    // own kill. The parent prints the code if the expected signal is missing.
    if (!world.files->recording()) return 2;
    const std::vector<float> take = sine(3 * kRate + kRate / 2);
    for (std::size_t at = 0; at < take.size(); at += kBlock) {
        world.backend->pushCapture(std::vector<float>(
            take.begin() + static_cast<std::ptrdiff_t>(at),
            take.begin() + static_cast<std::ptrdiff_t>(std::min(take.size(), at + kBlock))));
        // The take has 168000 samples. Blocks that start before sample 144000 are drained, which
        // is exactly the first 100, and the remaining 24000 samples are left waiting when the
        // process dies.
        if (at < 3u * kRate) world.audio->drainCapture();
    }
    ::raise(SIGKILL);
    return 3;
}
// The registration happens during static initialisation, so the child process can find the
// function by name. The text has to match the one given to run_child_body below.
const ChildBodyRegistration recordThenDieBody("record-then-die", &recordThenDie);

TEST_F(RecordingTest, AKilledTakeIsRecoveredAtTheNextStart) {
    const auto result = run_child_body("record-then-die", {data.path().toStdString()}, {});
    // SIGKILL cannot be caught, so no destructor or stop code had a chance to finish the file.
    // That makes the .part file the sole source for the recovery.
    ASSERT_EQ(result.signal, SIGKILL) << result.code;
    EXPECT_TRUE(QFileInfo::exists(samplePath("Recording-1.wav.part")));

    // Creating a second application state on the same folder plays the part of the next start.
    // Recovery happens during its construction, so the checks follow without another call.
    ProjectOnFolder next(data.path());
    EXPECT_FALSE(QFileInfo::exists(samplePath("Recording-1.wav.part")));
    const engine::AudioData file = loadWav(samplePath("Recording-1.wav"));
    // 3.5 s elapsed: at least 2.5 s are back.
    EXPECT_GE(file.frames, static_cast<std::int64_t>(2.5 * kRate));
    // How much was written before the kill is not fixed, so the expected sine is made as long as
    // the file. It still has to match from the first sample on.
    expectSameAudio(file.samples, sine(static_cast<std::size_t>(file.frames)));
    EXPECT_TRUE(next.files->message().startsWith("Recovered 1 unfinished recording(s)"))
        << next.files->message().toStdString();
    EXPECT_TRUE(next.files->message().contains("Recording-1.wav"));
    EXPECT_TRUE(next.files->sampleFiles().contains("Recording-1.wav"));
}

} // namespace
} // namespace vireon::app
