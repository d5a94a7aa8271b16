/*
 * Decodes one OSC datagram front to back with a single byte offset: the address, the type tag
 * string, then the value for each tag. Reads are checked against the size before they touch the
 * data, and the first malformed or unsupported part ends the decoding with an empty result, so a
 * half-read message never gets out. Bytes left after the last argument are ignored.
 */
#include "api_server/osc_message.h"

#include <bit>
#include <cstring>

namespace vireon::api_server {

std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// On success the offset lies past the text, its NUL and its padding and is at most `size`, so the
// caller's later `size - offset` cannot wrap. On false, `out` and the offset may already have
// changed.
bool read_osc_string(const std::uint8_t* data, std::size_t size, std::size_t& offset,
                     std::string& out) {
    if (data == nullptr || offset >= size) return false;
    const void* nul = std::memchr(data + offset, 0, size - offset);
    if (nul == nullptr) return false;
    const std::size_t length =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (data + offset));
    out.assign(reinterpret_cast<const char*>(data + offset), length);
    // Rounds the text and its NUL up to a multiple of four: 3 characters take 4 bytes, 4 take 8.
    offset += (length + 4) & ~std::size_t{3};
    return offset <= size;
}

std::optional<OscMessage> decode_osc_message(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size < 4) return std::nullopt;
    OscMessage message;
    std::size_t offset = 0;
    if (!read_osc_string(data, size, offset, message.address)) return std::nullopt;
    if (message.address.empty() || message.address.front() != '/') return std::nullopt;
    std::string tags;
    if (!read_osc_string(data, size, offset, tags)) return std::nullopt;
    if (tags.empty() || tags.front() != ',') return std::nullopt;
    for (std::size_t i = 1; i < tags.size(); ++i) {
        OscArgument argument;
        switch (tags[i]) {
        case 'i':
            if (size - offset < 4) return std::nullopt;
            argument.kind = OscArgument::Int;
            argument.intValue = static_cast<std::int32_t>(read_be32(data + offset));
            offset += 4;
            break;
        case 'f':
            if (size - offset < 4) return std::nullopt;
            argument.kind = OscArgument::Float;
            argument.floatValue = std::bit_cast<float>(read_be32(data + offset));
            offset += 4;
            break;
        case 's':
            argument.kind = OscArgument::String;
            if (!read_osc_string(data, size, offset, argument.text)) return std::nullopt;
            break;
        // The tag itself is the value, so no bytes are consumed.
        case 'T':
        case 'F':
            argument.kind = OscArgument::Boolean;
            argument.boolValue = tags[i] == 'T';
            break;
        default:
            return std::nullopt;
        }
        message.args.push_back(std::move(argument));
    }
    return message;
}

} // namespace vireon::api_server
