#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vireon::services {

// One sound carried by a bundle.
struct BundleSample {
    std::string name; // a plain file name
    std::string data; // the file's bytes

    friend bool operator==(const BundleSample&, const BundleSample&) = default;
};

// Packs the project text and the sounds into a ZIP bundle (".virz"); sounds
// left out add one note each.
bool pack_bundle(const std::filesystem::path& file, const std::string& project,
                 const std::vector<BundleSample>& samples, std::string* error,
                 std::vector<std::string>* notes);
// Reads a bundle back. Entries are extracted within size bounds; sounds whose
// names are not plain, or repeat an earlier sound's name, are left out with a
// note. On failure the project text and the sounds are empty.
bool open_bundle(const std::filesystem::path& file, std::string& project,
                 std::vector<BundleSample>& samples, std::string* error,
                 std::vector<std::string>* notes);

std::string bundle_manifest_json(int sampleCount);
std::string bundle_sample_entry(const std::string& name);
// The part after "samples/", or empty text.
std::string bundle_sample_name(const std::string& entryName);
bool is_plain_bundle_name(const std::string& name);

// Bounds of what opening a bundle reads into memory.
inline constexpr std::uint64_t kMaxBundleFileBytes = std::uint64_t{2} << 30;
inline constexpr std::uint64_t kMaxBundleEntryBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMaxBundleTotalBytes = std::uint64_t{2} << 30;

} // namespace vireon::services
