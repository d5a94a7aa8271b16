/*
 * Puts instrument presets on tracks and lists, saves, deletes and counts the preset bank files of
 * a folder. Both ways to choose a preset, by instrument and name or by bank source, end in
 * applyPreset, which edits the document only where the instrument or its settings differ. The
 * listings give each bank a source, either the factory marker or a bare file name, and callers
 * hand that source back to apply from the bank or remove it. Nothing is cached here: the folder is
 * read again on each call, and a file's bank must load and validate before it is listed or
 * applied.
 */
#include "app/project/presets.h"

#include "core/logger.h"
#include "core/text_cap.h"
#include "engine/instruments/factory/presets/patch_preset.h"
#include "engine/instruments/factory/presets/preset_bank.h"
#include "engine/instruments/factory/presets/preset_bank_file.h"
#include "model/track_commands.h"
#include "services/content/folder_paths.h"
#include "services/render/track_instrument.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace vireon::app::project {

namespace {

namespace fs = std::filesystem;

// Stands in for a file name in the rows of built-in banks. The same value coming back as a bank
// source selects the built-in presets when applying and is refused when deleting.
constexpr const char* kFactorySource = "factory";
constexpr const char* kBankExtension = ".virpresetbank";

// Audio tracks are the one kind turned away; callers test this before they look at the instrument.
bool playsNoPreset(const model::Track& track) {
    return track.kind == model::TrackKind::Audio;
}

// A bank source that stays a plain name inside the presets folder.
bool isPlainSource(const std::string& source) {
    // Callers join the source to the presets folder, and joining an absolute path would replace
    // the folder altogether. Two dots are refused anywhere in the name, so "a..b" fails as well as
    // "..".
    return !source.empty() && source.find('/') == std::string::npos &&
           source.find('\\') == std::string::npos && source.find("..") == std::string::npos;
}

bool hasBankExtension(const std::string& name) {
    const std::string extension = kBankExtension;
    // The strict size test demands at least one character before the extension.
    return name.size() > extension.size() && name.ends_with(extension);
}

// Rows carry names and tags but no knob values, so applying a preset has to look it up again by
// name.
std::vector<CataloguePreset> presetEntries(const std::vector<engine::PatchPreset>& presets) {
    std::vector<CataloguePreset> rows;
    rows.reserve(presets.size());
    for (const engine::PatchPreset& preset : presets) rows.push_back({preset.name, preset.tags});
    return rows;
}

// Built-in banks have no author, hence the nullopt.
PresetBankRow factoryRow(const std::string& bank_name,
                         const std::vector<engine::PatchPreset>& presets) {
    return {bank_name, std::nullopt, kFactorySource, presetEntries(presets)};
}

PresetBankRow fileRow(const engine::PresetBank& bank, const fs::path& file) {
    // Without a name of its own: the file name up to its first dot.
    const std::string fileName = file.filename().string();
    // A nameless bank in "Warm.v2.virpresetbank" is shown as "Warm": the cut is at the first dot,
    // not at the extension. The row's source still holds the full file name.
    const std::string name = bank.name.empty() ? fileName.substr(0, fileName.find('.')) : bank.name;
    return {name, bank.author, fileName, presetEntries(bank.presets)};
}

// The bank files lying directly in `folder` (not hidden), by name; the
// extension's letter case counts, as it does for removal. A link that leads
// out of the folder is left out with a note.
std::vector<fs::path> bankFiles(const std::string& folder, core::Logger& logger) {
    std::vector<fs::path> files;
    std::error_code ec;
    // A missing or unreadable folder sets `ec` at construction, and the loop ends with no files.
    // An error while advancing stops the walk and keeps what was found up to then.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        std::error_code status;
        // is_regular_file follows links, so a link to a file passes here and its target is judged
        // by the next test. A dangling link or a directory is skipped without a note.
        if (name.starts_with('.') || !hasBankExtension(name) || !fs::is_regular_file(path, status))
            continue;
        if (!services::path_lies_inside(folder, path)) {
            logger.warn("project", "the preset bank " + name +
                                       " leads outside the presets folder; it was left out");
            continue;
        }
        files.push_back(path);
    }
    // Directory iteration has no defined order; sorting keeps the rows in the same order from call
    // to call.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return files;
}

