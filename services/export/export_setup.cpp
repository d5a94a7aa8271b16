/*
 * Turns the export settings that differ from their defaults into a named setup, stores it as a
 * JSON file and brings it back. Saving runs from collect_export_setup to write_export_setup;
 * loading runs from read_export_setup, alone or once per file through list_export_setups, to
 * apply_export_setup. The registry passed in while reading sorts the keys into known and unknown,
 * and that split decides what applying may set. Failures travel as a false return with text in
 * `error`, while problems that need not stop the work are added to `warnings`.
 */
#include "services/export/export_setup.h"

#include "core/fail_with.h"
#include "model/document_io.h"

#include <algorithm>
#include <system_error>

namespace vireon::services {

namespace {

using nlohmann::json;
namespace doc_io = model::document_io;

// Written into each file and compared exactly on reading. The error texts of read_export_setup
// spell it out again, so a change here must reach them too.
constexpr const char* kFormat = "vireon-export-setup";
constexpr const char* kExtension = ".virexport";
// Limits the stem alone; the extension is added after the cut.
constexpr std::size_t kMaxNameBytes = 60;

void warn(std::vector<std::string>* warnings, std::string text) {
    if (warnings) warnings->push_back(std::move(text));
}

using core::fail_with;

// For text made of spaces only, find_first_not_of gives npos, which std::min turns into the full
// length, so everything is erased. With `front` false, leading spaces stay.
void trim_spaces(std::string& text, bool front) {
    if (front) text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    const auto last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? 0 : last + 1);
}

} // namespace

// Null, arrays and objects end up as empty text rather than an error, so one odd value does not
// stop a file from being read. Parsed non-negative integers arrive as unsigned, so a plain 5 takes
// that branch and still ends as a signed 64-bit value.
core::SettingValue json_to_setting_value(const json& value) {
    switch (value.type()) {
    case json::value_t::boolean:
        return value.get<bool>();
    case json::value_t::number_integer:
        return value.get<std::int64_t>();
    case json::value_t::number_unsigned:
        // Beyond the signed range the value wraps as the library converts it.
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    case json::value_t::number_float:
        return value.get<double>();
    case json::value_t::string:
        return value.get<std::string>();
    default:
        return std::string();
    }
}

// The alternative the variant holds picks the JSON type, so a bool is written as true or false and
// not as a number.
json setting_value_to_json(const core::SettingValue& value) {
    return std::visit([](const auto& v) { return json(v); }, value);
}

ExportSetup collect_export_setup(const core::SettingsRegistry& registry,
                                 const core::Settings& settings, const std::string& name) {
    ExportSetup setup;
    setup.name = name;
    // rfind with position 0 tests the prefix only. Settings at their default are left out, so
    // applying the setup later leaves them at whatever they hold then.
    for (const auto& definition : registry.definitions())
        if (definition.id.rfind("export.", 0) == 0 && !settings.isDefault(definition.id))
            setup.values[definition.id] = settings.value(definition.id);
    return setup;
}

// Works byte by byte: a character of two UTF-8 bytes becomes two underscores. Different names can
// share one file name, as "a/b" and "a_b" both give "a_b.virexport".
std::string export_setup_file_name(const std::string& name) {
    std::string stem;
    stem.reserve(name.size());
    for (const char c : name) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_';
        stem.push_back(safe ? c : '_');
    }
    // Trimmed before measuring, so that outer spaces do not use up the 60 bytes. The cut can then
    // expose a space at the end, for instance when byte 60 is one, hence the second trim, of the
    // end only.
    trim_spaces(stem, true);
    if (stem.size() > kMaxNameBytes) {
        stem.resize(kMaxNameBytes);
        trim_spaces(stem, false);
    }
    if (stem.empty()) stem = "Export setup";
    return stem + kExtension;
}

bool write_export_setup(const ExportSetup& setup, const std::filesystem::path& path,
                        std::string* error) {
    if (setup.name.empty()) return fail_with(error, "an export setup needs a name");
    // Starts as an object, so a setup without values is written as {} and not as null.
    json values = json::object();
    for (const auto& [key, value] : setup.values) values[key] = setting_value_to_json(value);
    // Unknown keys are written back beside the known ones, so reading a file and saving it again
    // keeps them. If a key were in both maps, the unrecognised value would win.
    for (const auto& [key, value] : setup.unrecognisedValues)
        values[key] = setting_value_to_json(value);
    const json document{
        {"format", kFormat}, {"format_version", 1}, {"name", setup.name}, {"values", values}};
    return doc_io::save_document(path, doc_io::dump_document(document), error);
}

