/*
 * Names, opens and saves project files, and moves the sounds they carry between the file and the
 * samples folder. Saving looks up each sound the document names in that folder and hands the paths
 * to the file writer. Opening goes the other way: carried text is decoded, written where no file
 * with the same bytes has the name, and the document's references are changed when a sound has to
 * take another name. Collecting the names and renaming them must cover the same places in the
 * document, or a renamed sound would lose its reference. The guard for unsaved changes is the one
 * part that remembers something between calls.
 */
#include "app/project/files.h"

#include "core/atomic_file.h"
#include "core/base64.h"
#include "core/file_read.h"
#include "core/logger.h"
#include "model/project_file.h"
#include "model/track_commands.h"
#include "services/content/folder_paths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vireon::app::project {

namespace {

constexpr const char* kFilesCategory = "project";
constexpr int kLastSoundNumber = 999;
// How long a question about unsaved changes stays open for the second press, counted from the
// first.
constexpr std::int64_t kDiscardConfirmMs = 6000;
constexpr std::size_t kBaseNameLength = 60;
// Four characters fewer than kBaseNameLength: a space and up to three digits bring a numbered name
// back to 60 at most.
constexpr std::size_t kNumberedBaseLength = 56;
constexpr int kLastFileNumber = 999;
constexpr std::int64_t kMostBackups = 10;

// An empty folder leaves the bare name, relative to the working directory. An absolute name would
// replace the folder, so names from outside are checked before they come here.
std::string filesPathIn(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return (std::filesystem::path(folder) / name).string();
}

// Links are followed, so a link whose target is gone counts as absent, and so does a path that
// cannot be examined. False means that nothing could be seen there.
bool filesPathExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
}

// The file at `path` (links followed) is a regular file holding exactly `bytes`.
bool fileHoldsBytes(const std::string& path, std::string_view bytes) {
    core::RegularFile file;
    // The expected size doubles as the limit for opening, and the sizes are compared before
    // reading, so a file of another length costs no read.
    if (!file.open(path, bytes.size()) || file.size() != bytes.size()) return false;
    std::string content;
    return file.readAll(content) && content == bytes;
}

// Standard Base64 as a carried sound holds it: a character outside the
// alphabet, or "=" anywhere but as the one or two last characters of a text
// of a multiple of four, makes it unreadable; bits short of a byte are dropped.
std::optional<std::string> decodedCarriedSound(std::string_view text) {
    std::string out;
    // Room for the longest result: each four characters give three bytes, and the extra 3 cover a
    // last group that is not full.
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The -1 does not reach the buffer: each branch that leaves it in place returns or ends
        // the loop.
        int digit = -1;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            digit = c - '0' + 52;
        else if (c == '+')
            digit = 62;
        else if (c == '/')
            digit = 63;
        else if (c != '=')
            return std::nullopt;
        else if (text.size() % 4 != 0)
            return std::nullopt;
        else if (i == text.size() - 1)
            break;
        else if (i == text.size() - 2 && text[i + 1] == '=')
            break;
        else
            return std::nullopt;
        // Each character adds six bits, and a byte goes out as soon as eight are there. For "TWE="
        // the digits are 19, 22 and 4: 19 * 64 + 22 = 1238 gives byte 77 and keeps 6, then 6 * 64
        // + 4 = 388 gives byte 97 and keeps 0. The "=" ends the loop, and the result is "Ma".
        buffer = (buffer << 6) | static_cast<std::uint32_t>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
            // Drops the bits already written. At most six remain, so the buffer holds no more than
            // twelve after the next shift and cannot overflow.
            buffer &= (1u << bits) - 1;
        }
    }
    return out;
}

} // namespace

// The document's name

Result<> rename_project(const Editor& editor, const std::string& name) {
    // Refused without a message, so a rename that changes nothing runs no command.
    if (name.empty() || name == editor.document().name) return refused();
    return editor.run(std::make_unique<model::SetProjectNameCommand>(name));
}

// The sounds a document names

