#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/graph_builder.h"
#include "app/scheduler.h"
#include "engine/instruments/factory/instrument_host.h"
#include "engine/instruments/patch.h"
#include "engine/node.h"

namespace vireon::core {
class Logger;
}

namespace vireon::app {

class AudioController;
class SettingsBridge;

// The live instrument for QML (context property "instrument"): the one patch
// that the computer keys, the on-screen keys and pads and a MIDI keyboard play.
// Chooses the patch, opens the sound card on the first note, turns presses
// into notes (with chords, strum, humanize, hold and scale lock), moves the
// five sound knobs and the level, binds MIDI controllers to them, keeps the
// user's own patch files, and announces every note it starts and ends so that
// a recording can follow. GUI thread only.
class InstrumentController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList patchNames READ patchNames NOTIFY patchListChanged)
    Q_PROPERTY(QStringList userPatchNames READ userPatchNames NOTIFY patchListChanged)
    Q_PROPERTY(QString patchesDirectory READ patchesDirectory NOTIFY patchListChanged)
    Q_PROPERTY(QString patchFilesMessage READ patchFilesMessage NOTIFY patchFilesMessageChanged)
    Q_PROPERTY(bool patchFilesProblem READ patchFilesProblem NOTIFY patchFilesMessageChanged)
    Q_PROPERTY(QString patchName READ patchName NOTIFY patchChanged)
    Q_PROPERTY(bool effects READ effects WRITE setEffects NOTIFY effectsChanged)
    Q_PROPERTY(bool chords READ chords WRITE setChords NOTIFY chordsChanged)
    Q_PROPERTY(
        QString chordQuality READ chordQuality WRITE setChordQuality NOTIFY chordQualityChanged)
    Q_PROPERTY(
        int chordInversion READ chordInversion WRITE setChordInversion NOTIFY chordInversionChanged)
    Q_PROPERTY(bool strum READ strum WRITE setStrum NOTIFY strumChanged)
    Q_PROPERTY(int strumStepMs READ strumStepMs WRITE setStrumStepMs NOTIFY strumStepMsChanged)
    Q_PROPERTY(bool humanizeLive READ humanizeLive WRITE setHumanizeLive NOTIFY humanizeLiveChanged)
    Q_PROPERTY(bool hold READ hold WRITE setHold NOTIFY holdChanged)
    Q_PROPERTY(bool scaleLock READ scaleLock NOTIFY scaleLockChanged)
    Q_PROPERTY(int scaleLockRoot READ scaleLockRoot NOTIFY scaleLockChanged)
    Q_PROPERTY(QString scaleLockScale READ scaleLockScale NOTIFY scaleLockChanged)
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(double brightness READ brightness WRITE setBrightness NOTIFY soundChanged)
    Q_PROPERTY(double resonance READ resonance WRITE setResonance NOTIFY soundChanged)
    Q_PROPERTY(double attack READ attack WRITE setAttack NOTIFY soundChanged)
    Q_PROPERTY(double release READ release WRITE setRelease NOTIFY soundChanged)
    Q_PROPERTY(double expression READ expression WRITE setExpression NOTIFY soundChanged)
    Q_PROPERTY(QString learning READ learning NOTIFY learningChanged)
    Q_PROPERTY(QVariantMap controllerMap READ controllerMap NOTIFY controllerMapChanged)
    Q_PROPERTY(int octave READ octave NOTIFY octaveChanged)
    Q_PROPERTY(QVariantList pressedKeys READ pressedKeys NOTIFY pressedChanged)
    Q_PROPERTY(QVariantList activeNotes READ activeNotes NOTIFY pressedChanged)
    Q_PROPERTY(QString patchCategory READ patchCategory NOTIFY patchChanged)
    Q_PROPERTY(QVariantMap padLabels READ padLabels NOTIFY patchChanged)
    Q_PROPERTY(QVariantMap patchCategories READ patchCategories NOTIFY patchListChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool problem READ problem NOTIFY messageChanged)

