/*
 * Plays a bus's mixed audio through its enabled devices and applies volume and pan to interleaved
 * samples. Both ways of running the chain compile the same graph, a source node followed by the
 * devices in a row. render_bus plays a whole mix in one call and feeds the side-chain keys itself.
 * BusChain is built once and then processes piece after piece, lending each piece to its source
 * node for the length of one render call. The fader functions are separate from the chain and also
 * report the peak after fading.
 */
#include "services/render/bus_chain.h"

#include "engine/instruments/device_registry.h"
#include "engine/node_graph.h"

#include <algorithm>
#include <cmath>

namespace vireon::services {

namespace {

// Callers may pass null when they do not want warnings; the text is then dropped.
void warn(std::vector<std::string>* warnings, std::string text) {
    if (warnings) warnings->push_back(std::move(text));
}

// Stored parameters in key order; keys the device does not have are passed over.
void set_stored_knobs(engine::DeviceNode& node, const model::ParameterMap& parameters) {
    for (const auto& [key, value] : parameters) {
        std::uint32_t index = 0;
        if (node.find_knob(key.c_str(), &index))
            node.knobs.set_value(index, static_cast<float>(value));
    }
}

// Does nothing unless both the plan and the rendered outputs are present. The master and the other
// buses look up their keys in different ways, hence the choice inside the loop.
void feed_keys(const std::vector<SidechainTap>& taps, const BusKeyContext* keys,
               std::uint32_t channels) {
    static const std::vector<float> kNoAudio;
    if (!keys || !keys->plan || !keys->outputs) return;
    for (const SidechainTap& tap : taps) {
        const std::int64_t source =
            keys->master ? find_master_key(*keys->plan, tap.deviceId)
                         : find_track_key(*keys->plan, keys->trackIndex, tap.deviceId);
        // A negative source leaves the device without a key, whereas an index past the rendered
        // outputs feeds it silence.
        if (source < 0) continue;
        const auto index = static_cast<std::size_t>(source);
        feed_key(*tap.node, index < keys->outputs->size() ? (*keys->outputs)[index] : kNoAudio,
                 channels);
    }
}

// The bus's enabled devices in chain order after `source`, compiled; the
// keyed devices go to `taps`. Null, with a warning, when it does not compile.
std::unique_ptr<engine::CompiledGraph> compile_bus(const model::Track& bus,
                                                   std::unique_ptr<engine::Node> source,
                                                   double sampleRate, std::uint32_t blockFrames,
                                                   std::uint32_t channels,
                                                   std::vector<std::string>* warnings,
                                                   std::vector<SidechainTap>& taps) {
    engine::NodeGraph graph;
    std::int32_t last = graph.add_node(std::move(source));
    // `last` moves on only when a device was added, so a disabled or unknown one is bridged: the
    // next device connects to the one before it. If none could be added, the output is the source
    // itself and the bus plays unchanged.
    for (const model::Device& device : bus.devices) {
        if (!device.enabled) continue;
        std::unique_ptr<engine::DeviceNode> node = engine::create_device(device.typeId);
        if (!node) {
            warn(warnings,
                 "bus \"" + bus.name + "\": unknown effect \"" + device.typeId + "\"; skipped");
            continue;
        }
        set_stored_knobs(*node, device.parameters);
        // The raw pointer must be taken before the move below empties `node`. The taps are used
        // after this local graph is gone, so they count on the compiled graph keeping the nodes
        // alive.
        if (!model::sidechain_source(device).empty()) taps.push_back({device.id, node.get()});
        const std::int32_t added = graph.add_node(std::move(node));
        graph.connect(static_cast<std::uint32_t>(last), static_cast<std::uint32_t>(added), 0);
        last = added;
    }
    graph.output = last;
    std::string error;
    std::unique_ptr<engine::CompiledGraph> compiled =
        graph.compile(sampleRate, static_cast<std::int32_t>(blockFrames),
                      static_cast<std::int32_t>(channels), &error);
    if (!compiled) warn(warnings, "bus \"" + bus.name + "\": " + error);
    return compiled;
}

} // namespace

// Works like the vector overload but also hands `first` to the node. An empty span may have a null
// data pointer, so a static buffer with zero frames takes its place.
void feed_key(engine::DeviceNode& node, std::span<const float> audio, std::uint32_t channels,
              std::int64_t first) {
    static const float kSilence[1] = {};
    // At least one channel, because the frame count is found by dividing by it; samples that do
    // not fill a last frame are left out.
    channels = std::max<std::uint32_t>(channels, 1);
    if (audio.empty())
        node.setSidechainInput(kSilence, 0, channels, first);
    else
        node.setSidechainInput(audio.data(), audio.size() / channels, channels, first);
}

void feed_key(engine::DeviceNode& node, const std::vector<float>& audio, std::uint32_t channels) {
    // A key source that produced nothing is a silent key, not a missing one:
    // a device without a key would listen to its own input.
    static const float kSilence[1] = {};
    channels = std::max<std::uint32_t>(channels, 1);
    if (audio.empty())
        node.setSidechainInput(kSilence, 0, channels);
    else
        node.setSidechainInput(audio.data(), audio.size() / channels, channels);
}

// Only the side the pan moves away from is turned down: pan 0.25 gives left 0.75 and right 1, and
// pan -1 mutes the right. Nothing is clamped, so pan must lie within -1 to 1 or the gain turns
// negative.
float balance_gain(double pan, bool right) {
    if (right) return static_cast<float>(pan < 0.0 ? 1.0 + pan : 1.0);
    return static_cast<float>(pan > 0.0 ? 1.0 - pan : 1.0);
}

// Takes over `mix`. It comes back untouched when it holds no frames or no device is enabled; an
// empty result for a mix that had frames means the chain did not compile.
std::vector<float> render_bus(const model::Track& bus, std::vector<float>&& mix,
                              const engine::OfflineRenderJob& job, std::uint32_t blockFrames,
                              std::uint32_t channels, std::vector<std::string>* warnings,
                              const BusKeyContext* keys) {
    channels = std::max<std::uint32_t>(channels, 1);
    // Counted now because the move into the source node below leaves `mix` without its samples.
    const auto frames = static_cast<std::int64_t>(mix.size() / channels);
    const bool anyEnabled = std::any_of(bus.devices.begin(), bus.devices.end(),
                                        [](const model::Device& device) { return device.enabled; });
    if (frames == 0 || !anyEnabled) return std::move(mix);

    auto source = std::make_shared<const std::vector<float>>(std::move(mix));
    std::vector<SidechainTap> taps;
    const std::unique_ptr<engine::CompiledGraph> compiled =
        compile_bus(bus,
                    std::make_unique<engine::BufferSourceNode>(
                        std::move(source), static_cast<std::int32_t>(channels), frames),
                    job.sampleRate, blockFrames, channels, warnings, taps);
    if (!compiled) return {};
    // The taps exist only once the graph is built, and the keys must be in place before rendering
    // starts.
    feed_keys(taps, keys, channels);
    return engine::render_graph_offline(*compiled, job);
}

// Reads the piece of the bus's mixed input that the chain plays now.
struct BusChain::Source final : engine::Node {
    // Borrowed interleaved samples, set only while BusChain::process is rendering; null plays
    // silence.
    const float* data = nullptr;
    // The position on the renderer's timeline of the first frame in `data`.
    std::int64_t first = 0;
    std::int64_t frames = 0;
    std::int32_t channels = 1;

