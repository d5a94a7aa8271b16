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

} // namespace vireon::model::document_io
