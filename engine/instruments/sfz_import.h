#pragma once

#include "engine/instruments/patch.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vireon::engine {

// An SFZ instrument read into a patch of sampler modules summed by mixers.
struct SfzImportResult {
    Patch patch;
    int32_t regionsSeen = 0;   // regions finished, with or without a usable sample
    int32_t regionsLoaded = 0; // regions that gave a playable sampler module
    std::vector<std::string> warnings;
};

// Opcode name (lower case) to value text.
using SfzOpcodes = std::map<std::string, std::string>;

// One region after inheritance (global, then group, then region opcodes).
struct SfzRegion {
    std::filesystem::path sample;
    int32_t keyLow = 0;
    int32_t keyHigh = 127;
    int32_t velLow = 0;
    int32_t velHigh = 127;
    double tuneCents = 0.0;
    int32_t rootNote = 60;
    double gain = 1.0;
    double start = 0.0; // seconds
    double end = 0.0;   // seconds; 0 = the recording's end
    double attackMs = 0.0;
    double releaseMs = 80.0;
    bool loop = false;
    int32_t choke = 0;
    int32_t seqLength = 0;

    int sequence_length() const { return seqLength > 1 ? seqLength : 1; }
};

// Reads the SFZ file into `out`, which is reset first (after a failure it
// holds a partial result that must not be used). Fails only when the file is
// missing or yields no playable region; whatever it reads but does not use is
// reported in out.warnings. Recordings must be WAV files; each file is decoded
// once per import and shared by the modules that play it.
bool import_sfz(const std::filesystem::path& file, SfzImportResult& out, std::string* error);

// Text routines of the import, all on bytes and independent of the locale.
const std::set<std::string>& sfz_known_opcodes();
const std::set<std::string>& sfz_unsupported_opcodes();
// The file's lines (a regular file of bounded size; none otherwise), each cut at its first "//".
std::vector<std::string> read_sfz_lines(const std::filesystem::path& path);
// The lines joined, each followed by a line feed, without "/* ... */" comments.
std::string strip_block_comments(const std::vector<std::string>& lines);
std::string sfz_trim(const std::string& text);
std::string sfz_lower(const std::string& text);
void parse_sfz_opcodes(const std::string& text, SfzOpcodes& into);
// The value as a C-locale number (leading prefix, like strtod); the fallback
// when absent, not a number, out of range, infinite or NaN.
double sfz_number(const SfzOpcodes& opcodes, const char* name, double fallback);

} // namespace vireon::engine
