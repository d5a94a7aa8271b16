#pragma once

#include "app/project/editor.h"
#include "app/project/result.h"
#include "model/project_json.h"
#include "model/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::core {
class Logger;
} // namespace vireon::core

namespace vireon::app::project {

// Project files (".virproj") and the sounds of the samples folder they carry.

// The largest sound a project file carries.
inline constexpr std::uint64_t kCarriedSoundLimit = 8388608; // 8 MiB

// `name` (trimmed) becomes the document's name; an empty name or the one it
// has already makes no step.
Result<> rename_project(const Editor& editor, const std::string& name);

// The names of the sound files the document uses, each once: clip sources,
// then a configuration's "sample" and its pads' "sample", track by track.
std::vector<std::string> document_sound_names(const model::Project& project);
// Points every reference to the sound `from` at `to`.
void rename_document_sound(model::Project& project, const std::string& from, const std::string& to);
// "kick.wav" -> "kick (2).wav".
std::string numbered_sound_name(const std::string& name, int number);
// A name of a file right inside a folder: not empty, no folder part, not "."
// or "..".
bool is_folder_entry_name(const std::string& file_name);

// The document's sounds a file can carry: plain names of non-empty regular
// files of at most `limit` bytes in `samples_dir`. A link that leads out of
// the folder is left out with a warning.
model::CarriedSoundFiles carried_sound_files(const model::Project& project,
                                             const std::string& samples_dir, std::uint64_t limit,
                                             core::Logger& logger);
// Their contents: the bytes, or their Base64 text.
model::SampleMap carried_sounds(const model::Project& project, const std::string& samples_dir,
                                std::uint64_t limit, model::SampleForm form, core::Logger& logger);

// Writes the document, with the sounds it carries read from their files as
// it goes, atomically to `path`.
bool write_project_file(const model::Project& project, const std::string& path,
                        const std::string& samples_dir, core::Logger& logger, std::string* error);

// A sound on its way into the samples folder.
struct IncomingSound {
    std::string name;
    std::string_view bytes;
};
struct ImportedSounds {
    int written = 0;
    std::vector<std::string> renames; // one note per sound taken in under a new name
    std::vector<std::string> failed;  // the names that could not be written
};
// Writes sounds into `samples_dir` through temporary files, never through a
// link. A sound that finds a different file under its name goes under a free
// name ("kick (2).wav") and `project`'s references follow it; `kind`
// ("carried", "bundled") words the notes. `also_incoming`: names of sounds
// still to come (a bundle read sound by sound), which a renamed sound must
// not take either.
ImportedSounds import_sounds(const std::vector<IncomingSound>& sounds, model::Project& project,
                             const std::string& samples_dir, const std::string& kind,
                             const std::vector<std::string>& also_incoming, core::Logger& logger);

// Writes the carried sounds (Base64 text) that the samples folder lacks; the
// notes of the sounds taken in under new names, with a sentence when any
// sound was written.
Result<std::vector<std::string>> materialize_carried_sounds(const model::SampleMap& samples,
                                                            model::Project& project,
                                                            const std::string& samples_dir,
                                                            core::Logger& logger);

// A project file as read, its carried sounds written into the samples folder.
struct ProjectFileRead {
    model::Project project;
    std::vector<std::string> notes;   // about newer parts of the file
    std::vector<std::string> renames; // carried sounds taken in under new names
};
// Refused with the reader's error text; done with materialize_carried_sounds'
// sentence, if any.
Result<ProjectFileRead> read_project_file(const std::string& path, const std::string& samples_dir,
                                          core::Logger& logger);

// The unsaved-changes guard in front of every replacement of the document
// ("new", "open", "demo"): with unsaved changes, a first press is refused with
// a question and the same action repeated within 6 s passes, unless it comes
// sooner than `min_gap_ms` after the refusal (the second click of a
// double-click). Times are milliseconds of the caller's clock.
class DiscardGuard {
public:
    Result<> ask(const std::string& action, bool unsaved_changes, std::int64_t now,
                 std::int64_t min_gap_ms = 0);

private:
    std::string action_;
    std::optional<std::int64_t> started_; // empty: nothing asked yet
};

// An empty document at `tempo_bpm`, named "Untitled".
model::Project new_document(double tempo_bpm);

// The path of a file of the projects folder named `file_name`; refused when
// the name is not a plain entry of the folder.
Result<std::string> project_file_path(const std::string& projects_dir,
                                      const std::string& file_name);
// Opens the project file at `path` (`shown_name` in sentences), its carried
// sounds written into `samples_dir`; notes about the file are logged.
Result<ProjectFileRead> open_project_file(const std::string& path, const std::string& shown_name,
                                          const std::string& samples_dir, core::Logger& logger);

// A name (trimmed) as a file name: every character other than an ASCII
// letter or digit, space, "_" or "-" as "_" (two for a character beyond
// U+FFFF, as in UTF-16), "Untitled" when empty, at most 60 characters.
std::string file_base_name(const std::string& name);
// A path in `folder` for a new file named `base`: "<base><suffix>", else the
// first free "<base> N<suffix>" (N = 2..999, the base cut to 56 characters);
// none when all are taken.
std::optional<std::string> free_file_path(const std::string& folder, const std::string& base,
                                          const std::string& suffix);
// The file for a document without one: a free path for "<base>.virproj" in
// `projects_dir`, refused when every name is another project's.
Result<std::string> new_project_file(const std::string& projects_dir, const std::string& base);
// "<what failed>: <reason>" as "<reason> (<what failed>)", so that a status
// line cut short still shows why.
std::string reason_first(const std::string& failure);
// Writes the document with its sounds to `target` in `projects_dir` (made when
// missing), keeping `backups` older copies (held in 0..10) that turn only once
// the new file is whole. A backup that cannot be written is said in the
// message, flagged as a problem.
Result<> save_project(const model::Project& project, const std::string& target,
                      const std::string& projects_dir, const std::string& samples_dir,
                      std::int64_t backups, core::Logger& logger);

} // namespace vireon::app::project
