#pragma once

#include "app/project/editor.h"
#include "app/project/result.h"
#include "services/content/content_library.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace vireon::app::project {

// The Content Library (its folder's index.json, read again by every call).
// Files are used only when, links resolved, they lie inside the library.

// The items, category by category, each by key; refused with the sentence
// that says why there are none.
Result<std::vector<services::ContentItem>> content_items(const std::string& content_dir);

// The first item of those categories with that key; refused with the
// library's failure, or `missing`.
Result<services::ContentItem>
find_content_item(const std::string& content_dir,
                  std::initializer_list<services::ContentCategory> categories,
                  const std::string& key, const std::string& missing);

// The item's first file with that extension (exact case), when it lies in
// the library once "..", and symbolic links are resolved; else none.
std::optional<std::string> content_item_file(const std::string& content_dir,
                                             const services::ContentItem& item,
                                             const char* extension);

// Copies a one-shot or loop into `samples_dir` (the same sound is not copied
// twice; a different one of its name takes a free name). The value: whether
// a file was copied.
Result<bool> load_content_sample(const std::string& content_dir, const std::string& samples_dir,
                                 const std::string& key);

// Puts the .virpatch file of a library preset on a MIDI track as a custom
// instrument (see apply_patch_file), named after the patch, else `key`.
Result<> set_content_preset(const Editor& editor, const std::string& track_id,
                            const std::string& key, const std::string& content_dir);

// The library's demo project with that key as read from its .virproj file,
// its carried sounds written into `samples_dir` and notes about the file
// logged; the sentence says it opened (and how many notes there were).
Result<model::Project> read_content_demo(const std::string& content_dir, const std::string& key,
                                         const std::string& samples_dir, core::Logger& logger);

// Puts a kit of the library on a MIDI track as one step (see play_kit), its
// sounds copied into `samples_dir` from beside the kit, else from the
// library's top folder.
Result<> load_content_kit(const Editor& editor, const std::string& track_id, const std::string& key,
                          const std::string& content_dir, const std::string& samples_dir);

} // namespace vireon::app::project
