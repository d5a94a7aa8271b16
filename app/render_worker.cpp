/*
 * Queues jobs, runs them one at a time on a background thread and keeps their outcomes until they
 * are taken. submit files a job and wakes thread_loop, which picks one, works on it through
 * run_guarded without holding mutex_, stores the outcome and then calls the finished callback.
 * mutex_ guards the queues, the outcomes and the start and stop flags. The callback has a mutex of
 * its own, and the flag that stops a running job is atomic.
 */
#include "app/render_worker.h"

#include "core/logger.h"
#include "services/render/render_stop.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <new>
#include <utility>

namespace vireon::app {

namespace {

constexpr const char* kWorkerCategory = "project";
constexpr const char* kNotRendered = "the project could not be rendered";
constexpr const char* kNoMemory =
    "there is not enough memory for this render (shorten the range or close other programs)";

} // namespace

// The empty Runner makes run_guarded call run.
RenderWorker::RenderWorker(core::Logger* logger) : RenderWorker(logger, Runner{}) {}

RenderWorker::RenderWorker(core::Logger* logger, Runner runner)
    : logger_(logger), runner_(std::move(runner)) {}

RenderWorker::~RenderWorker() {
    {
        std::unique_lock lock(mutex_);
        if (!started_ || stop_) return;
        stop_ = true;
        latest_.reset();
        keyed_.clear();
        exports_.clear();
    }
    // stop_ is read only between jobs; this flag is the one handed to the RenderStopScope around
    // the running job, so that the join below need not wait for a whole render.
    stopRunning_.store(true);
    wake_.notify_one();
    thread_.join();
}

bool RenderWorker::export_room() const {
    std::lock_guard lock(mutex_);
    std::size_t requests = 0;
    std::uint64_t lastBatch = 0;
    for (const Job& job : exports_) {
        // Counts a batch once by comparing neighbours, so the jobs of a batch must be queued next
        // to each other: batches 0, 0, 7, 7, 7 make 3 requests.
        if (job.batch == 0 || job.batch != lastBatch) ++requests;
        lastBatch = job.batch;
    }
    return requests < kMaxWaitingExports;
}

void RenderWorker::submit(Job job) {
    ++submitted_;
    {
        std::lock_guard lock(mutex_);
        if (!started_) {
            // The loop begins by taking mutex_, so the new thread waits until this job is filed.
            thread_ = std::thread([this] { thread_loop(); });
            started_ = true;
        }
        if (job.kind == kExport) {
            exports_.push_back(std::move(job));
        } else if (job.kind == kClipRender || job.kind == kMeasure) {
            // A copy, because the job itself is moved into the map together with its key.
            std::string key = job.key;
            // A waiting urgent render stays urgent when it is replaced.
            if (const auto waiting = keyed_.find(key); waiting != keyed_.end())
                job.urgent = job.urgent || waiting->second.urgent;
            keyed_.insert_or_assign(std::move(key), std::move(job));
        } else {
            latest_ = std::move(job);
        }
    }
    wake_.notify_one();
}

bool RenderWorker::withdraw(const std::string& key) {
    std::lock_guard lock(mutex_);
    return keyed_.erase(key) > 0;
}

void RenderWorker::set_on_finished(std::function<void()> onFinished) {
    // thread_loop holds this mutex while it calls back, so the callback must not call this method
    // itself.
    std::lock_guard lock(onFinishedMutex_);
    onFinished_ = std::move(onFinished);
}

std::vector<RenderWorker::Outcome> RenderWorker::take_finished() {
    std::lock_guard lock(mutex_);
    // One call can take several outcomes, so a later notice may find the list empty.
    std::vector<Outcome> out(std::make_move_iterator(finished_.begin()),
                             std::make_move_iterator(finished_.end()));
    finished_.clear();
    return out;
}

void RenderWorker::thread_loop() {
    for (;;) {
        std::unique_lock lock(mutex_);
        const auto pending = [this] { return latest_ || !keyed_.empty() || !exports_.empty(); };
        wake_.wait(lock, [&] { return stop_ || pending(); });
        if (stop_ || !pending()) return;

        // Live mix first, then the first urgent clip render, then the one
        // whose key sorts first, then the oldest export.
        Job job;
        if (latest_) {
            job = std::move(*latest_);
            latest_.reset();
        } else if (!keyed_.empty()) {
            // The map runs in key order: with only b urgent, b goes before a; with both urgent, a
            // goes first.
            auto first = std::find_if(keyed_.begin(), keyed_.end(),
                                      [](const auto& entry) { return entry.second.urgent; });
            if (first == keyed_.end()) first = keyed_.begin();
            job = std::move(first->second);
            keyed_.erase(first);
        } else {
            job = std::move(exports_.front());
            exports_.pop_front();
        }
        lock.unlock();

        Outcome outcome;
        {
            const services::RenderStopScope stoppable(stopRunning_);
            outcome = run_guarded(job);
        }
        // Set here for every job, since neither run nor the failure path of run_guarded copies the
        // batch.
        outcome.batch = job.batch;
        job = Job{}; // let go of the project copy before the outcome is seen

        lock.lock();
        finished_.push_back(std::move(outcome));
        lock.unlock();
        // mutex_ is already free here, so the callback can call take_finished without a deadlock.
        std::lock_guard told(onFinishedMutex_);
        if (onFinished_) onFinished_();
    }
}

// A render or write that throws becomes a failed outcome with the
// exception's text; the thread goes on with the next job.
RenderWorker::Outcome RenderWorker::run_guarded(const Job& job) const {
    std::string message;
    try {
        return runner_ ? runner_(job) : run(job);
    } catch (const std::bad_alloc&) {
        // A long render (up to 2 hours) asks for gigabytes at once.
        message = kNoMemory;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
    }
    // Covers exceptions that bring no text: those not derived from std::exception, and an empty
    // what().
    if (message.empty()) message = kNotRendered;
    Outcome outcome;
    outcome.kind = job.kind;
    outcome.generation = job.generation;
    outcome.key = job.key;
    outcome.message = message;
    log_failure(message);
    return outcome;
}

void RenderWorker::log_failure(const std::string& message) const {
    if (logger_)
        logger_->log(core::LogLevel::Warn, kWorkerCategory,
                     "a background render failed: " + message);
}

} // namespace vireon::app
