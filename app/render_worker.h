#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/export_processing.h"
#include "model/ids.h"
#include "services/analysis/loudness.h"
#include "services/analysis/spectrum.h"
#include "services/analysis/stereo.h"
#include "services/audio_files/audio_container.h"
#include "services/render/render_records.h"
#include "services/render/song_palette_build.h"

namespace vireon::core {
class Logger;
}
namespace vireon::engine {
class NodeCache;
struct BackingTrack;
struct SongPalette;
} // namespace vireon::engine
namespace vireon::model {
class Project;
}
namespace vireon::services {
class TrackChainCache;
}

namespace vireon::app {

// Runs renders on one background thread. The GUI thread submits jobs and
// takes finished outcomes; the worker only tells (set_on_finished) that one
// is ready, from its own thread. Pending work:
// at most one live-mix build (the newest submission wins), one clip render or
// measurement per key (a newer one replaces the pending one; urgent ones go
// first, then in the order of their keys) and the exports,
// in order: each holds a copy of the project, so at most kMaxWaitingExports
// requests (a batch of variants counts once) wait at a time.
class RenderWorker {
public:
    static constexpr std::uint32_t kLiveMix = 0;
    static constexpr std::uint32_t kExport = 1;
    static constexpr std::uint32_t kClipRender = 2;
    // The readings of a mix that is not being heard, from a render of it.
    static constexpr std::uint32_t kMeasure = 3;

    // What the meters and analysers show of a mix.
    struct MixReadings {
        std::vector<float> trackPeaks; // one per track, linear
        double masterPeak = 0.0;
        std::vector<services::SpectrumBand> spectrum;
        services::LoudnessReading loudness;
        services::StereoReading stereo;
    };

    struct Job {
        std::uint32_t kind = kLiveMix;
        std::string key; // clip renders: pending ones are unique by key
        // Clip renders: taken before the other waiting ones (someone waits to
        // hear it).
        bool urgent = false;
        std::size_t trackIndex = 0;
        model::Uuid clipId;
        std::shared_ptr<const model::Project> project; // empty: the render fails
        services::RenderSettings settings;
        std::shared_ptr<engine::NodeCache> cache; // live-mix builds keep effect state in it
        // Live-mix builds: the unchanged tracks' compiled chains.
        std::shared_ptr<services::TrackChainCache> chains;
        std::string outputPath;
        services::AudioContainer container = services::AudioContainer::wav;
        services::EncodingSpec encoding;
        engine::ExportAudioOptions processing;
        bool stems = false;
        std::string stemsFolder;
        std::uint64_t generation = 0; // the caller's sequence number
        std::uint64_t batch = 0;      // exports: the caller's batch, 0 for none
    };

    struct Outcome {
        std::uint32_t kind = kLiveMix;
        std::uint64_t generation = 0;
        std::uint64_t batch = 0; // the job's
        std::string key;
        bool ok = false;
        std::string message; // why not, when ok is false
        std::shared_ptr<const engine::BackingTrack> audio;
        std::shared_ptr<engine::SongPalette> palette;
        std::string path;
        std::vector<std::string> warnings;
        std::vector<services::SilencedTrack> silenced; // kLiveMix: tracks it plays silent
        std::vector<std::string> stemFiles;
        double seconds = 0.0;
        double levelLoweredDb = 0.0; // exports: how far a lossy file was turned down
        std::shared_ptr<const MixReadings> readings; // kMeasure
    };

    // What the thread does with one job; `run` unless a test puts its own.
    using Runner = std::function<Outcome(const Job&)>;

    static constexpr std::size_t kMaxWaitingExports = 4;

    explicit RenderWorker(core::Logger* logger);
    RenderWorker(core::Logger* logger, Runner runner);
    // Drops every pending job, stops the running one at its next piece
    // (services::render_stop_requested), joins the thread and drops untaken
    // outcomes: a quit never waits for queued or long renders.
    ~RenderWorker();
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    // GUI thread. Starts the thread on the first call. An export is queued
    // whether or not there is room: callers ask export_room() first.
    void submit(Job job);
    // Whether another export request (a single export or a batch) may wait:
    // fewer than kMaxWaitingExports wait.
    bool export_room() const;
    // Called on the worker's thread whenever an outcome is ready to be taken
    // (the GUI side queues its take from there). Once this returns, an older
    // callback is no longer running and is never called again.
    void set_on_finished(std::function<void()> onFinished);
    // GUI thread: takes back the waiting clip render or measurement of `key`;
    // false when none waits (never submitted, running or finished).
    bool withdraw(const std::string& key);
    // GUI thread: jobs submitted since the start.
    std::uint64_t submitted() const { return submitted_; }
    // GUI thread. Every finished outcome, oldest first; never waits for a render.
    std::vector<Outcome> take_finished();

    // The work of one job; reads the job and the logger only.
    Outcome run(const Job& job) const;

private:
    void thread_loop();
    Outcome run_guarded(const Job& job) const;
    void log_failure(const std::string& message) const;
    void build_palette(const Job& job, Outcome& outcome) const;
    static std::shared_ptr<const MixReadings>
    measure(const services::RenderResult& result, std::vector<float> trackPeaks, double masterPeak);
    void write_export(const Job& job, Outcome& outcome) const;

    core::Logger* logger_;
    Runner runner_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> latest_;
    std::map<std::string, Job> keyed_;
    std::deque<Job> exports_;
    std::deque<Outcome> finished_;
    bool stop_ = false;
    std::atomic<bool> stopRunning_{false}; // read by the running render
    std::thread thread_;
    bool started_ = false;
    std::uint64_t submitted_ = 0; // GUI thread only
    std::mutex onFinishedMutex_;  // held while the callback runs
    std::function<void()> onFinished_;
};

} // namespace vireon::app
