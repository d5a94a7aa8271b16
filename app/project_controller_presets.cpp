// Instrument presets and preset banks (app/project/presets.h): a built-in
// preset or a bank's preset put on a track, the bank listings, saving,
// removing and checking bank files of the presets folder, and opening the
// presets and instruments folders.
#include "app/project_controller.h"

#include "app/project/presets.h"
#include "app/qt_texts.h"

#include <QDesktopServices>
#include <QDir>
#include <QStringList>
#include <QUrl>

#include <map>
#include <string>
#include <vector>

namespace vireon::app {

namespace {

// True when done; else the reason goes to `error` (when given).
bool bankAnswer(const project::Result<>& result, QString* error) {
    // Writes only on failure and leaves `error` as it was on success, so a caller that reads the
    // text afterwards has to clear it first or look at the returned bool.
    if (!result && error != nullptr) *error = qtText(result.message());
    return result.ok();
}

// One map per bank, in the order given. The listings by track, by instrument and for all
// instruments end here, so their rows have the same shape.
QVariantList bankRows(const std::vector<project::PresetBankRow>& banks) {
    QVariantList rows;
    for (const project::PresetBankRow& bank : banks) {
        QVariantList presets;
        for (const project::CataloguePreset& preset : bank.presets) {
            QStringList tags;
            for (const std::string& tag : preset.tags) tags.append(qtText(tag));
            presets.append(QVariantMap{{"name", qtText(preset.name)}, {"tags", tags}});
        }
        QVariantMap row{{"bank_name", qtText(bank.bankName)},
                        {"source", qtText(bank.source)},
                        {"presets", presets}};
        // A bank without an author has no "author" key at all, rather than an empty one, so a
        // reader has to test for the key.
        if (bank.author) row.insert("author", qtText(*bank.author));
        rows.append(row);
    }
    return rows;
}

} // namespace

// Presets on tracks

void ProjectController::setInstrumentPreset(const QString& id, const QString& patch_name,
                                            const QString& preset_name) {
    // The outcome goes through report(), unlike that of the bank presets below, which hand their
    // reason to the caller.
    report(project::set_instrument_preset(editor(), id.toStdString(), patch_name.toStdString(),
                                          preset_name.toStdString()));
}

// The form without an `error` argument leaves its reason in bankReason_. It is cleared first
// because a success writes nothing, and the reason of an earlier failure would otherwise still
// stand there.
bool ProjectController::applyBankPreset(const QString& track_id, const QString& bank_source,
                                        const QString& preset_name) {
    bankReason_.clear();
    return applyBankPreset(track_id, bank_source, preset_name, &bankReason_);
}

// Leaves bankReason_ alone unless the caller passes its address, as the form above does.
bool ProjectController::applyBankPreset(const QString& track_id, const QString& bank_source,
                                        const QString& preset_name, QString* error) {
    return bankAnswer(
        project::apply_bank_preset(editor(), track_id.toStdString(), bank_source.toStdString(),
                                   preset_name.toStdString(), presetsDir_.toStdString()),
        error);
}

// Listings

QVariantList ProjectController::presetBanks(const QString& track_id) {
    // An unknown track gives an empty list and no message.
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) return {};
    return presetBanksForInstrument(qtText(track->instrumentPatch));
}

// Keyed by instrument name. The map sorts its keys, so the order of the instruments in the source
// is not kept.
QVariantMap ProjectController::presetBanks() {
    QVariantMap map;
    for (const auto& [instrument, banks] :
         project::all_preset_banks(presetsDir_.toStdString(), *logger_))
        map.insert(qtText(instrument), bankRows(banks));
    return map;
}

QVariantList ProjectController::presetBanksForInstrument(const QString& instrument_name) {
    return bankRows(
        project::preset_banks(instrument_name.toStdString(), presetsDir_.toStdString(), *logger_));
}

// Bank files

bool ProjectController::saveInstrumentPresetBank(const QString& track_id,
                                                 const QString& bank_name) {
    bankReason_.clear();
    return saveInstrumentPresetBank(track_id, bank_name, &bankReason_);
}

bool ProjectController::saveInstrumentPresetBank(const QString& track_id, const QString& bank_name,
                                                 QString* error) {
    // Blanks around the name are cut before it goes on: "  Warm Keys " is saved as "Warm Keys",
    // and a name of blanks alone arrives as an empty one for the save function to judge.
    return bankAnswer(project::save_instrument_preset_bank(editor(), track_id.toStdString(),
                                                           bank_name.trimmed().toStdString(),
                                                           presetsDir_.toStdString()),
                      error);
}

bool ProjectController::removePresetBank(const QString& bank_source) {
    bankReason_.clear();
    return removePresetBank(bank_source, &bankReason_);
}

// Works from the folder and the bank's source alone; no editor is handed over, so no project edit
// is made through it.
bool ProjectController::removePresetBank(const QString& bank_source, QString* error) {
    return bankAnswer(
        project::remove_preset_bank(presetsDir_.toStdString(), bank_source.toStdString()), error);
}

// Answers with a text instead of a bool, and leaves bankReason_ as it was.
QString ProjectController::importPresetBank() {
    return qtText(project::import_preset_banks(presetsDir_.toStdString(), *logger_));
}

// Folders

void ProjectController::openPresetsFolder() {
    // Creates the folder with any missing parents and does nothing when it exists, so the desktop
    // is not asked for a path that has yet to be made.
    QDir().mkpath(presetsDir_);
    // fromLocalFile builds a file URL from the plain path; parsed as a URL text, a "#" in a folder
    // name would cut the path short.
    QDesktopServices::openUrl(QUrl::fromLocalFile(presetsDir_));
}

void ProjectController::openInstrumentsFolder() {
    QDir().mkpath(instrumentsDir_);
    QDesktopServices::openUrl(QUrl::fromLocalFile(instrumentsDir_));
}

} // namespace vireon::app
