/*
 * Turns a performance or a microphone recording into a clip on a track. PerformanceTake gathers
 * notes and bends in memory until keep makes the clip, while MicrophoneTake writes its samples to
 * a ".part" file as they come. Its finish needs an open that succeeded; it gives the file its
 * final name, and keep_microphone_take then adds the clip, so the audio stays on the disk even
 * when no clip can be made. recover_unfinished_takes picks up ".part" files of takes that were
 * never finished.
 */
#include "app/project/recording.h"

#include "app/project/files.h"
#include "core/logger.h"
#include "model/clip_commands.h"
#include "model/tempo_map.h"
#include "services/audio_files/wav_take.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace vireon::app::project {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordingCategory = "project";
// In beats. It gives a length to a note whose press and release fall on the same position.
constexpr double kShortestNote = 0.0625;
// In samples, counted over the whole take; 64 is the first length that is kept.
constexpr std::uint64_t kShortestTake = 64;
// These three parts build the names in open and finish and recognise them again in
// isUnfinishedTake, so a change here also decides which leftover files are found. The two suffixes
// must stay in lower case, because they are compared with a lowered name as they are.
constexpr std::string_view kTakePrefix = "Recording-";
constexpr std::string_view kTakeSuffix = ".wav";
constexpr std::string_view kUnfinishedSuffix = ".part";

// For example, 1.23456 beats become 1.235.
double takeThousandths(double beats) {
    return std::round(beats * 1000.0) / 1000.0;
}

// The document's tempo map; the base tempo stands at the start unless an
// event there says otherwise.
model::TempoMap takeTempoMap(const model::Project& project) {
    std::vector<model::TempoEvent> events{model::TempoEvent{0, project.tempoBpm}};
    events.insert(events.end(), project.tempoEvents.begin(), project.tempoEvents.end());
    return model::TempoMap(std::move(events), project.timeSignatureEvents);
}

std::string inFolder(const std::string& folder, const std::string& name) {
    return (fs::path(folder) / name).string();
}

// One decimal, whatever the program's locale.
std::string recordingOneDecimal(double value) {
    char text[64];
    // to_chars writes no closing zero, so the text is cut at the end it reports.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return std::string(text, end.ptr);
}

