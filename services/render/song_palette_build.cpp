/*
 * Turns a project into an engine::SongPalette, the set of buses, track entries, sends, keys and
 * master chain that is played live. build_song_palette runs the steps over one shared Build, whose
 * busOf and entryOf translate track indexes into palette indexes; a step that reads one of them
 * must follow the step that fills it. Device nodes and whole track chains are reused from the two
 * optional caches. A group or instrument that cannot be built costs a warning, while a failing
 * return, audio track or master chain fails the whole build.
 */
#include "services/render/song_palette_build.h"

#include "core/fail_with.h"
#include "core/fnv1a.h"
#include "engine/instruments/device_registry.h"
#include "engine/node_graph.h"
#include "model/ids.h"
#include "model/tempo_map.h"
#include "services/render/audio_track_chain.h"
#include "services/render/group_routing.h"
#include "services/render/instrument_track_chain.h"
#include "services/render/sidechain_plan.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace vireon::services {

namespace {

constexpr int kBusFrames = 4096; // the player's longest block

// A keyed device waiting for its source's entry index.
struct PendingKey {
    bool onBus = false;
    // An index and not a pointer, because the palette's vectors still grow while keys wait, and
    // growing can move their elements.
    std::size_t holder = 0; // bus or entry index
    engine::DeviceNode* node = nullptr;
    std::size_t source = 0; // track index
};

// What one build works on; each step below fills a part of the palette.
struct Build {
    const model::Project& project;
    const RenderSettings& settings;
    engine::NodeCache* cache;
    std::vector<std::string>* warnings;
    std::vector<SilencedTrack>* silenced = nullptr;
    TrackChainCache* chains = nullptr;
    // Computed once per build and handed to both find and store of the chain cache; it stays empty
    // without that cache.
    std::string chainContext;
    model::TempoMap tempo;
    double rate = 48000.0;
    std::int32_t block = 512;
    std::int32_t channels = 2;
    bool anySolo = false;
    SidechainPlan plan;
    std::vector<std::int64_t> routes;
    // Also -1 for a group whose chain could not be built, which is how its tracks and inner groups
    // end up at the master.
    std::vector<std::int32_t> busOf;   // bus index of each track, -1: none
    // Also -1 for a track with nothing to render or with an instrument that could not be built.
    std::vector<std::int32_t> entryOf; // entry index of each track, -1: none
    std::vector<PendingKey> pendingKeys;
    engine::SongPalette palette;

    Build(const model::Project& p, const RenderSettings& s, engine::NodeCache* c,
          std::vector<std::string>* w)
        : project(p), settings(s), cache(c), warnings(w),
          tempo(p.tempoEvents, p.timeSignatureEvents) {}

