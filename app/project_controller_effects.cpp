// Effect chains: the track chains, the master chain with its mastering
// templates (app/project/effects.h), and the note effects in front of a
// track's instrument (app/project/note_effects.h).
#include "app/project_controller.h"

#include "app/effect_card_model.h"

#include "app/project/effects.h"
#include "app/project/knobs.h"
#include "app/project/note_effects.h"
#include "app/project/track_list.h"
#include "app/qt_texts.h"
#include "engine/node.h"
#include "services/export/mastering_starters.h"
#include "services/render/note_effects.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::app {

namespace {

// The unit a knob's value reads in: the module's own, but a sampler's root
// key and choke group, which it keeps as plain numbers, read as a note name
// and as a group.
QString shownUnit(std::string_view device_id, const engine::KnobSpec& entry) {
    // Only the sampler's two keys are replaced here; its other knobs, and the knobs of other
    // modules, fall through to the unit in the table. With an empty device_id the test fails and
    // the table's unit is used even for a key called "root_note".
    if (device_id == "vireon.mod.sampler") {
        // As a string_view the id is compared by its characters in the two tests below, not by its
        // address.
        const std::string_view key = entry.id;
        if (key == "root_note") return QStringLiteral("note");
        if (key == "choke") return QStringLiteral("group");
    }
    return QString::fromUtf8(entry.unit);
}

// One map for each knob, shared by the type tables and the master chain's knob rows. The limits
// and the default are cast so that the variants hold doubles whatever number type the table uses.
// Callers that leave out device_id get the module's own units.
QVariantMap knobRow(const engine::KnobSpec& entry, std::string_view device_id = {}) {
    return QVariantMap{
        {"key", QString::fromLatin1(entry.id)},  {"name", QString::fromUtf8(entry.label)},
        {"unit", shownUnit(device_id, entry)}, {"min", static_cast<double>(entry.min)},
        {"max", static_cast<double>(entry.max)}, {"def", static_cast<double>(entry.defaultValue)},
        {"kind", knobKindText(entry.kind)},  {"help", QString::fromUtf8(entry.description)}};
}

// The key menu's names or ids, entry for entry.
QStringList keyMenu(const std::vector<project::KeyChoice>& choices, bool names) {
    QStringList list;
    for (const project::KeyChoice& choice : choices)
        list.append(qtText(names ? choice.name : choice.id));
    return list;
}

} // namespace

// ---- Track chains ----

model::Device* ProjectController::findDevice(model::Track& track, const QString& device_id,
                                             model::Uuid* parsed) {
    // Reuses the lookup for const tracks. The cast is allowed because the track comes in as
    // non-const here, so its devices may be changed as well. A device that isn't found stays null
    // through the cast.
    return const_cast<model::Device*>(project::find_device(track, device_id.toStdString(), parsed));
}

const model::Device* ProjectController::findDevice(const model::Track& track,
                                                   const QString& device_id,
                                                   model::Uuid* parsed) const {
    return project::find_device(track, device_id.toStdString(), parsed);
}

// Each effect's row carries its presets nested in it, so one call fills a whole browser tree. An
// effect without presets has an empty list under "presets", not a missing key.
QVariantList ProjectController::effectCatalogue() const {
    QVariantList rows;
    for (const project::CatalogueEffect& effect : project::effect_catalogue()) {
        QVariantList presets;
        for (const project::CatalogueEffectPreset& preset : effect.presets)
            presets.append(
                QVariantMap{{"name", qtText(preset.name)}, {"tags", qtTexts(preset.tags)}});
        rows.append(QVariantMap{
            {"id", qtText(effect.id)}, {"name", qtText(effect.name)}, {"presets", presets}});
    }
    return rows;
}

QVariantList ProjectController::deviceKnobs(const QString& device_id) const {
    // device_id is a module's type id here, such as "vireon.mod.sampler", not the id of a device
    // in a chain. The rows describe what the type offers and hold no current values, so no track
    // is needed.
    return knobRows(device_id);
}

