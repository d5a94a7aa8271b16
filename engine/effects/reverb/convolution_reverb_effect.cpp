/*
 * Convolves sound with a recorded or synthesised impulse one partition at a time, whatever the
 * host's block size. process gathers input into inputBlock_, plays the result of the partition
 * before, and convolves whenever the block fills. prepare sizes everything and builds the first
 * convolution. After that set_impulse builds replacements on its own thread and passes them
 * through pending_, while the audio thread hands the old one back through retired_ so that it
 * never frees memory itself.
 */
#include "engine/effects/reverb/convolution_reverb_effect.h"
#include "engine/dsp/dsp_math.h"

#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vireon::engine {

namespace convolution_reverb_local {
namespace {

enum : uint32_t { kMix, kLevel, kPredelay, kWidth, kTailTrim };

constexpr KnobSpec kKnobs[] = {
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "Balance between your dry sound (0) and the space (1). A real room recording usually "
     "wants 100% here, with how much is sent decided by the track's send."},
    {kLevel, "level_db", "Level", "dB", -60.0f, 12.0f, 0.0f, KnobKind::Continuous,
     "How loud the space is, in decibels. Impulse responses vary a lot in loudness, so this is "
     "how you match one recording to another."},
    {kPredelay, "predelay_ms", "Pre-delay", "ms", 0.0f, 200.0f, 0.0f, KnobKind::Continuous,
     "A short gap before the space starts, which keeps the original sound clear."},
    {kWidth, "width", "Width", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "How wide the space sounds. 0 collapses the space to mono; 1 keeps the recording's own "
     "stereo picture. Your dry sound is never affected."},
    {kTailTrim, "tail_trim", "Tail trim", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "How much of the recording's tail to keep. Shortening it makes a big space sound like a "
     "smaller one, and costs less to run."},
};

using Frames4 = float __attribute__((vector_size(16)));

// Shortest decay of the built-in impulse, so a trim of 0 still decays.
constexpr double kMinimumDecaySeconds = 0.05;

// For 480 this returns 256; a value below 2 gives 1.
int largest_power_of_two_up_to(int value) {
    int p = 1;
    while (p * 2 <= value) p *= 2;
    return p;
}

} // namespace
} // namespace convolution_reverb_local

ConvolutionReverbEffect::ConvolutionReverbEffect() : DeviceNode(convolution_reverb_local::kKnobs) {}

// The two atomics hold raw owning pointers, so whatever is still in transit has to be deleted by
// hand; convolution_ frees itself.
ConvolutionReverbEffect::~ConvolutionReverbEffect() {
    delete pending_.exchange(nullptr);
    delete retired_.exchange(nullptr);
}

void ConvolutionReverbEffect::prepare(double sampleRate, int maxFrames) {
    using namespace convolution_reverb_local;
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    // A missing block size counts as 512, and the rest is held to 64 to 4096 so that the partition
    // is a power of two in that range.
    const int block = std::clamp(maxFrames < 1 ? 512 : maxFrames, 64, 4096);
    partition_ = largest_power_of_two_up_to(block);
    const int P = partition_;
    // Two interleaved channels of 0.25 s, which is 12000 frames at 48 kHz and leaves room for the
    // longest pre-delay of 200 ms, 9600 frames.
    preDelay_.assign(static_cast<size_t>(2 * std::max(static_cast<int>(0.25 * sampleRate_), 1)),
                     0.0f);
    // Set before the next steps because both the built-in decay and the kept length depend on it.
    // The knob is read only here, so a change takes effect at the next prepare.
    trimInUse_ = std::clamp(knobs.value(kTailTrim), 0.0f, 1.0f);

    // A waiting convolution was built for the former partition size and must not be swapped in.
    // Nothing is lost, as impulse_ still holds the source and is transformed again below.
    delete pending_.exchange(nullptr);
    collect_retired();
    // Made even when an impulse is set, so that set_impulse(nullptr) has something to fall back
    // on.
    synthesise_built_in();
    convolution_ = build_convolution();
    inputBlock_.assign(static_cast<size_t>(2 * P), 0.0f);
    outputBlock_.assign(static_cast<size_t>(2 * P), 0.0f);
    prepared_ = true;
    reset();
}

