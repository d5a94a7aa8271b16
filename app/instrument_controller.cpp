/*
 * Turns key, pad and MIDI presses into notes on one instrument host, and remembers what sounds so
 * that each note can be ended and announced. A press goes through ensureReady, which starts the
 * output and installs the graph, then to the host, and last to the noteOn signal. A patch change
 * goes through installPatch, which ends the key notes, sets the patch and has builder_ make the
 * graph off this thread; collectInstall brings it back. Computer keys and pads live in pressed_
 * and chordNotes_, MIDI notes in midiHeldNotes_ and midiNoteMap_, and notes kept by hold in
 * heldNotes_.
 */
#include "app/instrument_controller.h"
#include "app/instrument_kinds.h"

#include "app/audio_controller.h"
#include "app/settings_bridge.h"
#include "core/logger.h"

#include "engine/instruments/factory/builtin_patches.h"
#include "services/render/track_instrument.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace vireon::app {

namespace {

constexpr const char* kInstrumentCategory = "instrument";
constexpr int kComputerKeys = 37; // key ids 0..36, three octaves and a C
constexpr int kDefaultVelocity = 100;

// Matches the exact name, case included. Null sends applyPatch on to the user's patches and then
// to the sample-playing kinds.
const engine::Patch* find_builtin(const QString& name) {
    const std::string wanted = name.toStdString();
    for (const engine::Patch& patch : engine::shared_builtin_patches())
        if (patch.name == wanted) return &patch;
    return nullptr;
}

struct PadLabel {
    int note;
    const char* label;
};

constexpr PadLabel kModularDrumsPads[] = {
    {36, "Kick"},       {38, "Snare"},    {39, "Clap"},     {41, "Low tom"},
    {42, "Closed hat"}, {45, "High tom"}, {46, "Open hat"}, {49, "Crash"},
};

} // namespace

// The builder calls its hook on its own thread, so the hook only queues collectInstall to this
// object's thread. The call goes by name, which is why collectInstall has to stay Q_INVOKABLE
// under that name.
InstrumentController::InstrumentController(AudioController& audio, core::Logger& logger,
                                           SettingsBridge* settings, Scheduler& scheduler,
                                           QObject* parent)
    : QObject(parent), audio_(audio), logger_(logger), host_(&audio.engine()), settings_(settings),
      builder_(
          [this] { QMetaObject::invokeMethod(this, "collectInstall", Qt::QueuedConnection); }) {
    keepAliveTimer_ = scheduler.repeating([this] { onKeepAliveTick(); });
    keepAliveTimer_->start(std::chrono::milliseconds(5000));
    // Precise, because strummed notes lie only milliseconds apart: the default step is 25.
    strumTimer_ = scheduler.repeating([this] { strumStep(); }, TimerPrecision::precise);
    for (const engine::Patch& patch : engine::shared_builtin_patches())
        patchNames_.append(QString::fromStdString(patch.name));
    patchNames_.append(instrumentKindName(engine::InstrumentKind::Sampler));
    patchNames_.append(instrumentKindName(engine::InstrumentKind::DrumRack));

    if (settings_ != nullptr) {
        // The chords switch has no field of its own: it is the host's polyphony, 8 for on and 1
        // for off, and chords() reads it back as more than one voice.
        host_.set_polyphony(settings_->value("instrument.chords").toBool() ? 8 : 1);
        host_.set_effects(settings_->value("instrument.effects").toBool());
        host_.set_level(static_cast<float>(settings_->value("instrument.level").toDouble()));
        // The user's patch files are not read yet, so a remembered patch of the user's own is not
        // found here and the host keeps its patch until setPatchesDirectory applies the name
        // again.
        applyPatch(settings_->value("instrument.patch").toString(), false);
    }
    ccTargets_ = defaultControllerMap();
    readStoredControllerMap();

    connect(&audio_, &AudioController::streamStarted, this, &InstrumentController::onStreamStarted);
    message_ = tr("Press a key to start. The sound card opens when you play.");
}

