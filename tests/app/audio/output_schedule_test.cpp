/*
 * Checks the timing rules for closing an output, ending a tone and retrying a lost device. The
 * tests supply the time in milliseconds, so no waiting is involved: they report events such as
 * playing or toneStarted, then ask just before a deadline and exactly on it. Asking can change the
 * state, because a deadline that has answered true is used up and the same question is false
 * afterwards. The order of the calls is therefore part of each test.
 */
#include "app/audio/output_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

namespace vireon::app::audio {
namespace {

using Reconnect = OutputSchedule::Reconnect;

TEST(OutputScheduleTest, IdleOutputClosesAMinuteAfterTheLastActivityOnce) {
    OutputSchedule schedule;
    schedule.playing(0, true);
    // Moves the deadline from 60000 to 61000, which is why 60999 is still too early.
    schedule.touched(1000);
    EXPECT_FALSE(schedule.idleCloses(60999, false, true));
    EXPECT_TRUE(schedule.idleCloses(61000, false, true));
    EXPECT_FALSE(schedule.idleCloses(200000, false, true));
}

TEST(OutputScheduleTest, IdleCloseWaitsForAToneAndNeedsARunningOutput) {
    struct Case {
        const char* name;
        bool toneOn;
        bool running;
    } cases[] = {{"tone playing", true, true}, {"output not running", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputSchedule schedule;
        schedule.playing(0, true);
        // The minute is already over here, so only the tone or the stopped output holds the close
        // back.
        EXPECT_FALSE(schedule.idleCloses(60000, c.toneOn, c.running));
        // The deadline stays: it closes once neither holds.
        EXPECT_TRUE(schedule.idleCloses(61000, false, true));
    }
}

TEST(OutputScheduleTest, ToneEndsAfter15SecondsAndTheOutputCloses300msLater) {
    OutputSchedule schedule;
    schedule.toneStarted(1000);
    EXPECT_FALSE(schedule.toneEnds(15999, true));
    // 1000 + 15000 = 16000, and the deadline itself already counts as reached.
    EXPECT_TRUE(schedule.toneEnds(16000, true));
    EXPECT_FALSE(schedule.toneEnds(16000, true));
    // The 300 ms run from this report, not from the true answer above: 16000 + 300 = 16300.
    schedule.toneStopped(16000);
    EXPECT_FALSE(schedule.closesAfterTone(16299, false));
    EXPECT_TRUE(schedule.closesAfterTone(16300, false));
    EXPECT_FALSE(schedule.closesAfterTone(20000, false));
}

TEST(OutputScheduleTest, ATonePlayedAgainOrAPlayCallsTheCloseAfterTheToneOff) {
    OutputSchedule replayed;
    replayed.toneStopped(0);
    replayed.toneStarted(100);
    // The close was due at 300; starting the tone at 100 removed it, so even 1000 finds nothing.
    EXPECT_FALSE(replayed.closesAfterTone(1000, false));

    OutputSchedule played;
    played.toneStopped(0);
    played.playRequested();
    played.playing(100, true);
    EXPECT_FALSE(played.closesAfterTone(1000, false));
    // The play leaves the ordinary idle rule in force: 100 + 60000 = 60100.
    EXPECT_TRUE(played.idleCloses(60100, false, true));
}

TEST(OutputScheduleTest, TheToneCancelsTheIdleCloseOfEarlierActivity) {
    OutputSchedule schedule;
    schedule.playing(0, true);
    schedule.toneStarted(50000);
    EXPECT_FALSE(schedule.idleCloses(62000, true, true));
    EXPECT_TRUE(schedule.toneEnds(65000, true));
    schedule.toneStopped(65000);
    // The old deadline of 60000 has passed and no tone is on, so false here means that it was
    // dropped when the tone started, not merely held back. The close after the tone is separate
    // and is not due before 65300.
    EXPECT_FALSE(schedule.idleCloses(65100, false, true));
}

TEST(OutputScheduleTest, ALostDeviceIsTriedAfterDoublingDelaysFiveTimes) {
    OutputSchedule schedule;
    EXPECT_EQ(schedule.reconnect(0, false), Reconnect::none);
    // The first sight of a loss only starts the schedule; the first try comes 400 ms later.
    EXPECT_EQ(schedule.reconnect(0, true), Reconnect::lossNoticed);
    std::int64_t now = 0;
    // Each delay counts from the previous failed try, so the tries fall at 400, 2000, 5200, 11600
    // and 24400.
    const std::int64_t delays[] = {400, 1600, 3200, 6400, 12800};
    for (std::size_t i = 0; i < std::size(delays); ++i) {
        SCOPED_TRACE(delays[i]);
        EXPECT_EQ(schedule.reconnect(now + delays[i] - 1, true), Reconnect::wait);
        now += delays[i];
        EXPECT_EQ(schedule.reconnect(now, true), Reconnect::attempt);
        const bool last = i + 1 == std::size(delays);
        // The result tells whether another try is planned: true four times, false after the fifth.
        EXPECT_EQ(schedule.attemptFailed(now), !last);
    }
    EXPECT_FALSE(schedule.reconnecting());
    EXPECT_EQ(schedule.reconnect(now + 60000, false), Reconnect::none);
}

TEST(OutputScheduleTest, AReconnectEndsTheTries) {
    OutputSchedule schedule;
    ASSERT_EQ(schedule.reconnect(0, true), Reconnect::lossNoticed);
    ASSERT_EQ(schedule.reconnect(400, true), Reconnect::attempt);
    schedule.reconnected();
    // -1 stands for no try planned.
    EXPECT_EQ(schedule.retryAt(), -1);
    EXPECT_EQ(schedule.reconnect(100000, false), Reconnect::none);
}

TEST(OutputScheduleTest, APlayDuringAReconnectWaitTriesAtOnce) {
    // The output opened: no more tries.
    OutputSchedule opened;
    ASSERT_EQ(opened.reconnect(0, true), Reconnect::lossNoticed);
    opened.playRequested();
    opened.playing(10, true);
    EXPECT_FALSE(opened.reconnecting());
    EXPECT_EQ(opened.reconnect(10000, false), Reconnect::none);

    // It did not: the next tick tries instead of waiting.
    OutputSchedule refused;
    ASSERT_EQ(refused.reconnect(0, true), Reconnect::lossNoticed);
    refused.playRequested();
    // Due at 10 instead of 400, because the play request was not followed by a report that the
    // output is playing.
    EXPECT_EQ(refused.reconnect(10, true), Reconnect::attempt);
}

} // namespace
} // namespace vireon::app::audio
