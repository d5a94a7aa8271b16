#pragma once

#include "core/text_sink.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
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

// Appends `text` as a JSON string, as dump_json_indented writes one. Text of
// printable ASCII without quotes or backslashes is copied as it is; anything
// else goes through the library's escaping.
void append_json_string(std::string& out, std::string_view text);
// The same handed to `out`; text that needs no escape is not copied.
void write_json_string(TextSink& out, std::string_view text);

// A member of a top-level object whose value's text the caller writes itself:
// large values that need no pass through the library. `write` appends the
// value as dump_json_indented writes it one level deep, about `size` bytes,
// and returns false when it had to give up part-way.
struct SplicedMember {
    std::string_view key;
    std::size_t size = 0;
    std::function<bool(TextSink& out)> write;
};

// dump_json_indented of `object` with `spliced` in its place among the sorted
// members (a member of `object` with the same name is left out), followed by
// `ending` (a document's final line feed), handed to `out` in pieces after one
// expect() of the whole size. False, with the text cut short, when the spliced
// member's writer gave up.
bool write_json_indented(TextSink& out, const nlohmann::json& object, const SplicedMember& spliced,
                         std::string_view ending = {});

// The same as a string, reserved once.
std::string dump_json_indented(const nlohmann::json& object, const SplicedMember& spliced);

} // namespace vireon::core
