#pragma once

#include "core/text_sink.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vireon::core {

// Standard Base64 (RFC 4648: "A-Z a-z 0-9 + /", "=" fill to a multiple of
// four characters).

// The length of the text for `bytes` bytes.
constexpr std::size_t base64_size(std::size_t bytes) {
    return (bytes + 2) / 3 * 4;
}

// Appends the Base64 text of `bytes` to `out`.
void append_base64(std::string& out, std::string_view bytes);

// The same text handed to `out` in pieces of at most 64 KiB.
void write_base64(TextSink& out, std::string_view bytes);

} // namespace vireon::core
