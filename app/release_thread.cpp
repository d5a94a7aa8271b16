/*
 * Queues shared pointers under a mutex and lets a background thread drop them in batches, so the
 * caller pays only for the hand-over.
 */
#include "app/release_thread.h"

#include <iterator>
#include <utility>

namespace vireon::app {

ReleaseThread::~ReleaseThread() {
    {
        std::lock_guard lock(mutex_);
        // Without a thread nothing was ever queued, so there is nothing to release or join.
        if (!thread_.joinable()) return;
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void ReleaseThread::release(std::vector<std::shared_ptr<const void>> objects) {
    if (objects.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
        pending_.insert(pending_.end(), std::make_move_iterator(objects.begin()),
                        std::make_move_iterator(objects.end()));
    }
    wake_.notify_one();
}

void ReleaseThread::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
        // Checks the queue rather than stop_, so a stop still releases the objects handed over
        // before it.
        if (pending_.empty()) return;
        std::vector<std::shared_ptr<const void>> batch = std::move(pending_);
        pending_.clear();
        lock.unlock();
        batch.clear(); // the release itself, outside the lock
        lock.lock();
    }
}

} // namespace vireon::app
