/*
 * Makes random ids and converts them to and from text. Each thread seeds an engine on its first
 * call and draws its later ids from it. Parsing fills a local array and hands it over only when
 * the whole text has been read.
 */
#include "model/ids.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace vireon::model {

namespace {

// Seeds from 256 bits of operating-system randomness; a single 32-bit seed
// would let two threads or two runs repeat the same id stream.
std::mt19937_64 make_seeded_engine() {
    std::array<std::uint32_t, 8> words{};
    auto* dest = reinterpret_cast<unsigned char*>(words.data());
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until the array is full or another error ends it.
    while (filled < sizeof(words)) {
        const ssize_t got = getrandom(dest + filled, sizeof(words) - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    if (filled < sizeof(words)) {
        std::random_device device;
        // Mixed in by XOR, so bytes that did arrive still count.
        for (auto& word : words) word ^= device();
    }
    std::seed_seq seeds(words.begin(), words.end());
    return std::mt19937_64(seeds);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr bool is_hyphen_position(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

Uuid generate_uuid() {
    thread_local std::mt19937_64 engine = make_seeded_engine();
    Uuid id;
    // One engine draw per byte, keeping its top eight bits.
    for (auto& byte : id.bytes) byte = static_cast<std::uint8_t>(engine() >> 56);
    // These two lines set the version and variant bits that the format fixes: 0xAB in byte 6
    // becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

bool is_nil(const Uuid& id) {
    for (auto byte : id.bytes)
        if (byte != 0) return false;
    return true;
}

std::string to_string(const Uuid& id) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[id.bytes[i] >> 4]);
        text.push_back(digits[id.bytes[i] & 0x0F]);
    }
    return text;
}

bool parse_uuid(std::string_view text, Uuid& out) {
    if (text.size() != 36) return false;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (is_hyphen_position(pos)) {
            if (text[pos] != '-') return false;
            ++pos;
            continue;
        }
        if (pos + 1 >= text.size()) return false;
        // The digit groups have even lengths, so a pair does not straddle a hyphen, and the 32
        // digits give exactly 16 bytes.
        const int high = hex_value(text[pos]);
        const int low = hex_value(text[pos + 1]);
        if (high < 0 || low < 0) return false;
        if (count == bytes.size()) return false;
        bytes[count++] = static_cast<std::uint8_t>((high << 4) | low);
        pos += 2;
    }
    if (count != bytes.size()) return false;
    out.bytes = bytes;
    return true;
}

} // namespace vireon::model
