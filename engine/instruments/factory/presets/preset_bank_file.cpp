/*
 * Converts preset banks to and from JSON text and files. Loading reads the file up to a size
 * limit, parses it, then read_bank checks the format and instrument and collects the presets.
 * Missing essentials fail the load, while smaller faults such as a nameless preset or a
 * non-numeric knob are skipped with a warning. Whether the instrument exists and the knob values
 * fit is not checked here; validate_bank does that on the finished bank.
 */
#include "engine/instruments/factory/presets/preset_bank_file.h"

#include "core/fail_with.h"
#include "core/file_read.h"
#include "core/text_cap.h"
#include "model/document_io.h"
#include "model/document_text.h"

#include <cmath>
#include <utility>

namespace vireon::engine {
namespace {

using core::fail_with;
using nlohmann::json;
namespace doc_io = model::document_io;

// Reading compares this text exactly, so changing it would make banks already saved unreadable.
constexpr const char* kBankFormat = "vireon-preset-bank";
constexpr int kBankFormatVersion = 1;

json string_array(const std::vector<std::string>& items) {
    json array = json::array();
    for (const std::string& item : items) array.push_back(item);
    return array;
}

// The string items of `object[key]` when it is an array; other items and
// other types are dropped without a word.
std::vector<std::string> read_tags(const json& object) {
    std::vector<std::string> tags;
    const json* value = doc_io::member(object, "tags");
    if (value == nullptr || !value->is_array()) return tags;
    for (const json& item : *value) {
        if (item.is_string()) tags.push_back(item.get<std::string>());
    }
    return tags;
}

// Callers may pass null when they do not want warnings.
void warn(std::vector<std::string>* warnings, std::string text) {
    if (warnings != nullptr) warnings->push_back(std::move(text));
}

PatchPreset read_preset(const json& item, const std::string& instrument,
                        std::vector<std::string>* warnings) {
    PatchPreset preset;
    preset.patch = instrument;
    // at() throws if the name is missing and get() if it is not a string; read_bank has ruled out
    // both before calling.
    preset.name = core::capped_text(item.at("name").get<std::string>());
    preset.tags = read_tags(item);
    const json* knobs = doc_io::member(item, "knobs");
    // A preset without a usable knob object is kept with no knob values and no warning.
    if (knobs == nullptr || !knobs->is_object()) return preset;
    for (const auto& [id, value] : knobs->items()) {
        if (value.is_number()) {
            preset.knobs.emplace(id, value.get<double>());
        } else {
            warn(warnings,
                 "knob \"" + id + "\" of preset \"" + preset.name + "\" is not a number; skipped");
        }
    }
    return preset;
}

bool read_bank(const json& document, PresetBank& out, std::string* error,
               std::vector<std::string>* warnings) {
    const json* format = doc_io::member(document, "format");
    // The type test must precede get_ref, which throws on a value that is not a string.
    if (format == nullptr || !format->is_string() ||
        format->get_ref<const std::string&>() != kBankFormat) {
        return fail_with(error, "this is not a Vireon preset-bank file");
    }
    // A newer version only warns and reading goes on. The fraction is cut off first, so 1.9 counts
    // as 1 and gives no warning, while 2 does.
    if (std::trunc(doc_io::read_double(document, "format_version", 0.0)) > kBankFormatVersion) {
        warn(warnings,
             "this bank was saved by a newer version of Vireon; unknown parts are ignored");
    }
    const json* instrument = doc_io::member(document, "instrument");
    if (instrument == nullptr || !instrument->is_string()) {
        return fail_with(error, "the bank does not say which instrument it is for");
    }

    // The bank is filled in a local and moved to `out` at the very end, so a failure or an
    // exception halfway leaves the caller's bank untouched.
    PresetBank bank;
    bank.instrument = instrument->get<std::string>();
    bank.name = doc_io::read_name(document, "bank_name", "Untitled bank", core::kMaxNameCharacters);
    bank.author = doc_io::read_name(document, "author", "", core::kMaxNameCharacters);
    bank.tags = read_tags(document);
    const json* presets = doc_io::member(document, "presets");
    if (presets != nullptr && presets->is_array()) {
        for (const json& item : *presets) {
            const json* name = doc_io::member(item, "name");
            if (name == nullptr || !name->is_string()) {
                warn(warnings, "a preset is missing a name; skipped");
                continue;
            }
            // Presets in the file do not name an instrument; each gets the bank's.
            bank.presets.push_back(read_preset(item, bank.instrument, warnings));
        }
    }
    out = std::move(bank);
    return true;
}

} // namespace

// A preset's own patch and author are not written. On reading, the patch comes from the bank and
// the author is the PatchPreset default.
std::string bank_to_json(const PresetBank& bank) {
    json document = json::object();
    document["format"] = kBankFormat;
    document["format_version"] = kBankFormatVersion;
    document["instrument"] = bank.instrument;
    document["bank_name"] = bank.name;
    document["author"] = bank.author;
    document["tags"] = string_array(bank.tags);
    // Created as an array, and the knobs below as an object, so that empty ones are written as []
    // and {} instead of null.
    json presets = json::array();
    for (const PatchPreset& preset : bank.presets) {
        json knobs = json::object();
        for (const auto& [id, value] : preset.knobs) knobs[id] = value;
        presets.push_back({{"name", preset.name},
                           {"tags", string_array(preset.tags)},
                           {"knobs", std::move(knobs)}});
    }
    document["presets"] = std::move(presets);
    return doc_io::dump_document(document);
}

bool bank_from_json(std::string_view text, PresetBank& out, std::string* error,
                    std::vector<std::string>* warnings) {
    const std::optional<json> document = doc_io::parse_json_value(text, nullptr);
    // Valid JSON whose top level is not an object, such as a list, gets the same message as broken
    // text.
    if (!document || !document->is_object()) {
        return fail_with(error, "the file is not valid JSON");
    }
    // A member of a type no writer produces ("bank_name": 3) fails the read.
    return doc_io::guarded(error, [&] { return read_bank(*document, out, error, warnings); });
}

bool save_bank_file(const std::filesystem::path& path, const PresetBank& bank, std::string* error) {
    return doc_io::save_document(path, bank_to_json(bank), error);
}

bool load_bank_file(const std::filesystem::path& path, PresetBank& out, std::string* error,
                    std::vector<std::string>* warnings) {
    std::string text;
    const core::FileReadResult read = core::read_regular_file(path, kMaxBankFileBytes, text);
    if (!read) {
        std::string message = "cannot open " + path.string();
        // Only the size limit gets its own wording; other read errors share the plain message.
        if (read.error == core::FileReadError::TooLarge) message += ": the file is too large";
        return fail_with(error, message);
    }
    return bank_from_json(text, out, error, warnings);
}

} // namespace vireon::engine
