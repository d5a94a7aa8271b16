#pragma once

// Runs the registered benchmarks and prints, for each pair of (ours, peer)
// benchmark names, the ratio of their times: the median of the repetitions
// when there are several, else the single run. The ratio is of real time;
// the CPU ratio beside it is of the benchmarks' CPU time (the process's,
// every thread, for a benchmark that says MeasureProcessCPUTime). A pair
// is judged against its target by real time, or by CPU time when it says so.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vireon::bench {

struct PeerPair {
    std::string ours;
    std::string peer;
    double target;      // the ratio ours / peer should not pass this
    bool byCpu = false; // judged by the CPU ratio rather than the real-time one
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            const Times t{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[name] = t;
            } else {
                singles_[name] = t;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    struct Times {
        double real = 0.0;
        double cpu = 0.0;
    };

    Times time_of(const std::string& name) const {
        if (auto it = medians_.find(name); it != medians_.end()) return it->second;
        if (auto it = singles_.find(name); it != singles_.end()) return it->second;
        return {};
    }

    void print_ratios(const std::vector<PeerPair>& pairs) const {
        std::printf("\n%-40s %-40s %8s %8s %9s\n", "ours", "peer", "ratio", "target", "cpu ratio");
        for (const PeerPair& p : pairs) {
            const Times ours = time_of(p.ours), peer = time_of(p.peer);
            if (ours.real <= 0.0 || peer.real <= 0.0) continue;
            const double ratio = ours.real / peer.real;
            const double cpu = peer.cpu > 0.0 ? ours.cpu / peer.cpu : 0.0;
            const double judged = p.byCpu ? cpu : ratio;
            const bool met = judged > 0.0 && judged <= p.target;
            std::printf("%-40s %-40s %8.2f %8.2f %9.2f %s%s\n", p.ours.c_str(), p.peer.c_str(),
                        ratio, p.target, cpu, met ? "met" : "MISSED", p.byCpu ? " (cpu)" : "");
        }
    }

private:
    std::map<std::string, Times> medians_;
    std::map<std::string, Times> singles_;
};

// The main() of a peer benchmark program.
inline int run_with_ratios(int argc, char** argv, const std::vector<PeerPair>& pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios(pairs);
    benchmark::Shutdown();
    return 0;
}

} // namespace vireon::bench
