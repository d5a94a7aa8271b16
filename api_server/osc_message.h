#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vireon::api_server {

struct OscArgument {
    enum Kind : std::uint32_t { Int = 0, Float = 1, String = 2, Boolean = 3 };
    std::uint32_t kind = Int;
    std::int32_t intValue = 0;
    float floatValue = 0.0f;
    std::string text;
    bool boolValue = false;
};

struct OscMessage {
    std::string address;
    std::vector<OscArgument> args;
};

std::uint32_t read_be32(const std::uint8_t* p);
bool read_osc_string(const std::uint8_t* data, std::size_t size, std::size_t& offset,
                     std::string& out);
// One OSC 1.0 message with i, f, s, T and F arguments; empty for anything else.
std::optional<OscMessage> decode_osc_message(const std::uint8_t* data, std::size_t size);

} // namespace vireon::api_server