std::string lowerAscii(std::string text) {
    // Changes A to Z and no other byte, so the bytes of a UTF-8 name stay whole.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// "Recording-*.wav.part", in either letter case.
bool isUnfinishedTake(const std::string& name) {
    const std::string lower = lowerAscii(name);
    const std::string prefix = lowerAscii(std::string(kTakePrefix));
    const std::string suffix = std::string(kTakeSuffix) + std::string(kUnfinishedSuffix);
    // The shortest name that passes has nothing between the parts: "Recording-.wav.part", 10 and 9
    // characters.
    return lower.size() >= prefix.size() + suffix.size() && lower.starts_with(prefix) &&
           lower.ends_with(suffix);
}

// The unfinished takes directly in `folder`, by name.
std::vector<std::string> unfinishedTakes(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // Errors end the loop and don't throw: a folder that is missing gives an empty list, and a
    // failure halfway gives the names found so far.
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
        const std::string name = entry->path().filename().string();
        std::error_code kind;
        if (isUnfinishedTake(name) && entry->is_regular_file(kind)) names.push_back(name);
    }
    // A directory is listed in no fixed order; sorting makes the recovery and its message come out
    // the same each time.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

Result<RecordingSource> recording_source(const Editor& editor, const std::string& track_id) {
    const model::Track* track = editor.track(track_id);
    if (track == nullptr) return refused("Choose a track to record onto first.");
    // The kind of the track alone decides the source: audio tracks take the microphone, all others
    // the played notes.
    if (track->kind == model::TrackKind::Audio)
        return RecordingSource{true, "Recording the microphone… press Record again to keep it."};
    return RecordingSource{
        false, "Recording… play the instrument, then press Record again to keep it."};
}

Refusal microphone_refusal(const std::string& error) {
    return refused("Could not record the microphone: " + (error.empty() ? "no microphone" : error));
}

int take_sample_rate(double output_rate) {
    // The comparison is false for zero, negative and NaN rates alike, so they all get 48000. A
    // fraction is cut off.
    return output_rate > 0.0 ? static_cast<int>(output_rate) : 48000;
}

// Performances

void PerformanceTake::noteOn(int pitch, int velocity, double position) {
    // Pressing a pitch that is still held ends the earlier note first. So at most one note of a
    // pitch is open at a time, and noteOff can take the first it finds.
    for (Note& note : notes_) {
        if (note.pitch != pitch || note.released) continue;
        // A press at beat 4 and another at 4.02 would leave 0.02 beats; the note gets 0.0625
        // instead.
        note.lengthBeats = std::max(kShortestNote, position - note.startBeat);
        note.released = true;
    }
    Note note;
    note.pitch = pitch;
    // A velocity of 0 becomes 1, so a note that came in as a press stays audible as one.
    note.velocity = std::clamp(velocity, 1, 127);
    // A note that comes before the take's start is moved onto it. Note starts are kept in beats of
    // the document, not of the clip.
    note.startBeat = std::max(startBeat_, position);
    notes_.push_back(note);
}

void PerformanceTake::noteOff(int pitch, double position) {
    const auto held = std::find_if(notes_.begin(), notes_.end(), [&](const Note& note) {
        return note.pitch == pitch && !note.released;
    });
    // Nothing is held, for example when the key went down before the take began; the release is
    // dropped.
    if (held == notes_.end()) return;
    held->lengthBeats = std::max(kShortestNote, position - held->startBeat);
    held->released = true;
}

void PerformanceTake::bend(double value, double position) {
    Bend bend;
    // Unlike the notes, bends are stored relative to the take's start, and keep has to treat the
    // two differently.
    bend.beat = std::max(0.0, position - startBeat_);
    // NaN is caught first, because clamp would hand it through.
    bend.value = std::isnan(value) ? 0.0 : std::clamp(value, -1.0, 1.0);
    bends_.push_back(bend);
}

Result<> PerformanceTake::keep(const Editor& editor, const std::string& track_id,
                               double position) const {
    model::Uuid trackId;
    if (editor.track(track_id, &trackId) == nullptr)
        return refused("Recording finished, but the track is gone.");
    // The latest end of anything played, in beats of the document.
    double end = startBeat_;
    std::vector<model::Note> notes;
    // Each note is copied, so a key still held gets its end at `position` in the copy alone and
    // the take itself stays unchanged.
    for (Note entry : notes_) {
        if (!entry.released)
            entry.lengthBeats = std::max(kShortestNote, position - entry.startBeat);
        // Written as a negation so that a NaN length is dropped as well as zero. Pitches outside
        // 0..127 go the same way.
        if (!(entry.lengthBeats > 0.0) || entry.pitch < 0 || entry.pitch > 127) continue;
        model::Note note;
        note.id = model::generate_uuid();
        note.pitch = entry.pitch;
        note.velocity = entry.velocity;
        // From here on the start is relative to the clip, which is why the next use of it adds
        // startBeat_ again.
        note.startBeats = std::max(0.0, entry.startBeat - startBeat_);
        note.lengthBeats = entry.lengthBeats;
        note.probability = 1.0;
        end = std::max(end, note.startBeats + startBeat_ + note.lengthBeats);
        notes.push_back(std::move(note));
    }
    // Wheel moves without notes are enough for a clip; only a take with neither is dropped.
    if (notes.empty() && bends_.empty())
        return Refusal{"Recording stopped — nothing was played, so no clip was added.", false};
    std::vector<model::ControlEvent> controls;
    for (const Bend& bend : bends_) {
        model::ControlEvent event;
        event.id = model::generate_uuid();
        event.controller = -1; // the pitch-bend wheel
        event.beat = std::max(0.0, bend.beat);
        event.value = bend.value;
        // Bends are already relative to the clip, so the start is added to compare them with
        // `end`.
        end = std::max(end, bend.beat + startBeat_);
        controls.push_back(std::move(event));
    }
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.name = "Recording";
    clip.startBeats = startBeat_;
    // The end is rounded up to a multiple of 4 beats counted from the document's start, not the
    // clip's. A take from beat 2 whose last note ends at 9 reaches 12 and so gets a length of 10.
    clip.lengthBeats = std::max(4.0, std::ceil(end / 4.0) * 4.0) - startBeat_;
    // Counted now, because the vectors are moved into the clip next and the message needs the
    // numbers afterwards.
    const std::size_t noteCount = notes.size();
    const std::size_t bendCount = controls.size();
    clip.notes = std::move(notes);
    clip.controls = std::move(controls);
    editor.transaction("Record performance", [&] {
        editor.execute(std::make_unique<model::AddClipCommand>(trackId, std::move(clip)));
    });
    if (noteCount > 0)
        return done("Recorded " + std::to_string(noteCount) +
                    " notes into a clip. It can be undone.");
    return done("Recorded " + std::to_string(bendCount) +
                " wheel move(s) into a clip. It can be undone.");
}

// Microphone takes

std::string next_recording_name(const model::Project& project, const std::string& folder) {
    // Names used in the document count too, even if the file isn't in this folder; a new take
    // under such a name would be played by the old clips.
    std::set<std::string> used;
    for (const std::string& name : document_sound_names(project)) used.insert(name);
    // Takes the lowest free number, so gaps are filled. With Recording-1.wav and
    // Recording-2.wav.part in the folder, the result is "Recording-3", without a suffix.
    for (int n = 1;; ++n) {
        std::string name = std::string(kTakePrefix) + std::to_string(n);
        const std::string file = name + std::string(kTakeSuffix);
        std::error_code ec;
        if (used.count(file) == 0 && !fs::exists(inFolder(folder, file), ec) &&
            !fs::exists(inFolder(folder, file + std::string(kUnfinishedSuffix)), ec))
            return name;
    }
}

MicrophoneTake::MicrophoneTake() = default;
MicrophoneTake::~MicrophoneTake() = default;
MicrophoneTake::MicrophoneTake(MicrophoneTake&&) noexcept = default;
MicrophoneTake& MicrophoneTake::operator=(MicrophoneTake&&) noexcept = default;

// False before open, and after an open that found no folder to write to, since that one drops the
// writer.
bool MicrophoneTake::isOpen() const {
    return file_ != nullptr && file_->isOpen();
}

Result<> MicrophoneTake::open(const std::vector<std::string>& folders, int sample_rate,
                              const model::Project& project, core::Logger& logger) {
    sampleRate_ = sample_rate;
    file_ = std::make_unique<services::WavTakeWriter>();
    std::string error;
    // The samples folder first, else a folder of the controller's own: the
    // take is on the disk either way.
    for (const std::string& folder : folders) {
        std::error_code ec;
        // The error is not looked at here; the test that follows decides, whether the folder was
        // made now or existed before.
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder, ec)) {
            error = "cannot create the folder " + folder;
            continue;
        }
        // Folder and name are kept because finish builds both the ".part" name and the final name
        // from them.
        folder_ = folder;
        name_ = next_recording_name(project, folder);
        const std::string part =
            inFolder(folder, name_ + std::string(kTakeSuffix) + std::string(kUnfinishedSuffix));
        // The first folder that works ends the search. Otherwise the reason is logged and the next
        // folder is tried; the refusal below carries the last reason.
        if (file_->open(part, 1, sampleRate_, &error)) return done();
        logger.warn(kRecordingCategory, "could not start the recording's file: " + error);
    }
    file_.reset();
    return refused("Could not save the recording: " + error);
}

