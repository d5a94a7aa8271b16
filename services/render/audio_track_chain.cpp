#include "services/render/audio_track_chain.h"

#include "core/fail_with.h"
#include "engine/audio_buffer.h"
#include "engine/instruments/device_registry.h"
#include "engine/node_graph.h"
#include "engine/wav_reader.h"
#include "services/render/automation.h"
#include "services/render/instrument_sounds.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <span>
#include <tuple>

namespace vireon::services {

namespace {

struct Placement {
    const model::Clip* clip = nullptr;
    std::int64_t start = 0;
    std::int64_t frames = 0;
};

using Sound = std::shared_ptr<const engine::AudioData>;

// A sound read from its file as it plays, at the render's rate, with the
// floats resample() would give.
struct FileSound {
    engine::WavStream stream;
    bool convert = false;
    double step = 1.0;        // file frames per played frame
    std::int64_t frames = 0;  // at the render's rate
    std::vector<float> raw;   // the file frames of one read
    std::vector<float> block; // one block at the render's rate

    // Room for blocks of `maxFrames`, made when the chain is built.
    void prepare(int maxFrames) {
        const auto width = static_cast<std::size_t>(stream.channels());
        const std::int64_t reach =
            convert
                ? static_cast<std::int64_t>(std::ceil(static_cast<double>(maxFrames) * step)) + 3
                : maxFrames;
        raw.assign(static_cast<std::size_t>(reach) * width, 0.0f);
        block.assign(static_cast<std::size_t>(maxFrames) * width, 0.0f);
        stream.reserve(reach);
    }

    // Frames [first, first + count) at the render's rate into `block`; count
    // is at most the prepared block.
    const float* play(std::int64_t first, std::int64_t count) {
        if (!convert) {
            stream.read(first, count, block.data());
            return block.data();
        }
        const std::int64_t last = stream.frames() - 1;
        std::int64_t from = 0;
        std::int64_t to = 0;
        engine::resample_reach(last, step, first, count, from, to);
        stream.read(from, to - from, raw.data());
        engine::resample_frames(raw.data(), from, last, stream.channels(), step, first, count,
                                block.data());
        return block.data();
    }
};
using FileSoundPtr = std::shared_ptr<FileSound>;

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

    // The sound read as it plays; null where get() is to be asked instead (a
    // file only a whole read understands, or one that cannot be used, which
    // get() then gives as null without reporting it again).
    FileSoundPtr file(const std::string& source, int maxFrames) {
        const auto known = files_.find(source);
        if (known != files_.end()) return known->second;
        FileSoundPtr made = open(source, maxFrames);
        files_.emplace(source, made);
        return made;
    }

private:
    FileSoundPtr open(const std::string& source, int maxFrames) {
        if (folder_.empty()) {
            get(source);
            return nullptr;
        }
        auto sound = std::make_shared<FileSound>();
        std::string reason;
        bool wholeOnly = false;
        if (!sound->stream.open(folder_ / source, &reason, &wholeOnly)) {
            if (!wholeOnly) {
                warnings_.push_back(owner_ + "the audio file \"" + source +
                                    "\" could not be used (" + reason + "); skipped");
                sounds_.emplace(source, nullptr);
            }
            return nullptr;
        }
        const double fileRate = sound->stream.sampleRate();
        sound->convert =
            sound->stream.frames() >= 1 && !(std::fabs(sampleRate_ - fileRate) < 0.000001);
        sound->step = fileRate / sampleRate_;
        sound->frames = sound->convert
                            ? engine::resampled_frames(sound->stream.frames(), sound->step)
                            : sound->stream.frames();
        sound->prepare(maxFrames);
        return sound;
    }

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
    std::map<std::string, FileSoundPtr> files_;
};

// One stretcher for warped clips that never play at the same time, and the
// block it plays into.
struct StretchSlot {
    engine::TimeStretcher stretcher;
    const void* preparedFor = nullptr;
    std::vector<float> block;
};

// A warped clip's region read from its file and stretched as it plays: region
// frame r is the sound's frame `offset` + r (silent before the sound's first
// frame); it reaches the sound's end.
struct StretchedRegion final : engine::StretchInput {
    FileSoundPtr file;
    std::int64_t offset = 0;
    std::int64_t frames = 0;
    double ratio = 1.0;
    int maxRead = 1; // the frames one read of the file may ask for
    std::shared_ptr<StretchSlot> slot;

    int channels() const { return file->stream.channels(); }