// A healthy bank file, when the file is one.
std::optional<engine::PresetBank> healthyBank(const fs::path& file) {
    engine::PresetBank bank;
    // Loading and validating are separate steps and both must succeed. No reason is collected, so
    // the listings drop a bad bank silently.
    if (!engine::load_bank_file(file, bank, nullptr, nullptr) ||
        !engine::validate_bank(bank, nullptr))
        return std::nullopt;
    return bank;
}

// The result points into the engine's own preset list rather than to a copy. If two presets share
// instrument and name, the first wins.
const engine::PatchPreset* builtinPreset(const std::string& instrument, const std::string& name) {
    for (const engine::PatchPreset& preset : engine::builtin_presets())
        if (preset.patch == instrument && preset.name == name) return &preset;
    return nullptr;
}

// A preset of a healthy bank file of the presets folder for `instrument`;
// none otherwise, with the reason when the bank fails its check.
std::optional<engine::PatchPreset>
presetFromBank(const std::string& presets_dir, const std::string& bank_source,
               const std::string& instrument, const std::string& preset_name, std::string* reason) {
    if (!isPlainSource(bank_source)) return std::nullopt;
    const fs::path path = fs::path(presets_dir) / bank_source;
    // A plain name can still be a link that leads elsewhere, which the text test above cannot see.
    if (!services::path_lies_inside(presets_dir, path)) return std::nullopt;
    engine::PresetBank bank;
    // Neither a failed load nor a bank for another instrument sets `reason`, so the caller answers
    // with its general "no preset named" message.
    if (!engine::load_bank_file(path, bank, nullptr, nullptr) || bank.instrument != instrument)
        return std::nullopt;
    // The listings hide banks that fail the check; applying one would put
    // knobs out of range, or on no module at all, on the track.
    std::string problem;
    if (!engine::validate_bank(bank, &problem)) {
        *reason = "this bank cannot be used: " + problem;
        return std::nullopt;
    }
    // The bank is local to this call, so the matching preset can be moved out of it instead of
    // copied.
    for (engine::PatchPreset& preset : bank.presets)
        if (preset.name == preset_name) return std::move(preset);
    return std::nullopt;
}

// The one place where a preset reaches a track (null: the defaults); refused
// when the track has that instrument with those values already.
Result<> applyPreset(const Editor& editor, const model::Uuid& track_id, const model::Track& track,
                     const std::string& instrument, const engine::PatchPreset* preset) {
    // Settings start from the instrument's defaults, not from the track's present ones, so nothing
    // the user had set survives. A preset's knobs then replace the whole "params" object rather
    // than merging into it.
    nlohmann::json settings = services::default_instrument_config(instrument);
    if (preset != nullptr && !preset->knobs.empty()) {
        nlohmann::json params = nlohmann::json::object();
        for (const auto& [id, value] : preset->knobs) params[id] = value;
        settings["params"] = std::move(params);
    }
    // Both comparisons are made before the transaction starts, because its commands change the
    // very track that `track` refers to.
    const bool nameChanges = track.instrumentPatch != instrument;
    const bool settingsChange = track.instrumentConfig.get() != settings;
    if (!nameChanges && !settingsChange) return refused();
    // A change of instrument and its settings go into one transaction, instrument first, so the
    // settings land on the instrument they were made for.
    editor.transaction("Set instrument preset", [&] {
        if (nameChanges)
            editor.execute(
                std::make_unique<model::SetTrackInstrumentCommand>(track_id, instrument));
        if (settingsChange)
            editor.execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(
                track_id, model::JsonValue(std::move(settings))));
    });
    return done();
}

