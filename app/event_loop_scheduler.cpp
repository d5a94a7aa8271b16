/*
 * Puts the scheduler's timers and posted calls on Qt's event loop. Timers wrap a QTimer; a posted
 * call queues itself at most once until it runs, with pending_ as the flag between post() and
 * runPosted().
 */
#include "app/event_loop_scheduler.h"

#include <mutex>
#include <utility>

namespace vireon::app {
namespace {

class EventLoopTimer : public ScheduledTimer {
public:
    EventLoopTimer(Scheduler::Callback callback, bool singleShot, Qt::TimerType type)
        : callback_(std::move(callback)) {
        timer_.setSingleShot(singleShot);
        timer_.setTimerType(type);
        // The timer is also the context of the connection, and it is destroyed before callback_,
        // being declared after it, so no timeout can reach a callback that is gone.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { callback_(); });
    }
    void start(std::chrono::milliseconds interval) override { timer_.start(interval); }
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.isActive(); }
    std::chrono::milliseconds interval() const override { return timer_.intervalAsDuration(); }
    TimerPrecision precision() const override {
        return timer_.timerType() == Qt::PreciseTimer ? TimerPrecision::precise
                                                      : TimerPrecision::coarse;
    }

private:
    Scheduler::Callback callback_;
    QTimer timer_;
};

// Qt posts and frees a queued call's event under its own lock, which the
// thread sanitizer does not see; this one, taken on both sides, shows it the order.
std::mutex& eventLoopPostLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

std::unique_ptr<ScheduledTimer> EventLoopScheduler::repeating(Callback tick,
                                                              TimerPrecision precision) {
    return std::make_unique<EventLoopTimer>(std::move(tick), false,
                                            precision == TimerPrecision::precise ? Qt::PreciseTimer
                                                                                 : Qt::CoarseTimer);
}

std::unique_ptr<ScheduledTimer> EventLoopScheduler::singleShot(Callback fire) {
    return std::make_unique<EventLoopTimer>(std::move(fire), true, Qt::CoarseTimer);
}

std::unique_ptr<PostedCall> EventLoopScheduler::postedCall(Callback call) {
    return std::make_unique<EventLoopCall>(std::move(call));
}

EventLoopCall::EventLoopCall(Scheduler::Callback call) : call_(std::move(call)) {}

void EventLoopCall::post() {
    const std::lock_guard<std::mutex> posting(eventLoopPostLock());
    // Posts made while a run is still queued fold into it: three in a row before the loop gets
    // there give one call.
    if (pending_.exchange(true)) return;
    // The slot is looked up by name at run time, so renaming runPosted() must change this string
    // too. Being queued, the call never runs inside post().
    QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
}

void EventLoopCall::runPosted() {
    { const std::lock_guard<std::mutex> taken(eventLoopPostLock()); }
    // Cleared first: a post made while the call runs asks for another run.
    pending_.store(false);
    // Runs with the lock released, so the callback may post() again; the mutex is not recursive
    // and would block it otherwise.
    call_();
}

Scheduler& eventLoopScheduler() {
    static EventLoopScheduler scheduler;
    return scheduler;
}

} // namespace vireon::app
