/*
 * Runs timers and posted calls on simulated time, inside the thread that calls advance(). Timer
 * and Call objects belong to the callers and register raw pointers with the scheduler, removing
 * them on destruction, so the scheduler must outlive them. Each step of advance() first drains the
 * posted calls, then fires the earliest due timer. Posting may come from other threads and is
 * guarded by callsMutex_; the timers and the time have no lock and belong to one thread.
 */
#include "tests/support/manual_scheduler.h"

#include <algorithm>
#include <utility>

namespace vireon::testing {

struct ManualScheduler::Timer : app::ScheduledTimer {
    Timer(ManualScheduler& owner, Callback callback, bool repeats, app::TimerPrecision precision)
        : owner(owner), callback(std::move(callback)), repeats(repeats), kind(precision) {
        owner.timers_.push_back(this);
    }
    ~Timer() override { std::erase(owner.timers_, this); }
    void start(std::chrono::milliseconds span) override {
        every = span;
        due = owner.now_ + span.count();
        // Each start takes a fresh number, so restarting a timer puts it behind others already due
        // at the same time.
        order = ++owner.started_;
        running = true;
    }
    void stop() override { running = false; }
    bool active() const override { return running; }
    std::chrono::milliseconds interval() const override { return every; }
    app::TimerPrecision precision() const override { return kind; }

    ManualScheduler& owner;
    Callback callback;
    bool repeats = false;
    app::TimerPrecision kind;
    bool running = false;
    std::chrono::milliseconds every{0};
    std::int64_t due = 0;
    std::uint64_t order = 0;
};

struct ManualScheduler::Call : app::PostedCall {
    Call(ManualScheduler& owner, Callback callback) : owner(owner), callback(std::move(callback)) {
        const std::lock_guard<std::mutex> lock(owner.callsMutex_);
        owner.calls_.push_back(this);
    }
    ~Call() override {
        const std::lock_guard<std::mutex> lock(owner.callsMutex_);
        std::erase(owner.calls_, this);
    }
    void post() override {
        {
            const std::lock_guard<std::mutex> lock(owner.callsMutex_);
            // A flag rather than a count: several posts before the call runs lead to a single run.
            pending = true;
        }
        owner.posted_.notify_all();
    }

    ManualScheduler& owner;
    Callback callback;
    bool pending = false; // under the owner's callsMutex_
};

ManualScheduler::~ManualScheduler() = default;

std::unique_ptr<app::ScheduledTimer> ManualScheduler::repeating(Callback tick,
                                                                app::TimerPrecision precision) {
    return std::make_unique<Timer>(*this, std::move(tick), true, precision);
}

std::unique_ptr<app::ScheduledTimer> ManualScheduler::singleShot(Callback fire) {
    return std::make_unique<Timer>(*this, std::move(fire), false, app::TimerPrecision::coarse);
}

std::unique_ptr<app::PostedCall> ManualScheduler::postedCall(Callback call) {
    return std::make_unique<Call>(*this, std::move(call));
}

bool ManualScheduler::runPosted() {
    bool ran = false;
    for (;;) {
        Call* next = nullptr;
        {
            const std::lock_guard<std::mutex> lock(callsMutex_);
            // The scan restarts from the front each time because a callback may change the list.
            // Calls therefore run in order of creation, not of posting.
            for (Call* call : calls_)
                if (call->pending) {
                    next = call;
                    break;
                }
            if (next == nullptr) return ran;
            // Cleared before the callback, so a post made during it is kept and runs in this same
            // loop.
            next->pending = false;
        }
        // Run unlocked: the call may post again or destroy calls.
        next->callback();
        ran = true;
    }
}

ManualScheduler::Timer* ManualScheduler::nextDue(std::int64_t until) const {
    Timer* next = nullptr;
    for (Timer* timer : timers_) {
        if (!timer->running || timer->due > until) continue;
        // Earliest due time wins, and the start number breaks ties: of two timers due at 10, the
        // one started first fires first.
        if (next == nullptr || timer->due < next->due ||
            (timer->due == next->due && timer->order < next->order))
            next = timer;
    }
    return next;
}

void ManualScheduler::advance(std::chrono::milliseconds span) {
    const std::int64_t until = now_ + span.count();
    for (;;) {
        runPosted();
        Timer* timer = nextDue(until);
        if (timer == nullptr) break;
        // Callbacks see the time their timer fell due, not the end of the span. A due time already
        // past does not pull the clock back.
        now_ = std::max(now_, timer->due);
        // The timer's next state is settled before its callback, so a stop or restart made there
        // stands. A 10 ms repeating timer started at 0 fires at 10 and 20 during advance(25), and
        // is then due at 30 with the clock at 25.
        if (timer->repeats) {
            // A zero interval would fire forever within one instant.
            timer->due = now_ + std::max<std::int64_t>(timer->every.count(), 1);
            timer->order = ++started_;
        } else {
            timer->running = false;
        }
        timer->callback();
    }
    now_ = until;
}

bool ManualScheduler::waitForPosted(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(callsMutex_);
    // The condition is checked before sleeping, so a call posted earlier returns true at once.
    return posted_.wait_for(lock, timeout, [this] {
        return std::any_of(calls_.begin(), calls_.end(), [](Call* c) { return c->pending; });
    });
}

bool ManualScheduler::runPostedUntil(const std::function<bool()>& done,
                                     std::chrono::milliseconds timeout) {
    while (!done()) {
        // The timeout applies to each wait separately, so the total may be longer while calls keep
        // arriving.
        if (!waitForPosted(timeout)) return false;
        runPending();
    }
    return true;
}

int ManualScheduler::activeTimers() const {
    // A repeating timer stays in this count after firing, until it is stopped or destroyed.
    return static_cast<int>(
        std::count_if(timers_.begin(), timers_.end(), [](const Timer* t) { return t->running; }));
}

} // namespace vireon::testing