InstrumentController::~InstrumentController() = default;

// Properties

QString InstrumentController::patchName() const {
    return QString::fromStdString(host_.patch().name);
}

QString InstrumentController::patchCategory() const {
    return QString::fromStdString(host_.patch().category);
}

QVariantList InstrumentController::pressedKeys() const {
    QVariantList keys;
    for (auto it = pressed_.cbegin(); it != pressed_.cend(); ++it) keys.append(it.key());
    return keys;
}

// Key roots come first, then their chord notes, then held and MIDI notes. The two sets are sorted
// because QSet has no fixed order. A pitch that sounds from two sources is listed twice.
QVariantList InstrumentController::activeNotes() const {
    QVariantList notes;
    for (int root : pressed_) notes.append(root);
    for (const QList<int>& chord : chordNotes_)
        for (int pitch : chord) notes.append(pitch);
    for (const QSet<int>* set : {&heldNotes_, &midiHeldNotes_}) {
        QList<int> pitches = set->values();
        std::sort(pitches.begin(), pitches.end());
        for (int pitch : pitches) notes.append(pitch);
    }
    return notes;
}

void InstrumentController::setMessage(const QString& text, bool problem) {
    // Each successful press sets the same "Playing" text again; without this check QML would be
    // notified for every note.
    if (text == message_ && problem == problem_) return;
    message_ = text;
    problem_ = problem;
    Q_EMIT messageChanged();
}

// Keys and pads

void InstrumentController::shiftOctave(int direction) {
    // Zero counts as up. The octave stays within 1 to 7, and a step past either end emits nothing.
    const int next = std::clamp(octave_ + (direction >= 0 ? 1 : -1), 1, 7);
    if (next == octave_) return;
    octave_ = next;
    Q_EMIT octaveChanged();
}

void InstrumentController::keyDown(int semitone) {
    if (semitone < 0 || semitone >= kComputerKeys) return;
    // Key 0 at octave 4 gives 0 + 12 * 5 = 60, before the scale lock. At octave 7 the top key
    // gives 36 + 96 = 132, which pressKey refuses unless the lock brings it to 127 or less.
    pressKey(semitone, lockedPitch(semitone + 12 * (octave_ + 1)));
}

void InstrumentController::keyUp(int semitone) {
    releaseKey(semitone);
}

void InstrumentController::padDown(int note) {
    if (note < 0 || note > 127) return;
    // The offset keeps pads apart from computer keys in pressed_: pad 36 has id 1036, while key
    // ids end at 36. Pads skip the scale lock, since their note chooses a sound.
    pressKey(kPadKeyBase + note, note);
}

void InstrumentController::padUp(int note) {
    releaseKey(kPadKeyBase + note);
}

void InstrumentController::setHold(bool on) {
    if (on == hold_) return;
    hold_ = on;
    if (!on) releaseHoldNotes();
    logger_.noteStep(kInstrumentCategory, on ? "hold on" : "hold off");
    Q_EMIT holdChanged();
}

// Gets the host ready for a note, in an order that matters: finish a pending build, silence the
// test tone, start the output, then install the graph. Any failure becomes the status message, and
// the caller must not play.
bool InstrumentController::ensureReady() {
    // A graph under way is taken rather than built twice.
    if (installPending_) waitForInstall();
    if (audio_.testToneOn()) audio_.setTestTone(false);
    if (!audio_.ensureOutputRunning()) {
        setMessage(audio_.status(), true);
        return false;
    }
    std::string error;
    if (!host_.install(&error)) {
        logger_.error(kInstrumentCategory, error);
        setMessage(QString::fromStdString(error), true);
        return false;
    }
    // Set only after an install has worked; from then on onStreamStarted installs the graph again
    // when the stream restarts.
    live_ = true;
    return true;
}

