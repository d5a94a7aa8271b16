#include "services/render/audio_track_chain.h"

#include "core/fail_with.h"
#include "engine/audio_buffer.h"
#include "engine/instruments/device_registry.h"
#include "engine/node_graph.h"
#include "engine/wav_reader.h"
#include "services/content/folder_paths.h"
#include "services/render/automation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace vireon::services {

namespace {

struct Placement {
    const model::Clip* clip = nullptr;
    std::int64_t start = 0;
    std::int64_t frames = 0;
};

using Sound = std::shared_ptr<const engine::AudioData>;

// Each distinct file is read and resampled once per build; an unusable one is
// remembered as null so that it is reported once.
class SoundCache {
public:
    SoundCache(const std::filesystem::path& folder, double sampleRate, const std::string& owner,
               std::vector<std::string>& warnings)
        : folder_(folder), sampleRate_(sampleRate), owner_(owner), warnings_(warnings) {}

    Sound get(const std::string& source) {
        const auto known = sounds_.find(source);
        if (known != sounds_.end()) return known->second;
        Sound sound = load(source);
        sounds_.emplace(source, sound);
        return sound;
    }

private:
    Sound load(const std::string& source) {
        std::string reason = "no audio folder";
        if (!folder_.empty()) {
            engine::AudioData data;
            if (engine::load_wav_file(folder_ / source, data, &reason))
                return std::make_shared<const engine::AudioData>(
                    engine::resample(data, sampleRate_));
        }
        warnings_.push_back(owner_ + "the audio file \"" + source + "\" could not be used (" +
                            reason + "); skipped");
        return nullptr;
    }

    const std::filesystem::path& folder_;
    double sampleRate_;
    const std::string& owner_;
    std::vector<std::string>& warnings_;
    std::map<std::string, Sound> sounds_;
};

// Adds `frames` frames of `sound` from source frame `offset` on to the stereo
// buffer at `start`; frames outside the sound add nothing.
void add_sound(const engine::AudioData& sound, std::int64_t offset, std::int64_t frames,
               std::int64_t start, std::vector<float>& buffer) {
    const int channels = sound.channels;
    if (channels < 1) return;
    const std::int64_t available = std::min<std::int64_t>(
        sound.frames, static_cast<std::int64_t>(sound.samples.size()) / channels);
    const std::int64_t first = std::max<std::int64_t>(0, -offset);
    const std::int64_t last = std::min(frames, available - offset);
    const int right = channels > 1 ? 1 : 0;
    for (std::int64_t i = first; i < last; ++i) {
        const float* in = sound.samples.data() + (offset + i) * channels;
        float* out = buffer.data() + (start + i) * 2;
        out[0] += in[0];
        out[1] += in[right];
    }
}

// The `available` frames of the sound from `offset` on (silence before its first
// frame), stretched to the clip length.
void add_warped(const engine::AudioData& sound, std::int64_t offset, std::int64_t clipFrames,
                std::int64_t start, std::vector<float>& buffer) {
    const std::int64_t available = std::max<std::int64_t>(0, sound.frames - offset);
    if (available < 1 || clipFrames < 1 || sound.channels < 1) return;
    engine::AudioData region;
    region.channels = sound.channels;
    region.sampleRate = sound.sampleRate;
    region.frames = available;
    region.samples.assign(static_cast<std::size_t>(available * sound.channels), 0.0f);
    const std::int64_t skip = std::max<std::int64_t>(0, -offset);
    const std::int64_t copied = std::min(available - skip, sound.frames);
    std::copy_n(sound.samples.begin() + (offset + skip) * sound.channels, copied * sound.channels,
                region.samples.begin() + skip * sound.channels);
    const engine::AudioData stretched = engine::time_stretch(
        region, static_cast<double>(clipFrames) / static_cast<double>(available));
    add_sound(stretched, 0, std::min(stretched.frames, clipFrames), start, buffer);
}

void set_stored_knobs(engine::DeviceNode& node, const model::Device& device,
                      const std::string& owner, std::vector<std::string>& warnings) {
    for (const auto& [key, value] : device.parameters) {
        std::uint32_t index = 0;
        if (node.find_knob(key.c_str(), &index))
            node.knobs.set_value(index, static_cast<float>(value));
        else
            warnings.push_back(owner + "the effect " + device.typeId + " has no knob called \"" +
                               key + "\"; skipped");
    }
}

} // namespace