void MicrophoneTake::append(std::span<const float> samples, core::Logger& logger) {
    if (!isOpen()) return;
    // Counts what was heard, whether or not it has reached the file.
    samples_ += samples.size();
    unwritten_.insert(unwritten_.end(), samples.begin(), samples.end());
    if (unwritten_.empty()) return;
    // What a failed write kept back goes first the next time.
    std::string error;
    // Samples are cleared only after a successful write, so a disk that fails for a while costs
    // memory but no audio, and the order is kept.
    if (file_->append(unwritten_, &error)) {
        unwritten_.clear();
    } else if (error != error_) {
        // Blocks come in often, so a failure that repeats with the same text is not logged again.
        logger.warn(kRecordingCategory, "the recording could not be written yet: " + error);
        error_ = error;
    }
}

Result<FinishedTake> MicrophoneTake::finish(std::span<const float> rest, core::Logger& logger) {
    // The last samples join those that an earlier failure kept back, and both go out in one write
    // below.
    samples_ += rest.size();
    unwritten_.insert(unwritten_.end(), rest.begin(), rest.end());
    const std::string fileName = name_ + std::string(kTakeSuffix);
    if (samples_ < kShortestTake) {
        // Closed before it is removed, since Windows does not delete a file that is still open in
        // the usual way.
        file_->close();
        std::error_code ignored;
        fs::remove(inFolder(folder_, fileName + std::string(kUnfinishedSuffix)), ignored);
        return Refusal{"Recording stopped — the microphone heard nothing, so no clip was added.",
                       false};
    }
    FinishedTake take;
    // A failed last write does not stop the take: the reason goes into lostEnd, and what did get
    // written is still finished under its name.
    if (!unwritten_.empty() && !file_->append(unwritten_, &take.lostEnd))
        logger.error(kRecordingCategory, "the end of the recording was lost: " + take.lostEnd);
    // The file is finished under its name first, whatever becomes of the clip.
    std::string error;
    if (!file_->finish(inFolder(folder_, fileName), &error)) {
        logger.error(kRecordingCategory, error);
        return refused("Could not save the recording: " + error);
    }
    take.folder = folder_;
    take.fileName = fileName;
    // The writer's own count, not samples_, which would include samples that were never written.
    take.frames = file_->frames();
    take.sampleRate = sampleRate_;
    logger.info(kRecordingCategory, "recorded " + std::to_string(take.frames) + " sample(s) into " +
                                        inFolder(folder_, fileName));
    return take;
}

