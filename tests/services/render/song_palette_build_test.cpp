#include "services/render/song_palette_build.h"

#include "engine/audio_engine.h"
#include "engine/null_backend.h"
#include "render_fixture.h"
#include "services/render/render_project.h"
#include "services/render/track_chain_cache.h"

#include <gtest/gtest.h>

namespace vireon::services {
namespace {

using testing::audio_track;
using testing::device;
using testing::project_of;
using testing::SamplesFolder;
using testing::send_to;
using testing::track;

class SongPaletteBuild : public ::testing::Test {
protected:
    SongPaletteBuild() {
        folder.write_dc("dc.wav", 48000, 0.5f);
        settings.samplesDir = folder.path();
    }

    engine::SongPalette build(const model::Project& project) {
        engine::SongPalette palette;
        error.clear();
        warnings.clear();
        EXPECT_TRUE(build_song_palette(project, settings, palette, &error, &cache, &warnings))
            << error;
        return palette;
    }

    SamplesFolder folder;
    RenderSettings settings;
    engine::NodeCache cache;
    std::string error;
    std::vector<std::string> warnings;
};

TEST_F(SongPaletteBuild, NothingToPlayBuildsAnEmptyPalette) {
    const engine::SongPalette palette = build(project_of({track("Keys", model::TrackKind::Midi)}));
    EXPECT_TRUE(palette.tracks.empty());
    EXPECT_TRUE(palette.buses.empty());
    EXPECT_TRUE(palette.playOrder.empty());
    EXPECT_EQ(palette.buildOrder, std::vector<std::uint32_t>{0});
    EXPECT_FALSE(palette.masterGraph);
}

TEST_F(SongPaletteBuild, TracksBusesAndTheirRoutes) {
    model::Track outer = track("Outer", model::TrackKind::Group);
    model::Track inner = track("Inner", model::TrackKind::Group);
    inner.groupId = outer.id;
    model::Device off = device("vireon.utility");
    off.enabled = false;
    inner.devices = {off}; // no enabled device: a bus without a graph
    outer.devices = {device("vireon.utility")};
    model::Track ret = track("Return", model::TrackKind::Return);
    ret.muted = true;
    model::Track member = audio_track("Member", "dc.wav");
    member.groupId = inner.id;
    member.sends = {send_to(ret, 0.5, false)};
    model::Track orphan = audio_track("Orphan", "dc.wav");
    orphan.groupId = model::generate_uuid(); // its group was deleted
    model::Track muted = audio_track("Muted", "dc.wav");
    muted.muted = true;
    muted.sends = {send_to(ret, 1.0, true)};
    outer.sends = {send_to(ret, 0.25, true), send_to(ret, 0.75, false)};

    const engine::SongPalette p = build(project_of({outer, member, inner, ret, orphan, muted}));
    // Inner groups come before the groups they play into; returns after groups.
    ASSERT_EQ(p.buses.size(), 3u);
    EXPECT_FALSE(p.buses[0].graph);
    EXPECT_EQ(p.buses[0].input, nullptr);
    EXPECT_EQ(p.buses[0].outputBus, 1);
    ASSERT_TRUE(p.buses[1].graph);
    EXPECT_NE(p.buses[1].input, nullptr);
    EXPECT_EQ(p.buses[1].outputBus, -1);
    EXPECT_TRUE(p.buses[2].isReturn);
    EXPECT_EQ(p.buses[2].gate, 0.0f); // muted: its fader is shut, its volume kept
    EXPECT_EQ(p.buses[2].volume, 1.0f);
    EXPECT_EQ(p.buses[1].gate, 1.0f);
    EXPECT_FALSE(p.buses[2].volumePoints);
    EXPECT_EQ(p.buses[2].mix.frames, 4096);

    ASSERT_EQ(p.tracks.size(), 3u);
    EXPECT_EQ(p.tracks[0].outputBus, 0);  // Member into Inner
    EXPECT_EQ(p.tracks[1].outputBus, -1); // Orphan to the master
    EXPECT_EQ(p.tracks[2].gate, 0.0f);    // Muted
    EXPECT_EQ(p.tracks[0].gate, 1.0f);
    EXPECT_EQ(p.tracks[2].volume, 1.0f);
    EXPECT_EQ(p.playOrder, (std::vector<std::uint32_t>{0, 1, 2}));

    // Member's post send, the group's post send and the muted track's pre send
    // (silent while the track is muted); not the group's pre send.
    ASSERT_EQ(p.sends.size(), 3u);
    EXPECT_EQ(p.sends[0].sourceBus, 1);
    EXPECT_EQ(p.sends[0].sourceEntry, -1);
    EXPECT_FLOAT_EQ(p.sends[0].level, 0.75f);
    EXPECT_EQ(p.sends[1].sourceEntry, 0);
    EXPECT_EQ(p.sends[1].targetBus, 2);
    EXPECT_EQ(p.tracks[0].postFader.frames, 4096);
    EXPECT_EQ(p.tracks[0].preFader.frames, 0);
    EXPECT_EQ(p.sends[2].sourceEntry, 2);
    EXPECT_TRUE(p.sends[2].pre);
    EXPECT_EQ(p.tracks[2].preFader.frames, 4096);
    // Each route names the send it plays, for changes while playing.
    EXPECT_EQ(p.sends[0].trackIndex, 0);
    EXPECT_EQ(p.sends[0].sendIndex, 1);
    EXPECT_EQ(p.sends[1].trackIndex, 1);
    EXPECT_EQ(p.sends[1].sendIndex, 0);
    EXPECT_EQ(p.entryOfTrack, (std::vector<std::int32_t>{-1, 0, -1, -1, 1, 2}));
    EXPECT_EQ(p.busOfTrack, (std::vector<std::int32_t>{1, -1, 0, 2, -1, -1}));
}

TEST_F(SongPaletteBuild, KeySourcesPlayFirstAndFeedTheirDevices) {
    model::Track ducked = audio_track("Ducked", "dc.wav");
    model::Track key = audio_track("Key", "dc.wav");
    model::Device comp = device("vireon.compressor");
    model::set_sidechain_source(comp, model::to_string(key.id));
    ducked.devices = {comp};
    model::Project project = project_of({ducked, key});
    model::Device masterComp = device("vireon.compressor");
    model::set_sidechain_source(masterComp, model::to_string(key.id));
    project.masterDevices = {masterComp};

    const engine::SongPalette p = build(project);
    EXPECT_EQ(p.buildOrder, (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(p.playOrder, (std::vector<std::uint32_t>{1, 0}));
    ASSERT_EQ(p.tracks[0].keys.size(), 1u);
    EXPECT_EQ(p.tracks[0].keys[0].sourceEntry, 1);
    ASSERT_EQ(p.masterKeys.size(), 1u);
    EXPECT_EQ(p.masterKeys[0].sourceEntry, 1);
    // The key source keeps the whole song for the keyed devices: the longest track
    // (2 s of clip and 4 s of effect tail) and 2 s more.
    EXPECT_EQ(p.tracks[1].keyCapture.size(), static_cast<std::size_t>(8 * 48000 * 2));
    EXPECT_EQ(p.tracks[1].postFader.frames, 4096);
    EXPECT_TRUE(p.tracks[0].keyCapture.empty());
}

// An ignored key is a warning; the mix is still built, without that key.
TEST_F(SongPaletteBuild, IgnoredKeysAreWarnings) {
    model::Track self = audio_track("Self", "dc.wav");
    model::Device comp = device("vireon.compressor");
    model::set_sidechain_source(comp, model::to_string(self.id));
    self.devices = {comp};
    const engine::SongPalette p = build(project_of({self}));
    ASSERT_EQ(p.tracks.size(), 1u);
    EXPECT_TRUE(p.tracks[0].keys.empty());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Self: a \"vireon.compressor\" is keyed by its OWN track", 0), 0u);
    EXPECT_TRUE(error.empty());
}

// A group chain that cannot be built: the build succeeds, the reason is a
// warning, and the group's tracks play to the master.
TEST_F(SongPaletteBuild, AGroupThatCannotBeBuiltPlaysItsTracksToTheMaster) {
    settings.channels = 0; // nothing compiles
    model::Track group = track("Drums", model::TrackKind::Group);
    group.devices = {device("vireon.utility")};
    model::Track inner = track("Inner", model::TrackKind::Group);
    inner.groupId = group.id;
    engine::SongPalette p;
    EXPECT_TRUE(
        build_song_palette(project_of({group, inner}), settings, p, &error, &cache, &warnings));
    EXPECT_TRUE(error.empty());
    ASSERT_EQ(p.buses.size(), 1u); // Inner has no device and plays to the master
    EXPECT_EQ(p.buses[0].outputBus, -1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "group \"Drums\": block size and channel count must be positive; its "
                           "tracks play to the master");
}

// A track whose instrument cannot be built has no entry and is named in the
// warnings; the palette plays the other tracks.
TEST_F(SongPaletteBuild, AnInstrumentThatCannotBeBuiltLeavesOnlyItsTrackOut) {
    model::Track lost = track("Lead", model::TrackKind::Midi);
    lost.instrumentPatch = "Custom: Gone";
    const engine::SongPalette p = build(project_of({lost, audio_track("Good", "dc.wav")}));
    ASSERT_EQ(p.tracks.size(), 1u);
    EXPECT_EQ(p.tracks[0].trackIndex, 1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "track \"Lead\": unknown instrument patch \"Custom: Gone\"");
}

TEST_F(SongPaletteBuild, FailuresLeaveThePreviousPaletteAlone) {
    engine::SongPalette p = build(project_of({audio_track("A", "dc.wav")}));
    ASSERT_EQ(p.tracks.size(), 1u);
    model::Track bad = audio_track("Bad", "dc.wav");
    bad.devices = {device("vireon.nope")};
    EXPECT_FALSE(build_song_palette(project_of({bad}), settings, p, &error, &cache));
    EXPECT_EQ(error, "track \"Bad\": unknown effect \"vireon.nope\"");
    EXPECT_EQ(p.tracks.size(), 1u);
}

// Rebuilding an unchanged project hands back the same bus and master nodes, with
// edited knobs; a device whose type changed gets a new node.
TEST_F(SongPaletteBuild, BusAndMasterNodesAreReusedAcrossBuilds) {
    model::Track ret = track("Return", model::TrackKind::Return);
    ret.devices = {device("vireon.utility", {{"level", -6.0}})};
    model::Project project = project_of({ret});
    project.masterDevices = {device("vireon.utility")};
    const auto node_of = [](const engine::CompiledGraph& graph) {
        return graph.steps.back().node.get();
    };

    engine::SongPalette first = build(project);
    engine::Node* busNode = node_of(*first.buses[0].graph);
    engine::Node* masterNode = node_of(*first.masterGraph);
    project.tracks[0].devices[0].parameters["level"] = -12.0;
    engine::SongPalette second = build(project);
    EXPECT_EQ(node_of(*second.buses[0].graph), busNode);
    EXPECT_EQ(node_of(*second.masterGraph), masterNode);
    auto* utility = static_cast<engine::DeviceNode*>(busNode);
    std::uint32_t level = 0;
    ASSERT_TRUE(utility->find_knob("level", &level));
    EXPECT_EQ(utility->knob_value(level), -12.0f);

    project.masterDevices[0].typeId = "vireon.tremolo";
    const engine::SongPalette third = build(project);
    EXPECT_NE(node_of(*third.masterGraph), masterNode);
    EXPECT_EQ(node_of(*third.buses[0].graph), busNode);
    EXPECT_EQ(cache.size(), 2u);
}

TEST_F(SongPaletteBuild, UnchangedTracksKeepTheirCompiledChains) {
    model::Track lead = track("Lead", model::TrackKind::Midi);
    lead.instrumentPatch = "Modular Lead";
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.lengthBeats = 4.0;
    model::Note opening;
    opening.id = model::generate_uuid();
    clip.notes.push_back(opening);
    lead.clips = {clip};
    lead.devices = {device("vireon.utility")};
    model::Track loop = audio_track("Loop", "dc.wav");
    model::Project project = project_of({lead, loop});
    TrackChainCache chains;
    const auto rebuild = [&] {
        engine::SongPalette palette;
        EXPECT_TRUE(build_song_palette(project, settings, palette, &error, &cache, &warnings,
                                       &chains))
            << error;
        return palette;
    };

    const engine::SongPalette first = rebuild();
    ASSERT_EQ(first.tracks.size(), 2u);
    EXPECT_EQ(chains.builds(lead.id), 1u);
    EXPECT_EQ(chains.builds(loop.id), 1u);
    const std::size_t nodes = cache.size();

    // A note on the lead: its chain only; the loop's graph and events are shared.
    model::Note added;
    added.id = model::generate_uuid();
    added.pitch = 64;
    added.startBeats = 2.0;
    project.tracks[0].clips[0].notes.push_back(added);
    const engine::SongPalette second = rebuild();
    EXPECT_EQ(chains.builds(lead.id), 2u);
    EXPECT_EQ(chains.builds(loop.id), 1u);
    EXPECT_NE(second.tracks[0].graph, first.tracks[0].graph);
    EXPECT_GT(second.tracks[0].events->size(), first.tracks[0].events->size());
    EXPECT_EQ(second.tracks[1].graph, first.tracks[1].graph);
    EXPECT_EQ(second.tracks[1].events, first.tracks[1].events);

    // Mixer values shape no chain; the lead's nodes stay cached while kept.
    project.tracks[0].volume = 0.5;
    project.tracks[0].muted = true;
    project.tracks[1].pan = 0.5;
    const engine::SongPalette third = rebuild();
    EXPECT_EQ(third.tracks[0].graph, second.tracks[0].graph);
    EXPECT_EQ(third.tracks[1].graph, first.tracks[1].graph);
    EXPECT_EQ(cache.size(), nodes);
    EXPECT_EQ(third.tracks[0].gate, 0.0f);

    // A new tempo moves every event: every chain is built again.
    project.tempoEvents = {{0, 90.0}};
    const engine::SongPalette fourth = rebuild();
    EXPECT_EQ(chains.builds(lead.id), 3u);
    EXPECT_EQ(chains.builds(loop.id), 2u);
    EXPECT_NE(fourth.tracks[1].graph, first.tracks[1].graph);
}

// Plays a palette through the engine by hand, as the device thread would, and
// returns `frames` interleaved frames.
std::vector<float> play_live(std::shared_ptr<engine::SongPalette> palette, int channels,
                             std::int64_t frames, int block) {
    auto backend = std::make_unique<engine::NullAudioBackend>();
    engine::NullAudioBackend* device = backend.get();
    engine::AudioEngine engine(std::move(backend));
    engine::StreamSettings stream;
    stream.channels = channels;
    stream.blockFrames = block;
    std::string error;
    EXPECT_TRUE(engine.start(stream, &error)) << error;
    engine.set_song_palette(std::move(palette));
    engine.set_playing(true);
    std::vector<float> out(static_cast<std::size_t>(frames * channels));
    for (std::int64_t done = 0; done < frames; done += block) {
        const int n = static_cast<int>(std::min<std::int64_t>(block, frames - done));
        device->renderCallback()(device->renderUser(), out.data() + done * channels, n);
    }
    engine.stop();
    return out;
}

// The live mix and the offline render of one project agree sample for sample,
// within float rounding.
TEST_F(SongPaletteBuild, PlaysLikeTheOfflineRender) {
    folder.write_sine("sine.wav", 96000, 220.0, 0.6f);
    folder.write_sine("low.wav", 96000, 55.0, 0.9f);

    model::Track ret = track("Verb", model::TrackKind::Return);
    ret.devices = {device("vireon.delay")};
    model::Track group = track("Group", model::TrackKind::Group);
    group.volume = 0.8;
    group.devices = {device("vireon.eq")};
    model::Track key = audio_track("Kick", "low.wav");
    key.groupId = group.id;
    key.sends = {send_to(ret, 0.4, true)};
    model::Track lead = audio_track("Lead", "sine.wav");
    lead.pan = -0.4;
    model::Device comp = device("vireon.compressor", {{"threshold_db", -24.0}, {"ratio", 8.0}});
    model::set_sidechain_source(comp, model::to_string(key.id));
    model::Device tremolo = device("vireon.tremolo");
    lead.devices = {comp, tremolo};
    lead.sends = {send_to(ret, 0.5, false, 0.3)};
    model::AutomationLane depth;
    depth.kind = model::AutomationTargetKind::Device;
    depth.deviceId = tremolo.id;
    depth.key = "depth";
    depth.points = {{0.0, 0.1, {}}, {2.0, 0.9, {}}};
    model::AutomationLane volume;
    volume.kind = model::AutomationTargetKind::TrackVolume;
    volume.points = {{0.0, 0.5, {}}, {3.0, 1.5, {}}};
    lead.automation = {depth, volume};
    model::Track keys = track("Keys", model::TrackKind::Midi);
    keys.instrumentPatch = "Modular Lead";
    keys.groupId = group.id;
    keys.sends = {send_to(ret, 0.3, false)};
    model::Clip phrase;
    phrase.startBeats = 1.0;
    phrase.lengthBeats = 4.0;
    for (int i = 0; i < 6; ++i) {
        model::Note note;
        note.pitch = 60 + 2 * i;
        note.startBeats = 0.5 * i;
        note.lengthBeats = 0.75;
        phrase.notes.push_back(note);
    }
    keys.clips = {phrase};
    model::AutomationLane cutoff;
    cutoff.kind = model::AutomationTargetKind::Instrument;
    cutoff.key = "cutoff_hz";
    cutoff.points = {{1.0, 400.0, {}}, {4.0, 4000.0, {}}};
    keys.automation = {cutoff};
    model::Project project = project_of({lead, key, keys, group, ret});
    project.masterVolume = 1.6; // hot: the saturator works hard
    project.masterDevices = {device("vireon.saturator")};

    settings.lengthFrames = 120000; // the first 2.5 s hold everything that differs
    // Play limits sample peaks as they come; an export limits true peaks
    // looking a few frames ahead. Everything before the limiter plays alike.
    settings.masterLimiter = false;
    for (const std::uint32_t channels : {2u, 1u}) {
        SCOPED_TRACE(channels);
        settings.channels = channels;
        cache.clear(); // devices start from rest, as offline
        RenderResult offline;
        ASSERT_TRUE(render_project(project, settings, offline, &error)) << error;
        auto palette = std::make_shared<engine::SongPalette>(build(project));
        const std::vector<float> live =
            play_live(palette, static_cast<int>(channels), offline.frames, 512);
        ASSERT_EQ(live.size(), offline.samples.size());
        float worst = 0.0f;
        float loudest = 0.0f;
        for (std::size_t i = 0; i < live.size(); ++i) {
            worst = std::max(worst, std::fabs(live[i] - offline.samples[i]));
            loudest = std::max(loudest, std::fabs(offline.samples[i]));
        }
        EXPECT_GT(loudest, 0.5f);
        EXPECT_LT(worst, 5e-5f); // float rounding of sums taken in another order
    }
}

} // namespace
} // namespace vireon::services
