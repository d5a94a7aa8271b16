// The program's scheduler on the Qt event loop, and the manual one the tests
// without an event loop use: the same contract on both.
#include "app/event_loop_scheduler.h"

#include "tests/support/manual_scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace vireon::app {
namespace {

using namespace std::chrono_literals;

TEST(EventLoopScheduler, ARestartedSingleShotFiresOnceAfterItsLatestStart) {
    EventLoopScheduler scheduler;
    int fired = 0;
    QElapsedTimer since;
    qint64 firedAt = -1;
    const auto timer = scheduler.singleShot([&] {
        ++fired;
        firedAt = since.elapsed();
    });
    timer->start(60ms);
    // No events run in between, so the first start cannot fire before the
    // restart, however long the pause stretches on a busy machine.
    std::this_thread::sleep_for(30ms);
    since.start();
    timer->start(60ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired > 0; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(fired, 1);
    // A coarse timer may fire up to 5 % early (57 ms), and the clock reads
    // whole milliseconds; the first start would have fired at about 30 ms.
    EXPECT_GE(firedAt, 56);
    EXPECT_FALSE(timer->active());
}

TEST(EventLoopScheduler, ARepeatingTimerTicksUntilStopped) {
    EventLoopScheduler scheduler;
    int ticks = 0;
    const auto timer = scheduler.repeating([&] { ++ticks; }, TimerPrecision::precise);
    EXPECT_EQ(timer->precision(), TimerPrecision::precise);
    timer->start(5ms);
    EXPECT_EQ(timer->interval(), 5ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
    timer->stop();
    const int stoppedAt = ticks;
    QTest::qWait(30);
    EXPECT_EQ(ticks, stoppedAt);
}

TEST(EventLoopScheduler, CallsPostedFromAnotherThreadRunOnceOnTheLoopsThread) {
    EventLoopScheduler scheduler;
    std::vector<Qt::HANDLE> ranOn;
    const auto call = scheduler.postedCall([&] { ranOn.push_back(QThread::currentThreadId()); });
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) call->post();
    });
    poster.join();
    EXPECT_TRUE(ranOn.empty()) << "not before the loop runs";
    QCoreApplication::processEvents();
    ASSERT_EQ(ranOn.size(), 1u);
    EXPECT_EQ(ranOn[0], QThread::currentThreadId());
    call->post();
    QCoreApplication::processEvents();
    EXPECT_EQ(ranOn.size(), 2u) << "a post after the run asks for another";
}

TEST(EventLoopScheduler, ACallDestroyedBeforeTheLoopRunsNeverRuns) {
    EventLoopScheduler scheduler;
    int ran = 0;
    auto call = scheduler.postedCall([&] { ++ran; });
    call->post();
    call.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
}

TEST(ManualScheduler, TimersFireInTheOrderTheyFallDueAsTimeIsMovedOn) {
    vireon::testing::ManualScheduler manual;
    Scheduler& scheduler = manual;
    std::vector<std::pair<char, std::int64_t>> fired;
    const auto every30 = scheduler.repeating([&] { fired.emplace_back('r', manual.now()); });
    const auto once = scheduler.singleShot([&] { fired.emplace_back('s', manual.now()); });
    const auto posted = scheduler.postedCall([&] { fired.emplace_back('p', manual.now()); });
    every30->start(30ms);
    once->start(45ms);
    posted->post();
    manual.advance(29ms);
    EXPECT_EQ(fired, (std::vector<std::pair<char, std::int64_t>>{{'p', 0}}));
    manual.advance(71ms);
    EXPECT_EQ(fired, (std::vector<std::pair<char, std::int64_t>>{
                         {'p', 0}, {'r', 30}, {'s', 45}, {'r', 60}, {'r', 90}}));
    EXPECT_EQ(manual.now(), 100);
    every30->stop();
    manual.advance(100ms);
    EXPECT_EQ(fired.size(), 5u);
    EXPECT_EQ(manual.activeTimers(), 0);
}

} // namespace
} // namespace vireon::app
