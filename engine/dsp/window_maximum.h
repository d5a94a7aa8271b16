#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vireon::engine::dsp {

// Running maximum over a sliding window of a stream (monotonic queue): values
// are pushed one per frame and the oldest ones expire, O(1) amortised per
// value. `prepare` allocates for a window of up to `capacity` values;
// reset/push/expire/maximum never allocate.
class WindowMaximum {
public:
    void prepare(int capacity) {
        capacity_ = capacity < 1 ? 1 : capacity;
        index_.assign(static_cast<size_t>(capacity_) + 1, 0);
        value_.assign(static_cast<size_t>(capacity_) + 1, 0.0f);
        reset();
    }
    void reset() { head_ = tail_ = size_ = 0; }

    // Adds the value of stream position `position` (positions rise by one).
    void push(int64_t position, float v) {
        while (size_ > 0 && value_[back()] <= v) {
            tail_ = tail_ == 0 ? slots() - 1 : tail_ - 1;
            --size_;
        }
        if (size_ == slots()) pop_front();
        index_[tail_] = position;
        value_[tail_] = v;
        tail_ = (tail_ + 1) % slots();
        ++size_;
    }
    // Drops every value of a position before `first`.
    void expire_before(int64_t first) {
        while (size_ > 0 && index_[head_] < first) pop_front();
    }
    // Largest value still held; 0 when empty.
    float maximum() const { return size_ > 0 ? value_[head_] : 0.0f; }

private:
    int slots() const { return static_cast<int>(index_.size()); }
    int back() const { return tail_ == 0 ? slots() - 1 : tail_ - 1; }
    void pop_front() {
        head_ = (head_ + 1) % slots();
        --size_;
    }

    int capacity_ = 1;
    std::vector<int64_t> index_;
    std::vector<float> value_;
    int head_ = 0, tail_ = 0, size_ = 0;
};

} // namespace vireon::engine::dsp
