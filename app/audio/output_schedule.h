#pragma once

#include <cstdint>

namespace vireon::app::audio {

// When the sound card's output closes and reconnects: a minute after the
// last activity (never while the test tone plays), 300 ms after the test
// tone ends, which ends by itself after 15 s; a lost device is tried again
// after 400 ms, then after twice the delay each time, five tries in all.
// Every time is milliseconds of one monotonic clock; the caller opens and
// closes the stream and asks here when.
class OutputSchedule {
public:
    static constexpr std::int64_t kIdleTimeoutMs = 60000;
    static constexpr std::int64_t kTestToneMs = 15000;
    static constexpr std::int64_t kCloseAfterToneMs = 300;
    static constexpr int kReconnectAttempts = 5;
    static constexpr std::int64_t kRetryBaseMs = 400;

    // Something is about to play: a pending close after the tone is called
    // off and a reconnect wait ends at once.
    void playRequested();
    // The output plays (`running`) or was found running: the idle close moves
    // a minute past `now`, and a running stream ends any reconnecting.
    void playing(std::int64_t now, bool running);
    // Activity while the output runs: the idle close moves a minute past `now`.
    void touched(std::int64_t now);
    // The test tone started: no idle close while it plays; it ends at 15 s.
    void toneStarted(std::int64_t now);
    // The test tone stopped: the output closes 300 ms after `now`.
    void toneStopped(std::int64_t now);

    // The ticks' questions, asked in this order; a true answer is acted on
    // and not given again.
    bool toneEnds(std::int64_t now, bool toneOn);
    bool idleCloses(std::int64_t now, bool toneOn, bool running);
    bool closesAfterTone(std::int64_t now, bool toneOn);

    enum class Reconnect {
        none,        // the device is not lost
        lossNoticed, // the device was just lost: the first try is scheduled
        wait,        // a try is scheduled later
        attempt      // try to open now, then call reconnected or attemptFailed
    };
    Reconnect reconnect(std::int64_t now, bool disconnected);
    void reconnected();
    // True when another try is scheduled; false when the tries are used up
    // (the caller gives up and the schedule starts afresh).
    bool attemptFailed(std::int64_t now);

    bool reconnecting() const { return attempts_ > 0; }
    // The time of the next try, -1 when none is scheduled.
    std::int64_t retryAt() const { return retryAtMs_; }

private:
    void stopReconnecting();

    int attempts_ = 0;
    std::int64_t retryAtMs_ = -1;
    std::int64_t toneOffAtMs_ = -1;
    std::int64_t closeAtMs_ = -1;
    std::int64_t idleDeadlineMs_ = -1;
};

} // namespace vireon::app::audio
