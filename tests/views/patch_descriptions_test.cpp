// The play card's sentences about the factory instruments: each names a
// factory instrument (or the Sampler or the Drum Rack) once, and every
// factory instrument has one unless it is listed below as having none.
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/instrument_kind.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// Factory instruments the play card says nothing about.
const std::set<std::string> kWithoutSentence = {
    "Acid Saw",    "Airy Pad",   "Bright Stab",  "Choir Pad",    "Clean Bass",  "Dark Pad",
    "Detune Bass", "Dream Pad",  "Dub Bass",     "FM Clav",      "FM Marimba",  "FM Strings",
    "FM Wobble",   "Glass Bell", "Glass Pad",    "Growl Bass",   "Hollow Lead", "Instrument Rack",
    "Pulse Lead",  "Rave Stab",  "Shimmer Pad",  "Snap Bass",    "Soft Pluck",  "Square Bass",
    "Square Lead", "Sub Bass",   "Tine E-Piano", "Warm Strings", "Wide Lead",   "Wobble Bass",
};

// Instrument name -> how many sentences name it, read from the table's rows.
std::map<std::string, int> describedNames() {
    std::ifstream file(VIREON_PATCH_DESCRIPTIONS);
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();
    const std::regex row(R"re(\[\s*"((?:[^"\\]|\\.)*)"\s*,\s*QT_TRANSLATE_NOOP\(\s*"PlayCard")re");
    std::map<std::string, int> names;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), row);
         it != std::sregex_iterator(); ++it)
        ++names[(*it)[1].str()];
    return names;
}

// The factory instruments, and the kinds a track can choose by name.
std::set<std::string> factoryNames() {
    std::set<std::string> names = {std::string(vireon::engine::kSamplerName),
                                   std::string(vireon::engine::kDrumRackName)};
    for (const vireon::engine::Patch& patch : vireon::engine::shared_builtin_patches())
        names.insert(patch.name);
    return names;
}

TEST(PatchDescriptions, EverySentenceNamesOneFactoryInstrumentOnce) {
    const std::set<std::string> factory = factoryNames();
    const std::map<std::string, int> described = describedNames();
    ASSERT_FALSE(described.empty());
    for (const auto& [name, count] : described) {
        EXPECT_TRUE(factory.count(name)) << "no factory instrument \"" << name << "\"";
        EXPECT_EQ(count, 1) << "\"" << name << "\" has " << count << " sentences";
    }
}

TEST(PatchDescriptions, EveryFactoryInstrumentHasASentenceOrIsListedWithout) {
    const std::map<std::string, int> described = describedNames();
    const std::set<std::string> factory = factoryNames();
    for (const std::string& name : factory)
        EXPECT_NE(described.count(name) > 0, kWithoutSentence.count(name) > 0)
            << "\"" << name << "\": "
            << (described.count(name) ? "has a sentence and is listed without one"
                                      : "has no sentence and is not listed");
    for (const std::string& name : kWithoutSentence)
        EXPECT_TRUE(factory.count(name)) << "listed \"" << name << "\" is no factory instrument";
}

} // namespace