std::vector<std::string> document_sound_names(const model::Project& project) {
    // The names come in order of first use: track by track, the clips first, then the instrument's
    // own sample, then its pads. `tried` keeps a sound used twice from being listed twice.
    std::vector<std::string> names;
    std::set<std::string> tried;
    auto take = [&](const std::string& name) {
        if (!name.empty() && tried.insert(name).second) names.push_back(name);
    };
    auto takeJson = [&](const nlohmann::json& holder) {
        const auto it = holder.find("sample");
        if (it != holder.end() && it->is_string()) take(it->get<std::string>());
    };
    for (const model::Track& track : project.tracks) {
        for (const model::Clip& clip : track.clips) take(clip.audioSource);
        const nlohmann::json& config = track.instrumentConfig.get();
        // The clips of this track are already taken here; only the search of its instrument is
        // skipped.
        if (!config.is_object()) continue;
        takeJson(config);
        const auto pads = config.find("pads");
        if (pads == config.end() || !pads->is_array()) continue;
        for (const nlohmann::json& pad : *pads)
            if (pad.is_object()) takeJson(pad);
    }
    return names;
}

// Visits the same places as document_sound_names: clips, the instrument's "sample" and the
// "sample" of each pad. A new place for a sound name has to be added to both.
void rename_document_sound(model::Project& project, const std::string& from,
                           const std::string& to) {
    auto renameJson = [&](nlohmann::json& holder) {
        const auto it = holder.find("sample");
        if (it != holder.end() && it->is_string() && it->get<std::string>() == from) *it = to;
    };
    for (model::Track& track : project.tracks) {
        for (model::Clip& clip : track.clips)
            if (clip.audioSource == from) clip.audioSource = to;
        if (!track.instrumentConfig.is_object()) continue;
        // The changes are made in a copy, which replaces the config only when it differs in the
        // end, so a track that does not use the sound keeps its config untouched.
        nlohmann::json config = track.instrumentConfig.get();
        renameJson(config);
        const auto pads = config.find("pads");
        if (pads != config.end() && pads->is_array())
            for (nlohmann::json& pad : *pads)
                if (pad.is_object()) renameJson(pad);
        if (config != track.instrumentConfig.get())
            track.instrumentConfig = model::JsonValue(std::move(config));
    }
}

// The number goes before the last extension: "kick.wav" with 2 gives "kick (2).wav", and "a.b.wav"
// gives "a.b (2).wav". A dot in first place starts no extension, so ".kick" gives ".kick (2)".
std::string numbered_sound_name(const std::string& name, int number) {
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    return stem + " (" + std::to_string(number) + ")" + extension;
}

// Without a slash, and not "." or "..", the name joined to a folder stays an entry directly in
// that folder.
bool is_folder_entry_name(const std::string& file_name) {
    return !file_name.empty() && file_name.find('/') == std::string::npos && file_name != "." &&
           file_name != "..";
}

// Carried sounds, out

model::CarriedSoundFiles carried_sound_files(const model::Project& project,
                                             const std::string& samples_dir, std::uint64_t limit,
                                             core::Logger& logger) {
    model::CarriedSoundFiles sounds;
    for (const std::string& name : document_sound_names(project)) {
        // Only plain file names are looked up; a sound named in another way is left out of the
        // result without a log line.
        if (!services::is_plain_file_name(name)) continue;
        // Missing, unreadable, not a regular file, empty or above the limit:
        // left out.
        const std::filesystem::path path = filesPathIn(samples_dir, name);
        // A link to a file elsewhere (/etc/passwd) is not the user's sound to
        // carry.
        if (!services::path_lies_inside(samples_dir, path)) {
            logger.warn(kFilesCategory, "the sound \"" + name +
                                            "\" of the samples folder leads outside it; it was "
                                            "left out");
            continue;
        }
        core::RegularFile file;
        // The limit is held against each file by itself here, not against the sum of them.
        if (!file.open(path, limit) || file.size() == 0) continue;
        // Only the path and size are kept, so large sounds are not held in memory at this point.
        sounds.emplace(name, model::CarriedSoundFile{path, file.size()});
    }
    return sounds;
}

model::SampleMap carried_sounds(const model::Project& project, const std::string& samples_dir,
                                std::uint64_t limit, model::SampleForm form, core::Logger& logger) {
    model::SampleMap samples;
    for (const auto& [name, sound] : carried_sound_files(project, samples_dir, limit, logger)) {
        std::string bytes;
        // The file is opened anew and may have changed since it was measured, so the limit and the
        // check for emptiness are applied again.
        if (!core::read_regular_file(sound.path, limit, bytes) || bytes.empty()) continue;
        // The limit counts the raw bytes; the text is about a third longer, four characters for
        // three bytes.
        if (form == model::SampleForm::Base64) {
            std::string text;
            core::append_base64(text, bytes);
            bytes = std::move(text);
        }
        samples.emplace(name, std::move(bytes));
    }
    return samples;
}

