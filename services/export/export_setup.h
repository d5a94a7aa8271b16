#pragma once

#include "core/settings.h"
#include "core/settings_registry.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vireon::services {

// A named, saved set of export settings (".virexport").
struct ExportSetup {
    std::string name;
    std::map<std::string, core::SettingValue> values;             // keys the registry knows
    std::map<std::string, core::SettingValue> unrecognisedValues; // kept to be reported

    friend bool operator==(const ExportSetup&, const ExportSetup&) = default;
};

// Every "export." setting that is not at its default.
ExportSetup collect_export_setup(const core::SettingsRegistry& registry,
                                 const core::Settings& settings, const std::string& name);
// The setup's file name: safe characters only, at most 60 bytes, ".virexport".
std::string export_setup_file_name(const std::string& name);
bool write_export_setup(const ExportSetup& setup, const std::filesystem::path& path,
                        std::string* error);
// With a registry, keys it knows go into `values`, the rest into
// `unrecognisedValues`; without one, every key is unrecognised.
bool read_export_setup(const std::filesystem::path& path, ExportSetup& out, std::string* error,
                       const core::SettingsRegistry* registry);
// The readable setups of the folder's ".virexport" files, by path; one
// warning per file that could not be read.
std::vector<ExportSetup> list_export_setups(const std::filesystem::path& folder,
                                            std::vector<std::string>* warnings,
                                            const core::SettingsRegistry* registry);
// Sets every value it can; true only when all were set and none was unknown.
bool apply_export_setup(const ExportSetup& setup, core::Settings& settings,
                        std::vector<std::string>* warnings);

core::SettingValue json_to_setting_value(const nlohmann::json& value);
nlohmann::json setting_value_to_json(const core::SettingValue& value);

} // namespace vireon::services
