#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace vireon::model {

// A 16-byte random (version 4) id. Compared and ordered by its bytes taken as
// unsigned values, byte 0 first.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend std::strong_ordering operator<=>(const Uuid&, const Uuid&) = default;
};

// A new random version-4 id. Each thread owns its own generator.
Uuid generate_uuid();

bool is_nil(const Uuid& id);

// The 36-character 8-4-4-4-12 text in lower-case hexadecimal digits.
std::string to_string(const Uuid& id);

// Reads the 36-character text (either case). On failure `out` is left as it was.
bool parse_uuid(std::string_view text, Uuid& out);

} // namespace vireon::model
