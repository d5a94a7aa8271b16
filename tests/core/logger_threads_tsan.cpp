// Threading tests of the logger; also run under ThreadSanitizer.
#include "core/logger.h"

#include "log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace vireon::core {
namespace {

// Holds the logger's mutex (sinks run under it) until released.
class BlockingSink : public LogSink {
public:
    void write(const LogRecord&) override {
        // Signals before blocking, so once the test gets past entered.wait() the writer is known
        // to be inside the sink with the mutex held.
        entered.count_down();
        release.wait();
    }
    std::latch entered{1};
    std::latch release{1};
};

TEST(LoggerThreads, SnapshotDoesNotWaitForABusyLogger) {
    Logger logger;
    logger.noteStep("test", "before");
    auto sink = std::make_shared<BlockingSink>();
    logger.addSink(sink);
    std::thread writer([&] { logger.info("test", "held"); });
    sink->entered.wait();

    // A made-up step fills the output beforehand, to show that a failed snapshot leaves the
    // caller's vector unchanged.
    std::vector<RecentStep> steps{RecentStep{1, "keep", "me"}};
    // A snapshot that waited for the sink would wait until the release below,
    // forever; the bound is only generous enough for a loaded machine.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(logger.snapshotSteps(steps));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].text, "me");

    // The sink must be released before the join, because the writer cannot finish until then.
    sink->release.count_down();
    writer.join();
    EXPECT_TRUE(logger.snapshotSteps(steps));
    // A successful snapshot replaces the old content: "before" and "held" remain and the made-up
    // step is gone.
    EXPECT_EQ(steps.size(), 2u);
}

TEST(LoggerThreads, ConcurrentWritersAndLockFreeReaders) {
    Logger logger;
    auto sink = std::make_shared<testing::CaptureSink>();
    logger.addSink(sink);
    constexpr int kThreads = 4;
    constexpr int kRecords = 300;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};

    std::thread reader([&] {
        static StepMirror::Step steps[StepMirror::kCapacity];
        while (!done.load()) {
            std::size_t count = 0;
            // A read can fail while writers are changing the mirror. That is not a torn step, so
            // the reader simply tries again.
            if (!logger.stepMirror().read(steps, count)) continue;
            for (std::size_t i = 0; i < count; ++i) {
                const std::string category(steps[i].category, steps[i].categoryLength);
                const std::string text(steps[i].text, steps[i].textLength);
                // A whole step: scope steps name a writer, records start with their category.
                const bool whole = category == "action" ? text.rfind("begin: t", 0) == 0 ||
                                                              text.rfind("end: t", 0) == 0
                                                        : text.rfind(category + " record ", 0) == 0;
                if (!whole) ++torn;
            }
        }
    });

    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop goes on changing it while the
        // threads run.
        writers.emplace_back([&, t] {
            const std::string category = "t" + std::to_string(t);
            ActionScope scope(category, logger);
            for (int i = 0; i < kRecords; ++i) {
                logger.info(category, category + " record " + std::to_string(i));
                std::vector<RecentStep> copy;
                (void)logger.snapshotSteps(copy);
            }
            // Four scopes are open at once, but each thread sees just its own, so the trail
            // belongs to the thread.
            EXPECT_EQ(current_actions(), std::vector<std::string>{category});
        });
    }
    for (auto& writer : writers) writer.join();
    // Set after the writers have joined, so the reader overlaps their whole run, and before
    // joining the reader, which would otherwise loop forever.
    done = true;
    reader.join();

    EXPECT_EQ(torn.load(), 0);
    // 4 threads with 300 records each give 1200. Scope steps go to the history and do not reach
    // the sink, so they add nothing here.
    EXPECT_EQ(sink->records.size(), static_cast<std::size_t>(kThreads * kRecords));
    std::vector<RecentStep> steps;
    ASSERT_TRUE(logger.snapshotSteps(steps));
    EXPECT_EQ(steps.size(), Logger::kStepCapacity);
}

} // namespace
} // namespace vireon::core