QVariantList ProjectController::knobRows(const QString& device_id) {
    QVariantList rows;
    // The same text serves both as the key into the knob table and as the device_id that decides
    // the shown unit.
    const std::string type = device_id.toStdString();
    for (const engine::KnobSpec& entry : project::knob_table(type)) rows.append(knobRow(entry, type));
    return rows;
}

// Here device_id is the id of one device in the track's chain, unlike in deviceKnobs. The track is
// needed for the "automated" flag as well as for finding the device. An unknown track or device
// gives an empty list, and the rows carry neither a default nor a current value.
QVariantList ProjectController::deviceParameters(const QString& track_id,
                                                 const QString& device_id) const {
    const model::Track* track = findTrack(track_id);
    // The track is tested first because findDevice takes a reference. After the next line both
    // pointers can be dereferenced.
    const model::Device* device = track == nullptr ? nullptr : findDevice(*track, device_id);
    if (device == nullptr) return {};
    QVariantList rows;
    for (const project::DeviceKnob& entry : project::device_knobs(*track, *device))
        rows.append(QVariantMap{{"key", QString::fromLatin1(entry.knob->id)},
                                {"name", QString::fromUtf8(entry.knob->label)},
                                {"unit", QString::fromUtf8(entry.knob->unit)},
                                {"min", static_cast<double>(entry.knob->min)},
                                {"max", static_cast<double>(entry.knob->max)},
                                {"kind", knobKindText(entry.knob->kind)},
                                {"automated", entry.automated}});
    return rows;
}

// device_id says which effect to add, as listed under "id" in effectCatalogue. The returned text
// identifies the device just made, and the methods below expect that id.
QString ProjectController::addDevice(const QString& track_id, const QString& device_id,
                                     const QString& preset_name) {
    return newIdText(report(project::add_device(
        editor(), track_id.toStdString(), device_id.toStdString(), preset_name.toStdString())));
}

void ProjectController::removeDevice(const QString& track_id, const QString& device_id) {
    report(project::remove_device(editor(), track_id.toStdString(), device_id.toStdString()));
}

// new_index is passed on as given; no range is applied here, so move_device decides what an index
// outside the chain means.
void ProjectController::moveDevice(const QString& track_id, const QString& device_id,
                                   int new_index) {
    report(
        project::move_device(editor(), track_id.toStdString(), device_id.toStdString(), new_index));
}

void ProjectController::setDeviceEnabled(const QString& track_id, const QString& device_id,
                                         bool enabled) {
    report(project::set_device_enabled(editor(), track_id.toStdString(), device_id.toStdString(),
                                       enabled));
}

void ProjectController::setDeviceParameter(const QString& track_id, const QString& device_id,
                                           const QString& key, double value) {
    report(project::set_device_parameter(editor(), track_id.toStdString(), device_id.toStdString(),
                                         key.toStdString(), value));
}

// Differs from setDeviceParameter in the scale of the number: that one takes the knob's own value,
// this one a normalized position. Passing one where the other is expected would set a different
// amount.
void ProjectController::setDeviceParameterNormalized(const QString& track_id,
                                                     const QString& device_id, const QString& key,
                                                     double value01) {
    report(project::set_device_parameter_normalized(
        editor(), track_id.toStdString(), device_id.toStdString(), key.toStdString(), value01));
}

void ProjectController::setDeviceSidechain(const QString& track_id, const QString& device_id,
                                           const QString& source_track_id) {
    report(project::set_device_sidechain(editor(), track_id.toStdString(), device_id.toStdString(),
                                         source_track_id.toStdString()));
}

QStringList ProjectController::sidechainKeyChoices(const QString& track_id,
                                                   const QString& device_id) const {
    // The track may be null and is handed on without a test, so the menu for an unknown track is
    // left to device_key_choices.
    return keyMenu(
        project::device_key_choices(project_, findTrack(track_id), device_id.toStdString()), true);
}

