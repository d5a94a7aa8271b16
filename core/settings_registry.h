#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vireon::core {

enum class SettingType : std::int32_t {
    Boolean = 0,
    Integer = 1,
    Real = 2,
    Text = 3,
    Choice = 4, // a string equal to one option's value
};

// bool, integer, double, string; Text and Choice both hold the string.
using SettingValue = std::variant<bool, std::int64_t, double, std::string>;

struct SettingOption {
    std::string value;
    std::string label;
};

struct SettingCategory {
    std::string id;
    std::string label;
};

struct SettingDefinition {
    std::string id;
    SettingType type = SettingType::Boolean;
    std::string category;
    std::string label;
    std::string help;
    SettingValue defaultValue = false;
    double min = 0;
    double max = 0;
    std::vector<SettingOption> options;
    bool advanced = false;
    bool restartRequired = false;
    bool hidden = false;
    bool secret = false; // a key or token: never shown in the interface
};

// The definitions of every setting. The default constructor registers the
// built-in categories and settings; nothing is registered afterwards, so
// pointers to definitions stay valid.
class SettingsRegistry {
public:
    SettingsRegistry();

    void addCategory(SettingCategory category);
    // Throws std::invalid_argument when the definition is unusable.
    void registerSetting(SettingDefinition definition);

    const SettingDefinition* find(std::string_view id) const;
    std::vector<const SettingDefinition*> settingsIn(std::string_view category,
                                                     bool includeAdvanced) const;

    const std::vector<SettingCategory>& categories() const { return categories_; }
    const std::deque<SettingDefinition>& definitions() const { return definitions_; }

private:
    std::vector<SettingCategory> categories_;
    std::deque<SettingDefinition> definitions_;
};

// Accepts or rejects value by the definition's type; may turn an integer for a
// Real setting into a double. Writes message only on rejection.
bool validate_setting(const SettingDefinition& definition, SettingValue& value,
                      std::string* message = nullptr);

} // namespace vireon::core
