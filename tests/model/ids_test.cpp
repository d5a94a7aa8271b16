/*
 * Checks the Uuid type through its text form, its parser, its generator and its ordering. Most
 * tests compare against one fixed sample id whose bytes all differ, so a byte or digit in the
 * wrong place shows up in the text or in the comparison.
 */
#include "model/ids.h"

#include <gtest/gtest.h>

#include <string>

namespace vireon::model {
namespace {

// Byte i gets i as its high digit and 15 - i as its low one: 0x0F, 0x1E, and so on to 0xF0. The
// two digits of a byte are never equal, so swapping them is noticed as well.
Uuid sample_id() {
    Uuid id;
    for (std::size_t i = 0; i < 16; ++i)
        id.bytes[i] = static_cast<std::uint8_t>(0x10 * i + 0x0F - i);
    return id;
}

TEST(UuidTest, NilTextAndTest) {
    const Uuid nil;
    EXPECT_TRUE(is_nil(nil));
    EXPECT_EQ(to_string(nil), "00000000-0000-0000-0000-000000000000");
    // Starts from a non-nil id, so the parser has to write the zeros itself.
    Uuid parsed = sample_id();
    ASSERT_TRUE(parse_uuid("00000000-0000-0000-0000-000000000000", parsed));
    EXPECT_TRUE(is_nil(parsed));
}

TEST(UuidTest, TextFormPutsBytesInOrderWithLowerCaseDigits) {
    EXPECT_EQ(to_string(sample_id()), "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
}

TEST(UuidTest, ParsesEitherCaseToTheSameId) {
    Uuid lower, upper, mixed;
    ASSERT_TRUE(parse_uuid("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", lower));
    ASSERT_TRUE(parse_uuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", upper));
    ASSERT_TRUE(parse_uuid("0f1E2d3C-4b5A-6978-8796-a5B4c3D2e1F0", mixed));
    EXPECT_EQ(lower, sample_id());
    EXPECT_EQ(upper, sample_id());
    EXPECT_EQ(mixed, sample_id());
    EXPECT_EQ(to_string(upper), "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
}

TEST(UuidTest, RefusedTextsLeaveTheOutputUntouched) {
    const char* const refused[] = {
        "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f",    // 35 characters
        "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f00",  // 37 characters
        "0f1e2d3-c4b5a-6978-8796-a5b4c3d2e1f0",   // hyphen moved left
        "0f1e2d3c4-b5a-6978-8796-a5b4c3d2e1f0",   // hyphen moved right
        "0f1e2d3c_4b5a-6978-8796-a5b4c3d2e1f0",   // hyphen replaced
        "0f1e2d3c-4b5a-6978-8796+a5b4c3d2e1f0",   // last hyphen replaced
        "0f1e2d3g-4b5a-6978-8796-a5b4c3d2e1f0",   // g among the digits
        "0f1e2d3 -4b5a-6978-8796-a5b4c3d2e1f0",   // space among the digits
        "0f1e2d3c4b5a69788796a5b4c3d2e1f0",       // no hyphens
        "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}", // braces
        " 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f",   // leading space
        "",
        "------------------------------------",
    };
    for (const char* text : refused) {
        // Set again for every text, so that one write to the output can't hide behind an earlier
        // one.
        Uuid out = sample_id();
        EXPECT_FALSE(parse_uuid(text, out)) << text;
        EXPECT_EQ(out, sample_id()) << text;
    }
}

// The high half of byte 6 holds version 4, and the top two bits of byte 8 are binary 10. In the
// text these are the characters at 14 and 19, counting hyphens, and the second can be 8, 9, a or
// b.
TEST(UuidTest, GeneratedIdsCarryVersionAndVariantBits) {
    for (int i = 0; i < 1000; ++i) {
        const Uuid id = generate_uuid();
        EXPECT_FALSE(is_nil(id));
        EXPECT_EQ(id.bytes[6] >> 4, 4);
        EXPECT_EQ(id.bytes[8] >> 6, 2);
        const std::string text = to_string(id);
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
        Uuid back;
        ASSERT_TRUE(parse_uuid(text, back));
        EXPECT_EQ(back, id);
    }
}

// 0x7F against 0x80 decides at byte 0, so the larger byte 1 of low must not count. Compared as
// signed bytes, 0x80 would be negative and the order would flip.
TEST(UuidTest, OrdersByFirstDifferingUnsignedByte) {
    Uuid low, high;
    low.bytes[0] = 0x7F;
    low.bytes[1] = 0xFF;
    high.bytes[0] = 0x80;
    EXPECT_LT(low, high);
    EXPECT_FALSE(high < low);
    Uuid a = low, b = low;
    b.bytes[15] = 1;
    EXPECT_LT(a, b);
    EXPECT_EQ(a, low);
}

} // namespace
} // namespace vireon::model
