#pragma once

// The process's peak resident memory over a stretch of work, above what it
// held before: Linux's high-water mark (VmHWM) is reset through
// /proc/self/clear_refs when the stretch starts.

#include <fstream>
#include <string>

namespace vireon::bench {

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM").
inline double status_mib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0.0;
}

// Peak memory of what runs between start() and above_idle(), over the memory
// the process held before it.
class PeakAboveIdle {
public:
    void start() {
        std::ofstream("/proc/self/clear_refs") << "5";
        idle_ = status_mib("VmRSS");
    }
    double above_idle() const { return status_mib("VmHWM") - idle_; }

private:
    double idle_ = 0.0;
};

} // namespace vireon::bench
