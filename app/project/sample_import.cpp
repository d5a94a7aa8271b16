/*
 * Brings a sound into a folder without replacing a different one already there. import_sample
 * walks its candidate names in order: a name in use is settled by same_file_content, which decides
 * between reusing that file and moving on, and the first unused name is filled by
 * copyThroughTemporary. Nothing is remembered between calls; the folder's present contents decide
 * the outcome.
 */
#include "app/project/sample_import.h"

#include "core/atomic_file.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace vireon::app::project {

namespace {

// Both copying and comparing work in pieces of 1 MiB; the buffers are on the heap because they are
// large for a stack.
constexpr std::size_t kImportChunkBytes = 1 << 20;
constexpr int kLastSampleNumber = 999;

bool copyThroughTemporary(const std::string& source, const std::string& target,
                          std::string* error) {
    const std::string fileName = std::filesystem::path(source).filename().string();
    auto fail = [&](const std::string& reason) {
        if (error != nullptr)
            *error = fileName + " could not be copied into the samples folder: " + reason;
        return false;
    };
    std::ifstream in(source, std::ios::binary);
    if (!in) return fail(std::strerror(errno));
    core::PendingFile out;
    std::string message;
    const bool written = out.write(
        target,
        [&](core::TextSink& sink, std::string* reason) {
            auto buffer = std::make_unique<char[]>(kImportChunkBytes);
            // A file of 2.5 MiB gives two full pieces, then a half one: that read sets the end and
            // fail flags, yet gcount still tells how much arrived, so it is appended before the
            // loop stops.
            while (in) {
                in.read(buffer.get(), static_cast<std::streamsize>(kImportChunkBytes));
                const std::streamsize got = in.gcount();
                if (got > 0) sink.append({buffer.get(), static_cast<std::size_t>(got)});
            }
            // Reaching the end sets only the end and fail flags, so bad() singles out a real read
            // error. Without this test a cut-off sound would go on to commit.
            if (in.bad()) {
                if (reason != nullptr) *reason = "cannot read " + source;
                return false;
            }
            return true;
        },
        &message);
    if (!written || !out.commit(&message)) return fail(message);
    return true;
}

// The name's part before its last dot, and the dot and what follows ("" when
// it has no dot).
std::pair<std::string, std::string> stemAndSuffix(const std::string& name) {
    // "a.b.wav" gives "a.b" and ".wav". Without a dot, substr up to npos is the whole name; a lone
    // dot at the end is dropped, so "kick." gives "kick" and "".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return {name.substr(0, dot), ""};
    return {name.substr(0, dot), name.substr(dot)};
}

} // namespace

bool same_file_content(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(a, ec) || !std::filesystem::is_regular_file(b, ec))
        return false;
    const auto sizeA = std::filesystem::file_size(a, ec);
    if (ec) return false;
    const auto sizeB = std::filesystem::file_size(b, ec);
    if (ec || sizeA != sizeB) return false;
    // Two paths to one file, such as a source already in the folder, need no reading. If the query
    // fails, the bytes are compared instead.
    if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
    std::ifstream fileA(a, std::ios::binary), fileB(b, std::ios::binary);
    if (!fileA || !fileB) return false;
    auto bufferA = std::make_unique<char[]>(kImportChunkBytes);
    auto bufferB = std::make_unique<char[]>(kImportChunkBytes);
    for (;;) {
        fileA.read(bufferA.get(), static_cast<std::streamsize>(kImportChunkBytes));
        fileB.read(bufferB.get(), static_cast<std::streamsize>(kImportChunkBytes));
        const std::streamsize gotA = fileA.gcount();
        const std::streamsize gotB = fileB.gcount();
        if (gotA != gotB || fileA.bad() || fileB.bad()) return false;
        // Both files ended together with every piece equal; two empty files also count as the
        // same.
        if (gotA == 0) return true;
        if (std::memcmp(bufferA.get(), bufferB.get(), static_cast<std::size_t>(gotA)) != 0)
            return false;
    }
}

std::optional<ImportedSample> import_sample(const std::string& source, const std::string& folder,
                                            const std::vector<std::string>& names,
                                            std::string* error) {
    if (names.empty()) return std::nullopt;
    std::vector<std::string> candidates = names;
    const auto [stem, suffix] = stemAndSuffix(names.front());
    // For "kick.wav" this adds "kick (2).wav" to "kick (999).wav", tried after all the wished-for
    // names.
    for (int n = 2; n <= kLastSampleNumber; ++n)
        candidates.push_back(stem + " (" + std::to_string(n) + ")" + suffix);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string target = (std::filesystem::path(folder) / candidates[i]).string();
        ImportedSample result;
        result.name = candidates[i];
        result.renamed = i > 0;
        std::error_code ec;
        if (std::filesystem::exists(target, ec)) {
            // This holds for numbered names too: importing a sound again that went to "kick
            // (2).wav" finds it there and makes no third file.
            if (same_file_content(source, target)) return result;
            continue;
        }
        // A failed copy ends the search; further names are tried only when a name is taken by
        // another sound.
        if (!copyThroughTemporary(source, target, error)) return std::nullopt;
        result.copied = true;
        return result;
    }
    if (error != nullptr) *error = "the samples folder has no free name for " + names.front();
    return std::nullopt;
}

} // namespace vireon::app::project
