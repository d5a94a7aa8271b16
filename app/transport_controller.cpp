/*
 * Keeps the playback state the interface shows and turns it into the form the audio engine plays.
 * Positions are held here in quarter-note beats; publishTransport() converts the play start, loop,
 * tempos and metres to frames and hands them over as one fresh snapshot. While playing, a
 * repeating timer reads the engine's playhead back through the last snapshot and refreshes the
 * position text and beat. pendingStartBeat_ links pause, play and stop: zero or more is a paused
 * position, -1 means none. Edits also emit an "Edited" signal, while values shown from the
 * document skip it.
 */
#include "app/transport_controller.h"

#include "app/audio_controller.h"
#include "app/project/tempo.h"
#include "app/settings_bridge.h"
#include "core/logger.h"
#include "engine/audio_engine.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

namespace vireon::app {

namespace {

constexpr const char* kTransportCategory = "transport";
constexpr std::chrono::milliseconds kPositionTickMs{40};
constexpr int kKeepAliveTicks = 25; // one second of 40 ms ticks
constexpr std::size_t kMaxTaps = 6;
// A longer gap starts a new tap series, so the slowest tempo that can be tapped is 60000 / 2000 =
// 30 BPM.
constexpr std::int64_t kTapGapMs = 2000;

} // namespace

TransportController::TransportController(AudioController* audio, core::Logger* logger,
                                         SettingsBridge* settings, Scheduler& scheduler,
                                         QObject* parent)
    : QObject(parent), audio_(audio), logger_(logger), settings_(settings) {
    positionTimer_ = scheduler.repeating([this] { onClockTick(); });
    // Shared ownership keeps the running timer alive for as long as a copy of the clock function
    // exists.
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    tapClock_ = [elapsed] { return static_cast<std::int64_t>(elapsed->elapsed()); };
    engine::AudioEngine& engine = audio_->engine();
    if (settings_ != nullptr) {
        const double stored = settings_->value("transport.tempo").toDouble();
        // The check comes before the clamp because std::clamp would let a NaN through. The stored
        // tempo becomes a single event at tick 0, and the default time signatures are kept.
        if (std::isfinite(stored))
            songTime_ =
                model::TempoMap({{0, std::clamp(stored, model::kMinTempoBpm, model::kMaxTempoBpm)}},
                                songTime_.timeSignatureEvents);
        engine.metronome.store(settings_->value("transport.metronome").toBool());
    }
    // Gives the engine a transport before the first play() and makes published_ non-null.
    publishTransport();
}

double TransportController::minLoopLength() const {
    return project::kMinLoopLength;
}

double TransportController::tempo() const {
    // The tempo at the song's start; later tempo changes in the map don't show here. The map must
    // hold at least one segment.
    return songTime_.tempoSegments.front().bpm;
}

bool TransportController::metronome() const {
    return audio_->engine().metronome.load(std::memory_order_relaxed);
}

void TransportController::setTapClock(Clock clock) {
    // An empty function is ignored, since calling one in tap() would throw.
    if (clock) tapClock_ = std::move(clock);
}

// Loop

void TransportController::setLoopEnabled(bool on) {
    if (on == loopEnabled_) return;
    loopEnabled_ = on;
    // Published before the signals, so a slot that reacts to them finds the engine already up to
    // date.
    publishTransport();
    Q_EMIT loopChanged();
    Q_EMIT loopEdited();
}

// A valid range also switches looping on. A rejected one changes nothing and sends no signal.
void TransportController::setLoopRange(double start_beats, double end_beats) {
    if (!assignLoopRange(start_beats, end_beats)) return;
    loopEnabled_ = true;
    publishTransport();
    Q_EMIT loopChanged();
    Q_EMIT loopEdited();
}

void TransportController::showLoop(bool enabled, double start_beats, double end_beats) {
    assignLoopRange(start_beats, end_beats);
    loopEnabled_ = enabled;
    publishTransport();
    Q_EMIT loopChanged();
}

// Both ends change together or not at all, and the caller decides about the enabled flag,
// publishing and signals.
bool TransportController::assignLoopRange(double start_beats, double end_beats) {
    const std::optional<project::LoopRange> loop = project::loop_range(start_beats, end_beats);
    if (!loop) return false;
    loopStart_ = loop->start;
    loopEnd_ = loop->end;
    return true;
}

// Start beat and position texts

void TransportController::setStartBeat(double beats) {
    if (!std::isfinite(beats)) return;
    // A start the user picks replaces the paused position, even the same beat.
    const bool wasPaused = !playing_ && pendingStartBeat_ >= 0.0;
    // Cleared before the signals below, so a slot that asks resumeBeat() gets the new start.
    pendingStartBeat_ = -1.0;
    // False also when the beat is the same. Paused at beat 6 with start beat 4, picking 4 again
    // changes no start beat, yet the text still shows the paused position, so the branch below
    // puts it back to beat 4.
    if (assignStartBeat(beats)) {
        Q_EMIT startBeatEdited();
    } else if (wasPaused) {
        positionText_ = textForBeats(startBeat_);
        Q_EMIT positionChanged();
    }
}

void TransportController::showStartBeat(double beats) {
    assignStartBeat(beats);
}

// Returns true only when the stored beat changed; setStartBeat() relies on that to announce an
// edit. Negative beats become 0. During playback the text belongs to the playhead and is left
// alone.
bool TransportController::assignStartBeat(double beats) {
    if (!std::isfinite(beats)) return false;
    const double value = beats > 0.0 ? beats : 0.0;
    if (value == startBeat_) return false;
    startBeat_ = value;
    if (!playing_) {
        positionText_ = textForBeats(startBeat_);
        Q_EMIT positionChanged();
    }
    Q_EMIT startBeatChanged();
    return true;
}

namespace {

constexpr double kTicksPerBeat = static_cast<double>(model::kTicksPerQuarter);
// Far beyond any song, yet a bar count that fits an int64.
constexpr double kLatestBeat = 1e15;

// The metre that holds at `tick`.
const model::SignatureSegment& signatureAt(const model::TempoMap& map, std::int64_t tick) {
    // Finds the first metre that starts after the tick, so the one before it is in force. A tick
    // exactly on a change gets the new metre.
    auto after = std::upper_bound(
        map.signatureSegments.begin(), map.signatureSegments.end(), tick,
        [](std::int64_t value, const model::SignatureSegment& s) { return value < s.tick; });
    // A tick ahead of the first segment falls back to that segment; the list must not be empty.
    return after == map.signatureSegments.begin() ? *after : *(after - 1);
}

} // namespace

// Bars, beats and sixteenths counted in the metre at the position: in 7/8 a
// bar has seven beats of an eighth, each of two sixteenths.
QString TransportController::textForBeats(double beats) const {
    // NaN, infinity and negatives become 0, and the cap below bounds the rest, because casting an
    // out-of-range double to an integer is undefined.
    if (!std::isfinite(beats) || beats < 0.0) beats = 0.0;
    beats = std::min(beats, kLatestBeat);
    const model::SignatureSegment& metre =
        signatureAt(songTime_, static_cast<std::int64_t>(beats * kTicksPerBeat));
    const double barLength = static_cast<double>(metre.ticksPerBar) / kTicksPerBeat;
    const double beatLength = static_cast<double>(metre.ticksPerBeat) / kTicksPerBeat;
    // Bars are counted from where this metre begins, then added to the bar number it begins with.
    const double since = beats - static_cast<double>(metre.tick) / kTicksPerBeat;
    // In 7/8 from bar 1, a bar is 3.5 quarters and a beat 0.5. Position 4.25 gives one whole bar
    // with 0.75 left, then one whole beat with 0.25 left, then one sixteenth: "2.2.2".
    const double bars = std::floor(since / barLength);
    const double inBar = since - bars * barLength;
    const double beat = std::floor(inBar / beatLength);
    const double sixteenth = std::floor((inBar - beat * beatLength) * 4.0);
    return QStringLiteral("%1.%2.%3")
        .arg(metre.bar + static_cast<std::int64_t>(bars))
        .arg(static_cast<std::int64_t>(beat) + 1)
        .arg(static_cast<std::int64_t>(sixteenth) + 1);
}

// The inverse of textForBeats(): "2.2.2" in 7/8 gives 3.5 + 0.5 + 0.25 = 4.25. A missing beat or
// sixteenth counts as 1, and text that doesn't parse or lies outside the bar gives -1.
double TransportController::beatsFromBarBeat(const QString& text) const {
    // Keeping empty parts makes "3." fail on its empty beat instead of passing as "3".
    const QStringList parts = text.trimmed().split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.isEmpty() || parts.size() > 3) return -1.0;
    bool ok = false;
    const int bar = parts[0].toInt(&ok);
    if (!ok || bar < 1) return -1.0;
    const std::int64_t barStart = songTime_.barStartTick(bar);
    const model::SignatureSegment& metre = signatureAt(songTime_, barStart);
    const std::int64_t beatsPerBar = metre.ticksPerBar / metre.ticksPerBeat;
    // 240 ticks are a sixteenth at 960 per quarter. A thirty-second beat has 120, which divides to
    // 0, so the minimum of 1 keeps its first position valid.
    const std::int64_t sixteenthsPerBeat = std::max<std::int64_t>(1, metre.ticksPerBeat / 240);
    int beat = 1;
    if (parts.size() >= 2) {
        beat = parts[1].toInt(&ok);
        if (!ok || beat < 1 || beat > beatsPerBar) return -1.0;
    }
    int sixteenth = 1;
    if (parts.size() == 3) {
        sixteenth = parts[2].toInt(&ok);
        if (!ok || sixteenth < 1 || sixteenth > sixteenthsPerBeat) return -1.0;
    }
    return static_cast<double>(barStart) / kTicksPerBeat +
           (beat - 1) * static_cast<double>(metre.ticksPerBeat) / kTicksPerBeat +
           (sixteenth - 1) * 0.25;
}

