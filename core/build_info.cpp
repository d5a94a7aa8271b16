/*
 * Joins the fixed version text and the git revision into one string.
 */
#include "core/build_info.h"

#include "vireon_git_revision.h"

namespace vireon::core {

const BuildInfo& build_info() {
    // The number parts and the two texts are separate literals, so a version change must update
    // them together.
    static constexpr BuildInfo info{0, 3, 0, "alpha.272", "0.3.0-alpha.272", VIREON_GIT_HASH};
    return info;
}

std::string version_string() {
    const BuildInfo& info = build_info();
    std::string text;
    text.reserve(info.version.size() + 1 + info.gitHash.size());
    text.append(info.version).append("+").append(info.gitHash);
    return text;
}

} // namespace vireon::core
