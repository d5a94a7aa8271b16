#pragma once

// Reading and writing the JSON documents of every layer: typed look-ups that
// tell a damaged file apart, parsing, the one text form, whole-file reads and
// ordered atomic saves. Include it from .cpp files (it pulls in the JSON
// library).

#include "core/atomic_file.h"
#include "core/file_read.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vireon::model::document_io {

// A member of a type that the reader cannot convert, a number out of range or
// anything else that only a hand-edited or broken file holds. Thrown deep in
// the record readers and caught once by each public reader.
class Damaged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "the file is damaged: " and the detail.
std::string damaged_message(std::string_view detail);

// Runs read() and turns a Damaged error, or a type error of the JSON
// library, into false with the damaged message through `error`.
template <class Read>
bool guarded(std::string* error, Read&& read) {
    try {
        return read();
    } catch (const Damaged& e) {
        if (error) *error = damaged_message(e.what());
    } catch (const nlohmann::json::exception& e) {
        if (error) *error = damaged_message(e.what());
    }
    return false;
}

// The member, or null when the object lacks it (or is not an object).
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);

// Typed look-ups with a default: a missing member gives the default; a member
// that the JSON library would refuse to convert, a non-finite number or an
// integer beyond the field's range throws Damaged. As in the library, a
// boolean converts to a number (0 or 1) and a real to an integer by
// truncation toward zero.
double read_double(const nlohmann::json& object, std::string_view key, double fallback);
std::int32_t read_int32(const nlohmann::json& object, std::string_view key, std::int32_t fallback);
bool read_bool(const nlohmann::json& object, std::string_view key, bool fallback);
std::string read_string(const nlohmann::json& object, std::string_view key,
                        std::string_view fallback);

// A JSON number (not a boolean) as a double; Damaged when it is not finite.
double number_value(const nlohmann::json& value, std::string_view key);
// The member when it is a JSON number (not a boolean), else nothing.
std::optional<double> number_only(const nlohmann::json& object, std::string_view key);
// A JSON number truncated toward zero into the range of the type; Damaged
// when it does not fit.
std::int64_t int64_value(const nlohmann::json& value, std::string_view key);
std::int32_t int32_value(const nlohmann::json& value, std::string_view key);

// A double for writing: NaN and infinities would come out as null, which no
// reader takes back, so they are written as the field's default.
inline double finite_or(double value, double fallback) {
    return value - value == 0.0 ? value : fallback;
}

// Parses a whole document with exceptions and comments off. Null when the
// text is not JSON, and also when it nests deeper than any document of ours
// (copying or writing such a value would exhaust the stack).
std::optional<nlohmann::json> parse_document(std::string_view text, std::string* error);

// Parses any JSON value (exceptions and comments off), for readers that tell
// a non-object apart themselves. Null when the text is not JSON, with the
// JSON library's own description of the fault, or when it nests deeper than
// any document of ours, with "it is nested too deeply".
std::optional<nlohmann::json> parse_json_value(std::string_view text, std::string* description);

// The text form of every document: two-space indent (values nested deeper
// than core::kIndentedLevels on one line), members in byte order, UTF-8
// unescaped (invalid sequences replaced), one final line feed.
std::string dump_document(const nlohmann::json& document);

// Reads a whole regular file (links followed) of at most `max_bytes` as raw
// bytes; false with "cannot open <path>" otherwise, followed by ": the file is
// too large" when that is the reason.
bool read_whole_file(const std::filesystem::path& file, std::string& content, std::string* error,
                     std::uint64_t max_bytes = core::kMaxDocumentBytes);

// write_file_atomically, with saves of one target from this process taken one
// at a time, so that they land in the order they were asked for.
bool save_document(const std::filesystem::path& file, std::string_view content, std::string* error);
// The same for text handed over in pieces. `before_commit`, when given, runs
// once the new text is whole on the disk and before it replaces the file.
bool save_document(const std::filesystem::path& file, const core::TextProducer& produce,
                   std::string* error, const std::function<void()>& before_commit = {});

} // namespace vireon::model::document_io
