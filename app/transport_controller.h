#pragma once

// moc stops at the standard library's concepts header the map pulls in.
#ifndef Q_MOC_RUN
#include "model/tempo_map.h"
#endif

#include "app/scheduler.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vireon::core {
class Logger;
}
namespace vireon::engine {
struct BackingTrack;
struct SongPalette;
struct TransportSnapshot;
} // namespace vireon::engine

namespace vireon::app {

class AudioController;
class SettingsBridge;

// Song playback for QML (context property "transport"): play, pause and stop,
// tempo and tap tempo, metronome, loop range and start beat, and the playhead
// read from the engine's sample clock. Drives the engine that the audio
// controller owns. GUI thread only.
class TransportController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(double tempo READ tempo NOTIFY tempoChanged)
    Q_PROPERTY(bool metronome READ metronome NOTIFY metronomeChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY positionChanged)
    Q_PROPERTY(int beat READ beat NOTIFY beatChanged)
    Q_PROPERTY(bool loopEnabled READ loopEnabled NOTIFY loopChanged)
    Q_PROPERTY(double loopStart READ loopStart NOTIFY loopChanged)
    Q_PROPERTY(double loopEnd READ loopEnd NOTIFY loopChanged)
    Q_PROPERTY(double startBeat READ startBeat NOTIFY startBeatChanged)
    Q_PROPERTY(double positionBeats READ positionBeats NOTIFY beatsChanged)
    Q_PROPERTY(int ticksPerQuarterNote READ ticksPerQuarterNote CONSTANT)
    // The shortest loop, in beats: the views keep typed ranges at least this long.
    Q_PROPERTY(double minLoopLength READ minLoopLength CONSTANT)

public:
    using Clock = std::function<std::int64_t()>;

    TransportController(AudioController* audio, core::Logger* logger, SettingsBridge* settings,
                        Scheduler& scheduler = eventLoopScheduler(), QObject* parent = nullptr);

    bool playing() const { return playing_; }
    double tempo() const;
    bool metronome() const;
    QString positionText() const { return positionText_; }
    int beat() const { return beat_; }
    bool loopEnabled() const { return loopEnabled_; }
    double loopStart() const { return loopStart_; }
    double loopEnd() const { return loopEnd_; }
    double startBeat() const { return startBeat_; }
    double positionBeats() const { return positionBeats_; }
    // Where play() starts: the paused position, else the start beat.
    double resumeBeat() const { return pendingStartBeat_ >= 0.0 ? pendingStartBeat_ : startBeat_; }
    AudioController* audioController() const { return audio_; }
    int ticksPerQuarterNote() const { return 960; }
    double minLoopLength() const;

    Q_INVOKABLE void setLoopEnabled(bool on);
    Q_INVOKABLE void setLoopRange(double start_beats, double end_beats);
    Q_INVOKABLE void setStartBeat(double beats);
    Q_INVOKABLE QString textForBeats(double beats) const;
    Q_INVOKABLE double beatsFromBarBeat(const QString& text) const;
    Q_INVOKABLE void play();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void setTempo(double bpm);
    Q_INVOKABLE void nudgeTempo(double delta);
    Q_INVOKABLE void commitTempo();
    Q_INVOKABLE void tap();
    Q_INVOKABLE void setMetronome(bool on);

    // The output stream's rate and channel count (the defaults until it opens).
    double outputSampleRate() const;
    int outputChannels() const;

    // What the engine plays while the transport runs; an empty pointer clears it.
    void setSongPalette(std::shared_ptr<engine::SongPalette> palette);
    void setBackingTrack(std::shared_ptr<const engine::BackingTrack> track);
    // The song's tempos and metres: the position texts count bars in them,
    // and the engine's graphs and metronome follow them.
    void setSongTime(model::TempoMap map);
    // The document's loop and start beat shown on the transport. Unlike the
    // invokables, which are a person's edits, these announce no edit.
    void showLoop(bool enabled, double start_beats, double end_beats);
    void showStartBeat(double beats);

    // Tap tempo with the tap time given (ms of the tap clock).
    void tapAt(std::int64_t ms);
    // Replaces the tap clock.
    void setTapClock(Clock clock);

Q_SIGNALS:
    void aboutToPlay();
    void playingChanged();
    void tempoChanged();
    void metronomeChanged();
    void positionChanged();
    void beatChanged();
    void beatsChanged();
    void loopChanged();
    void startBeatChanged();
    // A person changed the tempo, the loop or the start beat here; the
    // document takes the value. Not sent for what the document shows.
    void tempoEdited();
    void loopEdited();
    void startBeatEdited();

public Q_SLOTS:
    // The 40 ms playhead tick and clock watchdog.
    void onClockTick();

private:
    // Rounds to 0.1 BPM, clamps to 20..300 and applies; true when it changed.
    bool applyTempo(double bpm);
    bool assignLoopRange(double start_beats, double end_beats);
    bool assignStartBeat(double beats);
    // Hands the engine the song's time: start, loop, tempos and metres in frames.
    void publishTransport();
    void updatePosition();
    void stopSteps();
    void pauseSteps();
    void playSteps();

    AudioController* audio_;
    core::Logger* logger_;
    SettingsBridge* settings_;
    std::unique_ptr<ScheduledTimer> positionTimer_;
    Clock tapClock_;
    std::vector<std::int64_t> tapTimesMs_;
    bool playing_ = false;
    QString positionText_ = QStringLiteral("1.1.1");
    int beat_ = 0;
    bool loopEnabled_ = false;
    double loopStart_ = 0.0;
    double loopEnd_ = 16.0;
    double startBeat_ = 0.0;
    double positionBeats_ = 0.0;
    double pendingStartBeat_ = -1.0;
    int keepAliveTicks_ = 0;
    model::TempoMap songTime_;
    double playStartBeat_ = 0.0; // where the last play() started
    // The engine's sample clock when play() started: until it moves on, the
    // engine's playhead is still the one from before.
    std::int64_t clockAtPlay_ = -1;
    std::shared_ptr<const engine::TransportSnapshot> published_;
};

} // namespace vireon::app