// Play, pause, stop

void TransportController::play() {
    // The scope lives until play() returns, so the steps in playSteps() run inside it.
    std::optional<core::ActionScope> scope;
    if (logger_ != nullptr) scope.emplace("Transport > play", *logger_);
    playSteps();
}

void TransportController::playSteps() {
    if (audio_->testToneOn()) audio_->setTestTone(false);
    // Leaving here keeps the paused position, so a later play() can still resume from it.
    if (!audio_->ensureOutputRunning()) return;
    const double start = pendingStartBeat_ >= 0.0 ? pendingStartBeat_ : startBeat_;
    pendingStartBeat_ = -1.0;
    // Sent before the engine starts, so slots can still hand it material. The start was read
    // above, so a slot that moves the start beat doesn't affect this run.
    Q_EMIT aboutToPlay();
    playStartBeat_ = start > 0.0 ? start : 0.0;
    // Must come before set_playing(), because the snapshot carries the frame this run starts from.
    publishTransport();
    // Read before the engine starts: updatePosition() takes a changed clock as proof of rendering,
    // and a later reading could already include the first block.
    clockAtPlay_ = audio_->engine().sample_clock();
    audio_->engine().set_playing(true);
    playing_ = true;
    audio_->touchActivity();
    keepAliveTicks_ = 0;
    positionTimer_->start(kPositionTickMs);
    Q_EMIT playingChanged();
    // Shows the start position without waiting 40 ms, and stops again if the output isn't running.
    onClockTick();
}