// Built from the same choices as sidechainKeyChoices, so index i in one list matches index i in
// the other: a menu shows the names and looks up the picked index here. Both lists should be read
// from the same state of the project, as an edit in between may shift the entries.
QStringList ProjectController::sidechainKeyChoiceIds(const QString& track_id,
                                                     const QString& device_id) const {
    return keyMenu(
        project::device_key_choices(project_, findTrack(track_id), device_id.toStdString()), false);
}

// Made on first use and then kept, like the step grid, with the controller as its parent.
QObject* ProjectController::effectCards() {
    if (effectCards_ == nullptr) effectCards_ = new EffectCardModel(this);
    return effectCards_;
}

// Finds the device by its id alone, without being told the chain: the track chains are searched
// first, then the master chain. The map holds "id" and "name" in each case. Both are empty when
// the device has no key source and also when no chain has the device.
QVariantMap ProjectController::sidechainSource(const QString& device_id) const {
    // A null track gives a map with both keys present and empty, so readers need no test for
    // missing entries.
    const auto source = [](const model::Track* keyer) {
        return QVariantMap{
            {"id", keyer == nullptr ? QString() : idText(keyer->id)},
            {"name", keyer == nullptr ? QString() : qtText(project::track_label(*keyer))}};
    };
    for (const model::Track& track : project_.tracks) {
        // Compares text, not parsed ids, so device_id has to be written just as idText writes it.
        // The same id in another spelling would not be found.
        const auto onTrack = [&](const model::Device& device) { return idText(device.id) == device_id; };
        // Tracks that don't hold the device are skipped before sidechain_keys is called, so the
        // keys are worked out only for the track that owns it.
        if (std::none_of(track.devices.begin(), track.devices.end(), onTrack)) continue;
        for (const project::SidechainKey& key : project::sidechain_keys(project_, track))
            if (idText(key.deviceId) == device_id)
                return QVariantMap{{"id", idText(key.keyTrackId)}, {"name", qtText(key.keyTrackName)}};
        // The device is on this track but no key entry names it. The search ends here because its
        // chain is known, and looking through further tracks or the master chain would add
        // nothing.
        return source(nullptr);
    }
    // Reached only when no track holds the device. Master entries carry a pointer to the key
    // track, which source turns into the same map, with empty texts when it is null.
    for (const project::MasterChainEntry& entry : project::master_chain(project_))
        if (idText(entry.device->id) == device_id) return source(entry.keyTrack);
    return source(nullptr);
}

// ---- Master chain ----

QVariantList ProjectController::masterChain() const {
    // Each row is a full snapshot of one device: its state, parameter values and key source.
    // masterChainRevision compares these rows, so a field added here also begins to count as a
    // change there.
    QVariantList rows;
    for (const project::MasterChainEntry& entry : project::master_chain(project_)) {
        QVariantMap parameters;
        for (const auto& [key, value] : entry.device->parameters)
            parameters.insert(qtText(key), value);
        // Null when the device has no key source. Both sidechain fields are then empty strings, so
        // the row keeps the same shape.
        const model::Track* keyer = entry.keyTrack;
        rows.append(
            QVariantMap{{"id", idText(entry.device->id)},
                        {"device_id", qtText(entry.device->typeId)},
                        {"name", qtText(entry.typeName)},
                        {"enabled", entry.device->enabled},
                        {"parameters", parameters},
                        {"sidechainSource",
                         keyer == nullptr ? QString() : qtText(project::track_label(*keyer))},
                        {"sidechainSourceId", keyer == nullptr ? QString() : idText(keyer->id)}});
    }
    return rows;
}

// Lets a caller see whether the chain changed without comparing it itself. The rows are built anew
// and the number rises only if they differ from the last ones seen: three reads without an edit
// give the same number. A device switched off and on again between two reads leaves it unchanged,
// while a new label on a key track raises it, as the label is part of the row.
int ProjectController::masterChainRevision() {
    QVariantList chain = masterChain();
    if (chain != seenMasterChain_) {
        // Stored before the count goes up, so that the next call compares against this state.
        // Without it each later call would see a difference again.
        seenMasterChain_ = std::move(chain);
        ++masterChainRevision_;
    }
    return masterChainRevision_;
}