void InstrumentController::reinstallIfRunning() {
    // With no stream, or with the test tone on, nothing is built here: the next key installs the
    // graph through ensureReady.
    if (!audio_.engineRunning() || audio_.testToneOn()) return;
    engine::InstrumentHost::BuildRequest request;
    std::string error;
    if (!host_.make_request(&request, &error)) {
        setMessage(QString::fromStdString(error), true);
        return;
    }
    installPending_ = true;
    // The new tag makes older results stale: if changes 4 and 5 follow each other quickly, a
    // result tagged 4 is dropped in collectInstall.
    builder_.submit(std::move(request), ++installGeneration_);
}

// Can run twice for one build, once from waitForInstall and once from the queued call. The second
// run finds no result or no pending install and returns.
void InstrumentController::collectInstall() {
    std::optional<GraphBuilder::Result> result = builder_.take();
    if (!result || result->generation != installGeneration_ || !installPending_) return;
    installPending_ = false;
    // A key pressed meanwhile installed it already; a graph of a state or a
    // stream gone by is left to the next change or key.
    if (host_.is_ready() || (result->ok && !host_.is_current(result->graph))) return;
    std::string error = result->error;
    if (!result->ok || !host_.install_built(std::move(result->graph), &error))
        setMessage(QString::fromStdString(error), true);
}

void InstrumentController::waitForInstall() {
    builder_.waitIdle();
    collectInstall();
}

void InstrumentController::pressKey(int keyId, int pitch) {
    // A repeated press of a key already down must not start its notes again, as pressed_ holds one
    // root per key.
    if (pressed_.contains(keyId)) return;
    if (pitch < 0 || pitch > 127) return;
    const core::ActionScope scope(
        "Instrument > play note " + std::to_string(pitch) + " on " + host_.patch().name, logger_);
    if (!ensureReady()) return;
    // With hold on, a new press replaces the notes kept from released keys; notes of keys still
    // down go on.
    if (hold_) releaseHoldNotes();

    const std::vector<int> intervals = chordIntervals();
    const int root = pitch + intervals.front();
    if (root < 0 || root > 127) return;
    const int rootVelocity = humanizeLive_ ? humanizedNote().first : kDefaultVelocity;
    host_.note_on(root, rootVelocity);
    // Stores the root that really sounds, not the pitch asked for, since an inversion or the scale
    // lock may have moved it. Release reads it from here.
    pressed_.insert(keyId, root);

    // Queue the further chord notes when strum or humanize spreads them out.
    QList<int> immediate;
    StrumJob job;
    job.keyId = keyId;
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        const int note = pitch + intervals[i];
        // A chord note outside the MIDI range is left out and the rest still play; only a root out
        // of range cancels the press.
        if (note < 0 || note > 127) continue;
        if (strum_ || humanizeLive_) {
            int velocity = kDefaultVelocity;
            int delay = strumStepMs_;
            if (humanizeLive_) {
                const auto [v, d] = humanizedNote();
                velocity = v;
                // With strum on, the humanized delay is added to the step: 25 and 7 give 32 ms.
                // Without strum the note waits only the 7.
                delay = strum_ ? strumStepMs_ + d : d;
            }
            job.pitches.push_back(note);
            job.velocities.push_back(velocity);
            job.delaysMs.push_back(delay);
            continue;
        }
        host_.note_on(note, kDefaultVelocity);
        immediate.append(note);
    }
    if (!immediate.isEmpty()) chordNotes_.insert(keyId, immediate);
    if (!job.pitches.empty()) {
        const int firstDelay = job.delaysMs.front();
        strumJobs_.push_back(std::move(job));
        // A timer already running for another key's job is left alone; this job simply joins the
        // queue.
        if (!strumTimer_->active()) startStrumTimer(firstDelay);
    }

    audio_.touchActivity();
    setMessage(tr("Playing %1").arg(patchName()), false);
    Q_EMIT pressedChanged();
    // Sent after the bookkeeping, so a slot that reads activeNotes sees the new key. Notes still
    // queued for the strum timer have not sounded and are not announced here.
    Q_EMIT noteOn(root, rootVelocity);
    for (int note : immediate) Q_EMIT noteOn(note, kDefaultVelocity);
}

