/*
 * Runs pitch tracking for one take at a time on a thread of its own and keeps the newest result
 * until it is collected. Submitting fills a single waiting slot and wakes the thread, which
 * empties the slot, tracks without the lock, and stores the result. All shared fields sit in one
 * state object under one mutex, held by both the worker and the thread.
 */
#include "app/sung_note_worker.h"

#include <utility>

namespace vireon::app {

SungNoteWorker::SungNoteWorker() : state_(std::make_shared<State>()) {}

SungNoteWorker::~SungNoteWorker() {
    bool reading = false;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stop = true;
        state_->waiting.reset();
        // Read under the lock together with setting `stop`. If no job runs, the thread can only
        // find `stop` and leave, so joining is short.
        reading = state_->running;
    }
    state_->wake.notify_all();
    if (!thread_.joinable()) return;
    // A long take may take seconds to read: shut-down does not wait for it.
    if (reading) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void SungNoteWorker::submit(std::shared_ptr<const std::vector<float>> samples, int sampleRate,
                            std::uint64_t generation) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->waiting = Job{std::move(samples), sampleRate, generation};
        // The thread starts with the first job, so an unused worker has none.
        if (!thread_.joinable()) thread_ = std::thread(&SungNoteWorker::run, state_);
    }
    state_->wake.notify_one();
}

std::optional<SungNoteWorker::Result> SungNoteWorker::take() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::optional<Result> result = std::move(state_->finished);
    // Moving from an optional leaves it holding a moved-from value; the reset is what makes the
    // next call return none.
    state_->finished.reset();
    return result;
}

bool SungNoteWorker::busy() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->running || state_->waiting.has_value();
}

void SungNoteWorker::waitIdle() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->idle.wait(lock, [this] { return !state_->running && !state_->waiting; });
}

void SungNoteWorker::run(const std::shared_ptr<State>& shared) {
    // The thread's own reference: the worker may be gone before the job ends.
    const std::shared_ptr<State> state = shared;
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stop || state->waiting.has_value(); });
        if (state->stop) break;
        Job job = std::move(*state->waiting);
        state->waiting.reset();
        state->running = true;
        // The lock is released while tracking, so submit, take and busy do not wait for a long
        // take.
        lock.unlock();
        Result result{job.generation,
                      services::track_sung_notes(job.samples->data(), job.samples->size(),
                                                 job.sampleRate)};
        job.samples.reset();
        lock.lock();
        state->running = false;
        // The owner has gone, so the result is dropped.
        if (state->stop) break;
        state->finished = std::move(result);
        // With another job waiting the worker is not idle yet.
        if (!state->waiting) state->idle.notify_all();
    }
    state->running = false;
    state->idle.notify_all();
}

} // namespace vireon::app
