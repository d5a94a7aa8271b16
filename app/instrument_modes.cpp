// Performance modes of the live instrument: polyphony, chords, strum, live
// humanize and scale lock.
#include "app/instrument_controller.h"

#include "app/audio_controller.h"
#include "app/settings_bridge.h"
#include "core/logger.h"
#include "services/theory/chords.h"
#include "services/theory/scales.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace vireon::app {

namespace {

constexpr const char* kModesCategory = "instrument";
// Bounds for the step a user can set; setStrumStepMs clamps to them, while single waits given to
// startStrumTimer only have a floor of 1 ms.
constexpr int kMinStrumStepMs = 6;
constexpr int kMaxStrumStepMs = 60;
// A humanize time offset of 1 (the whole spread) waits this many milliseconds.
constexpr double kHumanizeMsPerUnit = 500.0;

} // namespace

void InstrumentController::setChords(bool on) {
    if (on == chords()) return;
    logger_.noteStep(kModesCategory, on ? "chords on (8 voices)" : "chords off (1 voice)");
    // Notes and held keys are let go while the host still has the old voice count, so none started
    // under it carries over into the new one.
    releaseAll();
    releaseHeldKeys();
    host_.set_polyphony(on ? 8 : 1);
    if (settings_ != nullptr) settings_->setValue("instrument.chords", on);
    Q_EMIT chordsChanged();
    reinstallIfRunning();
}

// An empty quality means chord mode is off, and chordIntervals then gives the root alone.
void InstrumentController::setChordQuality(const QString& quality) {
    if (quality == chordQuality_) return;
    // Sounding notes belong to the old chord, so they are released before the quality changes.
    releaseAll();
    chordQuality_ = quality;
    logger_.noteStep(kModesCategory, quality.isEmpty() ? std::string("chord mode off")
                                                  : "chord mode: " + quality.toStdString());
    Q_EMIT chordQualityChanged();
}

void InstrumentController::setChordInversion(int inversion) {
    // Negative inversions count as 0. The comparison uses the adjusted value, so asking for -2
    // while at 0 does not cut off sounding notes.
    const int value = std::max(inversion, 0);
    if (value == chordInversion_) return;
    releaseAll();
    chordInversion_ = value;
    logger_.noteStep(kModesCategory, "chord mode inversion " + std::to_string(value));
    Q_EMIT chordInversionChanged();
}

// The result is never empty: with chord mode off, or when no intervals are found for the quality,
// it is {0}, the played note itself.
std::vector<int> InstrumentController::chordIntervals() const {
    if (chordQuality_.isEmpty()) return {0};
    std::vector<int> intervals =
        services::chord_inversion_intervals(chordQuality_.toStdString(), chordInversion_);
    if (intervals.empty()) return {0};
    return intervals;
}

// Returns the velocity and the wait in milliseconds for one note. The seed moves on by one per
// call, so successive notes draw from different seeds, while the same starting seed repeats the
// same series.
std::pair<int, int> InstrumentController::humanizedNote() {
    const auto offsets = services::humanize_offsets(1, static_cast<uint32_t>(humanizeSeed_), 0.0,
                                                    humanizeVelocityRange_);
    ++humanizeSeed_;
    const services::HumanizeOffset offset =
        offsets.empty() ? services::HumanizeOffset{} : offsets.front();
    // Varies around 100 and stays a valid note-on: an offset of +40 gives 127, and the floor is 1
    // because MIDI reads velocity 0 as a note-off.
    const int velocity = std::clamp(100 + offset.velocityOffset, 1, 127);
    // A live note cannot sound before its key is pressed, so an early offset becomes a wait of the
    // same length: -0.02 and +0.02 both give 10 ms.
    const long delay = std::lround(std::fabs(offset.timeOffset) * kHumanizeMsPerUnit);
    // The wait is at least 1 ms, even for a zero offset. The cap must itself be 1 or more, since
    // std::clamp needs its bounds in order.
    const int delayMs = static_cast<int>(std::clamp<long>(delay, 1, humanizeDelayCapMs_));
    return {velocity, delayMs};
}

// Strum

void InstrumentController::startStrumTimer(int intervalMs) {
    // A zero interval would make a Qt timer fire on every pass of the event loop, hence the floor
    // of 1 ms.
    strumTimer_->start(std::chrono::milliseconds(std::max(intervalMs, 1)));
}

// Drops only the notes still waiting. Those already sounded stay listed in chordNotes_ and keep
// sounding.
void InstrumentController::stopStrum() {
    strumJobs_.clear();
    strumTimer_->stop();
}