void InstrumentController::endNotes(const QList<int>& pitches, bool hostNoteOff) {
    for (int pitch : pitches) {
        if (hostNoteOff) host_.note_off(pitch);
        Q_EMIT noteOff(pitch);
    }
}

void InstrumentController::releaseKey(int keyId) {
    if (!pressed_.contains(keyId)) return;
    const auto before = strumJobs_.size();
    // Drops the key's queued chord notes, which would otherwise start after the key is up with no
    // release to end them.
    std::erase_if(strumJobs_, [keyId](const StrumJob& job) { return job.keyId == keyId; });
    if (strumJobs_.empty() && before != 0) strumTimer_->stop();

    // Ends what was stored at the press, so changing the octave, chord or scale lock while a key
    // is down does not leave a note sounding.
    const int root = pressed_.take(keyId);
    const QList<int> chord = chordNotes_.take(keyId);
    if (hold_) {
        // Hold only moves the notes to heldNotes_: they get no note-off and no noteOff signal
        // until releaseHoldNotes. As a set, it keeps a pitch shared by two keys once.
        heldNotes_.insert(root);
        for (int pitch : chord) heldNotes_.insert(pitch);
    } else {
        endNotes(chord, true);
        endNotes({root}, true);
    }
    audio_.touchActivity();
    Q_EMIT pressedChanged();
}

void InstrumentController::releaseHoldNotes() {
    if (heldNotes_.isEmpty()) return;
    QList<int> pitches = heldNotes_.values();
    std::sort(pitches.begin(), pitches.end());
    for (int pitch : pitches) host_.note_off(pitch);
    for (int pitch : pitches) Q_EMIT noteOff(pitch);
    heldNotes_.clear();
    Q_EMIT pressedChanged();
}

// Every note that ends here is announced too, so that a recording closes it.
void InstrumentController::releaseAll() {
    releaseHoldNotes();
    stopStrum();
    // Emptied before the signals go out, so a slot that reads activeNotes no longer finds these
    // chord notes. MIDI notes are not touched here; releaseHeldKeys ends those.
    const auto chords = std::exchange(chordNotes_, {});
    for (const QList<int>& chord : chords) endNotes(chord, true);
    if (pressed_.isEmpty()) return;
    const auto roots = std::exchange(pressed_, {});
    endNotes(roots.values(), true);
    Q_EMIT pressedChanged();
}

void InstrumentController::releaseHeldKeys() {
    if (midiHeldNotes_.isEmpty()) {
        midiNoteMap_.clear();
        return;
    }
    QList<int> pitches = midiHeldNotes_.values();
    std::sort(pitches.begin(), pitches.end());
    // Both containers are cleared before endNotes emits, and the host gets note-offs only while
    // the engine runs; the announcements go out either way.
    midiHeldNotes_.clear();
    midiNoteMap_.clear();
    endNotes(pitches, audio_.engineRunning());
    Q_EMIT pressedChanged();
}

// MIDI

