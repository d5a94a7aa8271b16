/*
 * Keeps one compiled chain per track id and hands it back only while the track's chain-shaping
 * fields and the context string both equal those it was stored under. The context given to find
 * and store is the text context_of makes. One mutex guards both maps, so each call is atomic by
 * itself, but a find followed by a store is not.
 */
#include "services/render/track_chain_cache.h"

#include <cstdio>
#include <utility>

namespace vireon::services {

namespace {

// The track without what only the mixer reads (its fader, pan, mute, solo,
// sends and routing): those never change its chain.
model::Track chainShapeOf(const model::Track& track) {
    // Starting from a full copy means a field not reset here still counts as shaping the chain.
    model::Track shape = track;
    shape.volume = 1.0;
    shape.pan = 0.0;
    shape.muted = false;
    shape.solo = false;
    shape.sends.clear();
    shape.groupId = model::Uuid{};
    return shape;
}

} // namespace

std::optional<TrackChainCache::Chain> TrackChainCache::find(const model::Track& track,
                                                            const std::string& context) const {
    std::lock_guard lock(mutex_);
    const auto it = kept_.find(track.id);
    if (it == kept_.end() || it->second.context != context ||
        !(it->second.shape == chainShapeOf(track)))
        return std::nullopt;
    return it->second.chain;
}

void TrackChainCache::store(const model::Track& track, const std::string& context, Chain chain) {
    // The track is copied before the lock is taken, which keeps the locked part short.
    Kept kept{chainShapeOf(track), context, std::move(chain)};
    std::lock_guard lock(mutex_);
    kept_.insert_or_assign(track.id, std::move(kept));
    // The counts outlive retain and clear, which empty only kept_.
    ++builds_[track.id];
}

void TrackChainCache::retain(const std::set<model::Uuid>& ids) {
    std::lock_guard lock(mutex_);
    std::erase_if(kept_, [&](const auto& entry) { return !ids.contains(entry.first); });
}

void TrackChainCache::clear() {
    std::lock_guard lock(mutex_);
    kept_.clear();
}

std::uint64_t TrackChainCache::builds(const model::Uuid& track) const {
    std::lock_guard lock(mutex_);
    const auto it = builds_.find(track);
    return it == builds_.end() ? 0 : it->second;
}

std::string TrackChainCache::context_of(const model::Project& project,
                                        const RenderSettings& settings) {
    std::string context;
    char number[64];
    const auto add = [&](double value) {
        // Seventeen significant digits tell any two doubles apart, so the smallest tempo change
        // gives a new context.
        std::snprintf(number, sizeof number, "%.17g;", value);
        context += number;
    };
    add(settings.sampleRate);
    add(settings.blockFrames);
    add(settings.channels);
    context += settings.samplesDir.string() + ";";
    for (const model::TempoEvent& event : project.tempoEvents) {
        add(static_cast<double>(event.tick));
        add(event.bpm);
    }
    // Tempo events add two numbers and metres three, so without the bar six numbers could be three
    // tempos or two metres.
    context += "|";
    for (const model::TimeSignatureEvent& event : project.timeSignatureEvents) {
        add(static_cast<double>(event.tick));
        add(event.numerator);
        add(event.denominator);
    }
    return context;
}

} // namespace vireon::services
