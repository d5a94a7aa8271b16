/*
 * Supplies the steps that document readers and writers share: typed look-ups, bounded texts,
 * parsing, whole-file reads and saves. The look-ups build on member and throw Damaged for a value
 * they refuse, which guarded turns into a message, while parsing and file access report failure
 * through their return value. For large documents, cut_long_texts works on the raw text before any
 * parsing and shortens oversized strings. Saves first take a lock chosen by the target's path,
 * shared by the whole process, so two saves of one file do not overlap while saves of different
 * files can run side by side.
 */
#include "model/document_io.h"
#include "model/document_text.h"

#include "core/atomic_file.h"
#include "core/file_read.h"
#include "core/json_text.h"
#include "core/text_cap.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace vireon::model::document_io {

namespace {

using nlohmann::json;

std::string quoted(std::string_view key) {
    std::string text;
    text.reserve(key.size() + 2);
    text += '"';
    text += key;
    text += '"';
    return text;
}

[[noreturn]] void throw_wrong_type(std::string_view key, std::string_view wanted) {
    throw Damaged(quoted(key) + " must be " + std::string(wanted));
}

[[noreturn]] void throw_out_of_range(std::string_view key) {
    throw Damaged(quoted(key) + " is out of range");
}

// Chooses the check by how the JSON library stored the number, so that the comparison itself
// cannot overflow. For example, 3000000000 parsed for a 32-bit field is held as unsigned, exceeds
// 2147483647 and throws. A boolean is refused here; read_int32 converts it beforehand.
template <class Int>
Int integer_value(const json& value, std::string_view key) {
    constexpr auto lo = std::numeric_limits<Int>::min();
    constexpr auto hi = std::numeric_limits<Int>::max();
    switch (value.type()) {
    case json::value_t::number_integer: {
        const auto v = value.get<std::int64_t>();
        if (v < static_cast<std::int64_t>(lo) || v > static_cast<std::int64_t>(hi))
            throw_out_of_range(key);
        return static_cast<Int>(v);
    }
    case json::value_t::number_unsigned: {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(hi)) throw_out_of_range(key);
        return static_cast<Int>(v);
    }
    case json::value_t::number_float: {
        const double v = std::trunc(value.get<double>());
        // The lowest value is a power of two, exact as a double, and its
        // negation is one past the highest: the cast below stays defined.
        const double low = static_cast<double>(lo);
        // For 32 bits, low is -2147483648 and -low is 2147483648, so 2147483647.9 truncates to
        // 2147483647 and passes, while 2147483648.0 throws. NaN needs the isfinite test because
        // both comparisons are false for it.
        if (!std::isfinite(v) || v < low || v >= -low) throw_out_of_range(key);
        return static_cast<Int>(v);
    }
    default:
        throw_wrong_type(key, "a number");
    }
}

// Hands out one mutex per target key. The map holds weak pointers, so a mutex lives just as long
// as some save is using it, and a second save arriving meanwhile gets the same one. The guard
// covers the look-up alone and is released before the caller waits on the returned mutex.
struct TargetLocks {
    std::mutex guard;
    std::map<std::string, std::weak_ptr<std::mutex>> locks;

    std::shared_ptr<std::mutex> lock_for(const std::string& key) {
        std::lock_guard<std::mutex> hold(guard);
        // Drops the entries of finished saves, so the map does not grow with each file ever saved.
        // The requested key is spared because its slot is about to be used again.
        for (auto it = locks.begin(); it != locks.end();) {
            if (it->second.expired() && it->first != key)
                it = locks.erase(it);
            else
                ++it;
        }
        auto& slot = locks[key];
        auto lock = slot.lock();
        if (!lock) {
            lock = std::make_shared<std::mutex>();
            slot = lock;
        }
        return lock;
    }
};

TargetLocks& target_locks() {
    static TargetLocks locks;
    return locks;
}

// Makes different spellings of one path share a lock: "songs/./a.json" and "songs/a.json" give the
// same key. If the absolute path cannot be found, the path is normalised as given.
std::string target_key(const std::filesystem::path& file) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(file, ec);
    return (ec ? file : absolute).lexically_normal().string();
}

} // namespace

std::string damaged_message(std::string_view detail) {
    return "the file is damaged: " + std::string(detail);
}

