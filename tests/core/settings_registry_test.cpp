/*
 * Checks the built-in table of settings and the rules that guard it. The first tests pin the
 * table's shape, order and selected entries, since lookups and listings depend on them. The next
 * ones pass values through validation, which may convert the value in place and explains a
 * rejection through an optional message. The last ones add definitions to the registry, where a
 * definition's default goes through the same kind of check.
 */
#include "core/settings_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace vireon::core {
namespace {

std::vector<std::string> ids(const std::vector<const SettingDefinition*>& definitions) {
    std::vector<std::string> result;
    for (const auto* definition : definitions) result.push_back(definition->id);
    return result;
}

// Each test gets its own registry, so a setting registered in one test does not change the counts
// seen in another.
struct RegistryTest : ::testing::Test {
    SettingsRegistry registry;
    // Throws for an unknown id instead of returning null, so a renamed setting ends the test with
    // its id in the message and not with a null dereference.
    const SettingDefinition& def(std::string_view id) {
        const SettingDefinition* found = registry.find(id);
        if (!found) throw std::runtime_error("missing " + std::string(id));
        return *found;
    }
    // The message of a rejected value, or "accepted".
    std::string check(std::string_view id, SettingValue value) {
        // The message starts as "accepted" and must still read so exactly when validation
        // succeeds. This ties the verdict to the text: success writes no message, and a rejection
        // has to write one.
        std::string message = "accepted";
        const bool ok = validate_setting(def(id), value, &message);
        EXPECT_EQ(ok, message == "accepted") << id;
        return message;
    }
};

TEST_F(RegistryTest, BuiltInTableShape) {
    std::vector<std::string> categories;
    for (const auto& category : registry.categories()) categories.push_back(category.id);
    // The comparison covers the order as well as the names, and the two label checks below rely on
    // positions 4 and 8 in this list.
    EXPECT_EQ(categories, (std::vector<std::string>{"appearance", "audio", "midi", "instrument",
                                                    "api", "export", "logging", "project", "bug"}));
    EXPECT_EQ(registry.categories()[4].label, "Local API");
    EXPECT_EQ(registry.categories()[8].label, "Bug report");

    ASSERT_EQ(registry.definitions().size(), 45u);
    EXPECT_EQ(registry.definitions().front().id, "appearance.theme");
    // Definitions keep a fixed order too; adding one before this position shifts the index and
    // changes the total of 45.
    EXPECT_EQ(registry.definitions()[24].id, "audio.sample_rate");
    EXPECT_EQ(registry.definitions().back().id, "bug.api_key");
    for (const auto& definition : registry.definitions()) {
        EXPECT_FALSE(definition.label.empty()) << definition.id;
        EXPECT_FALSE(definition.help.empty()) << definition.id;
    }
}

TEST_F(RegistryTest, SelectedDefinitions) {
    const auto& scale = def("appearance.ui_scale");
    EXPECT_EQ(scale.type, SettingType::Integer);
    EXPECT_EQ(scale.label, "Interface size (%)");
    // A value compares equal only when the held type matches as well, so the integer must be
    // spelled out: 100 and 100.0 are different values here.
    EXPECT_EQ(scale.defaultValue, SettingValue(std::int64_t{100}));
    EXPECT_EQ(scale.min, 75);
    EXPECT_EQ(scale.max, 200);
    EXPECT_TRUE(scale.restartRequired);

    const auto& tempo = def("transport.tempo");
    // The prefix of an id does not decide its category: transport.tempo is filed under "audio".
    EXPECT_EQ(tempo.category, "audio");
    EXPECT_TRUE(tempo.hidden);
    EXPECT_EQ(tempo.defaultValue, SettingValue(120.0));

    // Only the API token and the bug-report key are secret.
    for (const auto& definition : registry.definitions())
        EXPECT_EQ(definition.secret, definition.id == "api.token" || definition.id == "bug.api_key")
            << definition.id;

    const auto& peak = def("export.normalise_peak_db");
    EXPECT_EQ(peak.defaultValue, SettingValue(-1.0));
    EXPECT_TRUE(peak.advanced);

    const auto& endBar = def("export.range_end_bar");
    EXPECT_EQ(endBar.help, "The last bar to export. 0 means \"to the end of the song\".");

    const auto& dither = def("export.dither");
    EXPECT_NE(dither.help.find("distorts quiet passages \xE2\x80\x94 you can hear"),
              std::string::npos);

    const auto& theme = def("appearance.theme");
    ASSERT_EQ(theme.options.size(), 5u);
    EXPECT_EQ(theme.options[4].value, "high-contrast");
    EXPECT_EQ(theme.options[4].label, "High Contrast");

    const auto& buffer = def("audio.buffer_size");
    ASSERT_EQ(buffer.options.size(), 6u);
    EXPECT_EQ(buffer.options[0].value, "64");
    EXPECT_EQ(buffer.options[0].label, "64");

    EXPECT_EQ(def("export.bit_depth").options[3].label, "low (smallest)");
    EXPECT_EQ(def("logging.level").options[2].label, "Only problems");
    EXPECT_EQ(def("bug.api_key").category, "bug");
    EXPECT_EQ(def("instrument.patch").defaultValue, SettingValue(std::string("Modular Lead")));
}

TEST_F(RegistryTest, PlatformTextsOfTheAudioSettings) {
    const auto& exclusive = def("audio.exclusive");
    EXPECT_EQ(exclusive.label, "Exclusive mode");
    EXPECT_EQ(exclusive.help,
              "Asks the sound card for sole control (ALSA direct hardware device), usually a lower "
              "delay. If the card refuses, Vireon falls back to shared mode automatically. Turn it "
              "off if other apps go silent while Vireon plays.");

    const auto& engine = def("audio.engine");
    EXPECT_EQ(engine.defaultValue, SettingValue(std::string("portaudio")));
    ASSERT_EQ(engine.options.size(), 2u);
    EXPECT_EQ(engine.options[0].value, "portaudio");
    EXPECT_EQ(engine.options[0].label, "Vireon (PortAudio)");
    EXPECT_EQ(engine.options[1].value, "quiet");
    EXPECT_TRUE(engine.restartRequired);
}

TEST_F(RegistryTest, ValidationMessages) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* id;
        SettingValue value;
        const char* expected;
    };
    // Both ends of a range are allowed: 1024 and 65535 pass, 1023 does not. The type is strict for
    // whole numbers, so 8000.0 is refused for a port even though it has no fraction. A real
    // setting takes an integer, and -25 then fails on its range of -24 to 0. NaN compares false
    // with every bound, so the range check has to reject it explicitly or by its form. Options are
    // matched as text and by case, hence the refusals of the integer 512 and of "WAV".
    const Case cases[] = {
        {"api.port", std::int64_t{1024}, "accepted"},
        {"api.port", std::int64_t{65535}, "accepted"},
        {"api.port", std::int64_t{1023}, "api.port must be between 1024 and 65535"},
        {"api.port", 8000.0, "api.port must be a whole number"},
        {"export.normalise_peak_db", 0.5, "export.normalise_peak_db is outside its allowed range"},
        {"export.normalise_peak_db", -24.0, "accepted"},
        {"export.normalise_peak_db", 0.0, "accepted"},
        {"export.normalise_peak_db", std::int64_t{-25},
         "export.normalise_peak_db is outside its allowed range"},
        {"transport.tempo", std::string("90"), "transport.tempo must be a number"},
        {"transport.tempo", nan, "transport.tempo is outside its allowed range"},
        {"audio.buffer_size", std::string("512"), "accepted"},
        {"audio.buffer_size", std::string("500"), "'500' is not an option for audio.buffer_size"},
        {"audio.buffer_size", std::int64_t{512},
         "audio.buffer_size must be one of its listed options"},
        {"export.format", std::string("WAV"), "'WAV' is not an option for export.format"},
        {"api.enabled", std::int64_t{1}, "api.enabled must be on or off"},
        {"api.enabled", true, "accepted"},
        {"api.token", false, "api.token must be text"},
        {"api.token", std::string(""), "accepted"},
    };
    for (const Case& c : cases) EXPECT_EQ(check(c.id, c.value), c.expected) << c.id;
}

