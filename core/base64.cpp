/*
 * Encodes bytes as padded base64 text, either appended to a string in one go or handed to a sink
 * in pieces that each pass through the string encoder.
 */
#include "core/base64.h"

#include <cstdint>

namespace vireon::core {

// Keeps what out already holds; bytes must not view out's own buffer, which the resize may move.
void append_base64(std::string& out, std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t start = out.size();
    out.resize(start + base64_size(bytes.size()));
    char* to = out.data() + start;
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3, to += 4) {
        const std::uint32_t group =
            (std::uint32_t{from[i]} << 16) | (std::uint32_t{from[i + 1]} << 8) | from[i + 2];
        to[0] = kAlphabet[group >> 18];
        to[1] = kAlphabet[(group >> 12) & 63];
        to[2] = kAlphabet[(group >> 6) & 63];
        to[3] = kAlphabet[group & 63];
    }
    const std::size_t left = bytes.size() - whole;
    if (left == 0) return;
    // Missing bytes count as zero bits: a lone 77 gives indexes 19 and 16, so "TQ==".
    const std::uint32_t group =
        (std::uint32_t{from[whole]} << 16) | (left == 2 ? std::uint32_t{from[whole + 1]} << 8 : 0);
    to[0] = kAlphabet[group >> 18];
    to[1] = kAlphabet[(group >> 12) & 63];
    to[2] = left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    to[3] = '=';
}

void write_base64(TextSink& out, std::string_view bytes) {
    // Must stay a multiple of 3, so that only the last piece can carry padding and the joined
    // pieces equal one encoding of the whole.
    constexpr std::size_t kPieceBytes = 3 << 14; // 48 KiB, 64 KiB of text
    std::string piece;
    piece.reserve(base64_size(kPieceBytes));
    for (std::size_t at = 0; at < bytes.size(); at += kPieceBytes) {
        piece.clear();
        append_base64(piece, bytes.substr(at, kPieceBytes));
        out.append(piece);
    }
}

} // namespace vireon::core
