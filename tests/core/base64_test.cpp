/*
 * Runs the Base64 encoder over a table of byte strings and their padded texts, checking the
 * predicted length and the appended output.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace vireon::core {
namespace {

struct Base64Case {
    // Cases with zero bytes pass an explicit length, since a plain literal would end at the first
    // zero.
    std::string bytes;
    std::string text;
};

TEST(Base64, EncodesTheStandardAlphabetWithFill) {
    // The vectors of RFC 4648, then bytes that use "+", "/" and high bits.
    const Base64Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\x00\x00", 3), "AAAA"},
        {std::string("\x00\x01\x02", 3), "AAEC"},
        {"\xff\xfe\xfd\xfc", "//79/A=="},
        {"\xfb\xff", "+/8="},
        {"\xf8", "+A=="},
    };
    for (const Base64Case& c : cases) {
        // Each started group of three bytes takes four characters: "foob" has 4 bytes, so 8.
        EXPECT_EQ(base64_size(c.bytes.size()), c.text.size()) << c.text;
        // Starting non-empty proves that the encoder appends and keeps what was there.
        std::string out = "prefix:";
        append_base64(out, c.bytes);
        EXPECT_EQ(out, "prefix:" + c.text);
    }
}

} // namespace
} // namespace vireon::core