    void warn(std::string text) const {
        // The list is optional; without one the text is dropped.
        if (warnings) warnings->push_back(std::move(text));
    }
};

// The same for a track in every build and never 0 (the key of no track).
std::uint64_t track_key(const model::Uuid& id) {
    const std::uint64_t key =
        core::fnv1a({reinterpret_cast<const char*>(id.bytes.data()), id.bytes.size()});
    return key == 0 ? 1 : key;
}

// Any send, silent ones too: a level raised while playing needs its tap.
bool has_send(const model::Track& track, bool pre) {
    return std::any_of(track.sends.begin(), track.sends.end(),
                       [pre](const model::Send& s) { return s.pre == pre; });
}

// When this is false the bus or master gets no graph at all, rather than a graph that holds just
// its input.
bool any_enabled(const std::vector<model::Device>& devices) {
    return std::any_of(devices.begin(), devices.end(),
                       [](const model::Device& d) { return d.enabled; });
}

// A chain of cached devices behind a bus input; taps collect the keyed ones.
struct BusChain {
    std::unique_ptr<engine::CompiledGraph> graph;
    engine::BusInputNode* input = nullptr;
    std::vector<SidechainTap> taps;
    // Every device in the chain by its id. The master looks up its planned keys here, while group
    // and return buses go through taps.
    std::map<model::Uuid, engine::DeviceNode*> nodes;
};

// Strings the enabled devices one after another behind a new input node and compiles them. The
// graph is null when compiling fails, with the reason in `error`; the caller has to test it before
// using the input, taps or nodes.
BusChain build_bus_chain(const Build& build, const std::string& owner,
                         const std::vector<model::Device>& devices, std::string* error) {
    BusChain chain;
    engine::NodeGraph graph;
    auto input = std::make_shared<engine::BusInputNode>();
    chain.input = input.get();
    std::int32_t last = graph.add_shared_node(std::move(input));
    for (const model::Device& device : devices) {
        if (!device.enabled) continue;
        std::shared_ptr<engine::DeviceNode> node =
            cached_device_node(build.cache, owner, device, build.rate, build.block);
        // A device that cannot be created is left out, and the next one is connected to the last
        // node that was added.
        if (!node) continue;
        if (!model::sidechain_source(device).empty()) chain.taps.push_back({device.id, node.get()});
        chain.nodes[device.id] = node.get();
        // node is moved away here, so the plain pointers for taps and nodes have to be taken
        // before.
        const std::int32_t added = graph.add_shared_node(std::move(node));
        graph.connect(static_cast<std::uint32_t>(last), static_cast<std::uint32_t>(added), 0);
        last = added;
    }
    // If no device made it into the graph, this is the input node itself and the bus passes its
    // mix through unchanged.
    graph.output = last;
    chain.graph = graph.compile(build.rate, build.block, build.channels, error);
    return chain;
}

// Makes the bus of track b; false with the compiler's text when its chain fails.
bool make_bus(Build& build, std::size_t b, bool isReturn, std::string* error) {
    const model::Track& track = build.project.tracks[b];
    engine::SongBus bus;
    bus.trackIndex = static_cast<std::int32_t>(b);
    bus.trackKey = track_key(track.id);
    // Mute is a gate over the fader, so that it can change while playing.
    bus.volume = static_cast<float>(track.volume);
    bus.pan = static_cast<float>(track.pan);
    bus.gate = track.muted ? 0.0f : 1.0f;
    bus.volumePoints =
        fader_points(track, model::AutomationTargetKind::TrackVolume, build.tempo, build.rate);
    bus.panPoints =
        fader_points(track, model::AutomationTargetKind::TrackPan, build.tempo, build.rate);
    bus.channels = build.channels;
    bus.sampleRate = build.rate;
    bus.isReturn = isReturn;
    // The slot the bus will take at the push_back below. Pending keys may use it already, since no
    // other bus is added in between and the failing return comes before the first of them.
    const auto index = build.palette.buses.size();
    if (any_enabled(track.devices)) {
        BusChain chain = build_bus_chain(build, model::to_string(track.id), track.devices, error);
        if (!chain.graph) return false;
        bus.graph = std::move(chain.graph);
        // Points at a node of the graph stored just above, so the two belong together and must be
        // replaced together.
        bus.input = chain.input;
        for (const SidechainTap& tap : chain.taps) {
            const std::int64_t src = find_track_key(build.plan, b, tap.deviceId);
            // A tap without an accepted key stays unfed. The source's entry does not exist yet, as
            // buses are made before tracks, so the track index is noted for feed_keys.
            if (src >= 0)
                build.pendingKeys.push_back({true, index, tap.node, static_cast<std::size_t>(src)});
        }
    }
    bus.mix.resize(build.channels, kBusFrames);
    bus.output.resize(build.channels, kBusFrames);
    // Set last, so a bus that failed leaves -1 behind.
    build.busOf[b] = static_cast<std::int32_t>(index);
    build.palette.buses.push_back(std::move(bus));
    return true;
}

// Groups, inner ones before the groups they play into. A group whose chain
// cannot be built gets no bus: its tracks and inner groups play to the master.
void make_group_buses(Build& build) {
    // make_tree makes the groups inside g before g itself. Palette order therefore has inner buses
    // first: with group 1 inside group 0, group 1 becomes bus 0 and group 0 becomes bus 1.
    const std::vector<model::Track>& tracks = build.project.tracks;
    const auto make_tree = [&](auto& self, std::size_t g) -> void {
        for (std::size_t u = 0; u < tracks.size(); ++u)
            if (tracks[u].kind == model::TrackKind::Group &&
                build.routes[u] == static_cast<std::int64_t>(g))
                self(self, u);
        std::string error;
        if (!make_bus(build, g, false, &error))
            build.warn("group \"" + tracks[g].name + "\": " + error +
                       "; its tracks play to the master");
    };
    // Starts from the groups that play straight to the master. A group has a single route, so the
    // walk meets it once at most.
    for (std::size_t g = 0; g < tracks.size(); ++g)
        if (tracks[g].kind == model::TrackKind::Group && build.routes[g] < 0)
            make_tree(make_tree, g);
    // A second pass is needed because an inner bus is made while its parent's busOf is still -1.
    // In the example above, this is where buses[0].outputBus becomes 1. If the parent has no bus,
    // -1 is stored and the inner group plays to the master, even when there is a working group
    // further out.
    for (std::size_t g = 0; g < tracks.size(); ++g) {
        const std::int32_t bus = build.busOf[g];
        const std::int64_t parent = build.routes[g];
        if (bus >= 0 && parent >= 0)
            build.palette.buses[bus].outputBus = build.busOf[static_cast<std::size_t>(parent)];
    }
}

// Runs after the groups, so returns follow them in palette.buses. Unlike a group, a return that
// cannot be built ends the whole build.
bool make_return_buses(Build& build, std::string* error) {
    const std::vector<model::Track>& tracks = build.project.tracks;
    for (std::size_t r = 0; r < tracks.size(); ++r) {
        if (tracks[r].kind != model::TrackKind::Return) continue;
        std::string reason;
        if (!make_bus(build, r, true, &reason))
            return core::fail_with(error, "return \"" + tracks[r].name + "\": " + reason);
    }
    return true;
}

// Frames of the song: the longest track plus two seconds.
std::int64_t song_frames(const Build& build) {
    // Buses are skipped, as they hold no material of their own. With nothing to play the length is
    // still two seconds.
    std::int64_t longest = 0;
    for (const model::Track& track : build.project.tracks) {
        if (is_bus_track(track)) continue;
        longest = std::max(longest, track.kind == model::TrackKind::Audio
                                        ? audio_track_frames(track, build.tempo, build.rate)
                                        : instrument_track_frames(track, build.tempo, build.rate));
    }
    // At 48000 Hz a longest track of 480000 frames gives 480000 + 96000 = 576000.
    return longest + static_cast<std::int64_t>(build.rate * 2.0);
}

// One entry per instrument or audio track that renders.
bool make_track_entries(Build& build, std::string* error) {
    const std::vector<model::Track>& tracks = build.project.tracks;
    // -1 means not worked out yet. song_frames walks over all tracks, so it runs once, for the
    // first entry, and later entries reuse the number.
    std::int64_t songFrames = -1;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const model::Track& track = tracks[t];
        if (is_bus_track(track)) continue;
        // An audio track without any frames, or another track without an instrument patch, gets no
        // entry. Its entryOf stays -1, and its sends are left out.
        if (track.kind == model::TrackKind::Audio
                ? audio_track_frames(track, build.tempo, build.rate) == 0
                : track.instrumentPatch.empty())
            continue;
        std::optional<TrackChainCache::Chain> kept;
        // A hit skips the building below; the fader, routing and buffers of the entry are still
        // made anew from the project.
        if (build.chains) kept = build.chains->find(track, build.chainContext);
        if (kept) {
            // Its nodes stay in the cache with the graph that runs them.
            if (build.cache) build.cache->keep_prefix(model::to_string(track.id) + "/");
        } else {
            TrackChain built;
            if (track.kind == model::TrackKind::Audio) {
                // An audio chain that cannot be built ends the whole build, whereas an instrument
                // below drops out alone.
                if (!build_audio_track_chain(track, build.tempo, build.rate, build.block,
                                             build.channels, build.settings.samplesDir, built,
                                             error))
                    return false;
            } else if (std::string reason; !build_instrument_track_chain(
                           track, build.tempo, build.rate, build.block, build.channels, built,
                           &reason, build.settings.samplesDir, build.cache)) {
                // An instrument that cannot be built silences its own track
                // only; the rest of the song plays.
                if (build.silenced) {
                    // The reason may begin with the track's name, which the silenced list does not
                    // need because it has the id. For a track named Bass, the leading `track
                    // "Bass": ` is cut off; a reason that starts otherwise is kept whole. The
                    // warning further down keeps the full text.
                    const std::string owner = "track \"" + track.name + "\": ";
                    build.silenced->push_back(
                        {track.id, reason.rfind(owner, 0) == 0 ? reason.substr(owner.size()) : reason});
                }
                build.warn(std::move(reason));
                continue;
            }
            kept.emplace();
            kept->graph = std::move(built.graph);
            // Shared and const, so that the cached chain and the entry can hold the same events
            // without copying them.
            kept->events =
                std::make_shared<const std::vector<engine::TimedEvent>>(std::move(built.events));
            kept->sidechains = std::move(built.sidechains);
            kept->warnings = std::move(built.warnings);
            if (build.chains) build.chains->store(track, build.chainContext, *kept);
        }
        const TrackChainCache::Chain& chain = *kept;

        // The warnings are kept with the chain, so a chain taken from the cache reports them again
        // in every build.
        for (const std::string& warning : chain.warnings) build.warn(warning);
        engine::SongTrack entry;
        entry.trackIndex = static_cast<std::int32_t>(t);
        entry.trackKey = track_key(track.id);
        // Mute and solo gate the fader, so that they can change while playing.
        entry.volume = static_cast<float>(track.volume);
        entry.pan = static_cast<float>(track.pan);
        // A muted track, or one silenced by another's solo, still gets its entry and graph, just
        // with a closed gate.
        entry.gate = track_audible(track, build.anySolo) ? 1.0f : 0.0f;
        entry.volumePoints =
            fader_points(track, model::AutomationTargetKind::TrackVolume, build.tempo, build.rate);
        entry.panPoints =
            fader_points(track, model::AutomationTargetKind::TrackPan, build.tempo, build.rate);
        entry.channels = build.channels;
        entry.sampleRate = build.rate;
        // Reads busOf, so the group buses must exist by now. -1 stands for the master, and a group
        // without a bus gives the same.
        const std::int64_t group = build.routes[t];
        entry.outputBus = group >= 0 ? build.busOf[static_cast<std::size_t>(group)] : -1;
        // Sized by the graph's own block limit, with at least one frame, whereas the send buffers
        // below hold the longest bus block.
        entry.output.resize(build.channels, std::max(1, chain.graph->maxFrames));
        if (songFrames < 0) songFrames = song_frames(build);
        const bool keySource = is_key_source(build.plan, t);
        // A key source gets room for the whole song at once, filled with silence: 576000 frames in
        // stereo take 1152000 floats. Other tracks leave it empty to save that memory.
        if (keySource)
            entry.keyCapture.assign(static_cast<std::size_t>(songFrames) *
                                        static_cast<std::size_t>(build.channels),
                                    0.0f);
        if (has_send(track, true)) entry.preFader.resize(build.channels, kBusFrames);
        // Key sources need the post-fader buffer even without a send.
        if (has_send(track, false) || keySource) entry.postFader.resize(build.channels, kBusFrames);
        // Room for all events of the track, so that filling a block with any number of them does
        // not allocate.
        entry.blockEvents.reserve(chain.events->size());
        entry.events = chain.events;
        entry.graph = chain.graph;

        // As with buses, this is the slot the entry takes at the push_back below.
        const auto index = build.palette.tracks.size();
        for (const SidechainTap& tap : chain.sidechains) {
            const std::int64_t src = find_track_key(build.plan, t, tap.deviceId);
            // Keys the plan ignored give -1 and are not queued. The source may come later in the
            // project than this track, so its entry index is looked up once all entries exist.
            if (src >= 0)
                build.pendingKeys.push_back(
                    {false, index, tap.node, static_cast<std::size_t>(src)});
        }
        build.entryOf[t] = static_cast<std::int32_t>(index);
        build.palette.tracks.push_back(std::move(entry));
    }
    return true;
}