    void read(std::int64_t first, std::int64_t count, float* out) override {
        const auto width = static_cast<std::size_t>(channels());
        const std::int64_t silent = std::clamp<std::int64_t>(-(offset + first), 0, count);
        std::fill_n(out, static_cast<std::size_t>(silent) * width, 0.0f);
        for (std::int64_t done = silent; done < count;) {
            const std::int64_t n = std::min<std::int64_t>(count - done, maxRead);
            const float* in = file->play(offset + first + done, n);
            std::copy_n(in, static_cast<std::size_t>(n) * width,
                        out + static_cast<std::size_t>(done) * width);
            done += n;
        }
    }

    // Stretched frames [first, first + count), count at most the slot's block.
    const float* play(std::int64_t first, std::int64_t count) {
        if (slot->preparedFor != this) {
            slot->stretcher.prepare(channels(), frames, ratio);
            slot->preparedFor = this;
        }
        slot->stretcher.play(*this, first, count, slot->block.data());
        return slot->block.data();
    }
};
using StretchedRegionPtr = std::shared_ptr<StretchedRegion>;

// Song frames [begin, end) of one clip: each plays the sound's frame at the
// song frame plus `shift`, its left side from channel 0 and its right side from
// channel `right`.
struct Layer {
    Sound sound;
    FileSoundPtr file;            // instead of `sound`
    StretchedRegionPtr stretched; // instead of either
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::int64_t shift = 0;
    int right = 0;
};

// `frames` frames of `sound` from its frame `offset` on, played from song frame
// `start`; frames outside the sound play nothing.
void add_layer(Layer layer, int channels, std::int64_t available, std::int64_t offset,
               std::int64_t frames, std::int64_t start, std::vector<Layer>& layers) {
    if (channels < 1) return;
    const std::int64_t first = std::max<std::int64_t>(0, -offset);
    const std::int64_t last = std::min(frames, available - offset);
    if (last <= first) return;
    layer.begin = start + first;
    layer.end = start + last;
    layer.shift = offset - start;
    layer.right = channels > 1 ? 1 : 0;
    layers.push_back(std::move(layer));
}

void add_layer(Sound sound, std::int64_t offset, std::int64_t frames, std::int64_t start,
               std::vector<Layer>& layers) {
    const int channels = sound->channels;
    if (channels < 1) return;
    const std::int64_t available = std::min<std::int64_t>(
        sound->frames, static_cast<std::int64_t>(sound->samples.size()) / channels);
    Layer layer;
    layer.sound = std::move(sound);
    add_layer(std::move(layer), channels, available, offset, frames, start, layers);
}

void add_layer(FileSoundPtr file, std::int64_t offset, std::int64_t frames, std::int64_t start,
               std::vector<Layer>& layers) {
    const int channels = file->stream.channels();
    const std::int64_t available = file->frames;
    Layer layer;
    layer.file = std::move(file);
    add_layer(std::move(layer), channels, available, offset, frames, start, layers);
}

// The `available` frames of the sound from `offset` on (silence before its first
// frame), stretched to the clip length.
Sound stretch_region(const engine::AudioData& sound, std::int64_t offset, std::int64_t clipFrames) {
    const std::int64_t available = std::max<std::int64_t>(0, sound.frames - offset);
    if (available < 1 || clipFrames < 1 || sound.channels < 1) return nullptr;
    engine::AudioData region;
    region.channels = sound.channels;
    region.sampleRate = sound.sampleRate;
    region.frames = available;
    region.samples.assign(static_cast<std::size_t>(available * sound.channels), 0.0f);
    const std::int64_t skip = std::max<std::int64_t>(0, -offset);
    const std::int64_t copied = std::min(available - skip, sound.frames);
    std::copy_n(sound.samples.begin() + (offset + skip) * sound.channels, copied * sound.channels,
                region.samples.begin() + skip * sound.channels);
    return std::make_shared<const engine::AudioData>(engine::time_stretch(
        region, static_cast<double>(clipFrames) / static_cast<double>(available)));
}

// A stretch depends only on the sound, the offset and the clip's length, so
// clips that repeat one loop share one stretched copy.
class StretchCache {
public:
    Sound get(const Sound& sound, std::int64_t offset, std::int64_t clipFrames) {
        const Key key{sound.get(), offset, clipFrames};
        const auto known = stretched_.find(key);
        if (known != stretched_.end()) return known->second;
        Sound made = stretch_region(*sound, offset, clipFrames);
        stretched_.emplace(key, made);
        return made;
    }

private:
    using Key = std::tuple<const engine::AudioData*, std::int64_t, std::int64_t>;
    std::map<Key, Sound> stretched_;
};

// Warped clips read as played. A region that several clips play alike (a
// repeated loop) is stretched whole once and shared while the shared stretches
// of the track stay under kSharedStretchSamples; any other plays streamed,
// through one of as few stretchers as the clips that play at once need.
class StreamedStretches {
public:
    static constexpr std::int64_t kSharedStretchSamples = std::int64_t{2} << 20; // 8 MiB