// The pointer refers into the object, so it is valid only while that object lives and is not
// changed. A member holding null counts as present: the read_ functions throw for it instead of
// giving the fallback.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

double number_value(const json& value, std::string_view key) {
    const double v = value.get<double>();
    if (!std::isfinite(v)) throw_out_of_range(key);
    return v;
}

double read_double(const json& object, std::string_view key, double fallback) {
    const json* value = member(object, key);
    if (!value) return fallback;
    if (value->is_number()) return number_value(*value, key);
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    throw_wrong_type(key, "a number");
}

std::int32_t read_int32(const json& object, std::string_view key, std::int32_t fallback) {
    const json* value = member(object, key);
    if (!value) return fallback;
    // Has to come before integer_value, which throws for a boolean.
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    return integer_value<std::int32_t>(*value, key);
}

bool read_bool(const json& object, std::string_view key, bool fallback) {
    const json* value = member(object, key);
    if (!value) return fallback;
    if (!value->is_boolean()) throw_wrong_type(key, "true or false");
    return value->get<bool>();
}

std::string read_string(const json& object, std::string_view key, std::string_view fallback) {
    const json* value = member(object, key);
    if (!value) return std::string(fallback);
    return text_value(*value, key);
}

std::string read_name(const json& object, std::string_view key, std::string_view fallback,
                      std::size_t maxCharacters) {
    const json* value = member(object, key);
    if (!value) return core::capped_text(std::string(fallback), maxCharacters);
    if (!value->is_string()) throw_wrong_type(key, "text");
    // Taken by reference, so that an oversized name is not copied whole. With a limit of 10
    // characters, at most 40 bytes are copied before the exact cut.
    const std::string& text = value->get_ref<const std::string&>();
    // Never more than four bytes a character: the cut copies no more.
    return core::capped_text(text.substr(0, 4 * maxCharacters), maxCharacters);
}

namespace {

// Where a string's text starting at `from` can be cut to just over `bytes`
// bytes: after a whole escape or character.
std::size_t cut_point(std::string_view text, std::size_t from, std::size_t bytes) {
    std::size_t at = from;
    while (at < text.size() && at - from <= bytes) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '\\')
            at += at + 1 < text.size() && text[at + 1] == 'u' ? 6 : 2;
        else if (c >= 0xF0)
            at += 4;
        else if (c >= 0xE0)
            at += 3;
        else if (c >= 0xC0)
            at += 2;
        else
            ++at;
    }
    return std::min(at, text.size());
}

} // namespace

bool cut_long_texts(std::string_view text, std::string_view keptMember, std::string& out) {
    // A text within the limit cannot contain a string beyond it, so small documents skip the scan.
    if (text.size() <= kMaxParsedTextBytes) return false;
    std::string result;
    std::size_t copied = 0; // text before this is in result
    std::size_t depth = 0;
    bool kept = false; // inside the root member keptMember
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // The depth is unsigned, so a stray closing bracket must not take it below zero.
            // Malformed text is left for the parser to report.
            if (depth > 0) --depth;
        } else if (c == '"') {
            // The string's end: the next quote after an even run of backslashes.
            std::size_t end = at + 1;
            for (;;) {
                const void* quote = std::memchr(text.data() + end, '"', text.size() - end);
                if (quote == nullptr) {
                    end = text.size();
                    break;
                }
                end = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
                // An odd run of backslashes means the quote is escaped and the search goes on; an
                // even run is made of escaped backslashes and the quote closes the string. The
                // count stops at the string's first byte, so it cannot reach the opening quote.
                std::size_t slashes = 0;
                while (end - slashes > at + 1 && text[end - slashes - 1] == '\\') ++slashes;
                if (slashes % 2 == 0) break;
                ++end;
            }
            // An unterminated string ends the scan, and its text stays as it is.
            if (end >= text.size()) break;
            const std::string_view content = text.substr(at + 1, end - at - 1);
            // At depth 1 a string followed by a colon is a root member's name. The flag then holds
            // through everything nested in that member until the next root name replaces it. The
            // comparison uses the raw text between the quotes, with escapes not decoded.
            if (depth == 1) {
                std::size_t next = end + 1;
                while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next])))
                    ++next;
                if (next < text.size() && text[next] == ':')
                    kept = !keptMember.empty() && content == keptMember;
            }
            if (content.size() > kMaxParsedTextBytes && !(kept && depth >= 1)) {
                // For a plain ASCII string opening at offset 100, the content starts at 101 and
                // the cut falls at 101 + 1048577 = 1048678. Copying resumes at the closing quote,
                // so the string stays well formed.
                const std::size_t cut = cut_point(text, at + 1, kMaxParsedTextBytes);
                result.append(text.substr(copied, cut - copied));
                copied = end; // the closing quote follows the cut text
            }
            // Jumps to the closing quote, so brackets inside strings do not count towards the
            // depth.
            at = end;
        }
        ++at;
    }
    // A cut sets this to the offset of a closing quote, which is above zero, so zero means that
    // nothing was cut.
    if (copied == 0) return false;
    result.append(text.substr(copied));
    out = std::move(result);
    return true;
}

