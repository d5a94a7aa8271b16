#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vireon::services {

// One pad of a drum kit manifest (".virkit").
struct KitPad {
    std::int32_t note = 36;
    std::string name;
    std::string sample; // relative to the manifest's folder
    double gain = 1.0;
    double tune_cents = 0.0;
    double release_ms = 100.0;
    double start = 0.0;
    double end = 0.0; // 0: to the end of the sound
    std::int32_t choke_group = 0;

    friend bool operator==(const KitPad&, const KitPad&) = default;
};

// Reads the pads that name a sound, in file order; `pads` is emptied first
// and stays empty on failure. A sound is a path relative to the manifest's
// folder that must end in a plain file name and stay, once links and ".."
// are resolved, inside that folder or inside `alsoInside` when one is given.
bool read_kit(const std::filesystem::path& path, std::vector<KitPad>& pads, std::string* error,
              const std::filesystem::path& alsoInside = {});
// Writes the pads that name a sound; fails when there is none.
bool write_kit(const std::filesystem::path& path, const std::string& name,
               const std::vector<KitPad>& pads, std::string* error);

} // namespace vireon::services
