#pragma once

#include "model/records.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::model {

// The content of a rack file: one effect chain.
struct Rack {
    std::string name;
    std::vector<Device> devices;

    friend bool operator==(const Rack&, const Rack&) = default;
};

// Clip file (".virclip"): the clip object with "format" and "format_version"
// beside its members. The reader keeps both in the clip's extras, and gives
// notes (or control events) that share an id fresh ids, with a warning, so
// that the clip can always be placed into a project. On failure `out` is
// untouched.
std::string clip_to_json(const Clip& clip);
bool clip_from_json(std::string_view text, Clip& out, std::string* error,
                    std::vector<std::string>* warnings);
bool load_clip_file(const std::filesystem::path& file, Clip& out, std::string* error,
                    std::vector<std::string>* warnings);
bool save_clip_file(const std::filesystem::path& file, const Clip& clip, std::string* error);

// Rack file (".virrack"): a name and a list of device objects. On failure
// `out` is untouched.
std::string rack_to_json(const Rack& rack);
bool rack_from_json(std::string_view text, Rack& out, std::string* error,
                    std::vector<std::string>* warnings);
bool load_rack_file(const std::filesystem::path& file, Rack& out, std::string* error,
                    std::vector<std::string>* warnings);
bool save_rack_file(const std::filesystem::path& file, const Rack& rack, std::string* error);

} // namespace vireon::model