std::string trimmedName(const std::string& text) {
    // Taking unsigned char matters: std::isspace is undefined for negative values, which bytes
    // outside ASCII can be where char is signed.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    // For all-blank text `first` is the end and `last` the beginning, so this test fails and the
    // result is empty. "  My bank " gives "My bank".
    return first < last ? std::string(first, last) : std::string();
}

// `text` with the characters no file name may hold as "-".
std::string safeFileStem(std::string text) {
    // Replacement is one for one, so "a/b:c" becomes "a-b-c". Different names can therefore give
    // the same file name.
    for (char& c : text)
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '-';
    return text;
}

} // namespace

// Presets on tracks

Result<> set_instrument_preset(const Editor& editor, const std::string& track_id,
                               const std::string& instrument, const std::string& preset_name) {
    model::Uuid trackId;
    const model::Track* track = editor.track(track_id, &trackId);
    if (track == nullptr || playsNoPreset(*track) || !services::is_known_instrument(instrument))
        return refused();
    // Stays null for an empty name, for "Default" and for a name the instrument has no built-in
    // preset for; each of these applies the defaults.
    const engine::PatchPreset* preset = nullptr;
    if (!preset_name.empty() && preset_name != "Default")
        preset = builtinPreset(instrument, preset_name);
    return applyPreset(editor, trackId, *track, instrument, preset);
}

// Applies a preset for the instrument the track already has, so only its settings can change. Once
// the preset is found the answer is done, even if applyPreset refuses because the track holds
// those values already.
Result<> apply_bank_preset(const Editor& editor, const std::string& track_id,
                           const std::string& bank_source, const std::string& preset_name,
                           const std::string& presets_dir) {
    model::Uuid trackId;
    const model::Track* track = editor.track(track_id, &trackId);
    if (track == nullptr || playsNoPreset(*track)) return refused("this track has no instrument");
    const std::string instrument = track->instrumentPatch;
    if (!services::is_known_instrument(instrument))
        return refused("this track has an unknown instrument");
    if (bank_source == kFactorySource && !preset_name.empty()) {
        if (const engine::PatchPreset* preset = builtinPreset(instrument, preset_name)) {
            (void)applyPreset(editor, trackId, *track, instrument, preset);
            return done();
        }
    } else {
        std::string reason;
        if (const std::optional<engine::PatchPreset> preset =
                presetFromBank(presets_dir, bank_source, instrument, preset_name, &reason)) {
            (void)applyPreset(editor, trackId, *track, instrument, &*preset);
            return done();
        }
        // Filled only when the bank failed validation; other misses fall through to the message
        // below.
        if (!reason.empty()) return refused(reason);
    }
    return refused("this bank has no preset named \"" + preset_name + "\"");
}

// Listings

std::vector<PresetBankRow> preset_banks(const std::string& instrument,
                                        const std::string& presets_dir, core::Logger& logger) {
    std::vector<PresetBankRow> rows;
    const engine::PresetBank factory = engine::factory_bank(instrument);
    // The factory row comes first, and is left out for an instrument without built-in presets.
    if (!factory.presets.empty()) rows.push_back(factoryRow(factory.name, factory.presets));
    for (const fs::path& file : bankFiles(presets_dir, logger)) {
        const std::optional<engine::PresetBank> bank = healthyBank(file);
        if (bank && bank->instrument == instrument) rows.push_back(fileRow(*bank, file));
    }
    return rows;
}

// Gathers the rows of every instrument in one pass, loading each bank file once instead of once
// per instrument. The factory rows go in first, so they lead each list, and an instrument known
// only from a bank file gets an entry of its own.
std::map<std::string, std::vector<PresetBankRow>> all_preset_banks(const std::string& presets_dir,
                                                                   core::Logger& logger) {
    std::map<std::string, std::vector<engine::PatchPreset>> factory;
    for (const engine::PatchPreset& preset : engine::builtin_presets())
        factory[preset.patch].push_back(preset);
    const std::string factoryName = engine::factory_bank(std::string()).name;
    std::map<std::string, std::vector<PresetBankRow>> banks;
    for (const auto& [instrument, presets] : factory)
        banks[instrument].push_back(factoryRow(factoryName, presets));
    for (const fs::path& file : bankFiles(presets_dir, logger))
        if (const std::optional<engine::PresetBank> bank = healthyBank(file))
            banks[bank->instrument].push_back(fileRow(*bank, file));
    return banks;
}

