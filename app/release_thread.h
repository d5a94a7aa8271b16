#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vireon::app {

// Lets go of objects on a thread of its own: rendered audio, palettes and
// project copies of megabytes whose release (page unmapping on every core)
// would hold the GUI thread up. The thread starts with the first hand-over;
// destruction releases what is left, then joins.
class ReleaseThread {
public:
    ReleaseThread() = default;
    ~ReleaseThread();
    ReleaseThread(const ReleaseThread&) = delete;
    ReleaseThread& operator=(const ReleaseThread&) = delete;

    // Any thread. Takes the objects over; an empty list does nothing.
    void release(std::vector<std::shared_ptr<const void>> objects);

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<const void>> pending_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace vireon::app