QString ProjectController::addMasterDevice(const QString& device_id, const QString& preset_name) {
    // The result is kept in a variable because it is used twice, for the signal and for the id.
    const project::Result<model::Uuid> added = report(
        project::add_master_device(editor(), device_id.toStdString(), preset_name.toStdString()));
    // Sent before the id is returned, so directly connected listeners have already run when the
    // caller learns the new device's id.
    if (added) Q_EMIT masterChainChanged();
    return newIdText(added);
}

void ProjectController::removeMasterDevice(const QString& device_id) {
    // The master chain edits emit masterChainChanged only when the project function succeeds; a
    // refused edit sends nothing and listeners keep their rows.
    if (report(project::remove_master_device(editor(), device_id.toStdString())))
        Q_EMIT masterChainChanged();
}

void ProjectController::moveMasterDevice(const QString& device_id, int new_index) {
    if (report(project::move_master_device(editor(), device_id.toStdString(), new_index)))
        Q_EMIT masterChainChanged();
}

void ProjectController::setMasterDeviceEnabled(const QString& device_id, bool enabled) {
    // The signal follows success, not a difference in content. If the device already had this
    // state and the call still succeeds, listeners are told but masterChainRevision stays the
    // same.
    if (report(project::set_master_device_enabled(editor(), device_id.toStdString(), enabled)))
        Q_EMIT masterChainChanged();
}

void ProjectController::setMasterDeviceParameter(const QString& device_id, const QString& key,
                                                 double value) {
    if (report(project::set_master_device_parameter(editor(), device_id.toStdString(),
                                                    key.toStdString(), value)))
        Q_EMIT masterChainChanged();
}

// Takes the id of a device in the master chain, not a type id as deviceKnobs does, because each
// row also needs that device's current value.
QVariantList ProjectController::masterDeviceKnobs(const QString& device_id) const {
    QVariantList rows;
    for (const project::KnobValue& entry :
         project::master_device_knobs(project_, device_id.toStdString())) {
        // Begins with the row of the knob table and adds two fields. "deviceId" repeats the id in
        // each row, so a row can be used for a later setMasterDeviceParameter call without knowing
        // the list it came from. No type is passed, so the units are the module's own.
        QVariantMap row = knobRow(*entry.knob);
        row.insert("deviceId", device_id);
        row.insert("value", entry.value);
        rows.append(row);
    }
    return rows;
}

void ProjectController::setMasterDeviceSidechain(const QString& device_id,
                                                 const QString& source_track_id) {
    if (report(project::set_master_device_sidechain(editor(), device_id.toStdString(),
                                                    source_track_id.toStdString())))
        Q_EMIT masterChainChanged();
}

QStringList ProjectController::masterSidechainKeyChoices(const QString& device_id) const {
    // Pairs with masterSidechainKeyChoiceIds by index, in the same way as the two track menus. No
    // track is passed, since the device is looked for in the project's master chain.
    return keyMenu(project::master_key_choices(project_, device_id.toStdString()), true);
}

QStringList ProjectController::masterSidechainKeyChoiceIds(const QString& device_id) const {
    return keyMenu(project::master_key_choices(project_, device_id.toStdString()), false);
}

// Lists the starters with their steps so that a template can be shown before it is applied. A
// step's "device_id" is a type id, as no device exists yet, and its name is looked up from that
// type. Steps that begin switched off are listed too, with "enabled" false. The outer "id" is what
// applyMasteringTemplate takes.
QVariantList ProjectController::masteringTemplates() const {
    QVariantList rows;
    for (const services::MasteringStarter& starter : services::mastering_starters()) {
        QVariantList steps;
        for (const services::MasteringStep& step : starter.steps)
            steps.append(QVariantMap{{"device_id", qtText(step.deviceId)},
                                     {"name", qtText(project::device_type_name(step.deviceId))},
                                     {"enabled", step.enabled}});
        rows.append(QVariantMap{{"id", qtText(starter.id)},
                                {"name", qtText(starter.name)},
                                {"description", qtText(starter.description)},
                                {"steps", steps}});
    }
    return rows;
}