    void process(const engine::ProcessContext& ctx, std::span<engine::AudioBuffer* const>,
                 engine::AudioBuffer& out) override {
        const int n = std::min(out.frames, ctx.frames);
        if (n < 1 || out.channels < 1) return;
        // Cleared first, so frames outside the lent piece stay silent when the loop below skips
        // them.
        out.clear(n);
        if (data == nullptr || channels < 1) return;
        for (int c = 0; c < out.channels; ++c) {
            // Output channels beyond the input's repeat its last one, so a mono mix reaches both
            // sides.
            const int src = std::min(channels - 1, c);
            float* dst = out.channel(c);
            for (int i = 0; i < n; ++i) {
                // Turns a timeline position into a frame of this piece: with position 512, first
                // 512 and i = 3, f is 3, and the right channel of a stereo mix is read from
                // data[7].
                const std::int64_t f = ctx.position + i - first;
                if (f >= 0 && f < frames) dst[i] = data[src + static_cast<std::int64_t>(channels) * f];
            }
        }
    }
};

BusChain::BusChain() = default;
BusChain::~BusChain() = default;
BusChain::BusChain(BusChain&&) noexcept = default;
BusChain& BusChain::operator=(BusChain&&) noexcept = default;

// Must succeed before process can play the devices. A bus without enabled devices needs no graph
// and succeeds at once.
bool BusChain::build(const model::Track& bus, const engine::OfflineRenderJob& job,
                     std::uint32_t blockFrames, std::uint32_t channels,
                     std::vector<std::string>* warnings) {
    channels = std::max<std::uint32_t>(channels, 1);
    passThrough_ = std::none_of(bus.devices.begin(), bus.devices.end(),
                                [](const model::Device& device) { return device.enabled; });
    if (passThrough_) return true;
    auto source = std::make_unique<Source>();
    source->channels = static_cast<std::int32_t>(channels);
    // Kept because the graph takes ownership of the node, yet process must still reach it to lend
    // it each piece.
    Source* const sourceNode = source.get();
    std::vector<SidechainTap> taps;
    graph_ = compile_bus(bus, std::move(source), job.sampleRate, blockFrames, channels, warnings,
                         taps);
    if (!graph_) return false;
    source_ = sourceNode;
    taps_ = std::move(taps);
    // Created last, since it plays the compiled graph and needs it to exist.
    renderer_ = std::make_unique<engine::OfflineRenderer>(*graph_, job);
    return true;
}

// `first` must be the timeline frame where `mix` begins: the source subtracts it from the
// renderer's position, so a wrong value shifts the audio or silences it. `out` needs room for all
// of `mix`.
void BusChain::process(std::span<const float> mix, std::int64_t first, std::span<float> out) {
    if (passThrough_) {
        // `out` may be the same buffer as `mix`, in which case there is nothing to copy.
        if (out.data() != mix.data()) std::copy(mix.begin(), mix.end(), out.begin());
        return;
    }
    // Without a renderer, as after a failed first build, the bus is silent rather than
    // unprocessed.
    if (!renderer_) {
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }
    source_->data = mix.data();
    source_->first = first;
    source_->frames = static_cast<std::int64_t>(mix.size() / static_cast<std::size_t>(source_->channels));
    renderer_->render(out);
    // The samples belong to the caller and may be gone after this call, so the source must not
    // keep pointing at them.
    source_->data = nullptr;
}

// Writes only as many samples as the shorter span holds. `in` and `out` may be the same buffer,
// because each sample is read before its place is written. Pan has no effect on mono audio.
float fade_into(std::span<const float> in, std::span<float> out, bool stereo, double pan,
                double volume, std::int64_t startFrame,
                const std::shared_ptr<std::vector<engine::FaderPoint>>& volumePoints,
                const std::shared_ptr<std::vector<engine::FaderPoint>>& panPoints) {
    const std::size_t n = std::min(in.size(), out.size());
    const float* source = in.data();
    float* dest = out.data();
    const auto g0 = static_cast<float>(volume);
    const auto p0 = static_cast<float>(pan);
    // A curve without points counts as no curve, so the fixed volume or pan applies.
    const std::vector<engine::FaderPoint>* volumeCurve =
        volumePoints && !volumePoints->empty() ? volumePoints.get() : nullptr;
    const std::vector<engine::FaderPoint>* panCurve =
        panPoints && !panPoints->empty() ? panPoints.get() : nullptr;

    if (volumeCurve || panCurve) {
        // Each curve has its own cursor, kept through the loop while the position only rises.
        std::size_t volumeCursor = 0;
        std::size_t panCursor = 0;
        if (stereo) {
            for (std::size_t f = 0; f < n / 2; ++f) {
                // Counted in frames, not samples, so the left and right of one frame get the same
                // volume and pan.
                const std::int64_t position = startFrame + static_cast<std::int64_t>(f);
                const float g = engine::fader_value_at(volumeCurve, g0, position, volumeCursor);
                const float p = engine::fader_value_at(panCurve, p0, position, panCursor);
                // The same balance rule as balance_gain, worked out per frame: volume 0.5 with pan
                // 0.5 gives left 0.25 and right 0.5.
                dest[2 * f] = g * source[2 * f] * (p > 0.0f ? 1.0f - p : 1.0f);
                dest[2 * f + 1] = g * source[2 * f + 1] * (p < 0.0f ? 1.0f + p : 1.0f);
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const float g = engine::fader_value_at(
                    volumeCurve, g0, startFrame + static_cast<std::int64_t>(i), volumeCursor);
                dest[i] = g * source[i];
            }
        }
    } else if (stereo) {
        // Without curves the gains are constant and computed once: volume 0.8 with pan -0.5 gives
        // left 0.8 and right 0.4.
        const float left = g0 * balance_gain(pan, false);
        const float right = g0 * balance_gain(pan, true);
        for (std::size_t f = 0; f < n / 2; ++f) {
            dest[2 * f] = left * source[2 * f];
            dest[2 * f + 1] = right * source[2 * f + 1];
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) dest[i] = g0 * source[i];
    }
    // An odd last sample of a stereo buffer belongs to no frame: silent.
    if (stereo && n % 2 == 1) dest[n - 1] = 0.0f;
    // Measured on the faded samples across both channels, so volume and pan are included; an empty
    // buffer gives 0.
    float peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(dest[i]));
    return peak;
}

FaderOutput apply_fader(std::size_t totalSamples, bool stereo, std::vector<float> input, double pan,
                        double volume, std::int64_t startFrame,
                        const std::shared_ptr<std::vector<engine::FaderPoint>>& volumePoints,
                        const std::shared_ptr<std::vector<engine::FaderPoint>>& panPoints) {
    FaderOutput out;
    // Taken before the move empties `input`. With 8 samples wanted and 6 given, 6 are faded and 2
    // are silence; a longer input is cut to the wanted length.
    const std::size_t n = std::min(totalSamples, input.size());
    // Faded in place: each sample is read once, just before it is written.
    out.samples = std::move(input);
    // Must come before the span is made, because resizing may move the samples to new memory.
    out.samples.resize(totalSamples, 0.0f);
    const std::span<float> faded(out.samples.data(), n);
    out.peak =
        fade_into(faded, faded, stereo, pan, volume, startFrame, volumePoints, panPoints);
    return out;
}

} // namespace vireon::services
