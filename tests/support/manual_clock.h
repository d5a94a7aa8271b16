#pragma once

#include <cstdint>
#include <functional>

namespace vireon::testing {

// A millisecond clock that moves only when the test says so; `function()` is
// what the controllers take in place of their elapsed timers.
class ManualClock {
public:
    std::int64_t now() const { return now_; }
    void set(std::int64_t ms) { now_ = ms; }
    void advance(std::int64_t ms) { now_ += ms; }
    std::function<std::int64_t()> function() {
        return [this] { return now_; };
    }

private:
    std::int64_t now_ = 0;
};

} // namespace vireon::testing
