// Instrument presets and preset banks: a built-in preset or a bank's preset
// put on a track, the bank listings, saving, removing and checking bank files
// of the presets folder, and opening the presets and instruments folders.
#include "app/project_controller.h"

#include "core/logger.h"
#include "model/track_commands.h"
#include "services/content/folder_paths.h"

#include "engine/instruments/factory/presets/patch_preset.h"
#include "engine/instruments/factory/presets/preset_bank.h"
#include "engine/instruments/factory/presets/preset_bank_file.h"
#include "services/render/track_instrument.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

namespace vireon::app {

namespace {

constexpr const char* kFactorySource = "factory";
constexpr const char* kBankExtension = ".virpresetbank";

bool isAudioTrack(const model::Track& track) {
    return track.kind == "audio";
}

bool failPreset(QString* error, const QString& reason) {
    if (error != nullptr) *error = reason;
    return false;
}

QString presetText(const std::string& s) {
    return QString::fromStdString(s);
}

std::filesystem::path localPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// A bank source that stays a plain name inside the presets folder.
bool isPlainSource(const QString& source) {
    return !source.isEmpty() && !source.contains(QLatin1Char('/')) &&
           !source.contains(QLatin1Char('\\')) && !source.contains(QLatin1String(".."));
}

QVariantList presetRows(const std::vector<engine::PatchPreset>& presets) {
    QVariantList rows;
    rows.reserve(static_cast<qsizetype>(presets.size()));
    for (const engine::PatchPreset& preset : presets) {
        QStringList tags;
        for (const std::string& tag : preset.tags) tags.append(presetText(tag));
        rows.append(QVariantMap{{"name", presetText(preset.name)}, {"tags", tags}});
    }
    return rows;
}

QVariantMap factoryRow(const std::string& bankName,
                       const std::vector<engine::PatchPreset>& presets) {
    return QVariantMap{{"bank_name", presetText(bankName)},
                       {"source", QString::fromLatin1(kFactorySource)},
                       {"presets", presetRows(presets)}};
}

QVariantMap fileRow(const engine::PresetBank& bank, const QFileInfo& file) {
    // The base name: the file name up to its first dot.
    const QString name = bank.name.empty() ? file.baseName() : presetText(bank.name);
    return QVariantMap{{"bank_name", name},
                       {"author", presetText(bank.author)},
                       {"source", file.fileName()},
                       {"presets", presetRows(bank.presets)}};
}

// Whether the file, its links followed, still lies in `folder`.
bool staysInFolder(const QString& folder, const QString& file) {
    return services::path_lies_inside(localPath(folder), localPath(file));
}

// The bank files lying directly in `folder`, by name; the extension's letter
// case counts, as it does for removal. A link that leads out of the folder is
// left out with a note.
QFileInfoList bankFiles(const QString& folder, core::Logger* logger) {
    const QDir dir(folder);
    if (!dir.exists()) return {};
    QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.virpresetbank")}, QDir::Files | QDir::CaseSensitive);
    files.removeIf([&](const QFileInfo& file) {
        if (staysInFolder(folder, file.filePath())) return false;
        if (logger)
            logger->warn("project", "the preset bank " + file.fileName().toStdString() +
                                        " leads outside the presets folder; it was left out");
        return true;
    });
    std::sort(files.begin(), files.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() < b.fileName(); });
    return files;
}

bool readBank(const QFileInfo& file, engine::PresetBank& bank) {
    return engine::load_bank_file(localPath(file.filePath()), bank, nullptr, nullptr);
}

const engine::PatchPreset* builtinPreset(const std::string& instrument, const std::string& name) {
    for (const engine::PatchPreset& preset : engine::builtin_presets())
        if (preset.patch == instrument && preset.name == name) return &preset;
    return nullptr;
}

} // namespace

// Presets on tracks

void ProjectController::applyPreset(const model::Uuid& track_id, const model::Track& track,
                                    const std::string& instrument,
                                    const engine::PatchPreset* preset) {
    nlohmann::json settings = services::default_instrument_config(instrument);
    if (preset != nullptr && !preset->knobs.empty()) {
        nlohmann::json params = nlohmann::json::object();
        for (const auto& [id, value] : preset->knobs) params[id] = value;
        settings["params"] = std::move(params);
    }
    const bool nameChanges = track.instrumentPatch != instrument;
    const bool settingsChange = track.instrumentConfig.get() != settings;
    if (!nameChanges && !settingsChange) return;
    transaction("Set instrument preset", [&] {
        if (nameChanges)
            execute(std::make_unique<model::SetTrackInstrumentCommand>(track_id, instrument));
        if (settingsChange)
            execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(
                track_id, model::JsonValue(std::move(settings))));
    });
}

