#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vireon::services {

// Bounds of opening a bundle: the file's size, one entry unpacked, and all
// that is unpacked (the entries that fail counted too).
inline constexpr std::uint64_t kMaxBundleFileBytes = std::uint64_t{2} << 30;
inline constexpr std::uint64_t kMaxBundleEntryBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMaxBundleTotalBytes = std::uint64_t{1} << 30;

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

// What reading a bundle hands over as it goes.
struct BundleReading {
    // Once the project is read and before any sound is: its text and the
    // names of the sounds to come. False (with an error) ends the reading.
    std::function<bool(const std::string& project, const std::vector<std::string>& sounds,
                       std::string* error)>
        project;
    // Each sound as soon as it is read, so that one sound at a time is held.
    std::function<void(BundleSample&& sound)> sound;
    // Without `sound`: each sound as the archive's directory names it, with
    // the size it declares, none unpacked; one that declares more than the
    // bundle may unpack is left out with a note, as reading it would. With
    // neither, the sounds are passed over.
    std::function<void(const std::string& name, std::uint64_t bytes)> listed;
};
// Reads a bundle as open_bundle does, handing the sounds over one by one.
// `budget`: how many bytes it may unpack in all (smaller in tests).
bool read_bundle(const std::filesystem::path& file, const BundleReading& reading,
                 std::string* error, std::vector<std::string>* notes,
                 std::uint64_t budget = kMaxBundleTotalBytes);

std::string bundle_manifest_json(int sampleCount);
std::string bundle_sample_entry(const std::string& name);
// The part after "samples/", or empty text.
std::string bundle_sample_name(const std::string& entryName);
bool is_plain_bundle_name(const std::string& name);

} // namespace vireon::services
