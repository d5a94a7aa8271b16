#pragma once

#include <cstddef>
#include <string>

namespace vireon::core {

// Names shown in lists, menus and titles (projects, tracks, clips, devices,
// patches, presets, key bindings) are capped where they are read and where
// they are set: a name of megabytes is never a real one, and every view that
// shows it, every copy of the document and every undo step would pay for it.
inline constexpr std::size_t kMaxNameCharacters = 256;

// The text cut after `maxCharacters` characters of UTF-8, never inside one.
// A character is a byte and the continuation bytes after it, at most four
// bytes in all, so the result never holds more than 4 * maxCharacters bytes.
std::string capped_text(std::string text, std::size_t maxCharacters = kMaxNameCharacters);

} // namespace vireon::core