    StreamedStretches(double sampleRate, int maxFrames)
        : sampleRate_(sampleRate), maxFrames_(std::max(1, maxFrames)) {}

    // Counts a clip before any is added.
    void count(const std::string& source, std::int64_t offset, std::int64_t clipFrames) {
        ++uses_[{source, offset, clipFrames}];
    }

    void add(const std::string& source, FileSoundPtr file, std::int64_t offset,
             std::int64_t clipFrames, std::int64_t start, std::vector<Layer>& layers) {
        auto region = std::make_shared<StretchedRegion>();
        region->file = std::move(file);
        region->offset = offset;
        region->frames = std::max<std::int64_t>(0, region->file->frames - offset);
        if (region->frames < 1 || clipFrames < 1) return;
        region->ratio = static_cast<double>(clipFrames) / static_cast<double>(region->frames);
        region->maxRead = maxFrames_;
        engine::TimeStretcher& stretcher = scratch_;
        stretcher.prepare(region->channels(), region->frames, region->ratio);
        const std::int64_t frames = std::min(stretcher.frames(), clipFrames);

        const Key key{source, offset, clipFrames};
        const auto shared = shared_.find(key);
        if (shared != shared_.end()) {
            add_layer(shared->second, 0, frames, start, layers);
            return;
        }
        const std::int64_t samples = stretcher.frames() * region->channels();
        if (uses_[key] > 1 && sharedSamples_ + samples <= kSharedStretchSamples) {
            auto whole = std::make_shared<engine::AudioData>();
            whole->channels = region->channels();
            whole->sampleRate = sampleRate_;
            whole->frames = stretcher.frames();
            whole->samples.assign(static_cast<std::size_t>(samples), 0.0f);
            stretcher.play(*region, 0, whole->frames, whole->samples.data());
            sharedSamples_ += samples;
            shared_.emplace(key, whole);
            add_layer(std::move(whole), 0, frames, start, layers);
            return;
        }
        const int channels = region->channels();
        Layer layer;
        layer.stretched = std::move(region);
        add_layer(std::move(layer), channels, stretcher.frames(), 0, frames, start, layers);
    }

    // Gives the streamed layers their stretchers: one layer's may serve a later
    // one that starts a block or more after it ends, so that no block plays two
    // layers through one stretcher.
    void share_stretchers(std::vector<Layer>& layers) const {
        std::vector<Layer*> streamed;
        for (Layer& layer : layers)
            if (layer.stretched) streamed.push_back(&layer);
        std::stable_sort(streamed.begin(), streamed.end(),
                         [](const Layer* a, const Layer* b) { return a->begin < b->begin; });
        struct Used {
            std::shared_ptr<StretchSlot> slot;
            std::int64_t freeFrom = 0;
            int channels = 0;
        };
        std::vector<Used> slots;
        for (Layer* layer : streamed) {
            StretchedRegion& region = *layer->stretched;
            auto used = std::find_if(slots.begin(), slots.end(),
                                     [&](const Used& u) { return u.freeFrom <= layer->begin; });
            if (used == slots.end())
                used = slots.insert(slots.end(), Used{std::make_shared<StretchSlot>()});
            used->freeFrom = layer->end + maxFrames_;
            used->channels = std::max(used->channels, region.channels());
            region.slot = used->slot;
            // Room for this region, made now rather than when it first plays.
            region.slot->stretcher.prepare(region.channels(), region.frames, region.ratio);
        }
        for (const Used& used : slots) {
            used.slot->preparedFor = nullptr;
            used.slot->block.assign(static_cast<std::size_t>(maxFrames_) *
                                        static_cast<std::size_t>(used.channels),
                                    0.0f);
        }
    }

private:
    using Key = std::tuple<std::string, std::int64_t, std::int64_t>;
    double sampleRate_;
    int maxFrames_;
    engine::TimeStretcher scratch_; // lengths and shared stretches
    std::map<Key, int> uses_;
    std::map<Key, Sound> shared_;
    std::int64_t sharedSamples_ = 0;
};

// Plays the track's clips from their sounds a block at a time: each frame is
// the sum of the clips that reach it, added in clip order.
class ClipsSourceNode final : public engine::Node {
public:
    explicit ClipsSourceNode(std::vector<Layer> layers) : layers_(std::move(layers)) {}