void ConvolutionReverbEffect::reset() {
    std::fill(inputBlock_.begin(), inputBlock_.end(), 0.0f);
    std::fill(outputBlock_.begin(), outputBlock_.end(), 0.0f);
    std::fill(preDelay_.begin(), preDelay_.end(), 0.0f);
    if (convolution_) convolution_->reset();
    blockPosition_ = 0;
    preDelayIndex_ = 0;
}

void ConvolutionReverbEffect::synthesise_built_in() {
    using namespace convolution_reverb_local;
    // Decorrelated noise per side under an exponential decay that reaches
    // -60 dB where the tail trim cuts, normalised to unit energy per side so
    // that the space sounds about as loud as the dry signal.
    const auto frames = static_cast<int64_t>(kBuiltInSeconds * sampleRate_);
    // A trim of 0.5 gives a decay of 1 s; below 0.025 the minimum of 0.05 s takes over.
    const double decaySeconds = std::max(kBuiltInSeconds * trimInUse_, kMinimumDecaySeconds);
    // ln(1000) over the decay in frames: at 48 kHz and 1 s the envelope is exactly 1/1000, or -60
    // dB, at frame 48000.
    const double perFrame = std::log(1000.0) / (decaySeconds * sampleRate_);
    builtIn_.channels = 2;
    builtIn_.sampleRate = sampleRate_;
    builtIn_.frames = frames;
    builtIn_.samples.assign(static_cast<size_t>(frames * 2), 0.0f);
    // A fixed seed makes each prepare produce the same tail. It must not be zero, because the xor
    // and shift steps would then stay at zero.
    uint32_t seed = 0x9E3779B9u;
    double energy[2] = {0.0, 0.0};
    for (int64_t f = 0; f < frames; ++f) {
        const double envelope = std::exp(-perFrame * static_cast<double>(f));
        for (int ch = 0; ch < 2; ++ch) {
            // Both sides draw in turn from one sequence, so left and right get different noise.
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            // Maps the 32-bit state to the range from -1 up to just below 1.
            const double noise = static_cast<double>(seed) / 2147483648.0 - 1.0;
            const double v = noise * envelope;
            builtIn_.samples[static_cast<size_t>(f * 2 + ch)] = static_cast<float>(v);
            energy[ch] += v * v;
        }
    }
    for (int ch = 0; ch < 2; ++ch) {
        // A side with energy 100 is scaled by 0.1. With no energy the scale is 0, which avoids a
        // division by zero.
        const float scale =
            energy[ch] > 0.0 ? static_cast<float>(1.0 / std::sqrt(energy[ch])) : 0.0f;
        for (int64_t f = 0; f < frames; ++f)
            builtIn_.samples[static_cast<size_t>(f * 2 + ch)] *= scale;
    }
}

// Transforms the current impulse, or the built-in one when there is none, for the present
// partition_ and trimInUse_. It only reads members, leaving the caller to decide whether the
// result is installed directly or handed to the audio thread.
std::unique_ptr<dsp::PartitionedConvolution> ConvolutionReverbEffect::build_convolution() const {
    const AudioData& ir = impulse_ ? *impulse_ : builtIn_;
    const int P = partition_;
    // Trusts the smaller of the declared frame count and what the sample vector really holds, so a
    // short vector is not read past its end.
    const int64_t available =
        ir.channels > 0
            ? std::min<int64_t>(ir.frames, static_cast<int64_t>(ir.samples.size()) / ir.channels)
            : 0;
    // A trim of 0.25 keeps 24000 of 96000 frames, but at least one partition is asked for, so a
    // trim of 0 still leaves a response. An impulse without frames asks for none.
    int64_t used = 0;
    if (ir.frames > 0)
        used = std::max(static_cast<int64_t>(static_cast<double>(ir.frames) * trimInUse_),
                        static_cast<int64_t>(P));
    auto convolution = std::make_unique<dsp::PartitionedConvolution>();
    convolution->prepare(P, ir.samples.data(), available, ir.channels, used);
    return convolution;
}

