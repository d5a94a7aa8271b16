#pragma once

#include "app/scheduler.h"

#include <QObject>
#include <QTimer>

#include <atomic>

namespace vireon::app {

// Timers and posted calls on the Qt event loop of the thread that makes them.
class EventLoopScheduler : public Scheduler {
public:
    std::unique_ptr<ScheduledTimer> repeating(Callback tick, TimerPrecision precision) override;
    std::unique_ptr<ScheduledTimer> singleShot(Callback fire) override;
    std::unique_ptr<PostedCall> postedCall(Callback call) override;
};

// A posted call as a queued invocation of a private slot by name: nothing of
// the poster's crosses threads but the event Qt makes.
class EventLoopCall : public QObject, public PostedCall {
    Q_OBJECT
public:
    explicit EventLoopCall(Scheduler::Callback call);
    void post() override;

private Q_SLOTS:
    void runPosted();

private:
    Scheduler::Callback call_;
    std::atomic<bool> pending_{false};
};

} // namespace vireon::app
