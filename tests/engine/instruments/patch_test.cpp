/*
 * Checks how a Patch is put together: its defaults, numbering modules through a caller-owned
 * counter, summing sources through a tree of mixers, and merging one patch into another. The
 * counter ties these together, since add_module, add_mixer_tree and merge each take it by
 * reference and move it past the ids they hand out. The tests work on the lists of modules and
 * cables alone; no graph is built and no sound is made. Two helpers look up a module by id and
 * follow cables backwards from a module.
 */
#include "engine/instruments/patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace vireon::engine {
namespace {

// Returns the first match, or null if the id is absent. The pointer leads into patch.nodes, so
// adding a module may invalidate it.
const NodeSpec* find_node(const Patch& patch, int32_t id) {
    for (const NodeSpec& node : patch.nodes)
        if (node.id == id) return &node;
    return nullptr;
}

// Module ids that feed `target`, directly or through other modules.
std::set<int32_t> upstream_of(const Patch& patch, int32_t target) {
    std::set<int32_t> found;
    std::vector<int32_t> todo = {target};
    while (!todo.empty()) {
        // An id is queued only when it is first inserted into `found`, so loops in the cables
        // cannot keep this running. The target itself is in the result only if it lies on such a
        // loop.
        const int32_t id = todo.back();
        todo.pop_back();
        for (const Cable& c : patch.cables)
            if (c.to == id && found.insert(c.from).second) todo.push_back(c.from);
    }
    return found;
}

TEST(Patch, DefaultsAreAnEmptyUnplayableSynth) {
    const Patch patch;
    EXPECT_EQ(patch.name, "");
    EXPECT_EQ(patch.category, "synth");
    EXPECT_EQ(patch.voices, 8);
    EXPECT_TRUE(patch.nodes.empty());
    EXPECT_TRUE(patch.cables.empty());
    // -1 means that no output was chosen.
    EXPECT_EQ(patch.output, -1);

    const NodeSpec node;
    EXPECT_EQ(node.id, 0);
    EXPECT_TRUE(node.device.empty() && node.label.empty() && node.uuid.empty());
    EXPECT_TRUE(node.knobs.empty());
    EXPECT_EQ(node.sample, nullptr);
}

TEST(Patch, AddModuleNumbersInCreationOrderAndConnectAppends) {
    Patch patch;
    // add_module returns the counter's value and then raises it, so two calls give 0 and 1 and
    // leave it at 2.
    int32_t nextId = 0;
    EXPECT_EQ(patch.add_module(nextId, "vireon.mod.keyboard", "Keys", {}), 0);
    EXPECT_EQ(patch.add_module(nextId, "vireon.mod.vco", "Osc", {{"waveform", 1.0}}), 1);
    EXPECT_EQ(nextId, 2);
    patch.connect(0, 1, 0);
    patch.connect(7, 9, 40); // checks nothing
    ASSERT_EQ(patch.nodes.size(), 2u);
    EXPECT_EQ(patch.nodes[1].device, "vireon.mod.vco");
    EXPECT_EQ(patch.nodes[1].label, "Osc");
    EXPECT_EQ(patch.nodes[1].knobs, (KnobMap{{"waveform", 1.0}}));
    EXPECT_EQ(patch.cables, (std::vector<Cable>{{0, 1, 0}, {7, 9, 40}}));

    // make_node_spec takes the id as given, even a negative one, and touches no counter.
    const NodeSpec spec = make_node_spec(-4, "vireon.mod.vca", "Amp", {{"level", 2.5}});
    EXPECT_EQ(spec.id, -4);
    EXPECT_EQ(spec.device, "vireon.mod.vca");
    EXPECT_EQ(spec.knobs.at("level"), 2.5);
    EXPECT_EQ(spec.sample, nullptr);
    EXPECT_TRUE(spec.uuid.empty());
}

// A patch whose sources are modules 0..n-1, ready for a mixer tree.
Patch sources_patch(int n, int32_t& nextId, std::vector<int32_t>& sources) {
    Patch patch;
    for (int i = 0; i < n; ++i)
        sources.push_back(patch.add_module(nextId, "vireon.mod.vco", "Osc", {}));
    return patch;
}

// `result` is the id add_mixer_tree returns, the mixer that carries the whole sum.
struct MixerCase {
    int sources;
    std::vector<Cable> cables;         // expected, in order
    std::map<int32_t, KnobMap> mixers; // mixer id -> knobs
    int32_t result;
};

// Sources are ids 0..n-1; mixers follow. First level 0.5, later level 0.7.
const std::vector<MixerCase> kMixerCases = {
    {1, {{0, 1, 0}}, {{1, {{"level_1", 0.5}}}}, 1},
    {4,
     {{0, 4, 0}, {1, 4, 1}, {2, 4, 2}, {3, 4, 3}},
     {{4, {{"level_1", 0.5}, {"level_2", 0.5}, {"level_3", 0.5}, {"level_4", 0.5}}}},
     4},
    {5,
     {{0, 5, 0}, {1, 5, 1}, {2, 5, 2}, {3, 5, 3}, {4, 6, 0}, {5, 7, 0}, {6, 7, 1}},
     {{5, {{"level_1", 0.5}, {"level_2", 0.5}, {"level_3", 0.5}, {"level_4", 0.5}}},
      {6, {{"level_1", 0.5}}},
      {7, {{"level_1", 0.7}, {"level_2", 0.7}}}},
     7},
    {0, {}, {{0, {}}}, 0},
};

// With five sources, mixer 5 takes sources 0 to 3 and mixer 6 takes source 4 alone, both at the
// first level of 0.5. Mixer 7 adds the two at 0.7 and is the result. A single source still gets a
// mixer, and with no sources there is one without knobs or cables, so the caller has a valid id
// either way.
TEST(AddMixerTree, MatchesTheWorkedExamples) {
    for (const MixerCase& c : kMixerCases) {
        SCOPED_TRACE(c.sources);
        int32_t nextId = 0;
        std::vector<int32_t> sources;
        Patch patch = sources_patch(c.sources, nextId, sources);
        const int32_t before = nextId;
        EXPECT_EQ(add_mixer_tree(patch, sources, nextId, 0.5, 0.7), c.result);
        // One id used for each mixer, with no gaps.
        EXPECT_EQ(nextId, before + static_cast<int32_t>(c.mixers.size()));
        EXPECT_EQ(patch.cables, c.cables);
        ASSERT_EQ(patch.nodes.size(), sources.size() + c.mixers.size());
        for (const auto& [id, knobs] : c.mixers) {
            const NodeSpec* mixer = find_node(patch, id);
            ASSERT_NE(mixer, nullptr) << id;
            EXPECT_EQ(mixer->device, "vireon.mod.mixer");
            EXPECT_EQ(mixer->label, "Mix");
            EXPECT_EQ(mixer->knobs, knobs);
        }
    }
}

TEST(AddMixerTree, GroupMixersPrecedeTheFinalMixerInAppendOrder) {
    int32_t nextId = 0;
    std::vector<int32_t> sources;
    Patch patch = sources_patch(16, nextId, sources);
    // Sixteen sources fill four group mixers, 16 to 19, and the final one becomes 20, which leaves
    // the counter at 21.
    const int32_t result = add_mixer_tree(patch, sources, nextId, 0.8, 0.8);
    EXPECT_EQ(result, 20);
    EXPECT_EQ(nextId, 21);
    std::vector<int32_t> mixerOrder;
    for (size_t i = 16; i < patch.nodes.size(); ++i) mixerOrder.push_back(patch.nodes[i].id);
    EXPECT_EQ(mixerOrder, (std::vector<int32_t>{16, 17, 18, 19, 20}));
    const NodeSpec* sum = find_node(patch, 20);
    // One level knob for each connected input; all four are in use here.
    EXPECT_EQ(sum->knobs.size(), 4u);
    // The final mixer's four cables come last, after group mixer 19's.
    const std::vector<Cable> tail(patch.cables.end() - 4, patch.cables.end());
    EXPECT_EQ(tail, (std::vector<Cable>{{16, 20, 0}, {17, 20, 1}, {18, 20, 2}, {19, 20, 3}}));
}

TEST(AddMixerTree, EverySourceReachesTheSumAtAnyCount) {
    // The counts lie around powers of four, where the tree grows a level. Two levels of four-input
    // mixers hold 16 sources, so 17 need a third; 64 fit into three levels and 65 do not.
    for (int n : {1, 2, 3, 4, 5, 8, 15, 16, 17, 20, 33, 64, 65, 200}) {
        SCOPED_TRACE(n);
        int32_t nextId = 3; // a builder's counter that does not start at 0
        std::vector<int32_t> sources;
        Patch patch;
        // This module takes id 3 and is not a source, so the sources start at 4. It catches code
        // that treats ids as positions or assumes that the patch holds sources only.
        patch.add_module(nextId, "vireon.mod.vco", "Osc", {});
        for (int i = 0; i < n; ++i)
            sources.push_back(patch.add_module(nextId, "vireon.mod.vco", "Osc", {}));
        const int32_t before = nextId;
        const int32_t sum = add_mixer_tree(patch, sources, nextId, 0.7, 0.8);
        const std::set<int32_t> reached = upstream_of(patch, sum);
        for (int32_t s : sources) EXPECT_TRUE(reached.count(s)) << "source " << s;

        std::set<int32_t> ids;
        for (const NodeSpec& node : patch.nodes) EXPECT_TRUE(ids.insert(node.id).second);
        // What remains after taking off the n sources and the one extra module is the number of
        // mixers, and the counter must have moved by just that.
        EXPECT_EQ(nextId, before + static_cast<int32_t>(patch.nodes.size() - n - 1));
        std::set<std::pair<int32_t, int32_t>> inputs;
        for (const Cable& c : patch.cables) {
            EXPECT_TRUE(c.slot >= 0 && c.slot < 4) << c.slot;
            EXPECT_TRUE(inputs.insert({c.to, c.slot}).second) << "two cables into one input";
            // Cables that run only from lower to higher ids cannot form a loop.
            EXPECT_GT(c.to, c.from) << "mixers come after what they mix";
        }
    }
}

Patch chain_of_three() {
    Patch other;
    int32_t id = 0;
    other.add_module(id, "vireon.mod.vco", "Osc", {{"level", 0.25}});
    other.add_module(id, "vireon.mod.vcf", "Filter", {});
    other.add_module(id, "vireon.mod.vca", "Amp", {});
    other.connect(0, 1, 0);
    other.connect(1, 2, 0);
    other.output = 2;
    // Only the first module has a uuid and a recording, which the merge test then looks for in the
    // copy.
    other.nodes[0].uuid = "a1";
    other.nodes[0].sample = std::make_shared<const AudioData>();
    return other;
}

TEST(PatchMerge, ShiftsIdsByTheCounter) {
    Patch patch;
    int32_t nextId = 5;
    const Patch other = chain_of_three();
    // The ids 0, 1 and 2 become 5, 6 and 7. The return value is the new id of the other patch's
    // output, here 2 turned into 7.
    EXPECT_EQ(patch.merge(other, nextId), 7);
    EXPECT_EQ(nextId, 8);
    ASSERT_EQ(patch.nodes.size(), 3u);
    EXPECT_EQ(patch.nodes[0].id, 5);
    EXPECT_EQ(patch.nodes[1].id, 6);
    EXPECT_EQ(patch.nodes[2].id, 7);
    EXPECT_EQ(patch.cables, (std::vector<Cable>{{5, 6, 0}, {6, 7, 0}}));
    // Everything but the id is kept, the recording shared.
    EXPECT_EQ(patch.nodes[0].label, "Osc");
    EXPECT_EQ(patch.nodes[0].device, "vireon.mod.vco");
    EXPECT_EQ(patch.nodes[0].knobs, (KnobMap{{"level", 0.25}}));
    EXPECT_EQ(patch.nodes[0].uuid, "a1");
    EXPECT_EQ(patch.nodes[0].sample, other.nodes[0].sample);

    // Merging again gives a second copy under fresh ids (the uuid repeats).
    EXPECT_EQ(patch.merge(other, nextId), 10);
    EXPECT_EQ(patch.nodes[3].id, 8);
    EXPECT_EQ(patch.nodes[3].uuid, "a1");
}

TEST(PatchMerge, OtherNumberingsNeverRepeatAnId) {
    Patch other;
    // Ids out of order, with a gap and a repeat: adding a fixed offset would keep the two 3s
    // equal.
    other.nodes = {make_node_spec(40, "vireon.mod.vco", "Osc", {}),
                   make_node_spec(3, "vireon.mod.vca", "Amp", {}),
                   make_node_spec(3, "vireon.mod.vca", "Twin", {})};
    other.connect(40, 3, 0);
    other.connect(99, 3, 1); // names no module
    other.output = 3;

    Patch patch;
    int32_t nextId = 0;
    patch.add_module(nextId, "vireon.mod.keyboard", "Keys", {});
    // The keyboard holds 0, so 40 becomes 1, the first 3 becomes 2 and its twin 3. Cables and the
    // output that name 3 go to the first of the pair.
    const int32_t out = patch.merge(other, nextId);
    EXPECT_EQ(nextId, 4);
    std::set<int32_t> ids;
    for (const NodeSpec& node : patch.nodes) EXPECT_TRUE(ids.insert(node.id).second) << node.id;
    EXPECT_EQ(out, 2); // the first module numbered 3
    EXPECT_EQ(patch.cables[0], (Cable{1, 2, 0}));
    // Source 99 must not end up as an id that some module in the merged patch has, or the stray
    // cable would become a real connection.
    EXPECT_EQ(find_node(patch, patch.cables[1].from), nullptr) << "an unknown end stays unknown";

    Patch outputless = chain_of_three();
    // No module in the chain has the id 12, so merge has no output to translate and returns -1.
    outputless.output = 12;
    EXPECT_EQ(patch.merge(outputless, nextId), -1);
}

} // namespace
} // namespace vireon::engine
