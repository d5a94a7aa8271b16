#pragma once

#include "core/settings_registry.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::core {

enum class LoadStatus : std::int32_t {
    Loaded = 0,     // the file was read; its valid values are in effect
    Missing = 1,    // no file; nothing changed
    Unreadable = 2, // every setting at its default; a damaged file was moved aside to
                    // "<file>.bad", one that could not be read (a folder, no
                    // permission, too large) was left where it is
};

struct LoadReport {
    LoadStatus status = LoadStatus::Missing;
    std::vector<std::string> messages;
};

// The user's value of every setting, stored only where it differs from the
// default, and the settings file. Used from one thread.
class Settings {
public:
    using Listener = std::function<void(const std::string& key)>;

    explicit Settings(const SettingsRegistry& registry);

    // Throws std::out_of_range for a key the registry does not know.
    const SettingValue& value(std::string_view key) const;
    bool boolValue(std::string_view key) const;
    std::int64_t intValue(std::string_view key) const;
    double realValue(std::string_view key) const;
    const std::string& textValue(std::string_view key) const;
    bool isDefault(std::string_view key) const;

    bool setValue(std::string_view key, SettingValue value, std::string* message = nullptr);

    LoadReport load(const std::filesystem::path& path);
    // Written readable by the owner only: the file holds the API token and key.
    // Refused for the file that the last load could not read and left in
    // place: it holds the user's settings, which the defaults in use would
    // replace.
    bool save(const std::filesystem::path& path, std::string* message = nullptr) const;
    // Whether save may write `path` (the refusal above); toJson is what it writes.
    bool maySave(const std::filesystem::path& path, std::string* message = nullptr) const;
    std::string toJson() const;

    // Called after every real change of a value, with its key.
    std::int32_t addListener(Listener listener);
    void removeListener(std::int32_t id);

private:
    bool apply_file(const nlohmann::json& file, LoadReport& report);

    const SettingsRegistry* registry_;
    std::filesystem::path unreadFile_; // the file the last load left in place unread
    std::map<std::string, SettingValue, std::less<>> values_;
    std::map<std::string, std::string, std::less<>> unknown_; // compact JSON text
    std::map<std::int32_t, Listener> listeners_;
    std::int32_t nextListenerId_ = 1;
};

} // namespace vireon::core