// Bank files

Result<> save_instrument_preset_bank(const Editor& editor, const std::string& track_id,
                                     const std::string& bank_name, const std::string& presets_dir) {
    const model::Track* track = editor.track(track_id);
    if (track == nullptr || playsNoPreset(*track)) return refused("this track has no instrument");
    // What gets saved is the full set of factory presets for the track's instrument, not the knob
    // values now on the track.
    engine::PresetBank bank = engine::factory_bank(track->instrumentPatch);
    if (bank.presets.empty()) return refused("this instrument has no factory presets to save");
    const std::string name = core::capped_text(trimmedName(bank_name));
    const std::string label = name.empty() ? "My bank" : name;
    std::error_code ec;
    fs::create_directories(presets_dir, ec);
    // The folder itself is tested because create_directories also returns false when the folder
    // was there before.
    if (!fs::is_directory(presets_dir, ec)) return refused("cannot create the presets folder");
    const fs::path path = fs::path(presets_dir) /
                          (safeFileStem(track->instrumentPatch + " - " + label) + kBankExtension);
    // symlink_status looks at the entry itself, so even a dangling link counts as taken and is not
    // written through. Names that differ only in replaced characters, such as "a/b" and "a:b",
    // collide here and the second is refused.
    if (fs::exists(fs::symlink_status(path, ec)))
        return refused("a bank named \"" + label + "\" already exists");
    // The bank keeps the name as typed after trimming and capping, without the "-" replacements.
    // If it is empty, the listing falls back to the file name, which was built with "My bank".
    bank.name = name;
    std::string reason;
    if (!engine::save_bank_file(path, bank, &reason))
        return refused("could not save the bank: " + reason);
    return done();
}

// Deletes by the source a listing row carries. The bank is not loaded first, so a damaged file
// that the listings hide can be removed too.
Result<> remove_preset_bank(const std::string& presets_dir, const std::string& bank_source) {
    if (bank_source == kFactorySource)
        return refused("the built-in factory bank cannot be deleted");
    if (!isPlainSource(bank_source) || !bank_source.ends_with(kBankExtension))
        return refused("that is not a preset-bank file in the presets folder");
    const fs::path path = fs::path(presets_dir) / bank_source;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec)))
        return refused("no bank called \"" + bank_source + "\" is in the presets folder");
    // Removing a link deletes the link and leaves its target alone.
    if (!fs::remove(path, ec)) return refused("could not delete " + bank_source);
    return done();
}

// Copies and registers nothing: it makes sure the folder exists, checks each bank file in it and
// returns a sentence for the user.
std::string import_preset_banks(const std::string& presets_dir, core::Logger& logger) {
    std::error_code ec;
    fs::create_directories(presets_dir, ec);
    const std::string none = "No preset-bank files in the presets folder yet. Put a "
                             ".virpresetbank file there, then import again.";
    const std::vector<fs::path> files = fs::is_directory(presets_dir, ec)
                                            ? bankFiles(presets_dir, logger)
                                            : std::vector<fs::path>();
    if (files.empty()) return none;
    std::size_t imported = 0;
    for (const fs::path& file : files)
        if (healthyBank(file)) ++imported;
    // Cannot wrap below zero, since each file is counted at most once. With five files of which
    // three are healthy, the message reports 3 imported and 2 skipped.
    const std::size_t skipped = files.size() - imported;
    if (skipped == 0)
        return "Imported " + std::to_string(imported) + " preset bank(s) from the presets folder.";
    return "Imported " + std::to_string(imported) + " preset bank(s); " + std::to_string(skipped) +
           " file(s) were skipped (wrong instrument or unhealthy).";
}

} // namespace vireon::app::project
