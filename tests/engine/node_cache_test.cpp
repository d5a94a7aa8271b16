/*
 * Checks how NodeCache carries nodes from one graph build to the next. A build runs from
 * begin_build() to end_build(); keys found or stored in between survive, and the others are
 * dropped at the end. A hit also depends on the sample rate and block size the node was prepared
 * with, which compile_with() sets by compiling the node. Weak pointers show when the cache has let
 * go of a node.
 */
#include "engine/node_cache.h"
#include "engine/node_graph.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <memory>

namespace vireon::engine {
namespace {

using testing::EventProbe;

NodeCache::Entry entry(std::shared_ptr<DeviceNode> node) {
    NodeCache::Entry e;
    e.node = std::move(node);
    e.typeId = "vireon.test.probe";
    return e;
}

// Compiles the node into a one-box graph, as a rebuild would.
void compile_with(const std::shared_ptr<Node>& node, double rate, int frames) {
    // Compiling is what prepares the node, so this decides which rate and block size a later
    // find() accepts. The node is shared, so it outlives the graph made here.
    NodeGraph g;
    g.output = g.add_shared_node(node);
    ASSERT_NE(g.compile(rate, frames, 2, nullptr), nullptr);
}

TEST(NodeCache, FindMarksKeysAndEndBuildDropsTheRest) {
    NodeCache cache;
    auto a = std::make_shared<EventProbe>();
    std::weak_ptr<EventProbe> watchB;
    cache.begin_build();
    cache.store("track1/vireon.delay", entry(a));
    {
        auto b = std::make_shared<EventProbe>();
        watchB = b;
        cache.store("track2/vireon.delay", entry(b));
    }
    cache.end_build();
    EXPECT_EQ(cache.size(), 2u);

    cache.begin_build();
    EXPECT_FALSE(cache.find("missing", 48000.0, 512).has_value()); // still marked used
    // This node has not been compiled yet, so it has no earlier format to clash with and is found
    // at the requested one.
    auto found = cache.find("track1/vireon.delay", 48000.0, 512);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->node, a);
    EXPECT_EQ(found->voice, -1);
    cache.end_build();
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(watchB.expired());

    cache.begin_build();
    cache.end_build(); // nothing touched: everything goes
    EXPECT_EQ(cache.size(), 0u);
}

TEST(NodeCache, StoreReplacesTheNodeUnderOneKey) {
    NodeCache cache;
    std::weak_ptr<EventProbe> first;
    {
        auto n = std::make_shared<EventProbe>();
        first = n;
        cache.begin_build();
        cache.store("k", entry(n));
    }
    auto second = std::make_shared<EventProbe>();
    NodeCache::Entry e = entry(second);
    e.choke = 3;
    e.voice = 60;
    e.isSampler = true;
    cache.store("k", e);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(cache.size(), 1u);
    auto found = cache.find("k", 48000.0, 512);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->node, second);
    EXPECT_EQ(found->choke, 3u);
    EXPECT_EQ(found->voice, 60);
    EXPECT_TRUE(found->isSampler);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
}

TEST(NodeCache, RebuildsReuseTheRunningNodeButNeverOneNeedingPreparation) {
    NodeCache cache;
    auto node = std::make_shared<EventProbe>();
    cache.begin_build();
    cache.store("t/vireon.test.probe", entry(node));
    cache.end_build();
    compile_with(node, 48000.0, 512);
    node->set_knob(0, 0.9f); // running state travels with the node

    cache.begin_build();
    auto same = cache.find("t/vireon.test.probe", 48000.0, 512);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->node, node);
    EXPECT_EQ(same->node->knobs.value(0), 0.9f);
    // A rebuild at another block size would prepare it again while the old mix runs it.
    EXPECT_FALSE(cache.find("t/vireon.test.probe", 48000.0, 1024));
    EXPECT_FALSE(cache.find("t/vireon.test.probe", 44100.0, 512));
    // The failed lookups leave the old entry in place, and storing under the same key replaces it.
    // Preparing the fresh node at 44100 must not touch the old one, which a running mix may still
    // be using at 48000.
    auto fresh = std::make_shared<EventProbe>();
    cache.store("t/vireon.test.probe", entry(fresh));
    cache.end_build();
    compile_with(fresh, 44100.0, 512);
    EXPECT_EQ(node->preparedSampleRate, 48000.0); // the old node was left alone
    EXPECT_EQ(cache.find("t/vireon.test.probe", 44100.0, 512)->node, fresh);
}

} // namespace
} // namespace vireon::engine
