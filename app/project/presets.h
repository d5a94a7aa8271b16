#pragma once

#include "app/project/editor.h"
#include "app/project/instruments.h"
#include "app/project/result.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vireon::core {
class Logger;
} // namespace vireon::core

namespace vireon::app::project {

// Instrument presets and preset banks: a built-in preset or a bank's preset
// put on a track, the bank listings, and saving, removing and checking the
// bank files (".virpresetbank") of the presets folder. A bank source is
// "factory" or the name of a file directly in the presets folder; files whose
// links lead out of the folder are left out (with a note in the log), and
// banks that fail their check are neither listed nor applied.

// The known instrument with a built-in preset's values ("Default", "" or a
// name it lacks: its defaults) as one step.
Result<> set_instrument_preset(const Editor& editor, const std::string& track_id,
                               const std::string& instrument, const std::string& preset_name);
// A preset of the factory bank or of a bank file for the track's instrument;
// refused with the reason (for the caller, not the status line). Done
// without a step when the track has those values already.
Result<> apply_bank_preset(const Editor& editor, const std::string& track_id,
                           const std::string& bank_source, const std::string& preset_name,
                           const std::string& presets_dir);

struct PresetBankRow {
    std::string bankName;
    std::optional<std::string> author; // none for the factory bank
    std::string source;                // "factory" or the file's name
    std::vector<CataloguePreset> presets;
};
// The factory bank of `instrument` first, then its bank files by file name.
std::vector<PresetBankRow> preset_banks(const std::string& instrument,
                                        const std::string& presets_dir, core::Logger& logger);
// The same for every instrument that has a bank, from one reading of the folder.
std::map<std::string, std::vector<PresetBankRow>> all_preset_banks(const std::string& presets_dir,
                                                                   core::Logger& logger);

// Writes the factory bank of the track's instrument as a new bank file
// "<instrument> - <name>" (`bank_name` trimmed, "My bank" when blank); never
// replaces a file. Refused with the reason.
Result<> save_instrument_preset_bank(const Editor& editor, const std::string& track_id,
                                     const std::string& bank_name, const std::string& presets_dir);
// Deletes a bank file (or a link standing in its place) of the presets
// folder; the factory bank and anything else are refused with the reason.
Result<> remove_preset_bank(const std::string& presets_dir, const std::string& bank_source);
// Makes the folder and counts the healthy and the skipped bank files: the
// sentence that says so.
std::string import_preset_banks(const std::string& presets_dir, core::Logger& logger);

} // namespace vireon::app::project
