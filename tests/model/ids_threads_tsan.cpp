// Id generation from several threads at once; also run under ThreadSanitizer.
#include "model/ids.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace vireon::model {
namespace {

TEST(UuidThreadsTest, ThreadsProduceDistinctStreams) {
    // Each thread seeds its own engine from the system; no two threads may
    // repeat one another's ids.
    constexpr int threads = 8;
    constexpr int perThread = 2000;
    std::vector<std::vector<Uuid>> results(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&results, t] {
            for (int i = 0; i < perThread; ++i) results[t].push_back(generate_uuid());
        });
    for (auto& worker : workers) worker.join();
    std::set<Uuid> all;
    for (const auto& ids : results) all.insert(ids.begin(), ids.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(threads * perThread));
}

} // namespace
} // namespace vireon::model
