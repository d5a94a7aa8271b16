#pragma once

#include "services/analysis/pitch_tracking.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vireon::app {

// Tracks the sung notes of a whole take on a background thread, so that a
// long take never holds up the GUI thread. One job at a time, latest only: a
// job submitted while another waits replaces it. The owner collects the
// result by polling; nothing is signalled from the worker thread. Going away
// never waits for a take being read: the thread finishes it on its own and
// drops it.
class SungNoteWorker {
public:
    struct Result {
        std::uint64_t generation = 0; // the submitter's tag of the take
        std::vector<services::SungNote> notes;
    };

    SungNoteWorker();
    ~SungNoteWorker();
    SungNoteWorker(const SungNoteWorker&) = delete;
    SungNoteWorker& operator=(const SungNoteWorker&) = delete;

    void submit(std::shared_ptr<const std::vector<float>> samples, int sampleRate,
                std::uint64_t generation);
    // The newest finished result, once; none while nothing new has finished.
    std::optional<Result> take();
    // A job waits or runs.
    bool busy() const;
    // Blocks until no job waits or runs (tests and benchmarks).
    void waitIdle();

private:
    struct Job {
        std::shared_ptr<const std::vector<float>> samples;
        int sampleRate = 0;
        std::uint64_t generation = 0;
    };
    // Shared with the thread, which may outlive the worker by one job.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::optional<Job> waiting;
        std::optional<Result> finished;
        bool running = false;
        bool stop = false;
    };

    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace vireon::app