void TransportController::pause() {
    if (playing_) pauseSteps();
}

void TransportController::pauseSteps() {
    if (logger_ != nullptr) logger_->noteStep(kTransportCategory, "pause");
    // Takes a last reading while the engine still plays; this becomes the position play() resumes
    // from.
    updatePosition();
    audio_->engine().set_playing(false);
    playing_ = false;
    positionTimer_->stop();
    pendingStartBeat_ = positionBeats_;
    Q_EMIT playingChanged();
}

void TransportController::togglePlay() {
    if (playing_) {
        pauseSteps();
        return;
    }
    play();
}

void TransportController::stop() {
    // Stopping while paused forgets the paused position too.
    if (playing_ || pendingStartBeat_ >= 0.0) stopSteps();
}

void TransportController::stopSteps() {
    if (logger_ != nullptr) logger_->noteStep(kTransportCategory, "stop");
    const bool wasPlaying = playing_;
    audio_->engine().set_playing(false);
    playing_ = false;
    positionTimer_->stop();
    positionText_ = textForBeats(startBeat_);
    // updatePosition() yields 1 to 4, so 0 stands for no beat and the next run's first update
    // emits beatChanged.
    beat_ = 0;
    positionBeats_ = 0.0;
    pendingStartBeat_ = -1.0;
    // After a pause this signal has already gone out.
    if (wasPlaying) Q_EMIT playingChanged();
    Q_EMIT positionChanged();
    Q_EMIT beatChanged();
    Q_EMIT beatsChanged();
}

