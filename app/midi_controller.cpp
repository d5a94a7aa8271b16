/*
 * Carries MIDI from the input thread to the instrument, the effect knobs and the application's
 * actions. enqueueMidiBytes packs a message into one word of a ring; drainMidiQueue unpacks it on
 * a timer, and route lets map_ decide whether the event is played, completes a learn or drives a
 * target. Calls that edit bindings store them through saveCcMap, which also ends the current
 * profile. Selection changes and the device poll work through inputs_ and must then call
 * updateDrainTimer, because the ring is drained on the timer only while an input is open. Settings
 * hold the selection, the bindings and the profiles as JSON text.
 */
#include "app/midi_controller.h"

#include "app/instrument_controller.h"
#include "app/midi_texts.h"
#include "app/project_controller.h"
#include "app/qt_texts.h"
#include "app/settings_bridge.h"
#include "core/logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <map>
#include <string>

namespace vireon::app {

namespace {

constexpr const char* kMidiCategory = "midi";

// The settings' MIDI texts are read by midi_texts.cpp.
constexpr auto& controllerNumber = midi_controller_number;
constexpr auto& jsonObject = midi_json_object;

// Bindings from a map's text; how many it took.
int readBindings(const QString& text, midi::ControllerMap::Table& into) {
    QMap<int, QString> read;
    const int count = read_midi_bindings(text, MidiController::kBendCC, read);
    for (auto it = read.begin(); it != read.end(); ++it) into[it.key()] = it.value().toStdString();
    return count;
}

// An older map's members of controller numbers 0-127 that hold text.
std::map<int, std::string> olderMap(const QString& text) {
    std::map<int, std::string> out;
    const auto object = jsonObject(text);
    // Text that is not a JSON object gives an empty map rather than an error.
    if (!object) return out;
    for (auto it = object->begin(); it != object->end(); ++it) {
        // Members whose key is no number in range, or whose value is not a string, are passed over
        // one by one; the rest are still carried over.
        const auto number = controllerNumber(it.key(), 127);
        if (number && it.value().isString()) out[*number] = it.value().toString().toStdString();
    }
    return out;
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
      project_(project), logger_(logger),
      inputs_(*backend_, &MidiController::enqueueMidiBytes, this, logger_) {
    // Both timers must exist before openSelectedDevices runs below, since it reaches
    // updateDrainTimer, which uses drainTimer_. The drain timer is only created here and starts
    // once an input is open.
    drainTimer_ = scheduler.repeating([this] { drainMidiQueue(); }, TimerPrecision::precise);
    pollTimer_ = scheduler.repeating([this] { pollDevices(); });
    refreshDevices();
    loadMappings();
    loadProfiles();
    // Restores which inputs are wanted; openSelectedDevices then opens them, so this has to come
    // first.
    loadSelection();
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
    // Empty messages are ignored, and of a message longer than three bytes only the first three
    // are kept.
    if (self == nullptr || bytes == nullptr || count < 1) return;
    const int n = count > 3 ? 3 : count;
    // The top byte holds the length and the lower three hold the message, first byte lowest. The
    // three bytes 90 3C 64 become 0x03643C90.
    std::uint32_t word = static_cast<std::uint32_t>(n) << 24;
    for (int i = 0; i < n; ++i) word |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    const std::uint64_t write = self->writeIndex_.load(std::memory_order_relaxed);
    // The acquire pairs with the release in drainMidiQueue: a slot counts as free only after its
    // word has been read out.
    const std::uint64_t read = self->readIndex_.load(std::memory_order_acquire);
    // The indices only count up and are reduced modulo kRingSize when a slot is addressed, so
    // their difference is the number of waiting words. With 1024 waiting the new message is
    // dropped, because this thread must neither wait nor overwrite unread words.
    if (write - read >= kRingSize) {
        // Two counters: dropped_ is reset by each drain for its warning, while droppedTotal_ keeps
        // the sum for droppedWords().
        self->dropped_.fetch_add(1, std::memory_order_relaxed);
        self->droppedTotal_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    self->ring_[write % kRingSize] = word;
    // The release makes the slot's contents visible before the new index; stored the other way
    // round, the drain could read a stale word.
    self->writeIndex_.store(write + 1, std::memory_order_release);
}

void MidiController::drainMidiQueue() {
    bool parsed = false;
    std::uint64_t read = readIndex_.load(std::memory_order_relaxed);
    // The write index is loaded again on each pass, so words that arrive during the drain are
    // handled in the same run.
    while (read != writeIndex_.load(std::memory_order_acquire)) {
        const std::uint32_t word = ring_[read % kRingSize];
        // The slot is given back before the event is routed. If this store came after route(), it
        // could undo a jump of readIndex_ made by setSelection in a handler and bring discarded
        // words back.
        readIndex_.store(++read, std::memory_order_release);
        const int count = static_cast<int>(word >> 24);
        const uint8_t bytes[3] = {static_cast<uint8_t>(word & 0xFF),
                                  static_cast<uint8_t>((word >> 8) & 0xFF),
                                  static_cast<uint8_t>((word >> 16) & 0xFF)};
        engine::Event event;
        // Messages the parser turns down are consumed without counting as activity.
        if (!engine::parse_midi_message(bytes, count, event)) continue;
        parsed = true;
        ++messageCount_;
        lastMessage_ = QString::fromStdString(engine::describe_midi_message(bytes, count));
        route(event);
        // A handler may have discarded the ring (a selection change).
        read = readIndex_.load(std::memory_order_relaxed);
    }
    // Read and reset in one atomic step, so a drop counted by the input thread meanwhile is not
    // lost. A burst gives one warning per drain instead of one per message.
    const std::uint64_t dropped = dropped_.exchange(0, std::memory_order_relaxed);
    if (dropped != 0)
        logger_.warn(kMidiCategory, std::to_string(dropped) +
                                        " MIDI message(s) were dropped: the input queue was full");
    // Sent once per drain, however many messages it handled, so a fast knob does not flood the
    // interface with updates.
    if (parsed) Q_EMIT activity();
}

// map_ sees every event first, because the same controller movement may complete a learn, drive a
// target or go to the instrument. For the last two kinds there is nothing left to do.
void MidiController::route(const engine::Event& event) {
    const midi::Route route = map_.route(event);
    switch (route.kind) {
    case midi::Route::Kind::play:
        instrument_.handleMidiEvent(event);
        return;
    case midi::Route::Kind::learned:
        learned(route.number, QString::fromStdString(route.target));
        return;
    case midi::Route::Kind::drive:
        applyTarget(QString::fromStdString(route.target), route.value);
        return;
    case midi::Route::Kind::used_up:
    case midi::Route::Kind::ignored:
        return;
    }
}

void MidiController::learned(int number, const QString& target) {
    // Stored as soon as it is learned, so the binding does not depend on a later save.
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

// The text form of a target is parsed on each call, and the kind picks the receiver. Text that
// parses to no target does nothing.
void MidiController::applyTarget(const QString& target, double value) {
    const midi::Target parsed = midi::parse_target(target.toStdString());
    switch (parsed.kind) {
    case midi::Target::Kind::none:
        return;
    case midi::Target::Kind::action:
        Q_EMIT actionTriggered(QString::fromStdString(parsed.action));
        return;
    case midi::Target::Kind::instrument_level:
        instrument_.setLevel(value);
        return;
    case midi::Target::Kind::instrument_knob:
        instrument_.setSoundKnob(parsed.knob, value);
        return;
    case midi::Target::Kind::device_knob:
        // The project controller is optional; without one, effect knobs are left alone.
        if (project_ == nullptr) return;
        project_->setDeviceParameterNormalized(QString::fromStdString(parsed.track),
                                               QString::fromStdString(parsed.device),
                                               QString::fromStdString(parsed.key), value);
        return;
    }
}

void MidiController::setStatus(const QString& text, bool problem) {
    // Repeating the same text and flag sends no signal. Callers that change connected() as well
    // therefore emit statusChanged themselves.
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

QStringList MidiController::selection() const {
    return qtTexts(inputs_.selection());
}

QVariantList MidiController::openDevices() const {
    QVariantList out;
    for (const QString& id : selection()) {
        // The id stands in as the name when the selected input is not among the listed devices.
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

// Rebuilds the whole list and signals each time, even if nothing changed; pollDevices calls this
// on every poll.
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
    // A setting that is not a JSON array counts as no saved inputs, and entries that are not
    // strings are skipped.
    if (!doc.isArray()) return ids;
    for (const QJsonValue& value : doc.array())
        if (value.isString()) ids.append(value.toString());
    return ids;
}

void MidiController::saveSelection() {
    QJsonArray array;
    for (const std::string& id : inputs_.selection()) array.append(qtText(id));
    settings_.setValue("midi.input_devices",
                       QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

void MidiController::loadSelection() {
    std::vector<std::string> list;
    for (const QString& id : savedInputDevices()) list.push_back(id.toStdString());
    const std::vector<std::string> ids =
        midi::Inputs::stored_selection(list, settingText("midi.input_devices").toStdString(),
                                       settingText("midi.input_device").toStdString());
    inputs_.restore(ids);
    // The older single input is carried over into the list once.
    if (ids != list) saveSelection();
    Q_EMIT selectionChanged();
}

// Brings the drain timer in line with the backend. It has to follow every step that opens or
// closes inputs; calling it again without a change does nothing, as a running timer is not
// restarted.
void MidiController::updateDrainTimer() {
    const bool open = backend_->anyOpen();
    if (open && !drainTimer_->active())
        drainTimer_->start(std::chrono::milliseconds(kDrainMs));
    else if (!open && drainTimer_->active())
        drainTimer_->stop();
}

void MidiController::showStatus(const midi::Status& status) {
    setStatus(qtText(status.text), status.problem);
}

void MidiController::openSelectedDevices() {
    // No status means there is nothing to report, and the text shown before stays.
    const std::optional<midi::Status> status = inputs_.openSelected();
    updateDrainTimer();
    if (status) showStatus(*status);
}

// Replaces the selection in a fixed order: close what is no longer wanted, release held keys,
// discard waiting words, then open the rest. Discarding before opening keeps the first messages of
// newly opened inputs.
void MidiController::setSelection(const QStringList& ids) {
    std::vector<std::string> wanted;
    for (const QString& id : ids) wanted.push_back(id.toStdString());
    inputs_.closeUnselected(wanted);
    updateDrainTimer();
    // A key held on a closed input, or one whose release is among the words discarded below, would
    // otherwise sound on.
    instrument_.releaseHeldKeys();
    // Words of the inputs that changed are discarded.
    readIndex_.store(writeIndex_.load(std::memory_order_acquire), std::memory_order_release);
    openSelectedDevices();
    Q_EMIT selectionChanged();
    // connected() is announced by this signal and may have changed even when the status text has
    // not.
    Q_EMIT statusChanged();
}

void MidiController::selectDevice(const QString& id) {
    logger_.noteStep(kMidiCategory, "selected MIDI device " +
                                        (id.isEmpty() ? std::string("(none)") : id.toStdString()));
    setSelection(id.isEmpty() ? QStringList{} : QStringList{id});
    saveSelection();
    // The status left by setSelection is handed over, so that inputs_ can take it into account
    // when choosing the final words.
    showStatus(inputs_.afterSelect(id.toStdString(), {status_.toStdString(), problem_}));
}

void MidiController::toggleDevice(const QString& id) {
    // Works on a copy of the present selection, so the other inputs stay selected. Removing the
    // last one leaves an empty list, which is a valid selection.
    QStringList list = selection();
    if (list.contains(id))
        list.removeAll(id);
    else
        list.append(id);
    setSelection(list);
    saveSelection();
    logger_.noteStep(kMidiCategory, "MIDI devices now: " + list.join(", ").toStdString());
    showStatus(inputs_.afterToggle({status_.toStdString(), problem_}));
}

void MidiController::pollDevices() {
    // Comes first because the ids of the present devices are taken from devices_ below.
    refreshDevices();
    std::vector<std::string> wanted;
    // The wanted inputs come from the settings, which this function does not write, so an
    // unplugged input is still looked for at the next poll.
    for (const QString& id : savedInputDevices()) wanted.push_back(id.toStdString());
    if (wanted.empty()) return;
    std::vector<std::string> present;
    for (const QVariant& device : devices_)
        present.push_back(device.toMap().value("id").toString().toStdString());
    const midi::Inputs::Poll poll = inputs_.poll(wanted, present);
    // The usual case: without a change, held keys and the status line must not be disturbed every
    // two seconds.
    if (!poll.changed) return;
    updateDrainTimer();
    // An unplugged keyboard can no longer send the release of keys that were down.
    instrument_.releaseHeldKeys();
    if (poll.status) showStatus(*poll.status);
    Q_EMIT selectionChanged();
    Q_EMIT statusChanged();
}

// ---- Learn, bindings and map mode -------------------------------------------

QMap<int, QString> MidiController::bindings() const {
    QMap<int, QString> out;
    for (const auto& [number, target] : map_.bindings())
        out.insert(number, QString::fromStdString(target));
    return out;
}

// The bindings turned round, target to controller number, for looking up a control's controller in
// the interface.
QVariantMap MidiController::ccMap() const {
    QVariantMap out;
    for (const auto& [target, number] : map_.controller_of_target())
        out.insert(QString::fromStdString(target), number);
    return out;
}

QVariantMap MidiController::actionMap() const {
    QVariantMap out;
    for (const auto& [id, number] : map_.controller_of_action())
        out.insert(QString::fromStdString(id), number);
    return out;
}

QString MidiController::learningAction() const {
    return QString::fromStdString(map_.learning_action());
}

void MidiController::armTarget(const QString& target) {
    // An empty target means that nothing is to be learned, so it ends a learn under way instead of
    // arming one.
    if (target.isEmpty()) {
        cancelLearn();
        return;
    }
    map_.arm(target.toStdString());
    Q_EMIT mapChanged();
    setStatus(
        tr("Move a knob, fader, button or the pitch wheel on your MIDI controller to map it."),
        false);
}

void MidiController::learnAction(const QString& action_id) {
    // An action is learned as an ordinary target: action_target gives its target text, and
    // everything after that is shared with knobs. clearAction goes the same way.
    armTarget(QString::fromStdString(midi::action_target(action_id.toStdString())));
}

void MidiController::cancelLearn() {
    // Signals only when a learn was really under way, so it may be called at any time.
    if (map_.cancel_learn()) Q_EMIT mapChanged();
}

void MidiController::cancelLearnAction() {
    cancelLearn();
}

void MidiController::setMapMode(bool on) {
    const bool wasLearning = !map_.learn_target().empty();
    // Setting the mode it already has sends no signal and leaves the status line as it is.
    if (!map_.set_map_mode(on)) return;
    if (!on && wasLearning) Q_EMIT mapChanged();
    Q_EMIT mapChanged();
    setStatus(on ? tr("Map mode: click a control, then move a knob on your MIDI controller. "
                      "Mapped knobs only assign while on.")
                 : tr("Map mode off."),
              false);
}

QString MidiController::ccForTarget(const QString& target) const {
    return QString::fromStdString(map_.controller_label(target.toStdString()));
}

void MidiController::clearCC(int cc) {
    // If nothing was bound, return before saveCcMap: it would end the current profile although no
    // binding changed. clearTarget and clearAllMappings keep the same rule.
    if (!map_.clear_controller(cc)) return;
    saveCcMap();
    Q_EMIT mapChanged();
}

void MidiController::clearTarget(const QString& target) {
    if (!map_.clear_target(target.toStdString())) return;
    saveCcMap();
    Q_EMIT mapChanged();
}

void MidiController::clearAction(const QString& action_id) {
    clearTarget(QString::fromStdString(midi::action_target(action_id.toStdString())));
}

void MidiController::clearAllMappings() {
    if (!map_.clear_all()) return;
    saveCcMap();
    Q_EMIT mapChanged();
}

// Controller numbers become the object's keys as decimal text, 74 as "74". This one form serves
// both the stored bindings and the text of a profile. Without bindings the result is "{}", not
// empty text, and loadMappings relies on that difference.
QString MidiController::mappingsJson() const {
    QJsonObject object;
    for (const auto& [number, target] : map_.bindings())
        object.insert(QString::number(number), QString::fromStdString(target));
    return compact(object);
}

void MidiController::saveCcMap() {
    // Storing the bindings counts as an edit, so the current profile ends here. Code that wants a
    // profile to be current must call made_current after this, as applyProfile does.
    if (profiles_.bindings_edited()) Q_EMIT mapChanged();
    settings_.setValue("midi.cc_map", mappingsJson());
}

void MidiController::loadMappings() {
    midi::ControllerMap::Table table;
    const QString text = settingText("midi.cc_map");
    // Only empty text leads to the older settings. Bindings that were all cleared are stored as
    // "{}" and stay cleared at the next start.
    if (!text.isEmpty()) {
        readBindings(text, table);
        map_.replace(std::move(table));
    } else {
        // First start with this form of the setting: carry the older two over once.
        map_.replace(midi::older_bindings(olderMap(settingText("midi.action_map")),
                                          olderMap(settingText("instrument.midi_map"))));
        settings_.setValue("midi.action_map", QString());
        // Writes midi.cc_map at once, even when nothing was carried over, so the next start takes
        // the branch above.
        saveCcMap();
    }
    Q_EMIT mapChanged();
}

// ---- Profiles ---------------------------------------------------------------

QStringList MidiController::profiles() const {
    QStringList names;
    for (const auto& [name, text] : profiles_.table()) names.append(QString::fromStdString(name));
    return names;
}

QString MidiController::saveProfile(const QString& name) {
    const midi::Profiles::Answer answer =
        profiles_.save(name.toStdString(), mappingsJson().toStdString());
    // A refused name changes nothing, so there is nothing to store or signal, but the user still
    // gets the reason below.
    if (answer.ok()) {
        saveProfiles();
        Q_EMIT mapChanged();
        logger_.noteStep(kMidiCategory, "saved keyboard profile " + answer.name);
    }
    return replyToProfile(midi::profile_reply(answer));
}

QString MidiController::applyProfile(const QString& name) {
    const midi::Profiles::Answer answer = profiles_.apply(name.toStdString());
    if (!answer.ok()) return replyToProfile(midi::profile_reply(answer));
    midi::ControllerMap::Table table;
    const int count =
        readBindings(QString::fromStdString(profiles_.table().at(answer.name)), table);
    // The profile takes the place of all bindings; those it does not contain are gone, not merged.
    map_.replace(std::move(table));
    saveCcMap();
    // Must follow saveCcMap, which clears the current profile; in the other order the profile just
    // applied would not be shown as current.
    profiles_.made_current(answer.name);
    Q_EMIT mapChanged();
    logger_.noteStep(kMidiCategory, "applied keyboard profile " + answer.name);
    return replyToProfile(midi::profile_reply(answer, count));
}

QString MidiController::removeProfile(const QString& name) {
    const midi::Profiles::Answer answer = profiles_.remove(name.toStdString());
    if (answer.ok()) {
        saveProfiles();
        // profiles and currentProfile are both announced by mapChanged, and removing the current
        // profile changes both.
        Q_EMIT mapChanged();
    }
    return replyToProfile(midi::profile_reply(answer));
}

// The two texts go different ways: the status to the status line, the reply back to the caller in
// QML.
QString MidiController::replyToProfile(const midi::ProfileReply& reply) {
    setStatus(qtText(reply.status), reply.problem);
    return qtText(reply.reply);
}

// Each profile's bindings are stored as a string that itself holds JSON, not as a nested object.
// Which profile is current is not stored, so none is after a start.
void MidiController::saveProfiles() {
    QJsonObject object;
    for (const auto& [name, text] : profiles_.table())
        object.insert(QString::fromStdString(name), QString::fromStdString(text));
    settings_.setValue("midi.profiles", compact(object));
}

void MidiController::loadProfiles() {
    const QMap<QString, QString> read = read_midi_profiles(settingText("midi.profiles"));
    midi::Profiles::Table table;
    for (auto it = read.begin(); it != read.end(); ++it)
        table[it.key().toStdString()] = it.value().toStdString();
    // Replaces the table only and leaves the current profile's name untouched; this runs in the
    // constructor, when that name is still empty.
    profiles_.replace(std::move(table));
}

} // namespace vireon::app