void InstrumentController::handleMidiEvent(const engine::Event& event) {
    switch (event.type) {
    case engine::EventType::NoteOn: {
        const core::ActionScope scope("Instrument > MIDI note " + std::to_string(event.key) +
                                          " on " + host_.patch().name,
                                      logger_);
        if (!ensureReady()) return;
        const int pitch = lockedPitch(event.key);
        host_.note_on(pitch, event.velocity);
        midiHeldNotes_.insert(pitch);
        // Only moved keys are recorded. If the lock turns key 61 into 60, the note-off for 61
        // looks up 60 here, even if the lock has changed since.
        if (pitch != event.key) midiNoteMap_.insert(event.key, pitch);
        audio_.touchActivity();
        setMessage(tr("Playing %1").arg(patchName()), false);
        Q_EMIT pressedChanged();
        Q_EMIT noteOn(pitch, event.velocity);
        return;
    }
    case engine::EventType::NoteOff: {
        const int pitch = midiNoteMap_.contains(event.key) ? midiNoteMap_.take(event.key)
                                                           : static_cast<int>(event.key);
        if (audio_.engineRunning()) host_.note_off(pitch);
        midiHeldNotes_.remove(pitch);
        audio_.touchActivity();
        Q_EMIT pressedChanged();
        Q_EMIT noteOff(pitch);
        return;
    }
    case engine::EventType::Controller:
        // Controller 64 is the MIDI sustain pedal: 63 and below is up, 64 and above is down. It
        // returns before handleController, so it does not reach the knob bindings.
        if (event.key == 64) {
            host_.set_sustain(event.velocity >= 64);
            audio_.touchActivity();
            return;
        }
        handleController(event);
        return;
    case engine::EventType::PitchBend:
        // Announced even when no graph is ready, so listeners still get the bend; the host
        // receives it only when it can play.
        Q_EMIT pitchBend(event.value);
        if (host_.is_ready()) host_.handle_midi(event);
        audio_.touchActivity();
        return;
    default:
        if (host_.is_ready()) host_.handle_midi(event);
        return;
    }
}

// The stream restarted: the old graph is gone, and with it every sounding key.
void InstrumentController::onStreamStarted() {
    // The pitches are collected before the containers are cleared, because endNotes still has to
    // announce them.
    QList<int> ended = midiHeldNotes_.values();
    std::sort(ended.begin(), ended.end());
    bool changed = !midiHeldNotes_.isEmpty();
    midiHeldNotes_.clear();
    midiNoteMap_.clear();
    if (!pressed_.isEmpty()) {
        stopStrum();
        for (auto it = pressed_.cbegin(); it != pressed_.cend(); ++it) {
            ended.append(chordNotes_.take(it.key()));
            ended.append(it.value());
        }
        pressed_.clear();
        changed = true;
    }
    // No note-offs to the host: the graph that played these notes is gone, and only listeners need
    // to hear that they ended.
    endNotes(ended, false);
    if (changed) Q_EMIT pressedChanged();
    // Before the first successful install there is nothing to bring back; ensureReady does the
    // first one itself.
    if (live_ && !audio_.testToneOn()) {
        std::string error;
        if (!host_.install(&error)) setMessage(QString::fromStdString(error), true);
    }
}

// Runs every five seconds. A key held for long sends no new events, so this reports activity on
// its behalf; notes kept only by hold do not count.
void InstrumentController::onKeepAliveTick() {
    host_.flush_pending();
    if (!pressed_.isEmpty() || !midiHeldNotes_.isEmpty()) audio_.touchActivity();
}

// Patches

bool InstrumentController::applyPatch(const QString& name, bool noteStep) {
    // Looks among the built-in patches first, then the user's own, so a built-in wins over a user
    // patch of the same name. The copy leaves the library's patch untouched.
    std::optional<engine::Patch> found;
    if (const engine::Patch* builtin = find_builtin(name)) {
        found = *builtin;
    } else {
        for (const UserPatch& user : userPatches_) {
            if (user.name == name) {
                found = user.patch;
                break;
            }
        }
    }
    // The sampler and the drum rack are offered by name but need not exist as patches, so one is
    // built from the default configuration.
    if (!found && engine::plays_samples(instrumentKindOf(name))) {
        engine::Patch built;
        const std::string instrument = name.toStdString();
        if (services::build_track_instrument(
                instrument, services::default_instrument_config(instrument), {}, built))
            found = std::move(built);
    }
    if (!found) return false;
    if (noteStep) logger_.noteStep(kInstrumentCategory, "selected patch " + name.toStdString());
    installPatch(std::move(*found), nlohmann::json::object());
    return true;
}

