/*
 * Pins how instrument names map to kinds and back. Three fixed names match exactly, the prefix
 * "Custom: " marks a custom instrument whose title is the rest, and the other spellings tried read
 * as patches. A last test fixes which kinds play samples.
 */
#include "engine/instruments/instrument_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace vireon::engine {
namespace {

// Stored names are compared exactly: another spelling is an ordinary patch name.
TEST(InstrumentKind, ReadsTheStoredNames) {
    const struct {
        const char* name;
        InstrumentKind kind;
    } kCases[] = {
        {"Sampler", InstrumentKind::Sampler},
        {"Drum Rack", InstrumentKind::DrumRack},
        {"Instrument Rack", InstrumentKind::InstrumentRack},
        {"Custom: Bells", InstrumentKind::Custom},
        {"Custom: ", InstrumentKind::Custom},
        {"Acid Saw", InstrumentKind::Patch},
        {"", InstrumentKind::Patch},
        {"drum rack", InstrumentKind::Patch},
        {"Sampler ", InstrumentKind::Patch},
        {"Drum Rack 2", InstrumentKind::Patch},
        {"Custom:Bells", InstrumentKind::Patch},
        {"My Custom: Bells", InstrumentKind::Patch},
    };
    for (const auto& c : kCases) EXPECT_EQ(instrument_kind(c.name), c.kind) << c.name;
}

TEST(InstrumentKind, NamesReadBackAsTheirKind) {
    for (const InstrumentKind kind :
         {InstrumentKind::Sampler, InstrumentKind::DrumRack, InstrumentKind::InstrumentRack}) {
        const std::string name = instrument_name(kind);
        EXPECT_FALSE(name.empty());
        // The name is checked through the reader, so changing the spelling on one side alone fails
        // here.
        EXPECT_EQ(instrument_kind(name), kind) << name;
    }
    EXPECT_EQ(instrument_name(InstrumentKind::Patch), "");
}

TEST(InstrumentKind, CustomNamesCarryTheirTitle) {
    EXPECT_EQ(custom_instrument_name("Bells"), "Custom: Bells");
    // The prefix outranks the title: "Custom: Drum Rack" is a custom instrument, although its
    // title alone would read as a drum rack.
    EXPECT_EQ(instrument_kind(custom_instrument_name("Drum Rack")), InstrumentKind::Custom);
    EXPECT_EQ(custom_instrument_title("Custom: Bells"), "Bells");
    // Only one prefix is stripped: the full name is "Custom: Custom: x", and the title comes back
    // as "Custom: x".
    EXPECT_EQ(custom_instrument_title(custom_instrument_name("Custom: x")), "Custom: x");
    // Without the prefix there is no title, even when the name is a fixed one.
    EXPECT_EQ(custom_instrument_title("Bells"), "");
    EXPECT_EQ(custom_instrument_title("Sampler"), "");
}

TEST(InstrumentKind, OnlySamplerAndDrumRackPlaySamples) {
    EXPECT_TRUE(plays_samples(InstrumentKind::Sampler));
    EXPECT_TRUE(plays_samples(InstrumentKind::DrumRack));
    EXPECT_FALSE(plays_samples(InstrumentKind::InstrumentRack));
    EXPECT_FALSE(plays_samples(InstrumentKind::Custom));
    EXPECT_FALSE(plays_samples(InstrumentKind::Patch));
}

} // namespace
} // namespace vireon::engine