// Unlike save_project, this asks for no backups, does not create the folder and words no message;
// the caller gets the plain flag and error text.
bool write_project_file(const model::Project& project, const std::string& path,
                        const std::string& samples_dir, core::Logger& logger, std::string* error) {
    return model::save_project_file(
        path, project, error, carried_sound_files(project, samples_dir, kCarriedSoundLimit, logger),
        kCarriedSoundLimit);
}

// Carried sounds, in

ImportedSounds import_sounds(const std::vector<IncomingSound>& sounds, model::Project& project,
                             const std::string& samples_dir, const std::string& kind,
                             const std::vector<std::string>& also_incoming, core::Logger& logger) {
    ImportedSounds result;
    // Names a renamed sound must not take: the incoming ones and those the
    // document already uses.
    std::set<std::string> reserved(also_incoming.begin(), also_incoming.end());
    for (const IncomingSound& sound : sounds) reserved.insert(sound.name);
    for (const std::string& name : document_sound_names(project)) reserved.insert(name);

    for (const IncomingSound& sound : sounds) {
        const std::string& name = sound.name;
        if (!services::is_plain_file_name(name) || sound.bytes.empty()) continue;
        std::string fileName = name;
        bool present = false;
        if (filesPathExists(filesPathIn(samples_dir, fileName))) {
            // The folder already has this very sound: nothing is written, renamed or counted.
            if (fileHoldsBytes(filesPathIn(samples_dir, fileName), sound.bytes)) continue;
            // A different file holds the name: this sound takes a free one, or
            // the numbered copy of it that an earlier import already wrote.
            std::string free;
            // Suppose "kick.wav" is taken by other bytes. "kick (2).wav" is used when it holds the
            // same bytes, even if the name is reserved, or when it is absent and not reserved.
            // Otherwise the search goes on with 3, up to 999. `present` ends up true only together
            // with a chosen name, so it also says whether writing can be skipped.
            for (int n = 2; n <= kLastSoundNumber && free.empty(); ++n) {
                const std::string candidate = numbered_sound_name(fileName, n);
                const std::string path = filesPathIn(samples_dir, candidate);
                if (filesPathExists(path)) {
                    present = fileHoldsBytes(path, sound.bytes);
                    if (present) free = candidate;
                } else if (reserved.count(candidate) == 0) {
                    free = candidate;
                }
            }
            // No number was left: the sound is reported as failed, the document keeps its name,
            // and the other sounds are still imported.
            if (free.empty()) {
                result.failed.push_back(name);
                continue;
            }
            fileName = free;
        }
        if (!present) {
            // Through a temporary file: a sound under its final name is whole.
            // Never through a link planted under the name, never into a
            // folder made on the way.
            std::string error;
            if (!core::write_file_into_folder(filesPathIn(samples_dir, fileName), sound.bytes,
                                              &error)) {
                logger.warn(kFilesCategory, error);
                result.failed.push_back(name);
                continue;
            }
            // Counts files written in this call, so a sound found already in the folder does not
            // raise the number shown to the user.
            ++result.written;
        }
        if (fileName == name) continue;
        // A later sound of the same call must not pick this name. The document is renamed only
        // after the bytes are in place, so a failed write leaves its references as they were.
        reserved.insert(fileName);
        rename_document_sound(project, name, fileName);
        result.renames.push_back(
            "the " + kind + " sound \"" + name +
            "\" differs from the samples folder's file of that name; it is used as \"" + fileName +
            "\"");
    }
    return result;
}

