/*
 * Runs instrument graph builds on one worker thread and hands back the newest result. submit fills
 * a single waiting slot and wakes run, which builds with the lock released, stores the result and
 * calls the owner's hook; take then moves the result out. mutex_ guards the slots and flags, while
 * postLock_ orders the hook against take.
 */
#include "app/graph_builder.h"

#include <utility>

namespace vireon::app {

GraphBuilder::GraphBuilder(std::function<void()> finished) : finished_(std::move(finished)) {}

GraphBuilder::~GraphBuilder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        waiting_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void GraphBuilder::submit(engine::InstrumentHost::BuildRequest request, std::uint64_t generation) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Overwrites a job still waiting: while 1 is building, submitting 2 and then 3 leaves only
        // 3 to run next.
        waiting_ = Job{std::move(request), generation};
        if (!thread_.joinable()) thread_ = std::thread(&GraphBuilder::run, this);
    }
    wake_.notify_one();
}

std::optional<GraphBuilder::Result> GraphBuilder::take() {
    { const std::lock_guard<std::mutex> posted(postLock_); }
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<Result> result = std::move(done_);
    done_.reset();
    return result;
}

bool GraphBuilder::busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ || waiting_.has_value();
}

void GraphBuilder::waitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !running_ && !waiting_; });
}

void GraphBuilder::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || waiting_.has_value(); });
        if (stop_) break;
        Job job = std::move(*waiting_);
        waiting_.reset();
        running_ = true;
        lock.unlock();
        Result result;
        result.generation = job.generation;
        result.ok = engine::InstrumentHost::build(job.request, &result.graph, &result.error);
        // The request's patch may hold the last reference to sample data:
        // let go of it here rather than under the lock.
        job = Job();
        lock.lock();
        // Cleared in the same locked stretch that stores done_, so a caller back from waitIdle
        // finds the result with take. When stopping, the result is dropped and the hook is not
        // called.
        running_ = false;
        if (stop_) break;
        done_ = std::move(result);
        // Off the lock: the owner's hook posts to its own thread.
        lock.unlock();
        if (finished_) {
            const std::lock_guard<std::mutex> posting(postLock_);
            finished_();
        }
        lock.lock();
        if (!waiting_) idle_.notify_all();
    }
    running_ = false;
    idle_.notify_all();
}

} // namespace vireon::app