void ProjectController::setInstrumentPreset(const QString& id, const QString& patch_name,
                                            const QString& preset_name) {
    model::Uuid trackId;
    const model::Track* track = findTrack(id, &trackId);
    if (track == nullptr || isAudioTrack(*track)) return;
    const std::string instrument = patch_name.toStdString();
    if (!services::is_known_instrument(instrument)) return;
    const engine::PatchPreset* preset = nullptr;
    if (!preset_name.isEmpty() && preset_name != QLatin1String("Default"))
        preset = builtinPreset(instrument, preset_name.toStdString());
    applyPreset(trackId, *track, instrument, preset);
}

bool ProjectController::applyBankPreset(const QString& track_id, const QString& bank_source,
                                        const QString& preset_name) {
    bankReason_.clear();
    return applyBankPreset(track_id, bank_source, preset_name, &bankReason_);
}

bool ProjectController::applyBankPreset(const QString& track_id, const QString& bank_source,
                                        const QString& preset_name, QString* error) {
    model::Uuid trackId;
    const model::Track* track = findTrack(track_id, &trackId);
    if (track == nullptr || isAudioTrack(*track))
        return failPreset(error, tr("this track has no instrument"));
    const std::string instrument = track->instrumentPatch;
    if (!services::is_known_instrument(instrument))
        return failPreset(error, tr("this track has an unknown instrument"));
    if (bank_source == QLatin1String(kFactorySource) && !preset_name.isEmpty()) {
        if (const engine::PatchPreset* preset =
                builtinPreset(instrument, preset_name.toStdString())) {
            applyPreset(trackId, *track, instrument, preset);
            return true;
        }
    } else {
        engine::PatchPreset preset;
        QString reason;
        if (presetFromBank(bank_source, instrument, preset_name, &preset, &reason)) {
            applyPreset(trackId, *track, instrument, &preset);
            return true;
        }
        if (!reason.isEmpty()) return failPreset(error, reason);
    }
    return failPreset(error, tr("this bank has no preset named \"%1\"").arg(preset_name));
}

bool ProjectController::presetFromBank(const QString& bank_source, const std::string& instrument,
                                       const QString& preset_name, engine::PatchPreset* out,
                                       QString* reason) const {
    if (!isPlainSource(bank_source)) return false;
    const QString path = QDir(presetsDir_).filePath(bank_source);
    if (!staysInFolder(presetsDir_, path)) return false;
    engine::PresetBank bank;
    if (!engine::load_bank_file(localPath(path), bank, nullptr, nullptr)) return false;
    if (bank.instrument != instrument) return false;
    // The listings hide banks that fail the check; applying one would put
    // knobs out of range, or on no module at all, on the track.
    std::string problem;
    if (!engine::validate_bank(bank, &problem)) {
        if (reason != nullptr)
            *reason = tr("this bank cannot be used: %1").arg(presetText(problem));
        return false;
    }
    const std::string wanted = preset_name.toStdString();
    for (engine::PatchPreset& preset : bank.presets) {
        if (preset.name != wanted) continue;
        if (out != nullptr) *out = std::move(preset);
        return true;
    }
    return false;
}

// Listings

QVariantList ProjectController::scanPresetBanks(const std::string& instrument) const {
    QVariantList rows;
    const engine::PresetBank factory = engine::factory_bank(instrument);
    if (!factory.presets.empty()) rows.append(factoryRow(factory.name, factory.presets));
    for (const QFileInfo& file : bankFiles(presetsDir_, logger_)) {
        engine::PresetBank bank;
        if (readBank(file, bank) && bank.instrument == instrument &&
            engine::validate_bank(bank, nullptr))
            rows.append(fileRow(bank, file));
    }
    return rows;
}

QVariantList ProjectController::presetBanks(const QString& track_id) {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) return {};
    return scanPresetBanks(track->instrumentPatch);
}

