/*
 * Keeps a table of named binding texts and puts the answers of its calls into words for the user.
 * save, apply and remove all pass the name through trimmed_name first, so they agree on the key
 * even when white space was typed around it. Each answers with an outcome and the trimmed name,
 * from which profile_reply makes a status text, a problem flag and a reply. apply only looks the
 * name up: its caller puts the bindings in use and then reports that through made_current.
 */
#include "app/midi/profiles.h"

#include <cstdint>
#include <vector>

namespace vireon::app::midi {

namespace {

// The code points of UTF-8 text, each with its byte offset; a broken
// sequence counts as one code point of its first byte.
struct CodePoint {
    std::size_t offset;
    std::size_t size;
    std::uint32_t value;
};

std::vector<CodePoint> codePoints(const std::string& text) {
    std::vector<CodePoint> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t size = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 1;
        // A sequence cut off by the end of the text falls back to one byte, so the loop below
        // never reads past the end.
        if (i + size > text.size()) size = 1;
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. For
        // E2 80 89 the value goes 0x2, 0x80, 0x2009, which isSpace accepts.
        std::uint32_t value = size == 1 ? lead : lead & (0x7F >> size);
        for (std::size_t k = 1; k < size; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            // Only the lead byte is used up here; the bytes after it are read again as leads of
            // their own.
            if ((next & 0xC0) != 0x80) {
                size = 1;
                value = lead;
                break;
            }
            value = (value << 6) | (next & 0x3F);
        }
        out.push_back({i, size, value});
        i += size;
    }
    return out;
}

bool isSpace(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

} // namespace

std::string trimmed_name(const std::string& utf8) {
    const std::vector<CodePoint> points = codePoints(utf8);
    std::size_t first = 0;
    std::size_t last = points.size();
    while (first < last && isSpace(points[first].value)) ++first;
    while (last > first && isSpace(points[last - 1].value)) --last;
    // Nothing but white space, or nothing at all: points[first] would be out of range below.
    if (first == last) return {};
    // The cut is made at byte offsets of whole code points, so no multi-byte character is split.
    const std::size_t begin = points[first].offset;
    const std::size_t end = points[last - 1].offset + points[last - 1].size;
    return utf8.substr(begin, end - begin);
}

int utf16_length(const std::string& utf8) {
    int units = 0;
    // Code points from 0x10000 up take a surrogate pair in UTF-16, hence two units.
    for (const CodePoint& point : codePoints(utf8)) units += point.value >= 0x10000 ? 2 : 1;
    return units;
}

Profiles::Answer Profiles::save(const std::string& name, const std::string& bindings_text) {
    const std::string trimmed = trimmed_name(name);
    if (trimmed.empty()) return {Outcome::no_name, trimmed};
    // A name of exactly 40 units is still accepted.
    if (utf16_length(trimmed) > kMaxProfileName) return {Outcome::too_long, trimmed};
    // Asked before the assignment, because operator[] inserts the name and would make every save
    // look like a replacement.
    const bool existed = table_.contains(trimmed);
    table_[trimmed] = bindings_text;
    current_ = trimmed;
    return {existed ? Outcome::replaced : Outcome::saved, trimmed};
}

Profiles::Answer Profiles::apply(const std::string& name) const {
    const std::string trimmed = trimmed_name(name);
    if (!table_.contains(trimmed)) return {Outcome::missing, trimmed};
    return {Outcome::applied, trimmed};
}

Profiles::Answer Profiles::remove(const std::string& name) {
    const std::string trimmed = trimmed_name(name);
    if (table_.erase(trimmed) == 0) return {Outcome::missing, trimmed};
    // The name must not stay current once its entry is gone.
    if (current_ == trimmed) current_.clear();
    return {Outcome::removed, trimmed};
}

ProfileReply profile_reply(const Profiles::Answer& answer, int bound) {
    const std::string quoted = "“" + answer.name + "”";
    switch (answer.outcome) {
    case Profiles::Outcome::no_name:
        return {"Give the profile a name first (for example the keyboard's own name).", true,
                "Give the profile a name first."};
    case Profiles::Outcome::too_long:
        // The limit is spelled out in this text, so a change of kMaxProfileName has to be made
        // here too.
        return {"That name is too long — 40 characters at most.", true, "That name is too long."};
    case Profiles::Outcome::replaced:
        return {"Replaced the profile " + quoted + ".", false,
                "Replaced the profile " + quoted + "."};
    case Profiles::Outcome::saved:
        return {"Saved these controller assignments as " + quoted + ".", false,
                "Saved the profile " + quoted + "."};
    case Profiles::Outcome::missing:
        return {"There is no profile called " + quoted + ".", true,
                "There is no profile called " + quoted + "."};
    case Profiles::Outcome::applied:
        return {"Profile " + quoted + " is in use: " + std::to_string(bound) +
                    " controller(s) bound.",
                false, "Applied " + quoted + "."};
    // Leaves the switch for the return at the end, which gives the function a value on every path.
    case Profiles::Outcome::removed:
        break;
    }
    return {"Removed the profile " + quoted + ". The controller assignments in use are unchanged.",
            false, "Removed " + quoted + "."};
}

// The result lets the caller signal a change only when a profile really stopped being current.
bool Profiles::bindings_edited() {
    if (current_.empty()) return false;
    current_.clear();
    return true;
}

} // namespace vireon::app::midi