bool build_audio_track_chain(const model::Track& track, const model::TempoMap& tempo,
                             double sampleRate, int maxFrames, int channels,
                             const std::filesystem::path& samplesDir, TrackChain& out,
                             std::string* error) {
    const std::string owner = "track \"" + track.name + "\": ";
    std::vector<std::string> warnings;

    // Placement.
    std::vector<Placement> placements;
    std::int64_t total = 0;
    for (const model::Clip& clip : track.clips) {
        if (clip.audioSource.empty()) continue;
        const std::int64_t start =
            tempo.ticksToSamples(beats_to_ticks(clip.startBeats), sampleRate);
        const std::int64_t end =
            tempo.ticksToSamples(beats_to_ticks(clip.startBeats + clip.lengthBeats), sampleRate);
        placements.push_back({&clip, start, std::max<std::int64_t>(0, end - start)});
        total = std::max(total, end);
    }
    auto buffer = std::make_shared<std::vector<float>>(static_cast<std::size_t>(total) * 2, 0.0f);

    // Clips, summed.
    SoundCache sounds(samplesDir, sampleRate, owner, warnings);
    for (const Placement& placed : placements) {
        const model::Clip& clip = *placed.clip;
        if (!is_plain_file_name(clip.audioSource)) {
            warnings.push_back(owner + "\"" + clip.audioSource +
                               "\" is not a plain file name; skipped");
            continue;
        }
        const Sound sound = sounds.get(clip.audioSource);
        if (!sound || placed.start < 0) continue;
        const std::int64_t offset = std::llround(sampleRate * clip.audioOffsetSeconds);
        if (clip.warp)
            add_warped(*sound, offset, placed.frames, placed.start, *buffer);
        else
            add_sound(*sound, offset, placed.frames, placed.start, *buffer);
    }

    // Graph: the buffer source, then the enabled effects in chain order.
    engine::NodeGraph graph;
    std::int32_t last =
        graph.add_node(std::make_unique<engine::BufferSourceNode>(std::move(buffer), 2, total));
    out.sidechains.clear();
    EffectModules effectModules;
    std::uint32_t nodeIndex = 0;
    for (const model::Device& device : track.devices) {
        if (!device.enabled) continue;
        std::unique_ptr<engine::DeviceNode> node = engine::create_device(device.typeId);
        if (!node)
            return core::fail_with(error, "track \"" + track.name + "\": unknown effect \"" +
                                              device.typeId + "\"");
        node->knobs.nodeIndex.store(static_cast<std::int32_t>(nodeIndex));
        effectModules[device.id] = nodeIndex++;
        set_stored_knobs(*node, device, owner, warnings);
        if (!model::sidechain_source(device).empty())
            out.sidechains.push_back({device.id, node.get()});
        const std::int32_t added = graph.add_node(std::move(node));
        graph.connect(static_cast<std::uint32_t>(last), static_cast<std::uint32_t>(added), 0);
        last = added;
    }
    graph.output = last;
    std::string compileError;
    out.graph = graph.compile(sampleRate, maxFrames, channels, &compileError);
    if (!out.graph) return core::fail_with(error, owner + compileError);

    // Knob events of the effect automation; an audio track has no instrument.
    out.events.clear();
    add_automation_events(track, nullptr, effectModules, tempo, sampleRate, out.events, warnings);
    std::stable_sort(
        out.events.begin(), out.events.end(),
        [](const engine::TimedEvent& a, const engine::TimedEvent& b) { return a.frame < b.frame; });
    out.warnings = std::move(warnings);
    return true;
}

} // namespace vireon::services
