#pragma once

#include <cstdint>
#include <string_view>

namespace vireon::core {

// 64-bit FNV-1a with the standard offset basis: a key of the bytes, the same
// in every build; no guard against collisions made on purpose.
constexpr std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace vireon::core