// Frees the convolution the audio thread has let go of. It belongs on the building thread, and
// emptying the slot is also what allows process to make its next swap.
void ConvolutionReverbEffect::collect_retired() {
    delete retired_.exchange(nullptr, std::memory_order_acq_rel);
}

void ConvolutionReverbEffect::set_impulse(std::shared_ptr<const AudioData> impulse) {
    collect_retired();
    impulse_ = std::move(impulse);
    // Before prepare the partition size is not settled, so the impulse is just remembered and
    // built there.
    if (!prepared_) return;
    // The exchange returns a convolution the audio thread never picked up, and deleting it here
    // means the latest impulse wins.
    delete pending_.exchange(build_convolution().release(), std::memory_order_acq_rel);
}

void ConvolutionReverbEffect::process(const ProcessContext& ctx,
                                      std::span<AudioBuffer* const> inputs, AudioBuffer& out) {
    using namespace convolution_reverb_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    // Take over an impulse handed in by set_impulse once the previous one has
    // been collected; the new one starts from silence.
    if (pending_.load(std::memory_order_relaxed) != nullptr &&
        retired_.load(std::memory_order_acquire) == nullptr) {
        // Taking the pointer by exchange leaves one owner: either this thread gets it or
        // set_impulse has already replaced it.
        if (dsp::PartitionedConvolution* next =
                pending_.exchange(nullptr, std::memory_order_acq_rel)) {
            // Released into the slot instead of destroyed, because freeing memory could stall the
            // audio thread. The reset that follows then has nothing to delete.
            retired_.store(convolution_.release(), std::memory_order_release);
            convolution_.reset(next);
            // Input gathered for the old impulse and its last result are dropped, and the
            // partition restarts at its beginning.
            std::fill(inputBlock_.begin(), inputBlock_.end(), 0.0f);
            std::fill(outputBlock_.begin(), outputBlock_.end(), 0.0f);
            blockPosition_ = 0;
        }
    }

    // Mix, level and width follow their paths frame by frame while they move.
    const KnobRamp mixPath = knob_ramp(knobs, kMix, block.frames);
    const KnobRamp levelPath = knob_ramp(knobs, kLevel, block.frames);
    const KnobRamp widthPath = knob_ramp(knobs, kWidth, block.frames);
    const bool moving = mixPath.moving() || levelPath.moving() || widthPath.moving();
    const float mix = std::clamp(mixPath.start, 0.0f, 1.0f);
    const float level = dsp::db_to_gain(std::clamp(levelPath.start, -60.0f, 12.0f));
    const float width = std::clamp(widthPath.start, 0.0f, 1.0f);
    const int pd = static_cast<int>(std::clamp(knobs.value(kPredelay), 0.0f, 200.0f) * 0.001f *
                                    static_cast<float>(sampleRate_));
    // Without partitions the loop copies input to output and ignores mix, level and width.
    const bool convolving = convolution_ && convolution_->partitions() > 0;
    const int P = partition_;
    const int lineFrames = static_cast<int>(preDelay_.size() / 2);

    // Runs of frames that end where a partition fills, so each step below
    // is a plain loop over the run.
    const int channels = std::min(block.channels, 2);
    const int delay = std::min(lineFrames, pd);
    for (int i = 0; i < block.frames;) {
        // With 480-frame blocks and P = 256 the first block splits into runs of 256 and 224, the
        // next into 32, 256 and 192.
        const int run =
            convolving ? std::min(block.frames - i, P - blockPosition_) : block.frames - i;

        // Gather the dry signal, through the pre-delay, into the partition.
        for (int ch = 0; ch < channels; ++ch) {
            const float* x = block.in(ch) + i;
            float* gathered = convolving ? inputBlock_.data() + ch * P + blockPosition_ : nullptr;
            if (pd >= 1 && lineFrames > 0) {
                // A local copy lets each channel start at the same frame; the member moves once,
                // after both are done.
                int index = preDelayIndex_;
                for (int f = 0; f < run; ++f) {
                    preDelay_[static_cast<size_t>(index * 2 + ch)] = x[f];
                    // Adding lineFrames keeps the value before the modulo from going negative:
                    // index 100, delay 480 and 12000 frames give slot 11620.
                    const float delayed = preDelay_[static_cast<size_t>(
                        ((index - delay + lineFrames) % lineFrames) * 2 + ch)];
                    if (gathered != nullptr) gathered[f] = delayed;
                    index = index + 1 == lineFrames ? 0 : index + 1;
                }
            } else if (gathered != nullptr) {
                std::copy(x, x + run, gathered);
            }
        }
        if (pd >= 1 && lineFrames > 0) preDelayIndex_ = (preDelayIndex_ + run) % lineFrames;

        if (!convolving) {
            for (int ch = 0; ch < channels; ++ch)
                std::copy(block.in(ch) + i, block.in(ch) + i + run, out.channel(ch) + i);
            i += run;
            continue;
        }

        // Play out the previous block's result while gathering this one, four
        // frames at a time (y may be x itself, never a shifted x).
        for (int ch = 0; ch < channels && moving; ++ch) {
            const float* x = block.in(ch) + i;
            // This was computed when the last partition filled, so the wet sound comes P frames
            // after its input: 256 frames are about 5.3 ms at 48 kHz.
            const float* wet = outputBlock_.data() + ch * P + blockPosition_;
            float* y = out.channel(ch) + i;
            for (int f = 0; f < run; ++f) {
                const float m = std::clamp(mixPath[i + f], 0.0f, 1.0f);
                const float gain =
                    levelPath.moving()
                        ? dsp::db_to_gain(std::clamp(levelPath[i + f], -60.0f, 12.0f))
                        : level;
                y[f] = (1.0f - m) * x[f] + gain * wet[f] * m;
            }
        }
        for (int ch = 0; ch < channels && !moving; ++ch) {
            const float* x = block.in(ch) + i;
            const float* wet = outputBlock_.data() + ch * P + blockPosition_;
            float* y = out.channel(ch) + i;
            int f = 0;
            for (; f + 4 <= run; f += 4) {
                Frames4 dry, late;
                // memcpy loads and stores the four floats without needing 16-byte alignment, which
                // x + f and wet + f need not have.
                __builtin_memcpy(&dry, x + f, sizeof dry);
                __builtin_memcpy(&late, wet + f, sizeof late);
                const Frames4 mixed = (1.0f - mix) * dry + level * late * mix;
                __builtin_memcpy(y + f, &mixed, sizeof mixed);
            }
            // Finishes what does not fill a vector: of 30 frames, 28 go through the loop above and
            // 2 through this one.
            for (; f < run; ++f) y[f] = (1.0f - mix) * x[f] + level * wet[f] * mix;
        }
        if (channels == 2 && widthPath.moving()) {
            float* left = out.channel(0) + i;
            float* right = out.channel(1) + i;
            for (int f = 0; f < run; ++f) {
                const float w = std::clamp(widthPath[i + f], 0.0f, 1.0f);
                const float mid = (left[f] + right[f]) * 0.5f;
                const float side = (left[f] - right[f]) * 0.5f * w;
                left[f] = mid + side;
                right[f] = mid - side;
            }
        } else if (channels == 2 && width < 1.0f) {
            float* left = out.channel(0) + i;
            float* right = out.channel(1) + i;
            for (int f = 0; f < run; ++f) {
                // Width scales only the difference of the sides. At 0.5, left 1 and right 0 give
                // mid 0.5 and side 0.25, so 0.75 and 0.25. Width 1 would give both back unchanged,
                // hence the condition.
                const float mid = (left[f] + right[f]) * 0.5f;
                const float side = (left[f] - right[f]) * 0.5f * width;
                left[f] = mid + side;
                right[f] = mid - side;
            }
        }

        blockPosition_ += run;
        // Runs stop at the partition's end, so equality is enough. The result may overwrite
        // outputBlock_ now because its last frame has just been played.
        if (blockPosition_ == P) {
            blockPosition_ = 0;
            convolution_->process(inputBlock_.data(), inputBlock_.data() + P, outputBlock_.data(),
                                  outputBlock_.data() + P);
        }
        i += run;
    }
}

} // namespace vireon::engine
