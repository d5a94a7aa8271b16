/*
 * Keeps the user's setting values on top of a registry of definitions and moves them to and from a
 * JSON file. Reads take the entry in values_ or else the definition's default. Both ways in,
 * setValue and apply_file, run validate_setting and drop values equal to the default, so values_
 * holds only checked differences. Entries whose key the registry lacks wait in unknown_ as text
 * until toJson merges them back, so they survive a load and a save. A file that load cannot read
 * is remembered in unreadFile_, which makes save refuse that path until another load.
 */
#include "core/settings.h"

#include "core/atomic_file.h"
#include "core/build_info.h"
#include "core/file_read.h"
#include "core/json_text.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>
#include <system_error>

namespace vireon::core {
namespace {

using Json = nlohmann::json;

// The audio engine of the Windows build; its settings files keep working here.
constexpr std::string_view kWindowsEngine = "miniaudio";
constexpr std::string_view kEngine = "portaudio";

Json to_json_value(const SettingValue& value) {
    return std::visit([](const auto& held) { return Json(held); }, value);
}

// The file's value as the definition's type asks for it, or false when it is
// of another kind.
bool from_json_value(const Json& json, SettingType type, SettingValue& out) {
    switch (type) {
    case SettingType::Boolean:
        if (!json.is_boolean()) return false;
        out = json.get<bool>();
        return true;
    case SettingType::Integer:
        // Tested before is_number_integer, which is true for unsigned numbers as well. A number
        // above 9223372036854775807 is refused here; read as int64 it would turn into a different
        // value.
        if (json.is_number_unsigned()) {
            const auto number = json.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return false;
            out = static_cast<std::int64_t>(number);
            return true;
        }
        if (!json.is_number_integer()) return false;
        out = json.get<std::int64_t>();
        return true;
    case SettingType::Real:
        // Whole numbers count too: a tempo written as 120 is read as 120.0.
        if (!json.is_number()) return false;
        out = json.get<double>();
        return true;
    case SettingType::Text:
    case SettingType::Choice:
        if (!json.is_string()) return false;
        out = json.get<std::string>();
        return true;
    }
    return false;
}

// A "format_version" that is not a number reads as 1: the values may still be good.
bool written_by_newer_version(const Json& file) {
    const auto found = file.find("format_version");
    if (found == file.end() || !found->is_number()) return false;
    if (found->is_number_unsigned()) return found->get<std::uint64_t>() > 1;
    if (found->is_number_integer()) return found->get<std::int64_t>() > 1;
    // A fraction counts as newer only from 2.0 on, so 1.5 still passes as the present format.
    return found->get<double>() >= 2.0;
}

} // namespace

// Only a pointer is kept, so the registry must outlive this object.
Settings::Settings(const SettingsRegistry& registry) : registry_(&registry) {}

// The reference leads into values_ or into the definition, not to a copy. A setValue that returns
// the key to its default, or a load, destroys the stored entry, so take a copy to keep it longer.
const SettingValue& Settings::value(std::string_view key) const {
    const SettingDefinition* definition = registry_->find(key);
    if (!definition) throw std::out_of_range("unknown setting: " + std::string(key));
    const auto stored = values_.find(key);
    return stored != values_.end() ? stored->second : definition->defaultValue;
}

bool Settings::boolValue(std::string_view key) const {
    return std::get<bool>(value(key));
}

// The typed getters rely on the checked type and std::get throws std::bad_variant_access on a
// mismatch. audio.sample_rate is a Choice holding the text "48000", so it needs textValue, not
// this.
std::int64_t Settings::intValue(std::string_view key) const {
    return std::get<std::int64_t>(value(key));
}

double Settings::realValue(std::string_view key) const {
    return std::get<double>(value(key));
}

const std::string& Settings::textValue(std::string_view key) const {
    return std::get<std::string>(value(key));
}

bool Settings::isDefault(std::string_view key) const {
    return values_.find(key) == values_.end();
}

bool Settings::setValue(std::string_view key, SettingValue value, std::string* message) {
    const SettingDefinition* definition = registry_->find(key);
    if (!definition) {
        if (message) *message = "unknown setting: " + std::string(key);
        return false;
    }
    if (!validate_setting(*definition, value, message)) return false;
    // Compared after validation, which may have converted the value: the integer 120 for
    // transport.tempo is 120.0 by now and equals a current 120.0, so no listener is called.
    if (value == this->value(key)) return true;

    const std::string name(key);
    if (value == definition->defaultValue)
        values_.erase(name);
    else
        values_.insert_or_assign(name, std::move(value));

    // The loop runs over a copy, so a listener may add or remove listeners without upsetting the
    // iteration. One removed during the round is still called in it.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) listener(name);
    return true;
}

LoadReport Settings::load(const std::filesystem::path& path) {
    LoadReport report;
    // Each load starts without a protected file, so an earlier refusal to save ends here.
    unreadFile_.clear();
    std::string bytes;
    const FileReadResult read = read_regular_file(path, kMaxSettingsBytes, bytes);
    if (read.error == FileReadError::Missing) return report;
    if (!read) {
        // Not read, so not known to be damaged: it stays where it is.
        report.status = LoadStatus::Unreadable;
        report.messages.push_back("settings file could not be read (" + read.reason() +
                                  "); it was left in place and defaults were used");
        unreadFile_ = path;
        values_.clear();
        unknown_.clear();
        return report;
    }

    // Text nested too deeply is never parsed; it gets the same discarded value as a failed parse,
    // so one test below covers both.
    const bool tooDeep = json_nests_deeper_than(bytes, kMaxJsonNesting);
    const Json file = tooDeep ? Json(Json::value_t::discarded)
                              : Json::parse(bytes, nullptr, /*allow_exceptions=*/false,
                                            /*ignore_comments=*/false);
    // The order matters: at() throws when "values" is absent, and this line is outside the try
    // block of apply_file.
    const bool usable = !file.is_discarded() && file.is_object() && file.contains("values") &&
                        file.at("values").is_object();
    if (!usable || !apply_file(file, report)) {
        std::error_code error;
        // The suffix follows the whole name: settings.json becomes settings.json.bad. An older
        // copy of that name is removed first.
        const std::filesystem::path kept(path.native() + ".bad");
        std::filesystem::remove(kept, error);
        std::filesystem::rename(path, kept, error);
        report.status = LoadStatus::Unreadable;
        report.messages.push_back("settings file was unreadable; kept as " +
                                  kept.filename().string() + " and defaults were used");
        // apply_file may have stored some entries before it failed; they must not stay in effect.
        values_.clear();
        unknown_.clear();
        return report;
    }

    report.status = LoadStatus::Loaded;
    return report;
}

// Takes the values of a usable file. Every look-up is type-checked first; the
// catch is the last line of defence, so that a damaged file never ends the
// program (the file then counts as unreadable).
bool Settings::apply_file(const nlohmann::json& file, LoadReport& report) {
    try {
        if (written_by_newer_version(file))
            report.messages.emplace_back(
                "settings file was written by a newer version of Vireon; unknown settings are kept "
                "as they are");

        values_.clear();
        unknown_.clear();
        for (const auto& [key, json] : file.at("values").items()) {
            const SettingDefinition* definition = registry_->find(key);
            if (!definition) {
                unknown_[key] = json.dump(-1, ' ', false, Json::error_handler_t::replace);
                continue;
            }
            SettingValue value;
            if (!from_json_value(json, definition->type, value)) {
                report.messages.push_back("ignored invalid value for " + key);
                continue;
            }
            // Done before validation, because "miniaudio" is not an option of audio.engine and
            // would be rejected. The replacement is the default, so nothing is stored for it.
            if (const auto* text = std::get_if<std::string>(&value);
                text && key == "audio.engine" && *text == kWindowsEngine)
                value = std::string(kEngine);
            std::string message;
            // The kind was right, but the value may still be out of range: api.port 80 is an
            // integer below 1024, so it is reported and the default stays.
            if (!validate_setting(*definition, value, &message)) {
                report.messages.push_back(message.empty() ? "ignored invalid value for " + key
                                                          : "ignored invalid value for " + key +
                                                                " (" + message + ")");
                continue;
            }
            if (value != definition->defaultValue) values_.insert_or_assign(key, std::move(value));
        }
        return true;
    } catch (const Json::exception&) {
        // The messages so far describe values that load is about to discard; it adds its own
        // single message instead.
        report.messages.clear();
        return false;
    }
}

bool Settings::save(const std::filesystem::path& path, std::string* message) const {
    return maySave(path, message) &&
           write_file_atomically(path, toJson(), message, FileAccess::OwnerOnly);
}

bool Settings::maySave(const std::filesystem::path& path, std::string* message) const {
    std::error_code error;
    // The plain comparison catches the same spelling; equivalent also finds the same file through
    // a link or another path. With an error code it does not throw, and a failed comparison counts
    // as a different file.
    if (!unreadFile_.empty() &&
        (path == unreadFile_ || std::filesystem::equivalent(path, unreadFile_, error))) {
        if (message)
            *message = "the settings file could not be read at start, so it is not written over; "
                       "changes last until Vireon closes";
        return false;
    }
    return true;
}

std::string Settings::toJson() const {
    Json values = Json::object();
    // Settings at their default are not written, so they follow the default if it changes later.
    for (const auto& [key, value] : values_) values[key] = to_json_value(value);
    for (const auto& [key, text] : unknown_)
        values[key] = Json::parse(text, nullptr, /*allow_exceptions=*/false);

    Json file = Json::object();
    file["app_version"] = build_info().version;
    // Tied to the limits in written_by_newer_version: raised alone, it would make the program
    // report its own files as newer.
    file["format_version"] = 1;
    file["values"] = std::move(values);
    // Text settings may hold bytes that are not UTF-8; they must not make the
    // file unwritable or unreadable, so such bytes become U+FFFD.
    return dump_json_indented(file) + "\n";
}

std::int32_t Settings::addListener(Listener listener) {
    // Ids count up and are not reused, and the map is ordered by id, so listeners are called in
    // the order they were added.
    const std::int32_t id = nextListenerId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void Settings::removeListener(std::int32_t id) {
    listeners_.erase(id);
}

} // namespace vireon::core
