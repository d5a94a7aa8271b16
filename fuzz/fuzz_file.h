#pragma once

#include "tests/core/temp_folder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// A private folder for the readers that take a path, made once per process
// and removed at exit.
class FuzzFolder {
public:
    const std::filesystem::path& path() const { return folder_.path(); }

    // Writes the input as the named file and returns its path.
    std::filesystem::path put(const std::string& name, const std::uint8_t* data,
                              std::size_t size) const {
        const auto file = folder_ / name;
        vireon::core::testing::write_file(file,
                                          std::string(reinterpret_cast<const char*>(data), size));
        return file;
    }

private:
    vireon::core::testing::TempFolder folder_;
};