// Must run after make_track_entries, since it reads entryOf for sources anywhere in the project. A
// source that got no entry is passed on as -1.
void feed_keys(Build& build) {
    for (const PendingKey& key : build.pendingKeys) {
        const engine::KeyFeed feed{key.node, build.entryOf[key.source]};
        if (key.onBus)
            build.palette.buses[key.holder].keys.push_back(feed);
        else
            build.palette.tracks[key.holder].keys.push_back(feed);
    }
}

// Sends of tracks from their entries (a track not heard sends nothing while
// it is not heard), and post-fader sends of groups from their buses, into
// return buses. Silent sends are kept, so that their level can rise while playing.
void make_sends(Build& build) {
    const std::vector<model::Track>& tracks = build.project.tracks;
    std::map<model::Uuid, std::size_t> firstWithId;
    // With duplicate ids the first track wins, the same rule the sidechain plan uses for its
    // sources.
    for (std::size_t i = 0; i < tracks.size(); ++i) firstWithId.emplace(tracks[i].id, i);
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const model::Track& track = tracks[k];
        // The sends of a return itself make no route.
        if (track.kind == model::TrackKind::Return) continue;
        for (std::size_t j = 0; j < track.sends.size(); ++j) {
            const model::Send& send = track.sends[j];
            // A send is dropped when its target is unknown, is not a return, or has no bus.
            const auto target = firstWithId.find(send.target);
            if (target == firstWithId.end() ||
                tracks[target->second].kind != model::TrackKind::Return ||
                build.busOf[target->second] < 0)
                continue;
            engine::SendRoute route;
            route.targetBus = build.busOf[target->second];
            // Zero and negative levels both become 0, so a stored level of -0.5 sends silence
            // instead of an inverted signal.
            route.level = send.level > 0.0 ? static_cast<float>(send.level) : 0.0f;
            route.pan = static_cast<float>(send.pan);
            route.pre = send.pre;
            route.trackIndex = static_cast<std::int32_t>(k);
            // The position in the track's own list, counting dropped sends too: the second send is
            // 1 even if the first made no route.
            route.sendIndex = static_cast<std::int32_t>(j);
            if (track.kind == model::TrackKind::Group) {
                // Groups have post-fader sends only, and a group without a bus has no signal to
                // send.
                if (send.pre || build.busOf[k] < 0) continue;
                route.sourceBus = build.busOf[k];
            } else {
                // A track that does not render has no source for its sends.
                if (build.entryOf[k] < 0) continue;
                route.sourceEntry = build.entryOf[k];
            }
            build.palette.sends.push_back(route);
        }
    }
}