public:
    // One usable patch file of the patches folder.
    struct UserPatch {
        QString name;
        QString path;
        engine::Patch patch;
    };

    // One key's chord notes waiting for the strum timer.
    struct StrumJob {
        int keyId = 0;
        std::vector<int> pitches;
        std::vector<int> velocities;
        std::vector<int> delaysMs;
        std::size_t next = 0;
    };

    static constexpr int kPadKeyBase = 1000;
    static constexpr int kSoundKnobs = 5;

    InstrumentController(AudioController& audio, core::Logger& logger, SettingsBridge* settings,
                         Scheduler& scheduler = eventLoopScheduler(), QObject* parent = nullptr);
    ~InstrumentController() override;

    QStringList patchNames() const { return patchNames_; }
    QStringList userPatchNames() const;
    QString patchesDirectory() const { return patchesDirectory_; }
    QString patchFilesMessage() const { return patchFilesMessage_; }
    bool patchFilesProblem() const { return patchFilesProblem_; }
    QString patchName() const;
    bool effects() const { return host_.effects(); }
    bool chords() const { return host_.polyphony() > 1; }
    QString chordQuality() const { return chordQuality_; }
    int chordInversion() const { return chordInversion_; }
    bool strum() const { return strum_; }
    int strumStepMs() const { return strumStepMs_; }
    bool humanizeLive() const { return humanizeLive_; }
    bool hold() const { return hold_; }
    bool scaleLock() const { return scaleLock_; }
    int scaleLockRoot() const { return scaleLockRoot_; }
    QString scaleLockScale() const { return scaleLockScale_; }
    double level() const { return host_.level(); }
    double brightness() const { return host_.macro(0); }
    double resonance() const { return host_.macro(1); }
    double attack() const { return host_.macro(2); }
    double release() const { return host_.macro(3); }
    double expression() const { return host_.macro(4); }
    QString learning() const { return learning_; }
    QVariantMap controllerMap() const;
    int octave() const { return octave_; }
    QVariantList pressedKeys() const;
    QVariantList activeNotes() const;
    QString patchCategory() const;
    QVariantMap padLabels() const { return padLabels_; }
    QVariantMap patchCategories() const;
    QString message() const { return message_; }
    bool problem() const { return problem_; }

    // The patch library
    Q_INVOKABLE void refreshPatches();
    Q_INVOKABLE bool saveCurrentPatchAs(const QString& name);
    Q_INVOKABLE bool removeUserPatch(const QString& name);
    Q_INVOKABLE void openPatchesFolder();
    // The file of one of the user's own patches; empty for any other name.
    Q_INVOKABLE QString userPatchFile(const QString& name) const;
    // Sets the folder, reads it and applies the remembered patch (called once by main).
    void setPatchesDirectory(const QString& folder);

    Q_INVOKABLE void commitLevel();
    Q_INVOKABLE void useTrackInstrument(const QString& name, const QString& config_json,
                                        const QString& samples_dir);
    Q_INVOKABLE void selectPatch(const QString& name);
    Q_INVOKABLE void setEffects(bool on);
    Q_INVOKABLE void setChords(bool on);
    Q_INVOKABLE void setChordQuality(const QString& quality);
    Q_INVOKABLE void setChordInversion(int inversion);
    Q_INVOKABLE void setStrum(bool on);
    Q_INVOKABLE bool strumStep();
    Q_INVOKABLE void setStrumStepMs(int ms);
    Q_INVOKABLE void setHumanizeLive(bool on);
    Q_INVOKABLE void setHold(bool on);
    Q_INVOKABLE void setScaleLock(bool on, int root, const QString& scaleId);
    Q_INVOKABLE void learnControl(const QString& target);
    Q_INVOKABLE void cancelLearn();
    Q_INVOKABLE void clearControl(const QString& target);
    Q_INVOKABLE void resetControllers();
    Q_INVOKABLE void resetSound();
    Q_INVOKABLE void setLevel(double level);
    Q_INVOKABLE void shiftOctave(int direction);
    Q_INVOKABLE void keyDown(int semitone);
    Q_INVOKABLE void keyUp(int semitone);
    Q_INVOKABLE void padDown(int note);
    Q_INVOKABLE void padUp(int note);
    Q_INVOKABLE void releaseAll();

    // The five sound knobs: 0 brightness, 1 resonance, 2 attack, 3 release, 4 expression.
    void setSoundKnob(int index, double value);
    void setBrightness(double value) { setSoundKnob(0, value); }
    void setResonance(double value) { setSoundKnob(1, value); }
    void setAttack(double value) { setSoundKnob(2, value); }
    void setRelease(double value) { setSoundKnob(3, value); }
    void setExpression(double value) { setSoundKnob(4, value); }

    bool applyPatch(const QString& name, bool noteStep);
    bool ensureReady();
    void pressKey(int keyId, int pitch);
    void releaseKey(int keyId);
    void releaseHoldNotes();
    // Ends the notes started by MIDI note-ons (a MIDI device went away).
    void releaseHeldKeys();
    int lockedPitch(int pitch) const;
    void updatePadLabels(const std::string& patchName, const nlohmann::json& config);
    void setMessage(const QString& text, bool problem);
    // One MIDI event that the MIDI controller's own mappings did not take.
    void handleMidiEvent(const engine::Event& event);
    void onStreamStarted();
    void onKeepAliveTick();

    // Moves one of the six targets to a value of 0 to 1.
    void applyControl(const QString& target, double value);
    void saveControllerMap();
    static QMap<int, QString> defaultControllerMap();

    const engine::InstrumentHost& host() const { return host_; }
    // Blocks until the graph asked for by the last change is built, then
    // installs it.
    void waitForInstall();
    const std::vector<UserPatch>& userPatches() const { return userPatches_; }
    const std::vector<StrumJob>& strumJobs() const { return strumJobs_; }
    const ScheduledTimer& strumTimer() const { return *strumTimer_; }
    bool isLive() const { return live_; }