Result<std::vector<std::string>> materialize_carried_sounds(const model::SampleMap& samples,
                                                            model::Project& project,
                                                            const std::string& samples_dir,
                                                            core::Logger& logger) {
    std::vector<std::string> decoded;
    std::vector<IncomingSound> sounds;
    // With room for all the samples, adding one does not move the strings already stored, so an
    // entry of `sounds` that refers to its bytes stays valid during the import.
    decoded.reserve(samples.size());
    for (const auto& [name, text] : samples) {
        std::optional<std::string> bytes = decodedCarriedSound(text);
        // A sound that cannot be decoded, or is empty, is passed over; the rest are still
        // imported.
        if (!bytes || bytes->empty()) continue;
        decoded.push_back(std::move(*bytes));
        sounds.push_back({name, decoded.back()});
    }
    // Returns before the folder is created, so opening a project that carries no usable sound
    // makes no samples folder.
    if (sounds.empty()) return std::vector<std::string>{};
    // The error needs no check of its own: if the folder is missing, the writes fail and the
    // sounds are reported through `failed`.
    std::error_code ignored;
    std::filesystem::create_directories(samples_dir, ignored);
    ImportedSounds imported = import_sounds(sounds, project, samples_dir, "carried", {}, logger);
    for (const std::string& name : imported.failed)
        logger.warn(kFilesCategory, "could not import a carried sound: " + name);
    std::string note;
    if (imported.written > 0)
        note = "Imported " + std::to_string(imported.written) +
               " embedded sample(s) so this project can play.";
    return {std::move(imported.renames), std::move(note)};
}

Result<ProjectFileRead> read_project_file(const std::string& path, const std::string& samples_dir,
                                          core::Logger& logger) {
    ProjectFileRead read;
    model::SampleMap samples;
    std::string error;
    if (!model::load_project_file(path, read.project, &error, &read.notes, &samples)) {
        // Built as a Refusal first so that it can be marked as a problem before it is returned.
        Refusal refusal = refused(error);
        refusal.problem = true;
        return refusal;
    }
    Result<std::vector<std::string>> materialized =
        materialize_carried_sounds(samples, read.project, samples_dir, logger);
    // The value is read without a check because materialize_carried_sounds returns one on both of
    // its paths; sounds that failed are only logged and do not stop the opening.
    read.renames = materialized.value();
    return {std::move(read), materialized.message()};
}

// The unsaved-changes guard

Result<> DiscardGuard::ask(const std::string& action, bool unsaved_changes, std::int64_t now,
                           std::int64_t min_gap_ms) {
    // Nothing to lose means yes at once, and a question asked earlier stays as it was.
    if (!unsaved_changes) return done();
    const Refusal question = refused("There are unsaved changes. Press the button again to "
                                     "discard them, or press Save first.");
    if (action == action_ && started_) {
        // With a gap of 500, a first press at 1000 asks. One at 1200 has waited 200 and only gets
        // the question again, with the clock still counting from 1000. One at 2000 has waited 1000
        // and is the answer. One at 8000 has waited 7000, past the 6000 allowed, and asks afresh.
        const std::int64_t waited = now - *started_;
        // Too soon to be an answer: the second click of a double-click.
        if (waited < min_gap_ms) return question;
        if (waited < kDiscardConfirmMs) {
            // Forgetting the action makes one answer good for one discard. `action` must not be
            // empty, because an empty text would match this cleared state.
            action_.clear();
            return done();
        }
    }
    // Only one question is open at a time: asking about another action replaces the earlier one.
    action_ = action;
    started_ = now;
    return question;
}

// New and open

model::Project new_document(double tempo_bpm) {
    return model::Project(model::generate_uuid(), "Untitled", tempo_bpm, {},
                          nlohmann::json::object(), false, 0.0, 16.0, 1.0, {}, {}, {}, 0.0, 0.0,
                          0.0, 0);
}

Result<std::string> project_file_path(const std::string& projects_dir,
                                      const std::string& file_name) {
    // Checked before the join, where ".." or a path with slashes could lead out of the projects
    // folder.
    if (!is_folder_entry_name(file_name))
        return refused("That is not a file in the projects folder.");
    return filesPathIn(projects_dir, file_name);
}

Result<ProjectFileRead> open_project_file(const std::string& path, const std::string& shown_name,
                                          const std::string& samples_dir, core::Logger& logger) {
    core::ActionScope scope("Project > open " + path, logger);
    Result<ProjectFileRead> read = read_project_file(path, samples_dir, logger);
    if (!read) {
        logger.error(kFilesCategory, read.message());
        return refused("Could not open " + shown_name + ": " + read.message());
    }
    const ProjectFileRead& file = read.value();
    // The log gets each note and each rename in full; the message below gives only their numbers.
    for (const auto* notes : {&file.notes, &file.renames})
        for (const std::string& note : *notes)
            logger.warn(kFilesCategory, shown_name + ": " + note);
    std::string text = "Opened " + shown_name;
    if (!file.notes.empty())
        text +=
            " (" + std::to_string(file.notes.size()) + " note(s) about newer parts of the file)";
    if (!file.renames.empty())
        text += " " + std::to_string(file.renames.size()) +
                " carried sound(s) differ from the samples folder's files of the same name and "
                "were imported under new names.";
    return {file, text};
}