// However many devices the template brings, masterChainChanged is sent once, after the whole
// template has been applied. On failure it returns before the signal.
bool ProjectController::applyMasteringTemplate(const QString& template_id) {
    if (!report(project::apply_mastering_template(editor(), template_id.toStdString())))
        return false;
    Q_EMIT masterChainChanged();
    return true;
}

// ---- Note effects ----

QVariantList ProjectController::noteEffectCatalogue() const {
    QVariantList rows;
    for (const services::NoteEffectInfo& info : services::note_effect_catalogue())
        rows.append(QVariantMap{{"id", qtText(info.id)},
                                {"name", qtText(info.name)},
                                {"description", qtText(info.description)}});
    return rows;
}

// Takes a type id from noteEffectCatalogue and describes what that type offers, so it works before
// the effect is on a track. The default is under "default" here, while the rows of deviceKnobs use
// "def", so code that reads both has to tell them apart.
QVariantList ProjectController::noteEffectParameters(const QString& note_effect_id) const {
    QVariantList rows;
    for (const services::NoteEffectParameter& parameter :
         services::note_effect_parameters(note_effect_id.toStdString()))
        rows.append(QVariantMap{{"key", qtText(parameter.key)},
                                {"label", qtText(parameter.label)},
                                {"help", qtText(parameter.help)},
                                {"default", parameter.defaultValue},
                                {"min", parameter.min},
                                {"max", parameter.max}});
    return rows;
}

// "id" is this one effect on the track and "note_effect_id" is its type. Two effects of the same
// type share the second and differ in the first, so edits must use "id". An unknown track and a
// track without note effects both give an empty list.
QVariantList ProjectController::noteEffects(const QString& track_id) const {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) return {};
    QVariantList rows;
    for (const project::NoteEffectEntry& entry : project::note_effect_list(*track)) {
        QVariantMap parameters;
        // The values are taken from the list entry, not from the effect record that supplies the
        // id, type and state.
        for (const auto& [key, value] : entry.values) parameters.insert(qtText(key), value);
        rows.append(QVariantMap{{"id", idText(entry.effect->id)},
                                {"note_effect_id", qtText(entry.effect->typeId)},
                                {"name", qtText(entry.name)},
                                {"enabled", entry.effect->enabled},
                                {"parameters", parameters}});
    }
    return rows;
}

// note_effect_id is a type from the catalogue. The methods below take effect_id instead, the id
// returned here and listed by noteEffects.
QString ProjectController::addNoteEffect(const QString& track_id, const QString& note_effect_id) {
    return newIdText(report(
        project::add_note_effect(editor(), track_id.toStdString(), note_effect_id.toStdString())));
}

void ProjectController::removeNoteEffect(const QString& track_id, const QString& effect_id) {
    report(project::remove_note_effect(editor(), track_id.toStdString(), effect_id.toStdString()));
}

void ProjectController::moveNoteEffect(const QString& track_id, const QString& effect_id,
                                       int new_index) {
    report(project::move_note_effect(editor(), track_id.toStdString(), effect_id.toStdString(),
                                     new_index));
}

void ProjectController::setNoteEffectEnabled(const QString& track_id, const QString& effect_id,
                                             bool enabled) {
    report(project::set_note_effect_enabled(editor(), track_id.toStdString(),
                                            effect_id.toStdString(), enabled));
}

// The key is one of those listed by noteEffectParameters for the effect's type. The value is
// passed on unclamped, so the limits shown there are not applied at this point.
void ProjectController::setNoteEffectParameter(const QString& track_id, const QString& effect_id,
                                               const QString& key, double value) {
    report(project::set_note_effect_parameter(editor(), track_id.toStdString(),
                                              effect_id.toStdString(), key.toStdString(), value));
}

} // namespace vireon::app
