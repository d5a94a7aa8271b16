#pragma once

#include "core/text_sink.h"
#include "model/records.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::model {

// Sounds carried inside a project file: plain file name to the Base64 text of
// the file's whole content.
using SampleMap = std::map<std::string, std::string>;

// What the values of a SampleMap handed to a writer hold: the Base64 text, or
// the sound files' bytes, which the writer encodes straight into the text.
enum class SampleForm { Base64, Bytes };

// The project document's text: two-space indent, members in byte order,
// UTF-8 unescaped, one final line feed. Members holding their default are
// left out; NaN and infinities are written as the field's default, and
// invalid UTF-8 in a string as U+FFFD. The carried sounds are written without
// the JSON library's escaping pass, in the text the library would give.
std::string project_to_json(const Project& project, const SampleMap& samples,
                            SampleForm form = SampleForm::Base64);

// The same text handed to `out` in pieces (the carried sounds in pieces of at
// most 64 KiB), for writing straight into a file.
void write_project_json(core::TextSink& out, const Project& project, const SampleMap& samples,
                        SampleForm form = SampleForm::Base64);

// A sound carried by a project file, still in its file: read in pieces while
// the document is written, so no copy of it is held in memory.
struct CarriedSoundFile {
    std::filesystem::path path;
    std::uint64_t size = 0; // when the caller looked at it
};
// By plain file name.
using CarriedSoundFiles = std::map<std::string, CarriedSoundFile>;

// The text of project_to_json with each sound's bytes as they are in its file
// now. False with "cannot read the sound <name>: <reason>" when a file cannot
// be opened as a regular file of at most `limit` bytes or read whole; the
// text is then cut short.
bool write_project_json(core::TextSink& out, const Project& project,
                        const CarriedSoundFiles& sounds, std::uint64_t limit, std::string* error);

// Record writers and readers. A reader returns false with one message through
// `error` (when given); after a failure `out` is partly filled and is to be
// discarded. A member of a type that cannot be converted, or a number beyond
// its field's range, fails with a "the file is damaged: ..." message.
nlohmann::json track_to_json(const Track& track);
bool track_from_json(const nlohmann::json& value, Track& out, std::string* error);
nlohmann::json clip_object_to_json(const Clip& clip);
bool clip_object_from_json(const nlohmann::json& value, Clip& out, std::string* error);
// How a clip reader treats notes, or control events, that share an id.
enum class DuplicateIds {
    Reject, // fail the read (a clip inside a project)
    Renew,  // give each repeat a fresh id, with a warning (a clip file)
};
// The clip object reader behind clip_object_from_json and the clip file.
bool clip_from_object(const nlohmann::json& value, Clip& out, std::string* error,
                      DuplicateIds duplicates, std::vector<std::string>* warnings);
nlohmann::json note_to_json(const Note& note);
bool note_from_json(const nlohmann::json& value, Note& out, std::string* error);
nlohmann::json control_event_to_json(const ControlEvent& event);
bool control_event_from_json(const nlohmann::json& value, ControlEvent& out, std::string* error);

// One upgrade step of the document, in place.
struct ProjectMigration {
    std::int32_t fromVersion;
    bool (*step)(nlohmann::json& document, std::string* error);
};

// Every upgrade step, oldest first.
const std::vector<ProjectMigration>& project_migrations();

// Reads a project document. On failure returns false with one message through
// `error` and leaves `out` untouched; warnings are appended (never cleared).
// When `samples` is given it is emptied and receives the carried sounds whose
// names are plain file names; other names are left out with a warning.
bool project_from_json(std::string_view text, Project& out, std::string* error,
                       std::vector<std::string>* warnings, SampleMap* samples);

// Upgrades the document to format version 1 step by step.
bool migrate_project_json(nlohmann::json& document, std::string* error);
// "bpm" becomes "tempo_bpm", track devices' "knobs" become "parameters".
bool migrate_project_v0_to_v1(nlohmann::json& document, std::string* error);

} // namespace vireon::model
