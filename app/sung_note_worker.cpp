#include "app/sung_note_worker.h"

#include <utility>

namespace vireon::app {

SungNoteWorker::~SungNoteWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        waiting_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SungNoteWorker::submit(std::shared_ptr<const std::vector<float>> samples, int sampleRate,
                            std::uint64_t generation) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_ = Job{std::move(samples), sampleRate, generation};
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

std::optional<SungNoteWorker::Result> SungNoteWorker::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<Result> result = std::move(finished_);
    finished_.reset();
    return result;
}

bool SungNoteWorker::busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ || waiting_.has_value();
}

void SungNoteWorker::waitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !running_ && !waiting_; });
}

void SungNoteWorker::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || waiting_.has_value(); });
        if (stop_) break;
        Job job = std::move(*waiting_);
        waiting_.reset();
        running_ = true;
        lock.unlock();
        Result result{job.generation,
                      services::track_sung_notes(job.samples->data(), job.samples->size(),
                                                 job.sampleRate)};
        job.samples.reset();
        lock.lock();
        finished_ = std::move(result);
        running_ = false;
        if (!waiting_) idle_.notify_all();
    }
    running_ = false;
    idle_.notify_all();
}

} // namespace vireon::app
