/*
 * Keeps the deadlines for closing and reopening the output as plain numbers, with -1 for none, and
 * has no timer or stream of its own. Events set or clear deadlines; the tick's questions compare
 * them with `now` and clear the one they report as due. attempts_ is 0 while no loss is being
 * handled.
 */
#include "app/audio/output_schedule.h"

namespace vireon::app::audio {

void OutputSchedule::playRequested() {
    closeAtMs_ = -1;
    // Any `now` from zero up is past this, so the next reconnect call answers attempt.
    if (attempts_ > 0) retryAtMs_ = 0;
}

void OutputSchedule::playing(std::int64_t now, bool running) {
    if (attempts_ != 0 && running) stopReconnecting();
    idleDeadlineMs_ = now + kIdleTimeoutMs;
}

void OutputSchedule::touched(std::int64_t now) {
    idleDeadlineMs_ = now + kIdleTimeoutMs;
}

void OutputSchedule::toneStarted(std::int64_t now) {
    idleDeadlineMs_ = -1;
    closeAtMs_ = -1;
    toneOffAtMs_ = now + kTestToneMs;
}

void OutputSchedule::toneStopped(std::int64_t now) {
    toneOffAtMs_ = -1;
    closeAtMs_ = now + kCloseAfterToneMs;
}

bool OutputSchedule::toneEnds(std::int64_t now, bool toneOn) {
    if (!toneOn || toneOffAtMs_ < 0 || now < toneOffAtMs_) return false;
    toneOffAtMs_ = -1;
    return true;
}

bool OutputSchedule::idleCloses(std::int64_t now, bool toneOn, bool running) {
    if (toneOn || idleDeadlineMs_ < 0 || now < idleDeadlineMs_ || !running) return false;
    idleDeadlineMs_ = -1;
    return true;
}

bool OutputSchedule::closesAfterTone(std::int64_t now, bool toneOn) {
    if (toneOn || closeAtMs_ < 0 || now < closeAtMs_) return false;
    closeAtMs_ = -1;
    return true;
}

OutputSchedule::Reconnect OutputSchedule::reconnect(std::int64_t now, bool disconnected) {
    // Only the first sighting of a loss starts the tries. Later calls go by attempts_ alone,
    // whatever `disconnected` says, until a success or the last failure resets it.
    if (disconnected && attempts_ == 0) {
        retryAtMs_ = now + kRetryBaseMs;
        attempts_ = 1;
        return Reconnect::lossNoticed;
    }
    if (attempts_ == 0) return Reconnect::none;
    return now < retryAtMs_ ? Reconnect::wait : Reconnect::attempt;
}

void OutputSchedule::reconnected() {
    stopReconnecting();
}

bool OutputSchedule::attemptFailed(std::int64_t now) {
    if (attempts_ < kReconnectAttempts) {
        ++attempts_;
        retryAtMs_ = now + (kRetryBaseMs << attempts_);
        return true;
    }
    stopReconnecting();
    return false;
}

void OutputSchedule::stopReconnecting() {
    attempts_ = 0;
    retryAtMs_ = -1;
}

} // namespace vireon::app::audio
