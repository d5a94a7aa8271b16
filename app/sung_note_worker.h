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
// result by polling; nothing is signalled from the worker thread.
class SungNoteWorker {
public:
    struct Result {
        std::uint64_t generation = 0; // the submitter's tag of the take
        std::vector<services::SungNote> notes;
    };

    SungNoteWorker() = default;
    ~SungNoteWorker();
    SungNoteWorker(const SungNoteWorker&) = delete;
    SungNoteWorker& operator=(const SungNoteWorker&) = delete;

    void submit(std::shared_ptr<const std::vector<float>> samples, int sampleRate,
                std::uint64_t generation);
    // The newest finished result, once; none while nothing new has finished.
    std::optional<Result> take();
    // A job waits or runs.
    bool busy() const;
    // Blocks until no job waits or runs (shut-down and tests).
    void waitIdle();

private:
    struct Job {
        std::shared_ptr<const std::vector<float>> samples;
        int sampleRate = 0;
        std::uint64_t generation = 0;
    };

    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<Job> waiting_;
    std::optional<Result> finished_;
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace vireon::app