TEST_F(RegistryTest, IntegerForARealSettingBecomesADouble) {
    // The value is changed in place: 90 goes in as an integer and comes back as 90.0, so later
    // reads of the setting find a double.
    SettingValue value = std::int64_t{90};
    EXPECT_TRUE(validate_setting(def("transport.tempo"), value));
    EXPECT_EQ(value, SettingValue(90.0));
}

TEST_F(RegistryTest, NullMessagePointer) {
    SettingValue value = std::int64_t{1};
    // A caller that does not want the reason may pass null; a rejection then returns false without
    // writing anywhere.
    EXPECT_FALSE(validate_setting(def("api.port"), value, nullptr));
    value = std::string("steel");
    EXPECT_TRUE(validate_setting(def("appearance.theme"), value, nullptr));
}

TEST_F(RegistryTest, UnknownTypeIsRejectedWithoutMessage) {
    SettingDefinition odd = def("api.enabled");
    // A number outside the enumerators stands for a type that validation does not know. It must
    // fail, not fall through to acceptance, and it leaves the message as it was.
    odd.type = static_cast<SettingType>(9);
    SettingValue value = true;
    std::string message = "untouched";
    EXPECT_FALSE(validate_setting(odd, value, &message));
    EXPECT_EQ(message, "untouched");
}

