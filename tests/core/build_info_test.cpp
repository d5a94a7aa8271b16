/*
 * Pins the version text to exact literals, so a version bump must change them here too.
 */
#include "core/build_info.h"

#include <gtest/gtest.h>

namespace vireon::core {
namespace {

TEST(BuildInfo, VersionStringCarriesSevenRevisionDigits) {
    const std::string text = version_string();
    // 16 characters through the plus sign and 7 lowercase hex digits; stopping here keeps
    // substr(16) from throwing on shorter text.
    ASSERT_EQ(text.size(), 23u);
    EXPECT_EQ(text.substr(0, 16), "0.3.0-alpha.272+");
    for (char c : text.substr(16))
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << text;
    EXPECT_EQ(build_info().version, "0.3.0-alpha.272");
    EXPECT_EQ(build_info().prerelease, "alpha.272");
}

} // namespace
} // namespace vireon::core
