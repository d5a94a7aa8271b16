#pragma once

#include "app/project/editor.h"
#include "app/project/result.h"
#include "services/analysis/reference_track.h"

#include <memory>
#include <string>
#include <vector>

namespace vireon::core {
class Logger;
} // namespace vireon::core
namespace vireon::engine {
struct BackingTrack;
} // namespace vireon::engine

namespace vireon::app::project {

// The reference recording that plays in the mix's place for A/B listening,
// matched to the mix's loudness.
struct ReferenceListening {
    services::ReferenceTrack track;
    bool loaded = false;
    bool hearing = false; // the A/B source: the reference, not the mix
};

// Where a reference named `path` lies: an absolute path as it is, else in
// `references_dir`.
std::string reference_file(const std::string& references_dir, const std::string& path);

// The output the reference is converted for.
struct ReferenceOutput {
    double sampleRate = 48000.0; // below or at 0 (no device yet): 48 kHz
    int channels = 2;            // 1, or 2 for anything else
};

// Loads `file` matched to `mix_lufs` and makes it the heard source; `check`
// may refuse the file before it is read. Done with the sentence that says how
// it was matched; refused with the reason (logged), the old reference kept.
Result<> load_reference(ReferenceListening& listening, const std::string& file,
                        ReferenceOutput output, double mix_lufs, const PathCheck& check,
                        core::Logger& logger);
// Forgets the reference and goes back to the mix; refused silently without one.
Result<> clear_reference(ReferenceListening& listening);
// "reference" hears the reference (refused without one), any other text the
// mix; refused silently when that source is heard already.
Result<> set_ab_source(ReferenceListening& listening, const std::string& source);

// The reference as the engine plays it while it is heard, else null.
std::shared_ptr<engine::BackingTrack> heard_reference(const ReferenceListening& listening);

// The ".wav" and ".WAV" files of `references_dir` by name.
std::vector<std::string> reference_files(const std::string& references_dir);

} // namespace vireon::app::project
