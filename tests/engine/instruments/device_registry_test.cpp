/*
 * Holds the device registry to a hand-written table of 45 rows, 33 effects followed by 12 modular
 * devices. The tests go from the listing to the row factories and then to lookup by id, which must
 * match exactly and yield null for an unknown id. Questions asked about an id, such as whether it
 * takes a sidechain or is an effect, answer false when the id is unknown. The effect catalogue is
 * kept in step with the registry, and the last test counts allocations to show that a lookup
 * builds one device and no others. Adding a device means updating the table and the literal counts
 * together.
 */
#include "engine/instruments/device_registry.h"

#include "engine/effects/effect_catalogue.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

// Every device in list order: id, display name, category.
const std::vector<DeviceInfo> kDevices = {
    {"vireon.delay", "Delay", "Effect"},
    {"vireon.eq", "EQ", "Effect"},
    {"vireon.reverb", "Reverb", "Effect"},
    {"vireon.compressor", "Compressor", "Effect"},
    {"vireon.convolutionreverb", "Convolution Reverb", "Effect"},
    {"vireon.multibandcompressor", "Multiband Compressor", "Effect"},
    {"vireon.deesser", "De-Esser", "Effect"},
    {"vireon.transientshaper", "Transient Shaper", "Effect"},
    {"vireon.pitchshifter", "Pitch Shifter", "Effect"},
    {"vireon.vocoder", "Vocoder", "Effect"},
    {"vireon.granular", "Granular Delay", "Effect"},
    {"vireon.chorus", "Chorus", "Effect"},
    {"vireon.flanger", "Flanger", "Effect"},
    {"vireon.phaser", "Phaser", "Effect"},
    {"vireon.distortion", "Distortion", "Effect"},
    {"vireon.bitcrusher", "Bit Crusher", "Effect"},
    {"vireon.utility", "Utility", "Effect"},
    {"vireon.tremolo", "Tremolo", "Effect"},
    {"vireon.autopan", "Auto-Pan", "Effect"},
    {"vireon.ringmod", "Ring Mod", "Effect"},
    {"vireon.autofilter", "Auto-Filter", "Effect"},
    {"vireon.gate", "Gate", "Effect"},
    {"vireon.expander", "Expander", "Effect"},
    {"vireon.vibrato", "Vibrato", "Effect"},
    {"vireon.wavefolder", "Wavefolder", "Effect"},
    {"vireon.pingpong", "Ping-Pong Delay", "Effect"},
    {"vireon.limiter", "Limiter", "Effect"},
    {"vireon.lookaheadlimiter", "Look-ahead Limiter", "Effect"},
    {"vireon.saturator", "Saturator", "Effect"},
    {"vireon.comb", "Comb", "Effect"},
    {"vireon.stutter", "Stutter", "Effect"},
    {"vireon.haas", "Haas", "Effect"},
    {"vireon.octave", "Octaver", "Effect"},
    {"vireon.mod.keyboard", "Keyboard", "Modular"},
    {"vireon.mod.vco", "Oscillator", "Modular"},
    {"vireon.mod.wavetable", "Wavetable", "Modular"},
    {"vireon.mod.vcf", "Filter", "Modular"},
    {"vireon.mod.vca", "Amplifier", "Modular"},
    {"vireon.mod.adsr", "Envelope", "Modular"},
    {"vireon.mod.lfo", "LFO", "Modular"},
    {"vireon.mod.noise", "Noise", "Modular"},
    {"vireon.mod.attenuverter", "Attenuverter", "Modular"},
    {"vireon.mod.mixer", "Mixer", "Modular"},
    {"vireon.mod.sampler", "Sampler", "Modular"},
    {"vireon.mod.fm", "FM synth", "Modular"},
};

TEST(DeviceRegistry, ListsTheDevicesInOrder) {
    const std::vector<DeviceInfo> listed = list_devices();
    // This has to stop the test on a mismatch, because the loop indexes kDevices by the length of
    // the listing and a longer listing would read past its end.
    ASSERT_EQ(listed.size(), 45u);
    for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i], kDevices[i]) << "row " << i;
    EXPECT_EQ(listed[10], (DeviceInfo{"vireon.granular", "Granular Delay", "Effect"}));
    EXPECT_EQ(listed[44], (DeviceInfo{"vireon.mod.fm", "FM synth", "Modular"}));
    EXPECT_EQ(device_registry().size(), 45u);
}