bool make_master_chain(Build& build, std::string* error) {
    const std::vector<model::Device>& devices = build.project.masterDevices;
    // Without an enabled device masterGraph stays empty, and that counts as success.
    if (!any_enabled(devices)) return true;
    std::string reason;
    BusChain chain = build_bus_chain(build, "master", devices, &reason);
    if (!chain.graph) return core::fail_with(error, "master: " + reason);
    build.palette.masterGraph = std::move(chain.graph);
    build.palette.masterInput = chain.input;
    // Entries exist by now, so the keys are set directly and need no pendingKeys. A planned key
    // whose device could not be created has no node here and is passed over.
    for (const MasterSidechainKey& key : build.plan.masterKeys) {
        const auto node = chain.nodes.find(key.deviceId);
        if (node != chain.nodes.end())
            build.palette.masterKeys.push_back({node->second, build.entryOf[key.sourceIndex]});
    }
    return true;
}

} // namespace

// Gives the node for one device, reusing the cached one where it fits, and brings its knobs up to
// date. Null means the device type could not be created; build_bus_chain then leaves the device
// out.
std::shared_ptr<engine::DeviceNode> cached_device_node(engine::NodeCache* cache,
                                                       const std::string& owner,
                                                       const model::Device& device,
                                                       double sampleRate, std::int32_t maxFrames) {
    // The owner is a track id or the word master. The slash after it matches the prefix that
    // make_track_entries hands to keep_prefix for a reused chain.
    const std::string key = owner + "/" + model::to_string(device.id);
    std::shared_ptr<engine::DeviceNode> node;
    if (cache) {
        const std::optional<engine::NodeCache::Entry> entry =
            cache->find(key, sampleRate, maxFrames);
        // A device that kept its id but changed its type must not get the old node, so it falls
        // through to a new one stored under the same key.
        if (entry && entry->typeId == device.typeId) node = entry->node;
    }
    const bool created = !node;
    if (created) {
        node = engine::create_device(device.typeId);
        if (!node) return nullptr;
    }
    // Reused nodes too, so that edits reach a running device.
    for (const auto& [knob, value] : device.parameters) {
        std::uint32_t index = 0;
        // A parameter the device has no knob for is passed over.
        if (node->find_knob(knob.c_str(), &index))
            node->knobs.set_value(index, static_cast<float>(value));
    }
    if (created && cache) {
        engine::NodeCache::Entry entry;
        entry.node = node;
        entry.typeId = device.typeId;
        cache->store(key, std::move(entry));
    }
    return node;
}

