#include "effect_registry.h"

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

#include <cstring>

namespace vireon::engine::testing {
namespace {

template <class Effect>
EffectFactory effect(const char* typeId) {
    return {typeId, []() -> std::unique_ptr<DeviceNode> { return std::make_unique<Effect>(); }};
}

} // namespace

// The devices every effect test runs, in one list.
const std::vector<EffectFactory>& effect_registry() {
    static const std::vector<EffectFactory> registry = {
        effect<UtilityEffect>("vireon.utility"),
        effect<TremoloEffect>("vireon.tremolo"),
        effect<AutoPanEffect>("vireon.autopan"),
        effect<RingModEffect>("vireon.ringmod"),
        effect<HaasEffect>("vireon.haas"),
        effect<DelayEffect>("vireon.delay"),
        effect<PingPongDelayEffect>("vireon.pingpong"),
        effect<DistortionEffect>("vireon.distortion"),
        effect<SaturatorEffect>("vireon.saturator"),
        effect<WavefolderEffect>("vireon.wavefolder"),
        effect<BitCrusherEffect>("vireon.bitcrusher"),
        effect<CompressorEffect>("vireon.compressor"),
        effect<GateEffect>("vireon.gate"),
        effect<ExpanderEffect>("vireon.expander"),
        effect<LimiterEffect>("vireon.limiter"),
        effect<LookaheadLimiterEffect>("vireon.lookaheadlimiter"),
        effect<MultibandCompressorEffect>("vireon.multibandcompressor"),
        effect<DeEsserEffect>("vireon.deesser"),
        effect<TransientShaperEffect>("vireon.transientshaper"),
        effect<EqEffect>("vireon.eq"),
        effect<AutoFilterEffect>("vireon.autofilter"),
        effect<CombEffect>("vireon.comb"),
        effect<ChorusEffect>("vireon.chorus"),
        effect<FlangerEffect>("vireon.flanger"),
        effect<PhaserEffect>("vireon.phaser"),
        effect<VibratoEffect>("vireon.vibrato"),
        effect<OctaverEffect>("vireon.octave"),
        effect<PitchShifterEffect>("vireon.pitchshifter"),
        effect<VocoderEffect>("vireon.vocoder"),
        effect<ReverbEffect>("vireon.reverb"),
        effect<ConvolutionReverbEffect>("vireon.convolutionreverb"),
        effect<StutterEffect>("vireon.stutter"),
        effect<GranularDelayEffect>("vireon.granular"),
    };
    return registry;
}

const EffectFactory* find_effect(const char* typeId) {
    for (const EffectFactory& f : effect_registry())
        if (std::strcmp(f.typeId, typeId) == 0) return &f;
    return nullptr;
}

} // namespace vireon::engine::testing
