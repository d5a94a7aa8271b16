/*
 * Edits notes and clips for callers that hold ids as text, and carries clips through a clipboard
 * or clip files. An edit looks up its track and clip, checks its numbers, and only then hands a
 * model command to the Editor, so a refused call has changed nothing in the project. Edits that
 * need several commands wrap them in one editor transaction. Lookups return pointers into the
 * document, so whatever is needed after a command is copied beforehand.
 */
#include "app/project/clips.h"

#include "model/clip_commands.h"
#include "model/clip_file.h"
#include "model/tempo_map.h"
#include "model/track_commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vireon::app::project {

namespace {

// Holds for new empty clips only; resizing and splitting go down to a quarter beat.
constexpr double kMinClipLength = 1.0;
constexpr double kMinResizedLength = 0.25;
// Required on both sides of the cut, so a clip shorter than half a beat cannot be split.
constexpr double kMinSplitPart = 0.25;
// Four bars of four beats. patternNotes fills exactly this span, so the two have to change
// together.
constexpr double kPatternLength = 16.0;

// Rounded to 1/1000 beat, halves away from zero; no value for a number that
// is not finite or that rounding would carry out of the finite range.
std::optional<double> clipThousandths(double beats) {
    // 0.0625 becomes 62.5, rounds to 63 and comes back as 0.063. A value like 1e306 overflows in
    // the multiplication and is caught by the test below.
    const double rounded = std::round(beats * 1000.0) / 1000.0;
    if (!std::isfinite(beats) || !std::isfinite(rounded)) return std::nullopt;
    return rounded;
}

// Raises low values instead of refusing them: with a minimum of 0, a start of -3 becomes 0. Only a
// number that cannot be rounded gives no value.
std::optional<double> clipPositionAtLeast(double beats, double minimum) {
    const std::optional<double> rounded = clipThousandths(beats);
    if (!rounded) return std::nullopt;
    return std::max(*rounded, minimum);
}

// The audio source alone decides the kind. Warp is meant for audio clips, swing for the others,
// and a split moves the audio offset only for the former.
bool isAudioClip(const model::Clip& clip) {
    return !clip.audioSource.empty();
}

// New ids for a copy of a clip and for all its notes.
void renewClipIds(model::Clip& clip) {
    // Clips and notes are looked up by id, so a copy that kept them could not be told from its
    // original.
    clip.id = model::generate_uuid();
    for (model::Note& note : clip.notes) note.id = model::generate_uuid();
}

bool containsWordIgnoringCase(const std::string& text, const std::string& word) {
    auto lower = [](std::string s) {
        // Goes through unsigned char because std::tolower is undefined for negative values, which
        // bytes beyond ASCII may be.
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    return lower(text).find(lower(word)) != std::string::npos;
}

// The clip of that track, with both ids parsed.
struct ClipAt {
    model::Uuid trackId;
    model::Uuid clipId;
    // Both pointers are borrowed from the document. A missing track leaves both null and a missing
    // clip only the second, so testing clip covers both cases.
    const model::Track* track = nullptr;
    const model::Clip* clip = nullptr;
};

ClipAt clipAt(const Editor& editor, const std::string& track_id, const std::string& clip_id) {
    ClipAt at;
    at.track = editor.track(track_id, &at.trackId);
    // The clip is searched only on the track that was found, so a clip id from another track gives
    // null.
    if (at.track != nullptr) at.clip = find_clip(*at.track, clip_id, &at.clipId);
    return at;
}

enum class PatternStyle { Drums, Bass, Lead };

std::vector<model::Note> patternNotes(PatternStyle style) {
    std::vector<model::Note> notes;
    // Every note gets a fresh id, so adding the same pattern twice shares none.
    auto add = [&](int pitch, int velocity, double start, double length) {
        model::Note note;
        note.id = model::generate_uuid();
        note.pitch = pitch;
        note.velocity = velocity;
        note.startBeats = start;
        note.lengthBeats = length;
        notes.push_back(std::move(note));
    };
    if (style == PatternStyle::Drums) {
        constexpr int kKick = 36, kSnare = 38, kHat = 42, kOpenHat = 46;
        // Each bar repeats the same beat, moved by four beats: the second bar has its kicks at 4,
        // 6 and 6.5 and its snares at 5 and 7.
        for (int bar = 0; bar < 4; ++bar) {
            const double o = 4.0 * bar;
            add(kKick, 115, o, 0.25);
            add(kKick, 100, o + 2.0, 0.25);
            add(kKick, 90, o + 2.5, 0.25);
            add(kSnare, 110, o + 1.0, 0.25);
            add(kSnare, 110, o + 3.0, 0.25);
            // Eight hats per bar, half a beat apart and louder on the beat. Only the last one of
            // the pattern, at beat 15.5, is open.
            for (int s = 0; s < 8; ++s)
                add(bar == 3 && s == 7 ? kOpenHat : kHat, s % 2 == 0 ? 95 : 70, o + s * 0.5, 0.25);
        }
        return notes;
    }
    // Semitones above the base, up to the octave and back down. Step 5 of a bass pattern is pitch
    // 36 + 10 = 46 at beat 2.5.
    constexpr std::array<int, 8> kSteps = {0, 3, 7, 10, 12, 10, 7, 3};
    const int base = style == PatternStyle::Bass ? 36 : 60;
    // 32 steps of half a beat fill the 16 beats, with an accent on every fourth step. A length of
    // 0.45 leaves a small gap before the next note.
    for (int i = 0; i < 32; ++i)
        add(base + kSteps[static_cast<std::size_t>(i % 8)], i % 4 == 0 ? 115 : 90, i * 0.5, 0.45);
    return notes;
}

Result<model::Uuid> addedClip(const Editor& editor, const model::Uuid& trackId, model::Clip clip) {
    // Copied first, because the clip is moved into the command and its id is still needed as the
    // result.
    const model::Uuid clipId = clip.id;
    editor.execute(std::make_unique<model::AddClipCommand>(trackId, std::move(clip)));
    return clipId;
}

} // namespace

// Notes

Result<model::Uuid> add_note(const Editor& editor, const std::string& track_id,
                             const std::string& clip_id, int pitch, int velocity,
                             double start_beats, double length_beats) {
    const ClipAt at = clipAt(editor, track_id, clip_id);
    if (at.clip == nullptr) return refused();
    // A pitch or length out of range is refused, whereas velocity and a negative start are pulled
    // into range below.
    if (pitch < 0 || pitch > 127 || !std::isfinite(start_beats) || !std::isfinite(length_beats) ||
        !(length_beats > 0.0))
        return refused();
    model::Note note;
    note.id = model::generate_uuid();
    note.pitch = pitch;
    note.velocity = std::clamp(velocity, 1, 127);
    note.startBeats = std::max(start_beats, 0.0);
    note.lengthBeats = length_beats;
    // Taken before the note is moved into the command.
    const model::Uuid noteId = note.id;
    editor.execute(std::make_unique<model::AddNoteCommand>(at.trackId, at.clipId, std::move(note)));
    return noteId;
}

Result<> remove_note(const Editor& editor, const std::string& track_id, const std::string& clip_id,
                     const std::string& note_id) {
    const ClipAt at = clipAt(editor, track_id, clip_id);
    // find_note needs a real clip, so a failed clip lookup goes straight to the refusal.
    const model::Note* note = at.clip == nullptr ? nullptr : find_note(*at.clip, note_id);
    if (note == nullptr) return refused();
    return editor.run(std::make_unique<model::RemoveNoteCommand>(at.trackId, at.clipId, note->id));
}

Result<> edit_note(const Editor& editor, const std::string& track_id, const std::string& clip_id,
                   const std::string& note_id, int pitch, int velocity, double start_beats,
                   double length_beats, double probability) {
    const ClipAt at = clipAt(editor, track_id, clip_id);
    const model::Note* note = at.clip == nullptr ? nullptr : find_note(*at.clip, note_id);
    // The values must be finite before they are clamped, since std::clamp lets a NaN through.
    if (note == nullptr || pitch < 0 || pitch > 127 || !std::isfinite(start_beats) ||
        !std::isfinite(length_beats) || !(length_beats > 0.0) || !std::isfinite(probability))
        return refused();
    // Built anew around the old id, not copied from the old note, so fields that are not set here
    // go to the command with their defaults.
    model::Note edited;
    edited.id = note->id;
    edited.pitch = pitch;
    edited.velocity = std::clamp(velocity, 1, 127);
    edited.startBeats = std::max(start_beats, 0.0);
    edited.lengthBeats = length_beats;
    edited.probability = std::clamp(probability, 0.0, 1.0);
    return editor.run(
        std::make_unique<model::UpdateNoteCommand>(at.trackId, at.clipId, edited.id, edited));
}

Result<int> quantize_clip(const Editor& editor, const std::string& track_id,
                          const std::string& clip_id, double grid_beats) {
    const ClipAt at = clipAt(editor, track_id, clip_id);
    // A missing clip or a grid finer than 1/64 beat counts as nothing moved, not as a refusal. The
    // lower bound also rules out dividing by zero.
    if (at.clip == nullptr || !std::isfinite(grid_beats) || !(grid_beats >= 1.0 / 64.0))
        return 0;
    // Gathered first and applied afterwards, because the commands change the very notes this loop
    // walks over.
    std::vector<model::Note> moved;
    for (const model::Note& note : at.clip->notes) {
        // With a grid of 0.5, a start of 1.3 is 2.6 steps, rounds to 3 and lands on 1.5.
        double q = std::round(note.startBeats / grid_beats) * grid_beats;
        // The latest start that keeps the note's end inside the clip: in a clip of 4 beats, a note
        // 1 beat long stops at 3. A note longer than the clip gets 0.
        const double hi = std::max(at.clip->lengthBeats - note.lengthBeats, 0.0);
        if (q > hi)
            q = hi;
        else if (q < 0.0)
            q = 0.0;
        // Notes already on the grid are skipped, with a tolerance for floating-point noise, so
        // they are neither updated nor counted.
        if (std::fabs(q - note.startBeats) < 1e-9) continue;
        model::Note snapped = note;
        snapped.extras = model::JsonValue();
        snapped.startBeats = q;
        moved.push_back(std::move(snapped));
    }
    // Avoids running a transaction without any command in it.
    if (moved.empty()) return 0;
    editor.transaction("Quantize clip", [&] {
        for (model::Note& note : moved) {
            // Copied because the note itself is moved into the same call, which passes its
            // arguments on by reference.
            const model::Uuid noteId = note.id;
            editor.execute(std::make_unique<model::UpdateNoteCommand>(at.trackId, at.clipId,
                                                                      noteId, std::move(note)));
        }
    });
    // The notes have been moved from by now, but the vector still has its size.
    return static_cast<int>(moved.size());
}

// Clips

Result<model::Uuid> add_empty_clip(const Editor& editor, const std::string& track_id,
                                   double start_beats, double length_beats) {
    model::Uuid trackId;
    if (editor.track(track_id, &trackId) == nullptr) return refused();
    const std::optional<double> start = clipPositionAtLeast(start_beats, 0.0);
    // A length of 0.4 becomes a full beat, while one that is not finite is refused.
    const std::optional<double> length = clipPositionAtLeast(length_beats, kMinClipLength);
    if (!start || !length) return refused();
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.name = "Clip";
    clip.startBeats = *start;
    clip.lengthBeats = *length;
    return addedClip(editor, trackId, std::move(clip));
}

Result<> move_clip(const Editor& editor, const std::string& track_id, const std::string& clip_id,
                   const std::string& to_track_id, double start_beats) {
    const ClipAt at = clipAt(editor, track_id, clip_id);
    // Starts as the clip's own track, so an empty to_track_id means a move in time only.
    model::Uuid targetId = at.trackId;
    const model::Track* target =
        to_track_id.empty() ? at.track : editor.track(to_track_id, &targetId);
    const std::optional<double> start = clipPositionAtLeast(start_beats, 0.0);
    if (at.clip == nullptr || target == nullptr || !start) return refused();
    if (targetId == at.trackId) {
        // Compares the rounded start, so a shift too small to survive rounding is refused and runs
        // no command.
        if (*start == at.clip->startBeats) return refused();
        return editor.run(std::make_unique<model::UpdateClipCommand>(at.trackId, at.clipId, *start,
                                                                     at.clip->lengthBeats));
    }
    // Copied before the removal below. The ids are kept, because it remains the same clip on
    // another track.
    model::Clip moved = *at.clip;
    moved.startBeats = *start;
    editor.transaction("Move clip", [&] {
        editor.execute(std::make_unique<model::RemoveClipCommand>(at.trackId, at.clipId));
        editor.execute(std::make_unique<model::AddClipCommand>(targetId, std::move(moved)));
    });
    return done();
}

Result<> resize_clip(const Editor& editor, const std::string& track_id,
                     const std::string& clip_id, double length_beats) {
    const ClipAt at = clipAt(editor, track_id, clip_id);
    const std::optional<double> length = clipPositionAtLeast(length_beats, kMinResizedLength);
    // The comparison comes after rounding and the minimum: asking for 0.1 on a clip of 0.25 beats
    // changes nothing and is refused.
    if (at.clip == nullptr || !length || *length == at.clip->lengthBeats) return refused();
    return editor.run(std::make_unique<model::UpdateClipCommand>(at.trackId, at.clipId,
                                                                 at.clip->startBeats, *length));
}

Result<model::Uuid> split_clip(const Editor& editor, const std::string& track_id,
                               const std::string& clip_id, double at_beats) {
    const ClipAt at = clipAt(editor, track_id, clip_id);
    if (at.clip == nullptr) return refused();
    const model::Clip& clip = *at.clip;
    // at_beats is a place in the project, the cut a distance from the clip's start. For a clip at
    // 8 that lasts 4 beats, splitting at 9.5 gives a cut of 1.5, a left part of 1.5 beats and a
    // right part of 2.5 beats starting at 9.5.
    const std::optional<double> cut = clipThousandths(at_beats - clip.startBeats);
    if (!cut || *cut < kMinSplitPart || *cut > clip.lengthBeats - kMinSplitPart) return refused();

    // Both halves begin as full copies, so they share name, swing and the other settings. The left
    // one keeps the clip's id; the right one gets its own.
    model::Clip left = clip;
    model::Clip right = clip;
    left.lengthBeats = *cut;
    left.notes.clear();
    left.controls.clear();
    right.id = model::generate_uuid();
    right.startBeats = clip.startBeats + *cut;
    right.lengthBeats = clip.lengthBeats - *cut;
    right.notes.clear();
    right.controls.clear();
    // Notes and controller events that start before the cut stay left; the
    // others move right, their positions measured from the cut.
    for (const model::Note& note : clip.notes) {
        if (note.startBeats < *cut) {
            model::Note kept = note;
            // A note held across the cut is shortened, not divided: starting at 1 with length 1
            // and a cut at 1.5, it keeps 0.5.
            kept.lengthBeats = std::min(kept.lengthBeats, *cut - kept.startBeats);
            left.notes.push_back(std::move(kept));
        } else {
            // Note ids can stay, since every note ends up in exactly one half.
            model::Note shifted = note;
            shifted.startBeats -= *cut;
            right.notes.push_back(std::move(shifted));
        }
    }
    for (const model::ControlEvent& event : clip.controls) {
        if (event.beat < *cut) {
            left.controls.push_back(event);
        } else {
            model::ControlEvent shifted = event;
            shifted.beat -= *cut;
            right.controls.push_back(std::move(shifted));
        }
    }
    if (isAudioClip(clip)) {
        const model::Project& project = editor.document();
        const model::TempoMap tempo(project.tempoEvents, project.timeSignatureEvents);
        // The offset is in seconds, so it grows by the time between the two starts, read from the
        // tempo map to include tempo changes. At a steady 120 beats per minute, a cut of 1.5 beats
        // adds 0.75 seconds.
        right.audioOffsetSeconds = clip.audioOffsetSeconds +
                                   model::seconds_at_beats(tempo, right.startBeats) -
                                   model::seconds_at_beats(tempo, clip.startBeats);
    }
    const model::Uuid rightId = right.id;
    editor.transaction("Split clip", [&] {
        // The original goes first, because the left half carries the same id.
        editor.execute(std::make_unique<model::RemoveClipCommand>(at.trackId, at.clipId));
        editor.execute(std::make_unique<model::AddClipCommand>(at.trackId, std::move(left)));
        editor.execute(std::make_unique<model::AddClipCommand>(at.trackId, std::move(right)));
    });
    return rightId;
}

Result<> remove_clip(const Editor& editor, const std::string& track_id,
                     const std::string& clip_id) {
    const ClipAt at = clipAt(editor, track_id, clip_id);
    if (at.clip == nullptr) return refused();
    return editor.run(std::make_unique<model::RemoveClipCommand>(at.trackId, at.clipId));
}

Result<model::Uuid> duplicate_clip(const Editor& editor, const std::string& track_id,
                                   const std::string& clip_id) {
    const ClipAt at = clipAt(editor, track_id, clip_id);
    if (at.clip == nullptr) return refused();
    model::Clip copy = *at.clip;
    renewClipIds(copy);
    // Placed right behind the original: a clip at 4 with length 4 is repeated at 8.
    copy.startBeats = at.clip->startBeats + at.clip->lengthBeats;
    return addedClip(editor, at.trackId, std::move(copy));
}

Result<> set_clip_name(const Editor& editor, const std::string& track_id,
                       const std::string& clip_id, const std::string& name) {
    const ClipAt at = clipAt(editor, track_id, clip_id);
    // Setting the name it already has is refused, so no command runs without an effect.
    if (at.clip == nullptr || name == at.clip->name) return refused();
    return editor.run(std::make_unique<model::SetClipNameCommand>(at.trackId, at.clipId, name));
}

Result<> set_clip_warp(const Editor& editor, const std::string& track_id,
                       const std::string& clip_id, bool warp) {
    const ClipAt at = clipAt(editor, track_id, clip_id);
    if (at.clip == nullptr || !isAudioClip(*at.clip) || at.clip->warp == warp) return refused();
    return editor.run(std::make_unique<model::SetClipWarpCommand>(at.trackId, at.clipId, warp));
}

Result<> set_clip_swing(const Editor& editor, const std::string& track_id,
                        const std::string& clip_id, double swing) {
    const ClipAt at = clipAt(editor, track_id, clip_id);
    // A swing that is not finite must be refused here, because clamping would not remove a NaN.
    if (at.clip == nullptr || isAudioClip(*at.clip) || !std::isfinite(swing)) return refused();
    const double clamped = std::clamp(swing, 0.0, 1.0);
    // Compared after clamping, so 1.7 on a clip whose swing is already 1 is refused.
    if (clamped == at.clip->swing) return refused();
    return editor.run(std::make_unique<model::SetClipSwingCommand>(at.trackId, at.clipId, clamped));
}

// Clipboard

Result<> copy_clip(const Editor& editor, const std::string& track_id, const std::string& clip_id,
                   ClipClipboard& clipboard) {
    const ClipAt at = clipAt(editor, track_id, clip_id);
    if (at.clip == nullptr) return refused();
    // A full copy, ids included; later edits to the clip do not reach it, and pasting replaces the
    // ids.
    clipboard = *at.clip;
    return done();
}

Result<> cut_clip(const Editor& editor, const std::string& track_id, const std::string& clip_id,
                  ClipClipboard& clipboard) {
    const ClipAt at = clipAt(editor, track_id, clip_id);
    if (at.clip == nullptr) return refused();
    // Copied before the removal, because at.clip points into the document.
    clipboard = *at.clip;
    editor.execute(std::make_unique<model::RemoveClipCommand>(at.trackId, at.clipId));
    return done();
}

Result<model::Uuid> paste_clip(const Editor& editor, const std::string& track_id,
                               double start_beats, const ClipClipboard& clipboard) {
    model::Uuid trackId;
    if (!clipboard || editor.track(track_id, &trackId) == nullptr) return refused();
    const std::optional<double> start = clipPositionAtLeast(start_beats, 0.0);
    if (!start) return refused();
    // The clipboard itself stays as it is, so it can be pasted again, each time with new ids.
    model::Clip copy = *clipboard;
    renewClipIds(copy);
    copy.startBeats = *start;
    return addedClip(editor, trackId, std::move(copy));
}

double clips_end_beats(const model::Project& project) {
    // The furthest end of any clip, which need not belong to the last one in a list; 0 for a
    // project without clips.
    double end = 0.0;
    for (const model::Track& track : project.tracks)
        for (const model::Clip& clip : track.clips)
            end = std::max(end, clip.startBeats + clip.lengthBeats);
    return end;
}

// Clip files

bool is_clip_file(const std::string& path) {
    model::Clip clip;
    // Loads the whole clip and throws it away, so the answer is the same as that of a real load.
    return model::load_clip_file(path, clip, nullptr, nullptr);
}

PathRule clip_file_rule(PathUse use) {
    PathRule rule{use, {".virclip"}, {}};
    // Only the write rule gets this test. For reading, paste_clip_from_file reports a file that
    // does not load.
    if (use == PathUse::Write)
        rule.readable = [](const std::filesystem::path& file) {
            return is_clip_file(file.string());
        };
    return rule;
}

Result<> save_clip_to_file(const Editor& editor, const std::string& track_id,
                           const std::string& clip_id, const std::string& path,
                           const PathCheck& check) {
    const ClipAt at = clipAt(editor, track_id, clip_id);
    if (at.track == nullptr) return refused("Clip not saved: no track with that id.");
    if (at.clip == nullptr) return refused("Clip not saved: no clip with that id on the track.");
    // An empty string from check means the path is accepted; any other text is the refusal shown
    // to the user. It is asked before the file is written.
    if (std::string refusal = check(path); !refusal.empty()) return refused(std::move(refusal));
    std::string error;
    if (!model::save_clip_file(path, *at.clip, &error)) return refused(std::move(error));
    return done("Saved clip \"" + at.clip->name + "\" to " + path + ".");
}

Result<model::Uuid> paste_clip_from_file(const Editor& editor, const std::string& track_id,
                                         const std::string& path, double start_beats,
                                         const PathCheck& check) {
    model::Uuid trackId;
    if (editor.track(track_id, &trackId) == nullptr) return refused();
    const std::optional<double> start = clipPositionAtLeast(start_beats, 0.0);
    if (!start) return refused();
    // Track and start have been checked by now, so a call that could not succeed never opens the
    // file.
    if (std::string refusal = check(path); !refusal.empty()) return refused(std::move(refusal));
    model::Clip clip;
    std::string error;
    if (!model::load_clip_file(path, clip, &error, nullptr)) return refused(std::move(error));
    // The ids stored in the file are replaced, so one file can be pasted many times into the same
    // project.
    renewClipIds(clip);
    clip.startBeats = *start;
    Result<model::Uuid> pasted = addedClip(editor, trackId, std::move(clip));
    return Result<model::Uuid>(pasted.value(), "Pasted clip from " + path + ".");
}

// Pattern starter

Result<> add_pattern(const Editor& editor, const std::string& track_id) {
    model::Uuid trackId;
    const model::Track* track = editor.track(track_id, &trackId);
    if (track == nullptr || track->kind == model::TrackKind::Audio) return refused();
    // Drums are tested first, so a track named "Bass Drum" gets the beat. The instrument counts
    // only for drums; bass is recognized by name, and everything else plays the lead pattern.
    const PatternStyle style = containsWordIgnoringCase(track->name, "drum") ||
                                       track->instrumentPatch == "Modular Drums"
                                   ? PatternStyle::Drums
                               : containsWordIgnoringCase(track->name, "bass") ? PatternStyle::Bass
                                                                               : PatternStyle::Lead;
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.name = "Pattern";
    clip.lengthBeats = kPatternLength;
    // Appends the pattern behind the clip that ends last, whatever the order of the list.
    for (const model::Clip& other : track->clips)
        clip.startBeats = std::max(clip.startBeats, other.startBeats + other.lengthBeats);
    clip.notes = patternNotes(style);
    // Decided before any command runs. An instrument that is already chosen stays.
    const bool setInstrument = track->instrumentPatch.empty();
    const char* instrument = style == PatternStyle::Drums  ? "Modular Drums"
                             : style == PatternStyle::Bass ? "Modular Bass"
                                                           : "Modular Lead";
    editor.transaction("Add pattern", [&] {
        editor.execute(std::make_unique<model::AddClipCommand>(trackId, std::move(clip)));
        if (setInstrument)
            editor.execute(std::make_unique<model::SetTrackInstrumentCommand>(trackId, instrument));
    });
    return done(style == PatternStyle::Drums ? "Added a 4-bar drum beat. Press Render to hear it."
                                             : "Added a 4-bar pattern. Press Render to hear it.");
}

} // namespace vireon::app::project
