#pragma once

#include "app/scheduler.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace vireon::testing {

// Timers and posted calls that run only when the test says so: `advance`
// moves the scheduler's own time and runs what falls due on the way, in
// order; posted calls run before any timer.
class ManualScheduler : public app::Scheduler {
public:
    ManualScheduler() = default;
    ~ManualScheduler() override;
    ManualScheduler(const ManualScheduler&) = delete;
    ManualScheduler& operator=(const ManualScheduler&) = delete;

    std::unique_ptr<app::ScheduledTimer> repeating(Callback tick,
                                                   app::TimerPrecision precision) override;
    std::unique_ptr<app::ScheduledTimer> singleShot(Callback fire) override;
    std::unique_ptr<app::PostedCall> postedCall(Callback call) override;

    // Milliseconds since the start; `clock()` reads it for the controllers.
    std::int64_t now() const { return now_; }
    std::function<std::int64_t()> clock() {
        return [this] { return now_; };
    }
    // Runs the posted calls and the timers due now (zero delays), until none is left.
    void runPending() { advance(std::chrono::milliseconds(0)); }
    // Moves time on, running every timer that falls due on the way.
    void advance(std::chrono::milliseconds span);
    // Waits until some thread posts a call (or one is pending) and leaves it
    // for runPending; false when `timeout` passed without one.
    bool waitForPosted(std::chrono::milliseconds timeout);
    // Waits for posted calls and runs them until `done` holds; false when a
    // wait of `timeout` brought nothing.
    bool runPostedUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Timers started and not yet fired or stopped.
    int activeTimers() const;

    struct Timer;
    struct Call;

private:
    friend struct Timer;
    friend struct Call;
    bool runPosted();
    Timer* nextDue(std::int64_t until) const;

    std::int64_t now_ = 0;
    std::uint64_t started_ = 0; // orders timers due at the same time
    std::vector<Timer*> timers_;
    mutable std::mutex callsMutex_; // posts come from any thread
    std::condition_variable posted_;
    std::vector<Call*> calls_;
};

// A base to list before a fixture's base, so that the scheduler is made first
// and outlives the controllers built on it.
struct OnManualScheduler {
    ManualScheduler manual;
};

} // namespace vireon::testing