// Sounds one note of each pending job, so chords held together strum side by side. With jobs of
// three and two pitches, the first two calls sound two notes each, and the third sounds one and
// stops the timer. Returns whether a note sounded.
bool InstrumentController::strumStep() {
    if (strumJobs_.empty()) return false;
    bool sounded = false;
    for (auto job = strumJobs_.begin(); job != strumJobs_.end();) {
        // Removes a job with nothing left, including one that had no pitches, before pitches is
        // indexed.
        if (job->next >= job->pitches.size()) {
            job = strumJobs_.erase(job);
            continue;
        }
        const std::size_t index = job->next++;
        const int pitch = job->pitches[index];
        const int velocity = index < job->velocities.size() ? job->velocities[index] : 100;
        host_.note_on(pitch, velocity);
        // Filed under the key that started the chord, note by note, so the list holds only pitches
        // that have really been started.
        chordNotes_[job->keyId].append(pitch);
        Q_EMIT noteOn(pitch, velocity);
        sounded = true;
        if (job->next >= job->pitches.size())
            job = strumJobs_.erase(job);
        else
            ++job;
    }
    // Besides stopping the timer, this return protects the front() call below, which needs at
    // least one job.
    if (strumJobs_.empty()) {
        strumTimer_->stop();
        return sounded;
    }
    // The wait before the next note is the delay stored with the one just sounded.
    const StrumJob& first = strumJobs_.front();
    const std::size_t at = first.next == 0 ? 0 : first.next - 1;
    // The first job sets the pace for all of them. After its second note next is 2, so delaysMs[1]
    // is used; a job with too few delays falls back to the common step.
    startStrumTimer(at < first.delaysMs.size() ? first.delaysMs[at] : strumStepMs_);
    return sounded;
}

void InstrumentController::setStrum(bool on) {
    if (on == strum_) return;
    strum_ = on;
    // The rest of an unfinished strum is dropped, not played at once.
    if (!on) stopStrum();
    logger_.noteStep(kModesCategory, on ? "strum on" : "strum off");
    Q_EMIT strumChanged();
}

void InstrumentController::setStrumStepMs(int ms) {
    // A request for 3 becomes 6 and one for 100 becomes 60.
    const int value = std::clamp(ms, kMinStrumStepMs, kMaxStrumStepMs);
    if (value == strumStepMs_) return;
    strumStepMs_ = value;
    // Restarts the current wait with the new step; after that note, strumStep again takes the
    // job's stored delays where it has them.
    if (!strumJobs_.empty()) strumTimer_->start(std::chrono::milliseconds(value));
    logger_.noteStep(kModesCategory, "strum step " + std::to_string(value) + " ms");
    Q_EMIT strumStepMsChanged();
}

void InstrumentController::setHumanizeLive(bool on) {
    if (on == humanizeLive_) return;
    humanizeLive_ = on;
    logger_.noteStep(kModesCategory, on ? "live humanize on" : "live humanize off");
    Q_EMIT humanizeLiveChanged();
}

// Scale lock

void InstrumentController::setScaleLock(bool on, int root, const QString& scaleId) {
    // An unknown scale id is kept as no scale. The lock can then be on and still change nothing,
    // because lockedPitch returns pitches as they are without a scale.
    const QString scale =
        services::find_scale(scaleId.toStdString()) != nullptr ? scaleId : QString();
    // Only the pitch class of the root counts, so the same root in another octave is no change and
    // releases nothing.
    const int pitchClass = services::pitch_class(root);
    if (on == scaleLock_ && pitchClass == scaleLockRoot_ && scale == scaleLockScale_) return;
    // Notes now sounding were snapped with the old settings, so they are released before those
    // change.
    releaseAll();
    scaleLock_ = on;
    scaleLockRoot_ = pitchClass;
    scaleLockScale_ = scale;
    logger_.noteStep(kModesCategory, on ? "scale lock on: " + scale.toStdString() + " root " +
                                         std::to_string(pitchClass)
                                   : std::string("scale lock off"));
    Q_EMIT scaleLockChanged();
}

// Gives the pitch back unchanged when the lock is off, has no scale or names one that cannot be
// found.
int InstrumentController::lockedPitch(int pitch) const {
    if (!scaleLock_ || scaleLockScale_.isEmpty()) return pitch;
    const services::Scale* scale = services::find_scale(scaleLockScale_.toStdString());
    if (scale == nullptr) return pitch;
    return services::snap_to_scale(pitch, *scale, scaleLockRoot_);
}

} // namespace vireon::app
