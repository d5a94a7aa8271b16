/*
 * Holds nodes under string keys so that one graph build can hand them to the next. A build opens
 * with begin_build, which empties the set of used keys; find, store and keep_prefix add to that
 * set, and end_build erases the entries whose keys are not in it. Every method locks the same
 * non-recursive mutex for its whole body, so none of them may call another.
 */
#include "engine/node_cache.h"

namespace vireon::engine {

void NodeCache::begin_build() {
    std::lock_guard lock(mutex_);
    used_.clear();
}

std::optional<NodeCache::Entry> NodeCache::find(const std::string& key, double sampleRate,
                                                int32_t maxFrames) {
    std::lock_guard lock(mutex_);
    // Marked before the lookup can fail, so an entry turned down for its rate or block size still
    // survives end_build unless store replaces it.
    used_.insert(key);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    const DeviceNode* node = it->second.node.get();
    if (node != nullptr && node->prepared &&
        (node->preparedSampleRate != sampleRate || node->preparedMaxFrames != maxFrames))
        return std::nullopt;
    return it->second;
}

void NodeCache::store(const std::string& key, Entry entry) {
    std::lock_guard lock(mutex_);
    used_.insert(key);
    entries_[key] = std::move(entry);
}

std::shared_ptr<DeviceNode> NodeCache::peek(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second.node;
}

std::vector<std::string> NodeCache::keys_with_prefix(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    // The map is sorted, so keys sharing a prefix are neighbours and the walk can stop at the
    // first mismatch. An empty prefix matches every entry.
    for (auto it = entries_.lower_bound(prefix);
         it != entries_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        keys.push_back(it->first);
    return keys;
}

void NodeCache::keep_prefix(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.lower_bound(prefix);
         it != entries_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        used_.insert(it->first);
}

void NodeCache::end_build() {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [this](const auto& kv) { return !used_.contains(kv.first); });
    starting_ = false;
}

void NodeCache::mark_start() {
    std::lock_guard lock(mutex_);
    starting_ = true;
}

bool NodeCache::starting() const {
    std::lock_guard lock(mutex_);
    return starting_;
}

// Leaves chokeStates_ and starting_ as they are.
void NodeCache::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    used_.clear();
}

size_t NodeCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::shared_ptr<ChokeState> NodeCache::choke_state(const std::string& keyPrefix, int choke,
                                                   int voice) {
    std::lock_guard lock(mutex_);
    auto& state = chokeStates_[std::make_tuple(keyPrefix, choke, voice)];
    if (!state) state = std::make_shared<ChokeState>();
    return state;
}

} // namespace vireon::engine