QVariantMap ProjectController::presetBanks() {
    std::map<std::string, std::vector<engine::PatchPreset>> factory;
    for (const engine::PatchPreset& preset : engine::builtin_presets())
        factory[preset.patch].push_back(preset);
    const std::string factoryName = engine::factory_bank(std::string()).name;
    std::map<std::string, QVariantList> banks;
    for (const auto& [instrument, presets] : factory)
        banks[instrument].append(factoryRow(factoryName, presets));
    for (const QFileInfo& file : bankFiles(presetsDir_, logger_)) {
        engine::PresetBank bank;
        if (readBank(file, bank) && engine::validate_bank(bank, nullptr))
            banks[bank.instrument].append(fileRow(bank, file));
    }
    QVariantMap map;
    for (auto& [instrument, rows] : banks) map.insert(presetText(instrument), std::move(rows));
    return map;
}

QVariantList ProjectController::presetBanksForInstrument(const QString& instrument_name) {
    return scanPresetBanks(instrument_name.toStdString());
}

// Bank files

bool ProjectController::saveInstrumentPresetBank(const QString& track_id,
                                                 const QString& bank_name) {
    bankReason_.clear();
    return saveInstrumentPresetBank(track_id, bank_name, &bankReason_);
}

bool ProjectController::saveInstrumentPresetBank(const QString& track_id, const QString& bank_name,
                                                 QString* error) {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr || isAudioTrack(*track))
        return failPreset(error, tr("this track has no instrument"));
    engine::PresetBank bank = engine::factory_bank(track->instrumentPatch);
    if (bank.presets.empty())
        return failPreset(error, tr("this instrument has no factory presets to save"));
    const QString name = bank_name.trimmed();
    const QString label = name.isEmpty() ? QStringLiteral("My bank") : name;
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|]"));
    QString stem = presetText(track->instrumentPatch) + " - " + label;
    stem.replace(unsafe, QStringLiteral("-"));
    if (!QDir().mkpath(presetsDir_))
        return failPreset(error, tr("cannot create the presets folder"));
    const QString path = QDir(presetsDir_).filePath(stem + kBankExtension);
    const QFileInfo target(path);
    if (target.exists() || target.isSymLink())
        return failPreset(error, tr("a bank named \"%1\" already exists").arg(label));
    bank.name = name.toStdString();
    std::string reason;
    if (!engine::save_bank_file(localPath(path), bank, &reason))
        return failPreset(error, tr("could not save the bank: %1").arg(presetText(reason)));
    return true;
}

bool ProjectController::removePresetBank(const QString& bank_source) {
    bankReason_.clear();
    return removePresetBank(bank_source, &bankReason_);
}

bool ProjectController::removePresetBank(const QString& bank_source, QString* error) {
    if (bank_source == QLatin1String(kFactorySource))
        return failPreset(error, tr("the built-in factory bank cannot be deleted"));
    if (!isPlainSource(bank_source) || !bank_source.endsWith(QLatin1String(kBankExtension)))
        return failPreset(error, tr("that is not a preset-bank file in the presets folder"));
    const QString path = QDir(presetsDir_).filePath(bank_source);
    const QFileInfo file(path);
    if (!file.exists() && !file.isSymLink())
        return failPreset(error,
                          tr("no bank called \"%1\" is in the presets folder").arg(bank_source));
    if (!QFile::remove(path)) return failPreset(error, tr("could not delete %1").arg(bank_source));
    return true;
}

QString ProjectController::importPresetBank() {
    QDir().mkpath(presetsDir_);
    const QString none = tr("No preset-bank files in the presets folder yet. Put a .virpresetbank "
                            "file there, then import again.");
    if (!QDir(presetsDir_).exists()) return none;
    const QFileInfoList files = bankFiles(presetsDir_, logger_);
    if (files.isEmpty()) return none;
    int imported = 0;
    int skipped = 0;
    for (const QFileInfo& file : files) {
        engine::PresetBank bank;
        std::vector<std::string> warnings;
        const bool healthy =
            engine::load_bank_file(localPath(file.filePath()), bank, nullptr, &warnings) &&
            engine::validate_bank(bank, nullptr);
        ++(healthy ? imported : skipped);
    }
    if (skipped == 0)
        return tr("Imported %1 preset bank(s) from the presets folder.").arg(imported);
    return tr("Imported %1 preset bank(s); %2 file(s) were skipped (wrong instrument or "
              "unhealthy).")
        .arg(imported)
        .arg(skipped);
}

// Folders

void ProjectController::openPresetsFolder() {
    QDir().mkpath(presetsDir_);
    QDesktopServices::openUrl(QUrl::fromLocalFile(presetsDir_));
}

void ProjectController::openInstrumentsFolder() {
    QDir().mkpath(instrumentsDir_);
    QDesktopServices::openUrl(QUrl::fromLocalFile(instrumentsDir_));
}

} // namespace vireon::app
