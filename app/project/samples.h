#pragma once

#include "app/project/result.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vireon::app::project {

// What is kept of one sound file of the samples folder.
struct SoundFile {
    double seconds = 0.0;
    std::vector<float> peaks; // kSoundPeaks values
};

inline constexpr int kSoundPeaks = 400;

// The WAV files directly in `folder` (the extension in either case, links to
// files included, hidden files not), by name ignoring case; none when the
// folder is missing.
std::vector<std::string> wav_file_names(const std::string& folder);

// The samples folder: what each sound file is, read at most once between
// refreshes; a file that failed stays failed until the next refresh.
class SampleShelf {
public:
    explicit SampleShelf(std::string folder) : folder_(std::move(folder)) {}

    const std::string& folder() const { return folder_; }
    // Reads the folder's list again and forgets every sound read.
    std::vector<std::string> refresh();
    // The sound through the cache, or refused with the reason. Valid until
    // the next refresh.
    Result<const SoundFile*> sound(const std::string& file_name);
    // "" when the sound can be played, else the reason.
    std::string check(const std::string& file_name);

private:
    std::string folder_;
    std::map<std::string, SoundFile> sounds_;
    std::set<std::string> failed_;
};

} // namespace vireon::app::project