Q_SIGNALS:
    void patchChanged();
    void effectsChanged();
    void chordsChanged();
    void chordQualityChanged();
    void chordInversionChanged();
    void holdChanged();
    void strumChanged();
    void strumStepMsChanged();
    void humanizeLiveChanged();
    void scaleLockChanged();
    void soundChanged();
    void learningChanged();
    void controllerMapChanged();
    void patchListChanged();
    void patchFilesMessageChanged();
    void levelChanged();
    void octaveChanged();
    void pressedChanged();
    void messageChanged();
    void noteOn(int pitch, int velocity);
    void noteOff(int pitch);
    void pitchBend(double value);

private:
    // While the stream runs and the test tone is off, builds the host's graph
    // on the builder's thread; it is installed once built, unless a key or
    // the stream installed it first. A failure becomes the status sentence.
    void reinstallIfRunning();
    Q_INVOKABLE void collectInstall();
    void stopStrum();
    void startStrumTimer(int intervalMs);
    std::vector<int> chordIntervals() const;
    // Velocity and delay of one humanized note; advances the seed.
    std::pair<int, int> humanizedNote();
    void handleController(const engine::Event& event);
    void setPatchFilesMessage(const QString& text, bool problem);
    void readStoredControllerMap();
    bool isReservedPatchName(const QString& name) const;
    // Ends the given pitches on the host (when asked) and announces each.
    void endNotes(const QList<int>& pitches, bool hostNoteOff);
    void installPatch(engine::Patch patch, const nlohmann::json& config);

    AudioController& audio_;
    core::Logger& logger_;
    engine::InstrumentHost host_;
    QStringList patchNames_;
    std::vector<UserPatch> userPatches_;
    QString patchesDirectory_;
    QString patchFilesMessage_;
    bool patchFilesProblem_ = false;
    SettingsBridge* settings_;
    QMap<int, QString> ccTargets_;
    QString learning_;
    int octave_ = 4;
    QVariantMap padLabels_;
    QMap<int, int> pressed_;
    QMap<int, QList<int>> chordNotes_;
    QString chordQuality_;
    int chordInversion_ = 0;
    bool hold_ = false;
    QSet<int> heldNotes_;
    bool strum_ = false;
    std::vector<StrumJob> strumJobs_;
    std::unique_ptr<ScheduledTimer> strumTimer_;
    int strumStepMs_ = 25;
    bool humanizeLive_ = false;
    int humanizeDelayCapMs_ = 12;
    int humanizeVelocityRange_ = 6;
    int humanizeSeed_ = 1;
    bool scaleLock_ = false;
    int scaleLockRoot_ = 0;
    QString scaleLockScale_;
    QMap<int, int> midiNoteMap_;
    QSet<int> midiHeldNotes_;
    bool live_ = false;
    QString message_;
    bool problem_ = false;
    std::unique_ptr<ScheduledTimer> keepAliveTimer_;
    std::uint64_t installGeneration_ = 0;
    bool installPending_ = false;
    // Last: goes first, waiting for a build under way.
    GraphBuilder builder_;
};

} // namespace vireon::app
