#pragma once

#include "app/project/editor.h"
#include "app/project/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vireon::services {
class WavTakeWriter;
} // namespace vireon::services

namespace vireon::app::project {

// What a recording becomes: notes and wheel moves played on an instrument
// track turn into a clip; a microphone take turns into a file of the samples
// folder and an audio clip. The capture itself and its timing stay with the
// caller, which hands in song positions in beats.

// What a recording onto the track takes: the microphone for an audio track,
// else the live instrument; with the status line's sentence while it runs.
// Refused when there is no such track.
struct RecordingSource {
    bool microphone = false;
    std::string sentence;
};
Result<RecordingSource> recording_source(const Editor& editor, const std::string& track_id);
// Why the microphone could not record (`error` from the capture, "" when it
// gave no reason).
Refusal microphone_refusal(const std::string& error);
// The rate a microphone take is written at: the output's, 48000 without one.
int take_sample_rate(double output_rate);

// A performance on the live instrument, from the beat where it started.
class PerformanceTake {
public:
    PerformanceTake() = default;
    explicit PerformanceTake(double start_beat) : startBeat_(start_beat) {}

    double startBeat() const { return startBeat_; }
    // A key pressed again ends its held note first. Velocities held in 1..127.
    void noteOn(int pitch, int velocity, double position);
    // Ends the first held note of the key; nothing for a key not held.
    void noteOff(int pitch, double position);
    // A pitch-wheel position, -1..1 (not a number: 0).
    void bend(double value, double position);

    // The take as one clip on the track ("Record performance"), keys still
    // held ending at `position`: whole bars from the start beat, at least
    // one. Refused, with the sentence why, when the track is gone or nothing
    // was played (not a problem).
    Result<> keep(const Editor& editor, const std::string& track_id, double position) const;

private:
    struct Note {
        std::int32_t pitch = 0;
        std::int32_t velocity = 0;
        double startBeat = 0.0; // song position
        double lengthBeats = 0.0;
        bool released = false;
    };
    struct Bend {
        double beat = 0.0;  // from the take's start
        double value = 0.0; // -1..1
    };

    double startBeat_ = 0.0;
    std::vector<Note> notes_;
    std::vector<Bend> bends_;
};

// "Recording-N": the smallest N whose file (finished or not) is not in
// `folder` and whose name the document does not use.
std::string next_recording_name(const model::Project& project, const std::string& folder);

// A microphone take finished under its name.
struct FinishedTake {
    std::string folder;
    std::string fileName; // "Recording-N.wav"
    std::uint64_t frames = 0;
    int sampleRate = 48000;
    std::string lostEnd; // why the end of the take could not be written, if it could not
};

// A microphone take on its way to the disk: "Recording-N.wav.part" written
// as the samples arrive, renamed to "Recording-N.wav" when it is finished.
class MicrophoneTake {
public:
    MicrophoneTake();
    ~MicrophoneTake();
    MicrophoneTake(MicrophoneTake&&) noexcept;
    MicrophoneTake& operator=(MicrophoneTake&&) noexcept;

    // Opens the take in the first of `folders` that can be made and written;
    // refused with the last reason otherwise.
    Result<> open(const std::vector<std::string>& folders, int sample_rate,
                  const model::Project& project, core::Logger& logger);
    bool isOpen() const;
    // Writes what the microphone captured; what a failed write kept back
    // goes first the next time.
    void append(std::span<const float> samples, core::Logger& logger);
    // Writes the rest and finishes the file. A take shorter than 64 samples
    // leaves no file and is refused (not a problem); a file that cannot be
    // finished is refused with the reason.
    Result<FinishedTake> finish(std::span<const float> rest, core::Logger& logger);

private:
    std::unique_ptr<services::WavTakeWriter> file_;
    std::string folder_;
    std::string name_;
    std::vector<float> unwritten_;
    std::uint64_t samples_ = 0;
    int sampleRate_ = 48000;
    std::string error_; // the last write failure
};

// The finished take as an audio clip on the track ("Record microphone") from
// `start_beat`, whole bars long through the tempo map. Refused, with a
// sentence that says where the file is kept, when the end of the take was
// lost, when it lies outside `samples_dir`, or when the track is gone.
Result<> keep_microphone_take(const Editor& editor, const std::string& track_id,
                              const FinishedTake& take, double start_beat,
                              const std::string& samples_dir);

// Finishes the takes a killed run left unfinished in `folders`; the status
// line's sentence names them.
Result<> recover_unfinished_takes(const std::vector<std::string>& folders,
                                  const model::Project& project, core::Logger& logger);

} // namespace vireon::app::project
