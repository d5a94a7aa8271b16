#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace vireon::core {

// Our documents nest about eight levels; kept unknown members may add some
// more. Readers refuse deeper texts before parsing: copying, writing or
// destroying such a value would exhaust the stack.
inline constexpr int kMaxJsonNesting = 512;

// Containers at this level or deeper are written on one line: an indented
// text grows by its indentation on every line, so without this a small,
// deeply nested document would save as a huge one. Real documents never come
// near it; with it, the text is at most about kIndentedLevels + 2 times the
// size of the compact form.
inline constexpr int kIndentedLevels = 12;

// True when an array or object opens more than `limit` levels deep in the
// text (brackets inside strings do not count). Needs no parse.
bool json_nests_deeper_than(std::string_view text, int limit);

// The text of a value indented by two blanks per level up to kIndentedLevels
// (the JSON library's own layout there), compact below; UTF-8 unescaped,
// invalid sequences replaced by U+FFFD. No final line feed.
std::string dump_json_indented(const nlohmann::json& value);

} // namespace vireon::core