// Tempo

bool TransportController::applyTempo(double bpm) {
    if (!std::isfinite(bpm)) return false;
    // Dereferenced without a test, so the finite check has to come first.
    const double rounded = *model::rounded_tempo(bpm);
    // Compared after rounding: at 120.0 BPM, a request for 120.04 changes nothing and sends no
    // signal.
    if (rounded == tempo()) return false;
    std::vector<model::TempoEvent> tempos = songTime_.tempoEvents;
    // Replaces the opening tempo alone; later tempo events keep their values.
    tempos.front().bpm = rounded;
    songTime_ = model::TempoMap(std::move(tempos), songTime_.timeSignatureEvents);
    publishTransport();
    Q_EMIT tempoChanged();
    Q_EMIT tempoEdited();
    return true;
}

// Applies the tempo without storing it; commitTempo() writes the setting.
void TransportController::setTempo(double bpm) {
    applyTempo(bpm);
}

void TransportController::nudgeTempo(double delta) {
    if (!std::isfinite(delta)) return;
    applyTempo(tempo() + delta);
    commitTempo();
}

void TransportController::commitTempo() {
    if (settings_ != nullptr) settings_->setValue("transport.tempo", tempo());
}

void TransportController::tap() {
    tapAt(tapClock_());
}

// Averages the gaps over the last six taps at most. Taps at 0, 500, 1010 and 1500 ms give 1500 / 3
// = 500 ms, which is 120 BPM.
void TransportController::tapAt(std::int64_t ms) {
    if (!tapTimesMs_.empty() && ms - tapTimesMs_.back() > kTapGapMs) tapTimesMs_.clear();
    tapTimesMs_.push_back(ms);
    if (tapTimesMs_.size() > kMaxTaps) tapTimesMs_.erase(tapTimesMs_.begin());
    if (tapTimesMs_.size() < 2) return;
    const double interval = static_cast<double>(tapTimesMs_.back() - tapTimesMs_.front()) /
                            static_cast<double>(tapTimesMs_.size() - 1);
    // Taps within the same millisecond would divide by zero below.
    if (!(interval > 0.0)) return;
    applyTempo(60000.0 / interval);
    commitTempo();
}

void TransportController::setMetronome(bool on) {
    engine::AudioEngine& engine = audio_->engine();
    if (on == engine.metronome.load()) return;
    engine.metronome.store(on);
    if (settings_ != nullptr) settings_->setValue("transport.metronome", on);
    Q_EMIT metronomeChanged();
}

void TransportController::setSongTime(model::TempoMap map) {
    const double before = tempo();
    // A stored tempo off the 0.1 BPM grid plays rounded; the document keeps it.
    std::vector<model::TempoEvent> tempos = map.tempoEvents;
    tempos.front().bpm = model::rounded_tempo(tempos.front().bpm).value_or(120.0);
    songTime_ = model::TempoMap(std::move(tempos), map.timeSignatureEvents);
    publishTransport();
    // A new metre can rename a resting position: beat 4 reads "2.1.1" in 4/4 but "2.2.1" in 3/4.
    // During playback the next tick does this.
    if (!playing_ && textForBeats(resumeBeat()) != positionText_) {
        positionText_ = textForBeats(resumeBeat());
        Q_EMIT positionChanged();
    }
    if (tempo() != before) Q_EMIT tempoChanged();
}

