// The step mirror read while it is written; also run under ThreadSanitizer,
// which checks the seqlock's acquire/release protocol.
#include "core/step_mirror.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace vireon::core {
namespace {

// Every field of step `n` is derived from n, so a torn read shows.
std::string category_of(std::int64_t n) {
    return "cat" + std::to_string(n);
}

// Lengths run from 1 to 300 and letters repeat every 26 steps, so neighbouring steps differ in
// both: step 299 is 300 times 'n', step 300 a single 'o'.
std::string text_of(std::int64_t n) {
    return std::string(static_cast<std::size_t>(n % 300 + 1), static_cast<char>('a' + n % 26));
}

TEST(StepMirrorThreads, ReadsDuringWritesAreWholeAndInOrder) {
    constexpr std::int64_t kSteps = 20000;
    const auto mirror = std::make_unique<StepMirror>();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::int64_t n = 1; n <= kSteps; ++n) mirror->push(n, category_of(n), text_of(n));
        done.store(true, std::memory_order_release);
    });

    const auto steps = std::make_unique<StepMirror::Step[]>(StepMirror::kCapacity);
    int wholeReads = 0;
    int tornSteps = 0;
    // Goes on until the writer is done and at least one read has succeeded, so a writer that
    // finishes first cannot leave the test with nothing checked. A read that returns false is
    // tried again and its buffer is not looked at.
    while (!done.load(std::memory_order_acquire) || wholeReads == 0) {
        std::size_t count = 0;
        if (!mirror->read(steps.get(), count)) continue;
        ++wholeReads;
        for (std::size_t i = 0; i < count; ++i) {
            const StepMirror::Step& step = steps[i];
            const std::string category(step.category, step.categoryLength);
            const std::string text(step.text, step.textLength);
            // Times must also rise by exactly one, which catches a read that mixes older and newer
            // steps even when each step is intact.
            const bool whole = category == category_of(step.time) && text == text_of(step.time) &&
                               (i == 0 || step.time == steps[i - 1].time + 1);
            if (!whole) ++tornSteps;
        }
    }
    writer.join();
    EXPECT_GT(wholeReads, 0);
    EXPECT_EQ(tornSteps, 0);

    std::size_t count = 0;
    // With the writer joined, nothing can disturb this read, so it must succeed the first time.
    ASSERT_TRUE(mirror->read(steps.get(), count));
    ASSERT_EQ(count, StepMirror::kCapacity);
    EXPECT_EQ(steps[count - 1].time, kSteps);
}

} // namespace
} // namespace vireon::core