TEST(DeviceRegistry, EveryRowMakesTheDeviceItNames) {
    for (const DeviceRegistryEntry& row : device_registry()) {
        SCOPED_TRACE(row.id);
        const auto made = row.factory();
        ASSERT_NE(made, nullptr);
        // STREQ compares the text and not the pointers. A row whose factory builds some other
        // device fails here, even though the listing looks right.
        EXPECT_STREQ(made->typeId(), row.id);
        const auto created = create_device(row.id);
        ASSERT_NE(created, nullptr);
        EXPECT_STREQ(created->typeId(), row.id);
        // Both devices are alive at this point, so equal addresses could not come from memory
        // being freed and used again.
        EXPECT_NE(created.get(), made.get()) << "each call owns a new device";
        EXPECT_FALSE(created->prepared);
    }
}

TEST(DeviceRegistry, IdsAreExactAndCaseSensitive) {
    // The near misses aim at loose matching: "vireon.del" would pass a prefix test one way round
    // and "vireon.delayx" the other. "vireon.granulardelay" follows the display name, whereas the
    // real id is "vireon.granular".
    for (const char* id :
         {"", "Delay", "VIREON.DELAY", "Vireon.delay", "vireon.delay ", " vireon.delay",
          "vireon.del", "vireon.delayx", "vireon.mod.", "vireon.granulardelay", "vireon.note.arp"})
        EXPECT_EQ(create_device(id), nullptr) << '"' << id << '"';
    // A view that is not terminated where the id ends.
    const std::string longer = "vireon.delay.extra";
    // The first 12 characters are "vireon.delay", but the memory goes on with ".extra". A lookup
    // that ignored the length of the view and read on to the terminator would find nothing.
    EXPECT_NE(create_device(std::string_view(longer).substr(0, 12)), nullptr);
}

TEST(DeviceRegistry, OnlyTheCompressorTakesASidechain) {
    EXPECT_TRUE(device_accepts_sidechain("vireon.compressor"));
    // This id ends in "compressor" too, so matching on part of the id would wrongly say yes.
    EXPECT_FALSE(device_accepts_sidechain("vireon.multibandcompressor"));
    EXPECT_FALSE(device_accepts_sidechain("vireon.mod.sampler"));
    EXPECT_FALSE(device_accepts_sidechain("vireon.nothing"));
    EXPECT_FALSE(device_accepts_sidechain(""));
    // Goes through the whole registry, so a new device that takes a sidechain fails here until the
    // expectation is widened.
    for (const DeviceRegistryEntry& row : device_registry())
        EXPECT_EQ(device_accepts_sidechain(row.id), std::string(row.id) == "vireon.compressor")
            << row.id;
}

TEST(DeviceRegistry, TheEffectCatalogueListsTheRegisteredEffects) {
    std::set<std::string> registered;
    for (const DeviceRegistryEntry& row : device_registry())
        if (std::string(row.category) == "Effect") registered.insert(row.id);
    const std::vector<std::string>& catalogue = effect_ids_in_catalogue_order();
    // Sets leave order out of the comparison, so the catalogue is free to arrange the effects in
    // its own way.
    EXPECT_EQ(std::set<std::string>(catalogue.begin(), catalogue.end()), registered);
    // The sets alone would hide an effect listed twice, since duplicates collapse into one; the
    // plain length does not.
    EXPECT_EQ(catalogue.size(), registered.size());
}

TEST(DeviceRegistry, TellsEffectsFromOtherIds) {
    const struct {
        const char* id;
        bool effect;
    } cases[] = {
        {"vireon.delay", true},   {"vireon.granular", true},
        {"vireon.octave", true},  {"vireon.mod.vco", false},
        {"vireon.mod.fm", false}, {"vireon.nothing", false},
        {"VIREON.DELAY", false},  {"", false},
    };
    // A registered modular device and an unknown id both give false, so a caller cannot tell the
    // two apart by this answer.
    for (const auto& c : cases) EXPECT_EQ(is_effect_device(c.id), c.effect) << c.id;
}

// Creating a device costs what constructing that one device costs, wherever
// its row stands in the table.
TEST(DeviceRegistry, CreatesOnlyTheDeviceAskedFor) {
    for (const DeviceRegistryEntry& row : device_registry()) {
        SCOPED_TRACE(row.id);
        // The braces on the next line destroy the device before counting stops, and they end the
        // scope of its name so that the count can reuse it.
        testing::begin_counting_allocations();
        { const auto direct = row.factory(); }
        const long direct = testing::end_counting_allocations();
        testing::begin_counting_allocations();
        { const auto looked_up = create_device(row.id); }
        const long looked_up = testing::end_counting_allocations();
        // A lookup that built devices one by one until an id matched would cost more the further
        // down the table the row stands.
        EXPECT_EQ(looked_up, direct);
        testing::begin_counting_allocations();
        const bool sidechain = device_accepts_sidechain(row.id);
        const long asked = testing::end_counting_allocations();
        // Asking about the sidechain is expected to cost as many allocations as one construction,
        // so it is not a free query to repeat in a tight loop.
        EXPECT_EQ(asked, direct) << sidechain;
    }
}

} // namespace
} // namespace vireon::engine
