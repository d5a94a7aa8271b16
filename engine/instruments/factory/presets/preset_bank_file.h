#pragma once

#include "engine/instruments/factory/presets/patch_preset.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::engine {

// A preset bank as a ".virpresetbank" JSON document ("format":
// "vireon-preset-bank"). Presets keep no author or instrument of their own in
// the file: read back, each gets the bank's instrument and the author "Vireon".

// Banks hold tens of presets; a file beyond this is not a bank.
inline constexpr std::uint64_t kMaxBankFileBytes = std::uint64_t{16} << 20;

// The file text: two-space indent, members in byte order, one final line feed.
std::string bank_to_json(const PresetBank& bank);

// Reads file text. `out` is replaced only on success. Skipped parts append
// warnings (never cleared). `error` and `warnings` may be null.
bool bank_from_json(std::string_view text, PresetBank& out, std::string* error,
                    std::vector<std::string>* warnings);

// bank_to_json written atomically; the writer's own error text on failure.
bool save_bank_file(const std::filesystem::path& path, const PresetBank& bank, std::string* error);

// Reads a regular file of at most kMaxBankFileBytes, then bank_from_json;
// "cannot open <path>" otherwise. Note the error comes before the warnings.
bool load_bank_file(const std::filesystem::path& path, PresetBank& out, std::string* error,
                    std::vector<std::string>* warnings);

} // namespace vireon::engine