TEST_F(RegistryTest, SettingsOfACategory) {
    // The flag widens the listing. For "api", false gives api.enabled alone and true adds the
    // ports and the OSC switch, in table order.
    EXPECT_EQ(ids(registry.settingsIn("audio", false)),
              (std::vector<std::string>{"audio.sample_rate", "audio.buffer_size", "audio.exclusive",
                                        "audio.engine"}));
    EXPECT_EQ(ids(registry.settingsIn("api", false)), std::vector<std::string>{"api.enabled"});
    EXPECT_EQ(ids(registry.settingsIn("api", true)),
              (std::vector<std::string>{"api.enabled", "api.port", "api.osc.port",
                                        "api.osc.enabled"}));
    // "transport" exists as an id prefix but not as a category, so it matches nothing.
    EXPECT_TRUE(registry.settingsIn("transport", true).empty());
    // The category does have a setting, bug.api_key, yet the list is empty even with the flag set.
    // An empty result therefore does not mean that a category has no definitions.
    EXPECT_TRUE(registry.settingsIn("bug", true).empty());
    // Repeated lookups return the same address, so find hands out a pointer to the stored
    // definition and not to a copy made for the call.
    EXPECT_EQ(registry.find("audio.engine"), registry.find("audio.engine"));
    // Lookup needs the full id; a prefix shared by several settings finds nothing.
    EXPECT_EQ(registry.find("audio"), nullptr);
}

TEST_F(RegistryTest, RegistrationFailures) {
    // Takes the definition by value because it is moved into the registry, which leaves the
    // caller's copy usable for the next attempt. Exceptions of another type are not caught and
    // fail the test.
    const auto message_of = [&](SettingDefinition definition) -> std::string {
        try {
            registry.registerSetting(std::move(definition));
        } catch (const std::invalid_argument& error) {
            return error.what();
        }
        return "registered";
    };
    SettingDefinition empty; // everything wrong: the id check comes first
    EXPECT_EQ(message_of(empty), "setting id is empty");
    EXPECT_EQ(message_of(def("appearance.theme")), "duplicate setting id: appearance.theme");

    // Starts from a valid definition and breaks one thing at a time, repairing each before the
    // next, so every message can be traced to a single fault. The new id comes first, as the
    // copied one would be refused as a duplicate.
    SettingDefinition fresh = def("appearance.theme");
    fresh.id = "appearance.accent";
    fresh.category = "colours";
    EXPECT_EQ(message_of(fresh), "appearance.accent: unknown category 'colours'");
    fresh.category = "appearance";
    fresh.help.clear();
    EXPECT_EQ(message_of(fresh),
              "appearance.accent: every setting needs a label and a help sentence");
    fresh.help = "Accent.";
    fresh.options.clear();
    EXPECT_EQ(message_of(fresh), "appearance.accent: a choice setting needs options");
    // The copied default is still "graphite", which is missing from the new list of options.
    fresh.options = {{"red", "Red"}};
    EXPECT_EQ(message_of(fresh), "default of 'graphite' is not an option for appearance.accent");

    SettingDefinition scale = def("appearance.ui_scale");
    scale.id = "appearance.other_scale";
    // 300 lies outside the copied range of 75 to 200. The text is the ordinary validation message
    // with "default of " in front.
    scale.defaultValue = std::int64_t{300};
    EXPECT_EQ(message_of(scale), "default of appearance.other_scale must be between 75 and 200");
    // None of the refused definitions was added: the count is still the built-in 45.
    EXPECT_EQ(registry.definitions().size(), 45u);

    SettingDefinition real = def("transport.tempo");
    real.id = "transport.swing";
    // Registration converts the default like any other value, so the integer 50 is stored as 50.0
    // and reads of this setting can expect a double.
    real.defaultValue = std::int64_t{50};
    EXPECT_EQ(message_of(real), "registered");
    EXPECT_EQ(registry.find("transport.swing")->defaultValue, SettingValue(50.0));
}

} // namespace
} // namespace vireon::core
