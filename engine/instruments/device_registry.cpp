/*
 * Looks devices up by id in one constant table and builds them through the factory function each
 * row holds. The id queries share find_entry, then either read the row found or call its factory.
 * Two lists drawn from the table, the device infos and the catalogue's effect ids, are each built
 * on first use in a function-local static, which C++ initialises once even when several threads
 * arrive together. The catalogue refers to table rows by number, so the two tables have to be
 * changed together.
 */
#include "engine/instruments/device_registry.h"

#include "engine/effects/amplitude/auto_pan_effect.h"
#include "engine/effects/amplitude/haas_effect.h"
#include "engine/effects/amplitude/ring_mod_effect.h"
#include "engine/effects/amplitude/tremolo_effect.h"
#include "engine/effects/amplitude/utility_effect.h"
#include "engine/effects/delay/delay_effect.h"
#include "engine/effects/delay/ping_pong_delay_effect.h"
#include "engine/effects/distortion/bit_crusher_effect.h"
#include "engine/effects/distortion/distortion_effect.h"
#include "engine/effects/distortion/saturator_effect.h"
#include "engine/effects/distortion/wavefolder_effect.h"
#include "engine/effects/dynamics/compressor_effect.h"
#include "engine/effects/dynamics/de_esser_effect.h"
#include "engine/effects/dynamics/expander_effect.h"
#include "engine/effects/dynamics/gate_effect.h"
#include "engine/effects/dynamics/limiter_effect.h"
#include "engine/effects/dynamics/lookahead_limiter_effect.h"
#include "engine/effects/dynamics/multiband_compressor_effect.h"
#include "engine/effects/dynamics/transient_shaper_effect.h"
#include "engine/effects/filter/auto_filter_effect.h"
#include "engine/effects/filter/comb_effect.h"
#include "engine/effects/filter/eq_effect.h"
#include "engine/effects/modulation/chorus_effect.h"
#include "engine/effects/modulation/flanger_effect.h"
#include "engine/effects/modulation/phaser_effect.h"
#include "engine/effects/modulation/vibrato_effect.h"
#include "engine/effects/pitch/octaver_effect.h"
#include "engine/effects/pitch/pitch_shifter_effect.h"
#include "engine/effects/pitch/vocoder_effect.h"
#include "engine/effects/reverb/convolution_reverb_effect.h"
#include "engine/effects/reverb/reverb_effect.h"
#include "engine/effects/time/granular_delay_effect.h"
#include "engine/effects/time/stutter_effect.h"
#include "engine/instruments/adsr_node.h"
#include "engine/instruments/attenuverter_node.h"
#include "engine/instruments/fm_node.h"
#include "engine/instruments/keyboard_cv_node.h"
#include "engine/instruments/lfo_node.h"
#include "engine/instruments/mix_module.h"
#include "engine/instruments/noise_node.h"
#include "engine/instruments/sampler_node.h"
#include "engine/instruments/vca_node.h"
#include "engine/instruments/vcf_node.h"
#include "engine/instruments/vco_node.h"
#include "engine/instruments/wavetable_node.h"

#include <cstdint>

