#pragma once

#include <string>
#include <string_view>

namespace vireon::core {

// The program's version, fixed when it is built.
struct BuildInfo {
    int major;
    int minor;
    int patch;
    std::string_view prerelease;
    std::string_view version;
    std::string_view gitHash;
};

const BuildInfo& build_info();

// "<version>+<seven-digit revision>".
std::string version_string();

} // namespace vireon::core
