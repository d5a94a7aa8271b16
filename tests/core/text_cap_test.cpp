#include "core/text_cap.h"

#include <gtest/gtest.h>

#include <string>

namespace vireon::core {
namespace {

std::string times(const std::string& piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

TEST(TextCap, CutsAfterTheLastWholeCharacter) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string capped;
    };
    const Case cases[] = {
        {"Bass", 4, "Bass"},
        {"Bass line", 4, "Bass"},
        {"", 0, ""},
        {"x", 0, ""},
        // Two-, three- and four-byte characters are kept whole or left out.
        {times("\xC3\xA9", 10), 4, times("\xC3\xA9", 4)},
        {"ab\xE2\x82\xAC"
         "cd",
         3, "ab\xE2\x82\xAC"},
        {"\xF0\x9F\x8E\xB9\xF0\x9F\x8E\xB9", 1, "\xF0\x9F\x8E\xB9"},
        // A character cut short before the text ends counts as one.
        {"a\xC3"
         "bc",
         2, "a\xC3"},
        // A character holds at most four bytes: a run of continuation bytes
        // counts as characters of four, so it cannot make the result long.
        {"a" + times("\x80", 100), 3, "a" + times("\x80", 11)},
        {times("\x80", 100), 2, times("\x80", 8)},
    };
    for (const Case& c : cases) EXPECT_EQ(capped_text(c.text, c.max), c.capped) << c.text;
}

TEST(TextCap, NamesKeepTheirFirstCharacters) {
    const std::string name = times("Long name ", 1000000);
    const std::string capped = capped_text(name);
    EXPECT_EQ(capped, name.substr(0, kMaxNameCharacters));
    EXPECT_LE(capped.capacity(), 4 * kMaxNameCharacters);
    EXPECT_EQ(capped_text("Piano"), "Piano");
}

} // namespace
} // namespace vireon::core