std::string text_value(const json& value, std::string_view key) {
    if (!value.is_string()) throw_wrong_type(key, "text");
    const std::string& text = value.get_ref<const std::string&>();
    // Counts bytes, not characters; a text of exactly 65536 bytes still passes.
    if (text.size() > kMaxTextBytes)
        throw Damaged(quoted(key) + " is longer than " + std::to_string(kMaxTextBytes) +
                      " bytes");
    return text;
}

std::optional<double> number_only(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    return number_value(*value, key);
}

std::int64_t int64_value(const json& value, std::string_view key) {
    return integer_value<std::int64_t>(value, key);
}

std::int32_t int32_value(const json& value, std::string_view key) {
    return integer_value<std::int32_t>(value, key);
}

std::optional<json> parse_document(std::string_view text, std::string* error) {
    // Checked on the raw text, before the parser builds any nested value.
    if (core::json_nests_deeper_than(text, core::kMaxJsonNesting)) {
        if (error) *error = damaged_message("it is nested too deeply");
        return std::nullopt;
    }
    json document = json::parse(text, nullptr, /*allow_exceptions=*/false,
                                /*ignore_comments=*/false);
    // A failed parse gives a discarded value instead of throwing. Valid JSON whose root is not an
    // object, such as a list, is refused with the same message.
    if (document.is_discarded() || !document.is_object()) {
        if (error) *error = "the file is not valid JSON";
        return std::nullopt;
    }
    return document;
}

std::optional<json> parse_json_value(std::string_view text, std::string* description) {
    if (core::json_nests_deeper_than(text, core::kMaxJsonNesting)) {
        if (description) *description = "it is nested too deeply";
        return std::nullopt;
    }
    try {
        // Exceptions are on here, unlike in parse_document, because the exception's text is the
        // description handed to the caller.
        return json::parse(text, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    } catch (const json::exception& e) { // a parse error, or a number beyond a double
        if (description) *description = e.what();
    }
    return std::nullopt;
}

std::string dump_document(const json& document) {
    std::string text = core::dump_json_indented(document);
    text += '\n';
    return text;
}

bool read_whole_file(const std::filesystem::path& file, std::string& content, std::string* error,
                     std::uint64_t max_bytes) {
    const core::FileReadResult read = core::read_regular_file(file, max_bytes, content);
    if (read) return true;
    if (error) {
        *error = "cannot open " + file.string();
        if (read.error == core::FileReadError::TooLarge) *error += ": the file is too large";
    }
    return false;
}

bool save_document(const std::filesystem::path& file, std::string_view content,
                   std::string* error) {
    // The shared pointer is declared before the guard, so the mutex is unlocked before this
    // reference to it is dropped. The reverse order could destroy a mutex that is still locked.
    const auto lock = target_locks().lock_for(target_key(file));
    std::lock_guard<std::mutex> hold(*lock);
    return core::write_file_atomically(file, content, error);
}

bool save_document(const std::filesystem::path& file, const core::TextProducer& produce,
                   std::string* error, const std::function<void()>& before_commit) {
    const auto lock = target_locks().lock_for(target_key(file));
    std::lock_guard<std::mutex> hold(*lock);
    // With nothing to run in between, writing and replacing can be a single call.
    if (!before_commit) return core::write_file_atomically(file, produce, error);
    core::PendingFile pending;
    if (!pending.write(file, produce, error)) return false;
    // Runs only after a successful write, and with the target's lock still held. The callback must
    // not save the same target, since that save would wait for the lock held here.
    before_commit();
    return pending.commit(error);
}

} // namespace vireon::model::document_io
