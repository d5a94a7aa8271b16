#pragma once

// Bounds on the texts a document keeps, where they are read. Include it from
// .cpp files, after model/document_io.h.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace vireon::model::document_io {

// A text member longer than this is longer than any real one (a name, a
// path, a label, a key) and throws Damaged: every copy of the document, every
// undo step and every view that shows it would pay for megabytes.
inline constexpr std::size_t kMaxTextBytes = std::size_t{64} << 10;

// A name (shown in lists, menus and titles) cut to `maxCharacters`
// characters (core::capped_text), however long the member is.
std::string read_name(const nlohmann::json& object, std::string_view key,
                      std::string_view fallback, std::size_t maxCharacters);
// A JSON string value within kMaxTextBytes; Damaged otherwise (a value that
// is not text too).
std::string text_value(const nlohmann::json& value, std::string_view key);

// Texts longer than this are cut before a large document is parsed (parsing
// a string of 100 MB takes seconds): far above kMaxTextBytes, so that a cut
// name is still cut as a name and any other cut text is still refused.
inline constexpr std::size_t kMaxParsedTextBytes = std::size_t{1} << 20;

// The JSON text with every string longer than kMaxParsedTextBytes cut to just
// over it (never inside an escape or a character), except the strings in the
// root member `keptMember` (the carried sound files of a project, which are
// long by nature). False, with `out` untouched, when nothing is that long.
bool cut_long_texts(std::string_view text, std::string_view keptMember, std::string& out);

} // namespace vireon::model::document_io