namespace vireon::engine {
namespace device_registry_local {
namespace {

// Gives each device type a plain function whose address fits the factory field of a row. The type
// needs a default constructor and must derive from DeviceNode, since the returned pointer is
// converted to the base type.
template <class Device>
std::unique_ptr<DeviceNode> make() {
    return std::make_unique<Device>();
}

// The category texts handed out in the table. Code that tests for an effect compares the
// characters through a string_view, not the pointers.
constexpr const char* kEffect = "Effect";
constexpr const char* kModular = "Modular";

// The one id -> device map. Its order is the order of list_devices.
constexpr DeviceRegistryEntry kRegistry[] = {
    {"vireon.delay", kEffect, make<DelayEffect>},
    {"vireon.eq", kEffect, make<EqEffect>},
    {"vireon.reverb", kEffect, make<ReverbEffect>},
    {"vireon.compressor", kEffect, make<CompressorEffect>},
    {"vireon.convolutionreverb", kEffect, make<ConvolutionReverbEffect>},
    {"vireon.multibandcompressor", kEffect, make<MultibandCompressorEffect>},
    {"vireon.deesser", kEffect, make<DeEsserEffect>},
    {"vireon.transientshaper", kEffect, make<TransientShaperEffect>},
    {"vireon.pitchshifter", kEffect, make<PitchShifterEffect>},
    {"vireon.vocoder", kEffect, make<VocoderEffect>},
    {"vireon.granular", kEffect, make<GranularDelayEffect>},
    {"vireon.chorus", kEffect, make<ChorusEffect>},
    {"vireon.flanger", kEffect, make<FlangerEffect>},
    {"vireon.phaser", kEffect, make<PhaserEffect>},
    {"vireon.distortion", kEffect, make<DistortionEffect>},
    {"vireon.bitcrusher", kEffect, make<BitCrusherEffect>},
    {"vireon.utility", kEffect, make<UtilityEffect>},
    {"vireon.tremolo", kEffect, make<TremoloEffect>},
    {"vireon.autopan", kEffect, make<AutoPanEffect>},
    {"vireon.ringmod", kEffect, make<RingModEffect>},
    {"vireon.autofilter", kEffect, make<AutoFilterEffect>},
    {"vireon.gate", kEffect, make<GateEffect>},
    {"vireon.expander", kEffect, make<ExpanderEffect>},
    {"vireon.vibrato", kEffect, make<VibratoEffect>},
    {"vireon.wavefolder", kEffect, make<WavefolderEffect>},
    {"vireon.pingpong", kEffect, make<PingPongDelayEffect>},
    {"vireon.limiter", kEffect, make<LimiterEffect>},
    {"vireon.lookaheadlimiter", kEffect, make<LookaheadLimiterEffect>},
    {"vireon.saturator", kEffect, make<SaturatorEffect>},
    {"vireon.comb", kEffect, make<CombEffect>},
    {"vireon.stutter", kEffect, make<StutterEffect>},
    {"vireon.haas", kEffect, make<HaasEffect>},
    {"vireon.octave", kEffect, make<OctaverEffect>},
    {"vireon.mod.keyboard", kModular, make<KeyboardCvNode>},
    {"vireon.mod.vco", kModular, make<VcoNode>},
    {"vireon.mod.wavetable", kModular, make<WavetableNode>},
    {"vireon.mod.vcf", kModular, make<VcfNode>},
    {"vireon.mod.vca", kModular, make<VcaNode>},
    {"vireon.mod.adsr", kModular, make<AdsrNode>},
    {"vireon.mod.lfo", kModular, make<LfoNode>},
    {"vireon.mod.noise", kModular, make<NoiseNode>},
    {"vireon.mod.attenuverter", kModular, make<AttenuverterNode>},
    {"vireon.mod.mixer", kModular, make<MixModule>},
    {"vireon.mod.sampler", kModular, make<SamplerNode>},
    {"vireon.mod.fm", kModular, make<FmNode>},
};

// The catalogue order of the effects, as rows of the table above: its order
// with reverb before eq and the three pitch and time effects last.
constexpr std::uint8_t kCatalogueRows[] = {0,  2,  1,  3,  4,  5,  6,  7,  11, 12, 13,
                                           14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                           25, 26, 27, 28, 29, 30, 31, 32, 8,  9,  10};
// Checked at compile time: each number is a valid position, appears once and points at an effect.
// With 33 different numbers below 33, the list is a reordering of the first 33 rows of kRegistry,
// so the effects have to stay ahead of the modules there. The check does not count the effects in
// kRegistry, so a new effect also needs its number added above, and inserting a row raises the
// numbers of the rows behind it.
static_assert([] {
    bool seen[std::size(kCatalogueRows)] = {};
    for (const std::uint8_t row : kCatalogueRows) {
        // The range test comes first because it guards the index into seen.
        if (row >= std::size(kCatalogueRows) || seen[row]) return false;
        if (std::string_view(kRegistry[row].category) != kEffect) return false;
        seen[row] = true;
    }
    return true;
}());

// A linear search that compares whole ids, so case matters and a prefix does not match. The result
// points into the constant table, stays valid for the life of the program and needs no release;
// null means the id is empty or unknown.
const DeviceRegistryEntry* find_entry(std::string_view typeId) {
    if (typeId.empty()) return nullptr;
    for (const DeviceRegistryEntry& row : kRegistry)
        if (typeId == row.id) return &row;
    return nullptr;
}

} // namespace
} // namespace device_registry_local

std::span<const DeviceRegistryEntry> device_registry() {
    using namespace device_registry_local;
    // The span views the constant table itself, so callers may keep it and nothing is copied.
    return kRegistry;
}

std::unique_ptr<DeviceNode> create_device(std::string_view typeId) {
    using namespace device_registry_local;
    const DeviceRegistryEntry* row = find_entry(typeId);
    // The caller owns the new device. An unknown id gives an empty pointer, so test the result
    // before using it.
    return row ? row->factory() : nullptr;
}

bool device_accepts_sidechain(std::string_view typeId) {
    using namespace device_registry_local;
    const DeviceRegistryEntry* row = find_entry(typeId);
    // The answer comes from a temporary device, built for this question and destroyed at the end
    // of the statement. Each call with a known id therefore costs a full construction and an
    // allocation, so keep it off the audio thread and remember the answer if it is needed often.
    // An unknown id stops before the factory is called.
    return row && row->factory()->supportsSidechain();
}

std::vector<DeviceInfo> list_devices() {
    using namespace device_registry_local;
    // Display names are asked of the devices themselves, once per process.
    static const std::vector<DeviceInfo> devices = [] {
        std::vector<DeviceInfo> all;
        all.reserve(std::size(kRegistry));
        for (const DeviceRegistryEntry& row : kRegistry) {
            // Each device lives only for one turn of the loop; its id and name are copied into
            // strings before it goes. The first call thus constructs every registered device once.
            const std::unique_ptr<DeviceNode> device = row.factory();
            all.push_back({device->typeId(), device->displayName(), row.category});
        }
        return all;
    }();
    // Returned by value, so each caller gets its own copy and cannot alter the shared list.
    return devices;
}

bool is_effect_device(std::string_view typeId) {
    using namespace device_registry_local;
    const DeviceRegistryEntry* row = find_entry(typeId);
    // Reads only the row, so unlike the sidechain query it constructs no device.
    return row != nullptr && std::string_view(row->category) == kEffect;
}

const std::vector<std::string>& effect_ids_in_catalogue_order() {
    using namespace device_registry_local;
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> order;
        // Row numbers become ids here: the leading 0, 2, 1 give vireon.delay, vireon.reverb,
        // vireon.eq.
        for (const std::uint8_t row : kCatalogueRows) order.emplace_back(kRegistry[row].id);
        return order;
    }();
    // The reference stays valid until the program shuts down, and later calls allocate nothing.
    return ids;
}

} // namespace vireon::engine
