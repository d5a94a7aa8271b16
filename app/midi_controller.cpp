#include "app/midi_controller.h"

#include "app/instrument_controller.h"
#include "app/midi_texts.h"
#include "app/project_controller.h"
#include "app/settings_bridge.h"
#include "core/logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <optional>
#include <string>

namespace vireon::app {

namespace {

constexpr const char* kMidiCategory = "midi";
const QString kActionPrefix = QStringLiteral("action:");
const QString kInstrumentPrefix = QStringLiteral("instrument:");
const QString kDevicePrefix = QStringLiteral("device:");

// The word after "instrument:" and what it moves: -1 the level, 0-4 a sound knob.
std::optional<int> instrumentKnob(const QString& word) {
    static const QStringList kWords = {"volume",  "brightness", "resonance",
                                       "attack",  "release",    "expression"};
    const qsizetype i = kWords.indexOf(word);
    if (i < 0) return std::nullopt;
    return static_cast<int>(i) - 1;
}

// The settings' MIDI texts are read by midi_texts.cpp.
constexpr auto& controllerNumber = midi_controller_number;
constexpr auto& jsonObject = midi_json_object;

int readBindings(const QString& text, QMap<int, QString>& into) {
    return read_midi_bindings(text, MidiController::kBendCC, into);
}

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

MidiController::MidiController(std::unique_ptr<engine::IMidiBackend> backend,
                               SettingsBridge& settings, InstrumentController& instrument,
                               core::Logger& logger, ProjectController* project,
                               Scheduler& scheduler, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), settings_(settings), instrument_(instrument),
      project_(project), logger_(logger) {
    drainTimer_ = scheduler.repeating([this] { drainMidiQueue(); }, TimerPrecision::precise);
    pollTimer_ = scheduler.repeating([this] { pollDevices(); });
    refreshDevices();
    loadMappings();
    loadProfiles();
    loadSelection();
    if (selection_.isEmpty())
        setStatus(tr("No MIDI keyboard selected."), false);
    else
        openSelectedDevices();
    pollTimer_->start(std::chrono::milliseconds(kPollMs));
}

MidiController::~MidiController() {
    // No input callback may run on a controller being destroyed.
    backend_->closeAll();
}

// ---- Intake -----------------------------------------------------------------

void MidiController::enqueueMidiBytes(void* user, const uint8_t* bytes, int count) {
    auto* self = static_cast<MidiController*>(user);
    if (self == nullptr || bytes == nullptr || count < 1) return;
    const int n = count > 3 ? 3 : count;
    std::uint32_t word = static_cast<std::uint32_t>(n) << 24;
    for (int i = 0; i < n; ++i) word |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    const std::uint64_t write = self->writeIndex_.load(std::memory_order_relaxed);
    const std::uint64_t read = self->readIndex_.load(std::memory_order_acquire);
    if (write - read >= kRingSize) {
        self->dropped_.fetch_add(1, std::memory_order_relaxed);
        self->droppedTotal_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    self->ring_[write % kRingSize] = word;
    self->writeIndex_.store(write + 1, std::memory_order_release);
}

void MidiController::drainMidiQueue() {
    bool parsed = false;
    std::uint64_t read = readIndex_.load(std::memory_order_relaxed);
    while (read != writeIndex_.load(std::memory_order_acquire)) {
        const std::uint32_t word = ring_[read % kRingSize];
        readIndex_.store(++read, std::memory_order_release);
        const int count = static_cast<int>(word >> 24);
        const uint8_t bytes[3] = {static_cast<uint8_t>(word & 0xFF),
                                  static_cast<uint8_t>((word >> 8) & 0xFF),
                                  static_cast<uint8_t>((word >> 16) & 0xFF)};
        engine::Event event;
        if (!engine::parse_midi_message(bytes, count, event)) continue;
        parsed = true;
        ++messageCount_;
        lastMessage_ = QString::fromStdString(engine::describe_midi_message(bytes, count));
        route(event);
        // A handler may have discarded the ring (a selection change).
        read = readIndex_.load(std::memory_order_relaxed);
    }
    const std::uint64_t dropped = dropped_.exchange(0, std::memory_order_relaxed);
    if (dropped != 0)
        logger_.warn(kMidiCategory, std::to_string(dropped) +
                                    " MIDI message(s) were dropped: the input queue was full");
    if (parsed) Q_EMIT activity();
}

void MidiController::route(const engine::Event& event) {
    switch (event.type) {
    case engine::EventType::PitchBend: {
        const double value = event.value * 0.5 + 0.5;
        if (!learnTarget_.isEmpty()) {
            capture(kBendCC);
        } else if (mapMode_) {
            // used up
        } else if (bindings_.contains(kBendCC)) {
            // The wheel springs back through its middle: never an action.
            const QString& target = bindings_[kBendCC];
            if (!target.startsWith(kActionPrefix)) applyTarget(target, value);
        } else {
            instrument_.handleMidiEvent(event);
        }
        return;
    }
    case engine::EventType::Controller: {
        const int number = event.key;
        const std::uint8_t previous = ccLevel_[number & 0x7F];
        ccLevel_[number & 0x7F] = event.velocity;
        if (number == 64) {
            instrument_.handleMidiEvent(event);
        } else if (!learnTarget_.isEmpty()) {
            capture(number);
        } else if (mapMode_) {
            // used up
        } else if (bindings_.contains(number)) {
            const QString& target = bindings_[number];
            // An action fires once per press: when the value crosses 64 upward.
            const bool rising = previous < 64 && event.velocity >= 64;
            if (!target.startsWith(kActionPrefix) || rising)
                applyTarget(target, event.velocity / 127.0);
        } else {
            instrument_.handleMidiEvent(event);
        }
        return;
    }
    default:
        instrument_.handleMidiEvent(event);
        return;
    }
}

void MidiController::capture(int number) {
    const QString target = learnTarget_;
    learnTarget_.clear();
    for (auto it = bindings_.begin(); it != bindings_.end();) {
        if (it.value() == target)
            it = bindings_.erase(it);
        else
            ++it;
    }
    bindings_.insert(number, target);
    saveCcMap();
    logger_.noteStep(kMidiCategory, number == kBendCC
                                    ? "pitch bend mapped to " + target.toStdString()
                                    : "controller " + std::to_string(number) + " mapped to " +
                                          target.toStdString());
    Q_EMIT mapChanged();
    if (number == kBendCC)
        setStatus(tr("The pitch wheel now drives “%1”.").arg(target), false);
    else
        setStatus(tr("Controller %1 now drives “%2”.").arg(number).arg(target), false);
}

void MidiController::applyTarget(const QString& target, double value) {
    if (target.startsWith(kActionPrefix)) {
        Q_EMIT actionTriggered(target.mid(kActionPrefix.size()));
    } else if (target.startsWith(kInstrumentPrefix)) {
        const auto knob = instrumentKnob(target.mid(kInstrumentPrefix.size()));
        if (!knob) return;
        if (*knob < 0)
            instrument_.setLevel(value);
        else
            instrument_.setSoundKnob(*knob, value);
    } else if (target.startsWith(kDevicePrefix)) {
        if (project_ == nullptr) return;
        const QStringList parts = target.mid(kDevicePrefix.size()).split(QLatin1Char(':'));
        if (parts.size() < 3) return;
        const QString& key = parts.size() == 3 ? parts[2] : parts[3];
        project_->setDeviceParameterNormalized(parts[0], parts[1], key, value);
    }
}

void MidiController::setStatus(const QString& text, bool problem) {
    if (text == status_ && problem == problem_) return;
    status_ = text;
    problem_ = problem;
    Q_EMIT statusChanged();
}

// ---- Inputs and hot-plug ----------------------------------------------------

QString MidiController::settingText(const char* key) const {
    return settings_.value(QString::fromLatin1(key)).toString();
}

QString MidiController::selectedDeviceId() const {
    const QStringList saved = savedInputDevices();
    return saved.isEmpty() ? QString() : saved.first();
}

QVariantList MidiController::openDevices() const {
    QVariantList out;
    for (const QString& id : selection_) {
        QString name = id;
        for (const QVariant& device : devices_) {
            const QVariantMap map = device.toMap();
            if (map.value("id").toString() == id) {
                name = map.value("name").toString();
                break;
            }
        }
        out.append(QVariantMap{{"id", id}, {"name", name}});
    }
    return out;
}

bool MidiController::connected() const {
    return backend_->anyOpen();
}

void MidiController::refreshDevices() {
    driverName_ = QString::fromStdString(backend_->name());
    devices_.clear();
    for (const auto& info : backend_->inputs())
        devices_.append(QVariantMap{{"id", QString::fromStdString(info.id)},
                                    {"name", QString::fromStdString(info.name)}});
    Q_EMIT devicesChanged();
}

QStringList MidiController::savedInputDevices() const {
    const QString text = settingText("midi.input_devices");
    QStringList ids;
    if (text.isEmpty()) return ids;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray()) return ids;
    for (const QJsonValue& value : doc.array())
        if (value.isString()) ids.append(value.toString());
    return ids;
}

void MidiController::saveSelection() {
    QJsonArray array;
    for (const QString& id : selection_) array.append(id);
    settings_.setValue("midi.input_devices",
                       QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

void MidiController::loadSelection() {
    QStringList ids = savedInputDevices();
    // The older single-input setting is carried over once, while the list was
    // never stored: a list the user emptied ("[]") stays empty.
    const QString older = settingText("midi.input_device");
    if (ids.isEmpty() && settingText("midi.input_devices").isEmpty() && !older.isEmpty()) {
        ids = QStringList{older};
        selection_ = ids;
        saveSelection();
    }
    selection_ = ids;
    Q_EMIT selectionChanged();
}

void MidiController::updateDrainTimer() {
    const bool open = backend_->anyOpen();
    if (open && !drainTimer_->active())
        drainTimer_->start(std::chrono::milliseconds(kDrainMs));
    else if (!open && drainTimer_->active())
        drainTimer_->stop();
}

QString MidiController::listeningText(const QStringList& ids) const {
    return ids.size() == 1 ? ids.first() : QString::number(ids.size()) + " controllers";
}

void MidiController::openSelectedDevices() {
    QStringList missing;
    QStringList failed;
    bool opened = false;
    for (const QString& id : selection_) {
        const core::ActionScope scope("MIDI > open input device " + id.toStdString(), logger_);
        std::string error;
        if (backend_->open(id.toStdString(), &MidiController::enqueueMidiBytes, this, &error)) {
            opened = true;
        } else if (error.find("not plugged in") != std::string::npos) {
            missing.append(id);
        } else {
            failed.append(id);
            logger_.warn(kMidiCategory, error);
        }
    }
    updateDrainTimer();
    if (opened)
        logger_.info(kMidiCategory, "listening to MIDI device(s) on " + backend_->name());
    if (selection_.isEmpty()) {
        setStatus(tr("No MIDI keyboard selected."), false);
    } else if (!failed.isEmpty()) {
        setStatus(tr("Could not open the MIDI keyboard: %1").arg(failed.join(", ")), true);
    } else if (!missing.isEmpty()) {
        setStatus(tr("“%1” is not plugged in. Vireon will connect when it appears.")
                      .arg(missing.join(", ")),
                  false);
    } else if (backend_->anyOpen()) {
        setStatus(tr("Listening to %1. Play a key.").arg(listeningText(selection_)), false);
    }
}

void MidiController::setSelection(const QStringList& ids) {
    for (const QString& id : selection_)
        if (!ids.contains(id)) backend_->close(id.toStdString());
    selection_ = ids;
    updateDrainTimer();
    instrument_.releaseHeldKeys();
    // Words of the inputs that changed are discarded.
    readIndex_.store(writeIndex_.load(std::memory_order_acquire), std::memory_order_release);
    openSelectedDevices();
    Q_EMIT selectionChanged();
    Q_EMIT statusChanged();
}

void MidiController::selectDevice(const QString& id) {
    logger_.noteStep(kMidiCategory, "selected MIDI device " +
                                    (id.isEmpty() ? std::string("(none)") : id.toStdString()));
    setSelection(id.isEmpty() ? QStringList{} : QStringList{id});
    saveSelection();
    if (selection_.isEmpty())
        setStatus(tr("No MIDI keyboard selected."), true);
    else if (backend_->anyOpen())
        setStatus(tr("Listening to %1. Play a key.").arg(id), false);
    else
        setStatus(status_, false);
}

void MidiController::toggleDevice(const QString& id) {
    QStringList list = selection_;
    if (list.contains(id))
        list.removeAll(id);
    else
        list.append(id);
    setSelection(list);
    saveSelection();
    logger_.noteStep(kMidiCategory, "MIDI devices now: " + list.join(", ").toStdString());
    if (list.isEmpty())
        setStatus(tr("No MIDI keyboard selected."), true);
    else if (backend_->anyOpen())
        setStatus(tr("Listening to %1.").arg(listeningText(list)), false);
    else
        setStatus(status_, false);
}

void MidiController::pollDevices() {
    refreshDevices();
    const QStringList wanted = savedInputDevices();
    if (wanted.isEmpty()) return;
    bool changed = false;
    bool unplugged = false;
    for (const QString& id : wanted) {
        const std::string raw = id.toStdString();
        bool present = false;
        for (const QVariant& device : devices_)
            if (device.toMap().value("id").toString() == id) present = true;
        const bool open = backend_->isOpen(raw);
        if (open && !present) {
            logger_.warn(kMidiCategory, "the MIDI device disconnected: " + raw);
            backend_->close(raw);
            selection_.removeAll(id);
            changed = true;
            unplugged = true;
            setStatus(
                tr("“%1” was unplugged. Vireon will reconnect when it is plugged in again.").arg(id),
                true);
        } else if (present && !open) {
            std::string error;
            if (backend_->open(raw, &MidiController::enqueueMidiBytes, this, &error)) {
                changed = true;
                if (!selection_.contains(id)) selection_.append(id);
            }
        }
    }
    if (!changed) return;
    updateDrainTimer();
    instrument_.releaseHeldKeys();
    if (!unplugged) {
        if (backend_->anyOpen())
            setStatus(tr("Listening to %1. Play a key.").arg(selection_.join(", ")), false);
        else
            setStatus(tr("No MIDI keyboard selected."), false);
    }
    Q_EMIT selectionChanged();
    Q_EMIT statusChanged();
}

// ---- Learn, bindings and map mode -------------------------------------------

QVariantMap MidiController::ccMap() const {
    QVariantMap out;
    // The map is ordered by number, so the first number seen is the lowest.
    for (auto it = bindings_.begin(); it != bindings_.end(); ++it)
        if (!out.contains(it.value())) out.insert(it.value(), it.key());
    return out;
}

QVariantMap MidiController::actionMap() const {
    QVariantMap out;
    for (auto it = bindings_.begin(); it != bindings_.end(); ++it) {
        if (!it.value().startsWith(kActionPrefix)) continue;
        const QString id = it.value().mid(kActionPrefix.size());
        if (!out.contains(id)) out.insert(id, it.key());
    }
    return out;
}

QString MidiController::learningAction() const {
    if (learnTarget_.startsWith(kActionPrefix)) return learnTarget_.mid(kActionPrefix.size());
    return learnTarget_;
}

void MidiController::armTarget(const QString& target) {
    if (target.isEmpty()) {
        cancelLearn();
        return;
    }
    learnTarget_ = target;
    Q_EMIT mapChanged();
    setStatus(tr("Move a knob, fader, button or the pitch wheel on your MIDI controller to map it."),
              false);
}

void MidiController::learnAction(const QString& action_id) {
    armTarget(kActionPrefix + action_id);
}

void MidiController::cancelLearn() {
    if (learnTarget_.isEmpty()) return;
    learnTarget_.clear();
    Q_EMIT mapChanged();
}

void MidiController::cancelLearnAction() {
    cancelLearn();
}

void MidiController::setMapMode(bool on) {
    if (on == mapMode_) return;
    mapMode_ = on;
    if (!on && !learnTarget_.isEmpty()) {
        learnTarget_.clear();
        Q_EMIT mapChanged();
    }
    Q_EMIT mapChanged();
    setStatus(on ? tr("Map mode: click a control, then move a knob on your MIDI controller. "
                      "Mapped knobs only assign while on.")
                 : tr("Map mode off."),
              false);
}

QString MidiController::ccForTarget(const QString& target) const {
    const QVariantMap map = ccMap();
    if (!map.contains(target)) return QString();
    const int number = map.value(target).toInt();
    if (number == kBendCC) return QStringLiteral("   \u00B7  Pitch");
    return QStringLiteral("   \u00B7  CC ") + QString::number(number);
}

void MidiController::clearCC(int cc) {
    if (bindings_.remove(cc) == 0) return;
    saveCcMap();
    Q_EMIT mapChanged();
}

void MidiController::clearTarget(const QString& target) {
    bool removed = false;
    for (auto it = bindings_.begin(); it != bindings_.end();) {
        if (it.value() == target) {
            it = bindings_.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (!removed) return;
    saveCcMap();
    Q_EMIT mapChanged();
}

void MidiController::clearAction(const QString& action_id) {
    clearTarget(kActionPrefix + action_id);
}

void MidiController::clearAllMappings() {
    if (bindings_.isEmpty()) return;
    bindings_.clear();
    saveCcMap();
    Q_EMIT mapChanged();
}

QString MidiController::mappingsJson() const {
    QJsonObject object;
    for (auto it = bindings_.begin(); it != bindings_.end(); ++it)
        object.insert(QString::number(it.key()), it.value());
    return compact(object);
}

void MidiController::saveCcMap() {
    if (!currentProfile_.isEmpty()) {
        currentProfile_.clear();
        Q_EMIT mapChanged();
    }
    settings_.setValue("midi.cc_map", mappingsJson());
}

void MidiController::loadMappings() {
    bindings_.clear();
    const QString text = settingText("midi.cc_map");
    if (!text.isEmpty()) {
        readBindings(text, bindings_);
    } else {
        // First start with this form of the setting: carry the older two over once.
        if (const auto actions = jsonObject(settingText("midi.action_map"))) {
            for (auto it = actions->begin(); it != actions->end(); ++it) {
                const auto number = controllerNumber(it.key(), 127);
                if (number && it.value().isString())
                    bindings_.insert(*number, kActionPrefix + it.value().toString());
            }
        }
        if (const auto knobs = jsonObject(settingText("instrument.midi_map"))) {
            for (auto it = knobs->begin(); it != knobs->end(); ++it) {
                const auto number = controllerNumber(it.key(), 127);
                if (number && it.value().isString() && !bindings_.contains(*number))
                    bindings_.insert(*number, kInstrumentPrefix + it.value().toString());
            }
        }
        settings_.setValue("midi.action_map", QString());
        saveCcMap();
    }
    Q_EMIT mapChanged();
}

// ---- Profiles ---------------------------------------------------------------

QString MidiController::saveProfile(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        setStatus(tr("Give the profile a name first (for example the keyboard's own name)."), true);
        return tr("Give the profile a name first.");
    }
    if (trimmed.size() > kMaxProfileName) {
        setStatus(tr("That name is too long — 40 characters at most."), true);
        return tr("That name is too long.");
    }
    const bool existed = profileTable_.contains(trimmed);
    profileTable_.insert(trimmed, mappingsJson());
    saveProfiles();
    currentProfile_ = trimmed;
    Q_EMIT mapChanged();
    logger_.noteStep(kMidiCategory, "saved keyboard profile " + trimmed.toStdString());
    if (existed) {
        const QString text = tr("Replaced the profile “%1”.").arg(trimmed);
        setStatus(text, false);
        return text;
    }
    setStatus(tr("Saved these controller assignments as “%1”.").arg(trimmed), false);
    return tr("Saved the profile “%1”.").arg(trimmed);
}

QString MidiController::applyProfile(const QString& name) {
    const QString trimmed = name.trimmed();
    if (!profileTable_.contains(trimmed)) {
        const QString text = tr("There is no profile called “%1”.").arg(trimmed);
        setStatus(text, true);
        return text;
    }
    bindings_.clear();
    const int count = readBindings(profileTable_.value(trimmed), bindings_);
    saveCcMap();
    currentProfile_ = trimmed;
    Q_EMIT mapChanged();
    logger_.noteStep(kMidiCategory, "applied keyboard profile " + trimmed.toStdString());
    setStatus(tr("Profile “%1” is in use: %2 controller(s) bound.").arg(trimmed).arg(count), false);
    return tr("Applied “%1”.").arg(trimmed);
}

QString MidiController::removeProfile(const QString& name) {
    const QString trimmed = name.trimmed();
    if (!profileTable_.contains(trimmed)) {
        const QString text = tr("There is no profile called “%1”.").arg(trimmed);
        setStatus(text, true);
        return text;
    }
    profileTable_.remove(trimmed);
    if (currentProfile_ == trimmed) currentProfile_.clear();
    saveProfiles();
    Q_EMIT mapChanged();
    setStatus(
        tr("Removed the profile “%1”. The controller assignments in use are unchanged.").arg(trimmed),
        false);
    return tr("Removed “%1”.").arg(trimmed);
}

void MidiController::saveProfiles() {
    QJsonObject object;
    for (auto it = profileTable_.begin(); it != profileTable_.end(); ++it)
        object.insert(it.key(), it.value());
    settings_.setValue("midi.profiles", compact(object));
}

void MidiController::loadProfiles() {
    profileTable_ = read_midi_profiles(settingText("midi.profiles"));
}

} // namespace vireon::app
