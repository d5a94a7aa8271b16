#pragma once

// Per-block measures for the worst-block benches: the calling thread's CPU
// time and minor page faults, and a control block of fixed arithmetic that
// shows what the host alone adds to a block's thread CPU time (on a shared
// virtual machine, time the host takes can be counted as the thread's).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace vireon::bench {

inline double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return 1e6 * static_cast<double>(ts.tv_sec) + 1e-3 * static_cast<double>(ts.tv_nsec);
}

inline long thread_minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Fixed arithmetic on a buffer that stays in L1: `rounds` passes of a
// one-pole filter over 256 samples. No allocation, no page it has not touched.
class ControlBlock {
public:
    // Rounds chosen so that one run takes about `targetUs` of thread CPU time.
    explicit ControlBlock(double targetUs) : buffer_(256, 0.5f) {
        constexpr int kProbe = 200;
        std::vector<double> times;
        for (int i = 0; i < 51; ++i) times.push_back(time(kProbe));
        std::sort(times.begin(), times.end());
        rounds_ = std::max(1, static_cast<int>(targetUs / times[25] * kProbe));
    }

    // Thread CPU time of one run, in microseconds.
    double run() { return time(rounds_); }

private:
    double time(int rounds) {
        const double t0 = thread_cpu_us();
        float state = buffer_[0];
        for (int r = 0; r < rounds; ++r)
            for (float& x : buffer_) {
                state += 0.01f * (x - state);
                x = state * 0.999f + 1e-3f;
            }
        benchmark::DoNotOptimize(state);
        return thread_cpu_us() - t0;
    }

    std::vector<float> buffer_;
    int rounds_ = 1;
};

} // namespace vireon::bench
