// Instruments built on several threads at once, the first use of the shared
// name lookups included; CI runs it under ThreadSanitizer.

#include "services/render/instrument_track_chain.h"
#include "services/render/track_instrument.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

namespace vireon::services {
namespace {

TEST(InstrumentThreads, BuildersShareOnlyReadOnlyLists) {
    const std::vector<std::string> names = {"Bright Lead", "Modular Lead", "Instrument Rack",
                                            "Airy Pad"};
    constexpr int kThreads = 4;
    // Sized before the threads start, and each thread writes only to its own slot, so these need
    // no lock.
    std::vector<std::vector<std::size_t>> moduleCounts(kThreads);
    std::vector<int> chainsBuilt(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < names.size(); ++i) {
                // The offset makes each thread start at another name: thread 1 goes from "Modular
                // Lead" round to "Bright Lead". Different first lookups therefore run side by
                // side.
                const std::string& name = names[(i + static_cast<std::size_t>(t)) % names.size()];
                engine::Patch patch;
                const nlohmann::json config = default_instrument_config(name);
                // A failed build adds nothing, so the size check after the join catches it.
                if (build_track_instrument(name, config, {}, patch))
                    moduleCounts[t].push_back(patch.nodes.size());
            }
            model::Track track;
            track.name = "Lead";
            track.instrumentPatch = "Modular Lead";
            model::Clip clip;
            // One note gives a NoteOn and a NoteOff, hence the 2 expected below; a failed build
            // leaves 0.
            clip.notes.push_back(model::Note{});
            track.clips.push_back(clip);
            TrackChain chain;
            if (build_instrument_track_chain(track, model::TempoMap(), 48000.0, 256, 2, chain,
                                             nullptr, {}, nullptr))
                chainsBuilt[t] = static_cast<int>(chain.events.size());
        });
    }
    // The results are read only after every join, when no thread can still be writing.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(moduleCounts[t].size(), names.size());
        EXPECT_EQ(chainsBuilt[t], 2);
    }
    // Each thread started at another name; every name gives the same patch size.
    for (int t = 1; t < kThreads; ++t) {
        // Undoes the offset. Entry 2 of thread 3 belongs to name (2 + 3) % 4 = 1, which thread 0
        // stored at index 1.
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(moduleCounts[t][i],
                      moduleCounts[0][(i + static_cast<std::size_t>(t)) % names.size()]);
        }
    }
}

} // namespace
} // namespace vireon::services