// `out` is assigned only after every check has passed, so a failed read leaves the caller's setup
// as it was.
bool read_export_setup(const std::filesystem::path& path, ExportSetup& out, std::string* error,
                       const core::SettingsRegistry* registry) {
    std::string text;
    if (!doc_io::read_whole_file(path, text, nullptr))
        return fail_with(error, "could not open " + path.string());
    std::string description;
    const auto document = doc_io::parse_json_value(text, &description);
    if (!document) return fail_with(error, "not a readable export setup: " + description);
    if (!document->is_object())
        return fail_with(error,
                         "not an export setup file (its \"format\" is not vireon-export-setup)");
    // A missing "format" leaves the text empty and fails the comparison below, while a missing
    // "format_version" leaves 0 and is accepted.
    std::string format, name;
    std::int64_t version = 0;
    try {
        // Members of another type fail here in the JSON library's own words.
        if (const json* m = doc_io::member(*document, "format")) format = m->get<std::string>();
        if (format != kFormat)
            return fail_with(
                error, "not an export setup file (its \"format\" is not vireon-export-setup)");
        // Only "above 1 or not" matters, so large values are clamped: 7 becomes 2 and is refused
        // below, 1.5 becomes 1 and passes.
        if (const json* m = doc_io::member(*document, "format_version")) {
            // Compared before any conversion: a huge number does not fit the
            // integer it would be cast to.
            if (m->is_number_unsigned())
                version = m->get<std::uint64_t>() > 1 ? 2 : m->get<std::int64_t>();
            else if (m->is_number_float())
                version = m->get<double>() >= 2 ? 2 : m->get<double>() >= 1 ? 1 : 0;
            else
                version = m->get<std::int64_t>();
        }
        if (const json* m = doc_io::member(*document, "name")) name = m->get<std::string>();
    } catch (const json::exception& e) {
        return fail_with(error, std::string("not a readable export setup: ") + e.what());
    }
    if (version > 1)
        return fail_with(error, "this export setup was written by a newer version of Vireon");

    ExportSetup setup;
    setup.name = std::move(name);
    // A file without a name takes its own: "loud.virexport" is called "loud".
    if (setup.name.empty()) setup.name = path.stem().string();
    // Missing "values", or ones that are not an object, give an empty setup and still count as
    // success.
    if (const json* values = doc_io::member(*document, "values"); values && values->is_object())
        for (const auto& [key, value] : values->items()) {
            auto& target =
                registry && registry->find(key) ? setup.values : setup.unrecognisedValues;
            target[key] = json_to_setting_value(value);
        }
    out = std::move(setup);
    return true;
}

std::vector<ExportSetup> list_export_setups(const std::filesystem::path& folder,
                                            std::vector<std::string>* warnings,
                                            const core::SettingsRegistry* registry) {
    std::vector<ExportSetup> setups;
    std::error_code ec;
    // A folder that does not exist yields an empty list without a warning.
    if (!std::filesystem::is_directory(folder, ec)) return setups;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        // Kept apart from `ec`, so that a failed type check skips one entry instead of ending the
        // loop.
        std::error_code kind;
        if (it->is_regular_file(kind) && it->path().extension() == kExtension)
            files.push_back(it->path());
    }
    if (ec)
        warn(warnings,
             "could not list the export setups in " + folder.string() + ": " + ec.message());
    // Directory order is unspecified; sorting makes the list and its warnings come out in a stable
    // order.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        ExportSetup setup;
        std::string error;
        if (read_export_setup(file, setup, &error, registry))
            setups.push_back(std::move(setup));
        else
            warn(warnings, file.filename().string() + ": " + error);
    }
    return setups;
}

// Goes on after a refused key and undoes nothing, so a false return can still leave some settings
// changed.
bool apply_export_setup(const ExportSetup& setup, core::Settings& settings,
                        std::vector<std::string>* warnings) {
    bool complete = true;
    for (const auto& [key, value] : setup.values) {
        // A shared setup file must not reach beyond the export settings (the
        // Control API, the bug-report endpoint, auto-save).
        if (key.rfind("export.", 0) != 0) {
            warn(warnings, "export setup \"" + setup.name + "\": " + key +
                               " is not an export setting, so it was not applied");
            complete = false;
            continue;
        }
        std::string reason;
        if (!settings.setValue(key, value, &reason)) {
            warn(warnings,
                 "export setup \"" + setup.name + "\": could not set " + key + " (" + reason + ")");
            complete = false;
        }
    }
    for (const auto& [key, value] : setup.unrecognisedValues) {
        warn(warnings, "export setup \"" + setup.name +
                           "\": this build does not know the setting " + key +
                           ", so it was not applied");
        complete = false;
    }
    return complete;
}

} // namespace vireon::services