// Order matters here: notes end while the patch that started them is still set, the name is copied
// before the patch is moved away, and the pad labels are ready before patchChanged, which is also
// their notify signal. The knobs read the host's macros, hence soundChanged.
void InstrumentController::installPatch(engine::Patch patch, const nlohmann::json& config) {
    releaseAll();
    const std::string name = patch.name;
    host_.set_patch(std::move(patch));
    updatePadLabels(name, config);
    Q_EMIT patchChanged();
    Q_EMIT soundChanged();
    reinstallIfRunning();
}

// Remembered for the next start: the file is written off this thread.
void InstrumentController::selectPatch(const QString& name) {
    // The name is stored only if a patch was found, so an unknown name does not replace the
    // remembered one.
    if (applyPatch(name, true) && settings_ != nullptr)
        settings_->setValueSavedLater("instrument.patch", name);
}

void InstrumentController::updatePadLabels(const std::string& patchName,
                                           const nlohmann::json& config) {
    QVariantMap labels;
    if (patchName == "Modular Drums") {
        for (const PadLabel& pad : kModularDrumsPads)
            labels.insert(QString::number(pad.note), QString::fromUtf8(pad.label));
    } else if (engine::instrument_kind(patchName) == engine::InstrumentKind::DrumRack) {
        // All sixteen pads, 36 to 51, get an entry first, so a pad without a sample has an empty
        // label rather than none.
        for (int note = 36; note <= 51; ++note) labels.insert(QString::number(note), QString());
        const auto pads = config.is_object() ? config.find("pads") : config.end();
        if (config.is_object() && pads != config.end() && pads->is_array()) {
            for (const nlohmann::json& pad : *pads) {
                if (!pad.is_object()) continue;
                const auto note = pad.find("note");
                const auto sample = pad.find("sample");
                if (note == pad.end() || !note->is_number() || sample == pad.end() ||
                    !sample->is_string())
                    continue;
                const QString file = QString::fromStdString(sample->get<std::string>());
                // The note may be written as 36 or 36.0; both become the key "36". The label drops
                // only the last suffix: "kits/kick.v2.wav" shows as "kick.v2".
                labels.insert(QString::number(static_cast<long long>(note->get<double>())),
                              QFileInfo(file).completeBaseName());
            }
        }
    }
    padLabels_ = labels;
}

void InstrumentController::useTrackInstrument(const QString& name, const QString& config_json,
                                              const QString& samples_dir) {
    const std::string instrument = name.toStdString();
    // Parsing without exceptions: malformed text gives a discarded value, which is not an object,
    // so the next line falls back to the instrument's defaults.
    nlohmann::json config = nlohmann::json::parse(config_json.toStdString(), nullptr, false);
    if (!config.is_object()) config = services::default_instrument_config(instrument);
    const auto params = config.find("params");
    // A missing, null or empty "params" counts as none, so a track with untouched settings can use
    // the ready patch of that name.
    const bool hasParams = params != config.end() && !params->is_null() &&
                           !((params->is_object() || params->is_array()) && params->empty());
    // Custom instruments and racks have no patch of their name: they are built.
    const engine::InstrumentKind kind = instrumentKindOf(name);
    const bool built = engine::plays_samples(kind) || hasParams ||
                       kind == engine::InstrumentKind::Custom || config.contains("zano") ||
                       config.contains("layers");
    if (!built) {
        // A plain instrument is chosen by name, and the one already playing is left alone. This
        // path also remembers the name for the next start; a built track instrument below is not
        // remembered.
        if (!name.isEmpty() && name != patchName()) selectPatch(name);
        return;
    }

    engine::Patch patch;
    std::vector<std::string> warnings;
    // A failed build returns before anything is released or replaced, so the current patch goes on
    // playing.
    if (!services::build_track_instrument(instrument, config, samples_dir.toStdString(), patch,
                                          &warnings))
        return;
    for (const std::string& warning : warnings) logger_.warn(kInstrumentCategory, warning);
    logger_.noteStep(kInstrumentCategory, "playing the track instrument " + instrument);
    installPatch(std::move(patch), config);
}

} // namespace vireon::app
