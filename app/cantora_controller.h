#pragma once

#include "app/project/sung_notes.h"
#include "app/scheduler.h"
#include "app/sung_note_worker.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vireon::app {

class AudioController;
class InstrumentController;
class ProjectController;

// The voice-to-notes and chord helper behind the Cantora card (context
// property "cantora"), the Qt door of the plain features that hold its rules
// (project::SungTake and the sung notes, chord voicing, a clip's key).
// Listening gathers the microphone's samples into a take and shows the pitch
// being sung; the take becomes a list of notes in beats, written into a MIDI
// clip as one undo step. The chord half names, explains and suggests chords,
// writes one with a voicing, and finds the key of a clip. GUI thread, except
// that a whole take is tracked on a worker.
class CantoraController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool listening READ listening NOTIFY listeningChanged)
    Q_PROPERTY(int livePitch READ livePitch NOTIFY noteChanged)
    Q_PROPERTY(bool record READ record WRITE setRecord NOTIFY recordChanged)
    Q_PROPERTY(QVariantList notes READ notes NOTIFY notesChanged)

public:
    // The longest take: listening stops by itself when it is reached.
    static constexpr int kMaxTakeSeconds = 600;

    // `sampleRate` reads the samples fed before any listening; listening
    // reads the take at the rate of the microphone's stream.
    CantoraController(AudioController& audio, InstrumentController& instrument,
                      ProjectController& project, int sampleRate = 44100,
                      Scheduler& scheduler = eventLoopScheduler(), QObject* parent = nullptr);
    ~CantoraController() override;

    bool listening() const { return listening_; }
    int livePitch() const { return livePitch_; }
    bool record() const { return record_; }
    QVariantList notes() const;
    void setRecord(bool on);
    int sampleRate() const { return take_.sampleRate(); }
    std::size_t takeSize() const { return take_.size(); }
    // Replaces the longest take (tests use a short one).
    void setTakeLimitSeconds(int seconds) { takeLimitSeconds_ = seconds; }

    // ---- Voice to notes ----
    Q_INVOKABLE bool startListening();
    // True when notes are there, or on their way from the worker.
    Q_INVOKABLE bool stopListening();
    Q_INVOKABLE void feedSamples(const QVariantList& mono);
    Q_INVOKABLE void clearNotes();
    Q_INVOKABLE QVariantMap commitToClip(const QString& track, const QString& clip,
                                         const QString& scaleId, int scaleRoot);

    // ---- Chords and keys ----
    Q_INVOKABLE QVariantMap chordFromPitches(const QVariantList& pitches) const;
    Q_INVOKABLE QVariantList nextChords(int keyRoot, const QString& scaleId, int chordRoot,
                                        const QString& chordQuality) const;
    Q_INVOKABLE QVariantMap explainChord(int chordRoot, const QString& chordQuality, int keyRoot,
                                         const QString& scaleId) const;
    Q_INVOKABLE QVariantMap addChordToClip(const QString& track, const QString& clip,
                                           int chordRoot, const QString& chordQuality,
                                           double startBeats, double lengthBeats, int octaveBase,
                                           const QString& voicing, int inversion, bool humanize);
    Q_INVOKABLE QVariantMap addChordToClip(const QString& track, const QString& clip,
                                           int chordRoot, const QString& chordQuality,
                                           double startBeats, double lengthBeats, int octaveBase,
                                           const QString& voicing, int inversion) {
        return addChordToClip(track, clip, chordRoot, chordQuality, startBeats, lengthBeats,
                              octaveBase, voicing, inversion, false);
    }
    Q_INVOKABLE QVariantMap addChordToClip(const QString& track, const QString& clip,
                                           int chordRoot, const QString& chordQuality,
                                           double startBeats, double lengthBeats, int octaveBase,
                                           const QString& voicing) {
        return addChordToClip(track, clip, chordRoot, chordQuality, startBeats, lengthBeats,
                              octaveBase, voicing, 0, false);
    }
    Q_INVOKABLE QVariantMap keyOfClip(const QString& track, const QString& clip);

    // Has the worker track the take, blocks until it has, and collects it
    // (tests; the program polls).
    void finishTracking();

public Q_SLOTS:
    // Collects a finished tracking of the take (the 16 ms poll while one runs).
    void pollTracking();

Q_SIGNALS:
    void listeningChanged();
    void noteChanged();
    void recordChanged();
    void notesChanged();

private Q_SLOTS:
    void onPitchSamplesReady();

private:
    void processSamples(const std::vector<float>& block);
    // Turns the take into notes: at once when its tracking is known, else
    // once the worker has it.
    void rebuildNotes();
    void startTracking();
    void notesFromTracking();
    bool trackingCurrent() const;

    AudioController& audio_;
    InstrumentController& instrument_;
    ProjectController& project_;
    int takeLimitSeconds_ = kMaxTakeSeconds;
    bool listening_ = false;
    bool record_ = false;
    int livePitch_ = -1;
    // Shared with the worker, which reads it as it was handed over.
    project::SungTake take_;
    std::vector<project::BeatNote> notes_;

    std::optional<SungNoteWorker::Result> tracked_;
    std::optional<std::uint64_t> submitted_;
    bool rebuildPending_ = false;
    std::unique_ptr<ScheduledTimer> pollTimer_;
    SungNoteWorker worker_;
};

} // namespace vireon::app