// Save

std::string file_base_name(const std::string& name) {
    // Letters, digits, space, "_" and "-" stay, and everything else becomes "_", dots and slashes
    // too. "Ça/1" in UTF-8 gives "_a_1": the first byte of "Ç" adds one "_" and its second byte
    // adds nothing. The result is plain ASCII, so cutting it at 60 cannot split a character.
    std::string base;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-';
            base.push_back(kept ? c : '_');
        } else if (byte >= 0xC0) {
            // The lead byte of a character: four bytes long, it is two UTF-16 units.
            base.append(byte >= 0xF0 ? 2 : 1, '_');
        }
    }
    if (base.empty()) base = "Untitled";
    return base.substr(0, kBaseNameLength);
}

// Tries "Song.virproj", then "Song 2.virproj" up to "Song 999.virproj" for the base "Song". The
// base is shortened only for numbered names, so long bases with the same first 56 characters share
// one series. The path is only found, not created or held for the caller.
std::optional<std::string> free_file_path(const std::string& folder, const std::string& base,
                                          const std::string& suffix) {
    const std::string plain = filesPathIn(folder, base + suffix);
    if (!filesPathExists(plain)) return plain;
    const std::string numberedBase = base.substr(0, kNumberedBaseLength);
    for (int n = 2; n <= kLastFileNumber; ++n) {
        const std::string numbered =
            filesPathIn(folder, numberedBase + " " + std::to_string(n) + suffix);
        if (!filesPathExists(numbered)) return numbered;
    }
    return std::nullopt;
}

Result<std::string> new_project_file(const std::string& projects_dir, const std::string& base) {
    if (std::optional<std::string> free = free_file_path(projects_dir, base, ".virproj"))
        return *free;
    // Every name is another project's: replace none of them.
    return refused("Could not save: the projects folder already holds " + base +
                   ".virproj and every numbered name up to " + base.substr(0, kNumberedBaseLength) +
                   " " + std::to_string(kLastFileNumber) +
                   ".virproj. Give the project another name.");
}

// Puts the part after the last ": " in front: "cannot write a: disk full" becomes "disk full
// (cannot write a)". A text without ": ", or with nothing after it, comes back unchanged.
std::string reason_first(const std::string& failure) {
    const std::size_t colon = failure.rfind(": ");
    if (colon == std::string::npos || colon + 2 >= failure.size()) return failure;
    return failure.substr(colon + 2) + " (" + failure.substr(0, colon) + ")";
}

Result<> save_project(const model::Project& project, const std::string& target,
                      const std::string& projects_dir, const std::string& samples_dir,
                      std::int64_t backups, core::Logger& logger) {
    std::error_code ec;
    std::filesystem::create_directories(projects_dir, ec);
    if (projects_dir.empty() || !std::filesystem::is_directory(projects_dir, ec))
        return refused("Vireon could not create the projects folder.");
    core::ActionScope scope("Project > save " + target, logger);
    std::string error;
    std::string backupError;
    // The backups turn only once the new file is whole, so failed saves never
    // push the older versions out.
    const bool written = model::save_project_file(
        target, project, &error,
        carried_sound_files(project, samples_dir, kCarriedSoundLimit, logger), kCarriedSoundLimit,
        static_cast<std::int32_t>(std::clamp<std::int64_t>(backups, 0, kMostBackups)),
        &backupError);
    // Logged before `written` is looked at, so trouble with the backups is on record even when the
    // save itself failed.
    if (!backupError.empty()) logger.warn(kFilesCategory, "backup: " + backupError);
    if (!written) {
        logger.error(kFilesCategory, error);
        return refused("Could not save: " + reason_first(error));
    }
    // The old file is replaced all the same; the user must know that no
    // backup holds it.
    if (!backupError.empty())
        return done("Saved, but no backup was made: " + reason_first(backupError)).flagProblem();
    return done("Saved " + target);
}

} // namespace vireon::app::project