// Returns false with the reason in `error`, and leaves `out` untouched in that case. The caches
// and the lists for warnings and silenced tracks may be null.
bool build_song_palette(const model::Project& project, const RenderSettings& settings,
                        engine::SongPalette& out, std::string* error, engine::NodeCache* cache,
                        std::vector<std::string>* warnings, TrackChainCache* chains,
                        std::vector<SilencedTrack>* silenced) {
    if (cache) cache->begin_build();
    Build build(project, settings, cache, warnings);
    build.chains = chains;
    build.silenced = silenced;
    if (chains) build.chainContext = TrackChainCache::context_of(project, settings);
    build.rate = settings.sampleRate;
    build.block = static_cast<std::int32_t>(settings.blockFrames);
    build.channels = static_cast<std::int32_t>(settings.channels);
    // A solo on any track counts, buses included.
    build.anySolo = std::any_of(project.tracks.begin(), project.tracks.end(),
                                [](const model::Track& t) { return t.solo; });
    build.busOf.assign(project.tracks.size(), -1);
    build.entryOf.assign(project.tracks.size(), -1);

    // Keys the plan ignores are played without their key, as offline.
    build.plan = plan_sidechains(project);
    for (const std::string& message : build.plan.messages) build.warn(message);
    build.routes = group_routes(project);
    // These are track indexes; playOrder further down holds the same order as entry indexes.
    for (const std::size_t index : build.plan.order)
        build.palette.buildOrder.push_back(static_cast<std::uint32_t>(index));

    // The buses come first because track entries read busOf for their output. Keys and sends
    // follow the entries, as they need entryOf, and sends need the buses of the returns as well.
    make_group_buses(build);
    if (!make_return_buses(build, error)) return false;
    if (!make_track_entries(build, error)) return false;
    feed_keys(build);
    make_sends(build);

    engine::SongPalette& palette = build.palette;
    palette.entryOfTrack = build.entryOf;
    palette.busOfTrack = build.busOf;
    palette.masterGain = static_cast<float>(project.masterVolume);
    // Tracks without an entry fall out. For the order 1, 2, 0, where track 2 renders nothing,
    // entryOf is 0, 1, -1 and playOrder becomes 1, 0, so a key source still comes before the track
    // it keys.
    for (const std::uint32_t index : palette.buildOrder)
        if (build.entryOf[index] >= 0)
            palette.playOrder.push_back(static_cast<std::uint32_t>(build.entryOf[index]));
    if (palette.playOrder.empty())
        for (std::size_t e = 0; e < palette.tracks.size(); ++e)
            palette.playOrder.push_back(static_cast<std::uint32_t>(e));
    if (!make_master_chain(build, error)) return false;

    // The limiter runs at the render rate with or without a master chain.
    palette.sampleRate = settings.sampleRate;
    palette.masterLimiter = settings.masterLimiter;
    palette.limiterThresholdDb = settings.limiterThresholdDb;
    palette.limiterCeilingDb = settings.limiterCeilingDb;
    palette.limiterReleaseMs = settings.limiterReleaseMs;
    // The first write to `out`, after the last step that can fail, so a caller's palette is
    // replaced whole or not at all.
    out = std::move(palette);
    // Closes what begin_build opened; the failing returns above leave without reaching it.
    if (cache) cache->end_build();
    if (chains) {
        // Ids of all tracks in the project, also those without an entry in this build, such as an
        // instrument that failed.
        std::set<model::Uuid> ids;
        for (const model::Track& track : project.tracks) ids.insert(track.id);
        chains->retain(ids);
    }
    return true;
}

} // namespace vireon::services
