#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vireon::services::testing {

// Runs a shell command; its standard output and error, and its exit status.
struct ToolRun {
    int status = -1;
    std::string output;
};

inline ToolRun run_tool(const std::string& command) {
    ToolRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    run.status = ::pclose(pipe);
    return run;
}

// The number after a label in a tool's report ("Maximum amplitude:  0.5"),
// or NaN when the label is missing.
inline double stat_value(const std::string& report, const std::string& label) {
    const auto at = report.find(label);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(report.c_str() + at + label.size(), nullptr);
}

inline std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

} // namespace vireon::services::testing
