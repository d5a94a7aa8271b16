#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vireon::app {

// Precise timers keep to the millisecond (MIDI, strums); coarse ones may drift a little.
enum class TimerPrecision { coarse, precise };

// A timer handed out by a Scheduler. Its callback runs on the thread that made
// it; destroying it cancels whatever is still due.
class ScheduledTimer {
public:
    virtual ~ScheduledTimer() = default;
    // (Re)starts it: the callback runs `interval` from now, and for a repeating
    // timer every `interval` after that until stopped.
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
    // The interval of the latest start.
    virtual std::chrono::milliseconds interval() const = 0;
    virtual TimerPrecision precision() const = 0;
};

// A call any thread may post. It runs once on the thread that made it, however
// many posts came before it ran; destroying it drops a run still pending.
class PostedCall {
public:
    virtual ~PostedCall() = default;
    virtual void post() = 0;
};

// Where the controllers' timers and deferred calls run: the event loop in the
// program, a clock the test moves in tests.
class Scheduler {
public:
    using Callback = std::function<void()>;
    virtual ~Scheduler() = default;
    virtual std::unique_ptr<ScheduledTimer>
    repeating(Callback tick, TimerPrecision precision = TimerPrecision::coarse) = 0;
    virtual std::unique_ptr<ScheduledTimer> singleShot(Callback fire) = 0;
    virtual std::unique_ptr<PostedCall> postedCall(Callback call) = 0;
};

// The program's scheduler: Qt timers and queued calls on the event loop.
Scheduler& eventLoopScheduler();

} // namespace vireon::app