Result<> keep_microphone_take(const Editor& editor, const std::string& track_id,
                              const FinishedTake& take, double start_beat,
                              const std::string& samples_dir) {
    const std::string path = inFolder(take.folder, take.fileName);
    // From here each refusal leaves the finished file where it is and names it, so the audio can
    // still be found.
    if (!take.lostEnd.empty())
        return refused("Could not save the whole recording: " + take.lostEnd +
                       ". What was written is kept as " + path + ".");
    // The clip stores a bare file name without a folder, so a take that lies elsewhere gets no
    // clip.
    if (take.folder != samples_dir)
        return refused("Could not save the recording in the samples folder (no samples "
                       "folder); it is kept as " +
                       path + ".");
    model::Uuid trackId;
    if (editor.track(track_id, &trackId) == nullptr)
        return refused("Recording finished, but the track is gone. The take is kept as " +
                       take.fileName + ".");
    const double seconds = static_cast<double>(take.frames) / static_cast<double>(take.sampleRate);
    // Rounded before the length is worked out, so that the tempo map is asked from the very beat
    // where the clip will start.
    const double start = std::max(0.0, takeThousandths(start_beat));
    // Beats through the tempo map from the take's start: tempo changes count.
    const double beats =
        model::beats_spanning_seconds(takeTempoMap(editor.document()), start, seconds);
    model::Clip clip;
    clip.id = model::generate_uuid();
    // Takes the ending off, so "Recording-3.wav" names the clip "Recording-3". The file name must
    // end in the suffix, as finish makes it.
    clip.name = take.fileName.substr(0, take.fileName.size() - kTakeSuffix.size());
    clip.audioSource = take.fileName;
    clip.startBeats = start;
    // Rounded up to whole groups of 4 beats, and at least one group. At a steady 120 beats a
    // minute, 5 seconds are 10 beats, which gives 3 groups and a length of 12.
    clip.lengthBeats = std::max(0.25, takeThousandths(std::max(1.0, std::ceil(beats / 4.0)) * 4.0));
    editor.transaction("Record microphone", [&] {
        editor.execute(std::make_unique<model::AddClipCommand>(trackId, std::move(clip)));
    });
    return done("Recorded " + recordingOneDecimal(seconds) + " s of audio into a clip. It can be undone.");
}

Result<> recover_unfinished_takes(const std::vector<std::string>& folders,
                                  const model::Project& project, core::Logger& logger) {
    std::vector<std::string> recovered;
    for (const std::string& folder : folders) {
        for (const std::string& part : unfinishedTakes(folder)) {
            // Cuts off the last five characters and so keeps the letter case of the rest.
            std::string fileName = part.substr(0, part.size() - kUnfinishedSuffix.size());
            std::error_code ec;
            // A finished file of that name must not be replaced, so the take gets a fresh number.
            // Its own ".part" file still exists and keeps the old number from being chosen again.
            if (fs::exists(inFolder(folder, fileName), ec))
                fileName = next_recording_name(project, folder) + std::string(kTakeSuffix);
            std::uint64_t frames = 0;
            std::string error;
            // A take that can't be recovered is logged and left, and the others are still tried.
            if (!services::recover_wav_take(inFolder(folder, part), inFolder(folder, fileName),
                                            &frames, &error)) {
                logger.warn(kRecordingCategory,
                            "an unfinished recording was left as it is: " + error);
                continue;
            }
            const std::string path = inFolder(folder, fileName);
            // A recovered file without sound is removed again and not reported.
            if (frames == 0) {
                fs::remove(path, ec);
                continue;
            }
            logger.warn(kRecordingCategory, "recovered the unfinished recording " + path + " (" +
                                                std::to_string(frames) + " sample(s))");
            recovered.push_back(path);
        }
    }
    // With nothing recovered the result carries no message. Takes that failed show up in the log
    // alone.
    if (recovered.empty()) return done();
    return done("Recovered " + std::to_string(recovered.size()) +
                " unfinished recording(s) of an earlier run: " + joined_names(recovered));
}

} // namespace vireon::app::project
