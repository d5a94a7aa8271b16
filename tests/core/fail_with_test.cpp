/*
 * Checks that fail_with returns false, stores its message through the pointer and accepts a null
 * pointer.
 */
#include "core/fail_with.h"

#include <gtest/gtest.h>

namespace vireon::core {
namespace {

TEST(FailWith, StoresTheMessageUnlessItIsTheTarget) {
    std::string stored = "before";
    std::string* error = &stored;
    EXPECT_FALSE(fail_with(error, "broken"));
    EXPECT_EQ(stored, "broken");
    // Message and target are the same string here, and the text must survive.
    EXPECT_FALSE(fail_with(error, stored));
    EXPECT_EQ(stored, "broken");
    std::string* none = nullptr;
    EXPECT_FALSE(fail_with(none, "ignored"));
}

} // namespace
} // namespace vireon::core