// The engine gets the song's time in frames of the running stream, converted
// the way the live mix places its events, so a loop or start on a note's beat
// starts on that note's first sample.
void TransportController::publishTransport() {
    // Falls back to 48 kHz when no usable rate is reported, so the conversion never works with
    // zero.
    const double rate = outputSampleRate() > 0.0 ? outputSampleRate() : 48000.0;
    const auto frameOf = [&](double beats) {
        return songTime_.ticksToSamples(std::llround(beats * kTicksPerBeat), rate);
    };
    auto snapshot = std::make_shared<engine::TransportSnapshot>();
    snapshot->sampleRate = rate;
    snapshot->startFrame = frameOf(playStartBeat_);
    // An empty or reversed range is passed on as no loop.
    snapshot->loopEnabled = loopEnabled_ && loopEnd_ > loopStart_;
    snapshot->loopStartFrame = frameOf(loopStart_);
    snapshot->loopEndFrame = frameOf(loopEnd_);
    for (const model::TempoSegment& segment : songTime_.tempoSegments)
        snapshot->tempos.push_back({songTime_.ticksToSamples(segment.tick, rate),
                                    static_cast<double>(segment.tick) / kTicksPerBeat,
                                    segment.bpm});
    // The engine counts bars in beats; a metre's bar rounds to whole beats.
    for (const model::SignatureSegment& segment : songTime_.signatureSegments)
        snapshot->metres.push_back(
            {songTime_.ticksToSamples(segment.tick, rate),
             std::llround(static_cast<double>(segment.tick) / kTicksPerBeat),
             static_cast<std::int32_t>(std::max<double>(
                 1.0, std::round(static_cast<double>(segment.ticksPerBar) / kTicksPerBeat)))});
    // Kept so that updatePosition() turns frames into beats with the same tempos and rate the
    // engine was given. It has to be copied before the move below empties the local pointer.
    published_ = snapshot;
    audio_->engine().set_transport(std::move(snapshot));
}

double TransportController::outputSampleRate() const {
    return audio_->engine().settings().sampleRate;
}

int TransportController::outputChannels() const {
    return audio_->engine().settings().channels;
}

void TransportController::setSongPalette(std::shared_ptr<engine::SongPalette> palette) {
    audio_->engine().set_song_palette(std::move(palette));
}

void TransportController::setBackingTrack(std::shared_ptr<const engine::BackingTrack> track) {
    audio_->engine().set_backing_track(std::move(track));
}

// Clock

void TransportController::onClockTick() {
    // The slot is public and may run when nothing plays.
    if (!playing_) return;
    if (audio_->engine().backend().state() == engine::BackendState::Running) {
        if (++keepAliveTicks_ >= kKeepAliveTicks) {
            keepAliveTicks_ = 0;
            audio_->touchActivity();
        }
        updatePosition();
        return;
    }
    if (logger_ != nullptr)
        logger_->warn(kTransportCategory,
                      "the sound card stopped while the clock was running: stopping the "
                      "clock");
    // This is a stop and not a pause, so the playhead's place is dropped and the next play()
    // begins at the start beat.
    if (playing_) stopSteps();
}

void TransportController::updatePosition() {
    engine::AudioEngine& engine = audio_->engine();
    // Nothing rendered since play(): the engine's playhead is the old one
    // (where the last run paused or ended), not where this run starts.
    const bool started = engine.sample_clock() != clockAtPlay_;
    const double beats =
        started
            ? std::max(0.0, published_->beat_at(engine.position.load(std::memory_order_relaxed)))
            : playStartBeat_;
    const QString text = textForBeats(beats);
    // Counts quarter notes in fours, apart from the metre used for the text: 5.3 gives 5 % 4 + 1 =
    // 2.
    const int b = static_cast<int>(std::floor(beats)) % 4 + 1;
    if (b != beat_) {
        beat_ = b;
        Q_EMIT beatChanged();
    }
    positionBeats_ = beats;
    Q_EMIT beatsChanged();
    if (text != positionText_) {
        positionText_ = text;
        Q_EMIT positionChanged();
    }
}

} // namespace vireon::app
