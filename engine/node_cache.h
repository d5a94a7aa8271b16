#pragma once

#include "engine/audio_buffer.h"
#include "engine/choke_state.h"
#include "engine/node.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace vireon::engine {

// Keeps the device nodes of the last live-mix build under stable keys so that the
// next build reuses them with their running state. Its mutex is the engine's only lock.
class NodeCache {
public:
    struct Entry {
        std::shared_ptr<DeviceNode> node;
        std::string typeId; // compare with the id needed before reusing the node
        bool isSampler = false;
        std::shared_ptr<const AudioData> sample; // kept alive with the sampler node
        uint32_t choke = 0;
        int32_t voice = -1; // -1: every key
    };

    void begin_build();
    // Marks `key` used and returns its entry, unless the cached node was prepared for
    // another rate or block size: a playing mix may still run that node, and compiling
    // it into the new graph would prepare it again under the audio thread. The caller
    // then creates a fresh node and stores it.
    std::optional<Entry> find(const std::string& key, double sampleRate, int32_t maxFrames);
    void store(const std::string& key, Entry entry);
    // The node stored under `key`, or null; a build in progress is not told.
    std::shared_ptr<DeviceNode> peek(const std::string& key) const;
    // The keys of the entries whose key starts with `prefix`, in order; a build
    // in progress is not told.
    std::vector<std::string> keys_with_prefix(const std::string& prefix) const;
    // Marks every entry whose key starts with `prefix` used (a chain kept whole).
    void keep_prefix(const std::string& prefix);
    // Drops every entry not found or stored since begin_build, and ends a start.
    void end_build();
    // Before the build that starts playback: nothing an earlier build played
    // sounds into it, so nothing that left needs to stay to fade out.
    void mark_start();
    bool starting() const;
    void clear();
    size_t size() const;

    // The choke slots shared under (prefix, choke group, voice), made on first
    // use. These entries outlive every build, so rebuilt samplers keep theirs.
    std::shared_ptr<ChokeState> choke_state(const std::string& keyPrefix, int choke, int voice);

private:
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::set<std::string> used_;
    bool starting_ = false;
    std::map<std::tuple<std::string, int, int>, std::shared_ptr<ChokeState>> chokeStates_;
};

} // namespace vireon::engine