    void process(const engine::ProcessContext& ctx, std::span<engine::AudioBuffer* const>,
                 engine::AudioBuffer& out) override {
        const int n = std::min(out.frames, ctx.frames);
        if (n < 1 || out.channels < 1) return;
        out.clear(n);
        // Stopped: the clips do not play on under the tails of the effects.
        if (!ctx.playing) return;
        const std::int64_t from = ctx.position;
        const std::int64_t to = from + n;
        float* left = out.channel(0);
        float* right = out.channels > 1 ? out.channel(1) : nullptr;
        for (const Layer& layer : layers_) {
            const std::int64_t lo = std::max(layer.begin, from);
            const std::int64_t hi = std::min(layer.end, to);
            if (lo >= hi) continue;
            const std::int64_t count = hi - lo;
            int channels = 0;
            const float* in = nullptr;
            if (layer.stretched) {
                channels = layer.stretched->channels();
                in = layer.stretched->play(lo + layer.shift, count);
            } else if (layer.file) {
                channels = layer.file->stream.channels();
                in = layer.file->play(lo + layer.shift, count);
            } else {
                channels = layer.sound->channels;
                in = layer.sound->samples.data() + (lo + layer.shift) * channels;
            }
            float* l = left + (lo - from);
            for (std::int64_t i = 0; i < count; ++i) l[i] += in[i * channels];
            if (!right) continue;
            float* r = right + (lo - from);
            for (std::int64_t i = 0; i < count; ++i) r[i] += in[i * channels + layer.right];
        }
        for (int c = 2; c < out.channels; ++c) std::copy_n(right, n, out.channel(c));
    }

private:
    std::vector<Layer> layers_;
};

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
                             std::string* error, ClipSounds reading) {
    const std::string owner = "track \"" + track.name + "\": ";
    std::vector<std::string> warnings;

    // Placement.
    std::vector<Placement> placements;
    for (const model::Clip& clip : track.clips) {
        if (clip.audioSource.empty()) continue;
        const std::int64_t start =
            tempo.ticksToSamples(beats_to_ticks(clip.startBeats), sampleRate);
        const std::int64_t end =
            tempo.ticksToSamples(beats_to_ticks(clip.startBeats + clip.lengthBeats), sampleRate);
        placements.push_back({&clip, start, std::max<std::int64_t>(0, end - start)});
    }

    // Clips, in order.
    std::vector<Layer> layers;
    SoundCache sounds(samplesDir, sampleRate, owner, warnings);
    StretchCache stretches;
    StreamedStretches streamedStretches(sampleRate, maxFrames);
    const auto offset_of = [&](const model::Clip& clip) {
        return std::llround(sampleRate * clip.audioOffsetSeconds);
    };
    if (reading == ClipSounds::ReadAsPlayed)
        for (const Placement& placed : placements)
            if (placed.clip->warp && placed.start >= 0)
                streamedStretches.count(placed.clip->audioSource, offset_of(*placed.clip),
                                        placed.frames);
    for (const Placement& placed : placements) {
        const model::Clip& clip = *placed.clip;
        if (!is_plain_file_name(clip.audioSource)) {
            warnings.push_back(owner + "\"" + clip.audioSource +
                               "\" is not a plain file name; skipped");
            continue;
        }
        const std::int64_t offset = offset_of(clip);
        if (reading == ClipSounds::ReadAsPlayed) {
            if (FileSoundPtr file = sounds.file(clip.audioSource, maxFrames)) {
                if (placed.start < 0) continue;
                if (clip.warp)
                    streamedStretches.add(clip.audioSource, std::move(file), offset, placed.frames,
                                          placed.start, layers);
                else
                    add_layer(std::move(file), offset, placed.frames, placed.start, layers);
                continue;
            }
        }
        const Sound sound = sounds.get(clip.audioSource);
        if (!sound || placed.start < 0) continue;
        if (!clip.warp) {
            add_layer(sound, offset, placed.frames, placed.start, layers);
        } else if (Sound stretched = stretches.get(sound, offset, placed.frames)) {
            const std::int64_t frames = std::min(stretched->frames, placed.frames);
            add_layer(std::move(stretched), 0, frames, placed.start, layers);
        }
    }

    streamedStretches.share_stretchers(layers);

    // Graph: the clips' source, then the enabled effects in chain order.
    engine::NodeGraph graph;
    std::int32_t last = graph.add_node(std::make_unique<ClipsSourceNode>(std::move(layers)));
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
