/*
 * Turns the rhythm of a clip, or a named template, into a groove for a MIDI track, and lists the
 * clips and tracks to choose from. buildGroove() is the shared core: it collects onsets from the
 * source clip, with clipOnsets() doing so for audio, runs the generator and snaps the result to a
 * scale. audition() hands those events back as maps and leaves the project alone, while generate()
 * writes them into a new clip through the project editor. listsRevision() remembers what it saw
 * last, so its answer depends on earlier calls.
 */
#include "app/pulsor_controller.h"
#include "app/instrument_kinds.h"

#include "app/instrument_controller.h"
#include "app/project/clips.h"
#include "app/project/paths.h"
#include "app/project_controller.h"
#include "app/qt_texts.h"
#include "engine/audio_buffer.h"
#include "engine/wav_reader.h"
#include "model/records.h"
#include "services/analysis/transient_slicing.h"
#include "services/theory/groove.h"
#include "services/theory/scales.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vireon::app {

namespace {

// Steps are quarter beats, and 16 of them make a bar of 4 beats, the same 4.0 that generate() uses
// for the clip length. The three have to change together. Step 6, for example, starts at beat 1.5.
constexpr double kBeatsPerStep = 0.25;
constexpr int kStepsPerBar = 16;
constexpr int kBaseNote = 36;
// Given to every onset, from a note or from an audio slice, so the source clip's own velocities do
// not reach the generator.
constexpr int kSourceVelocity = 100;
constexpr int kSlicesAsked = 48;

int generatorCode(const QString& generator) {
    if (generator == QLatin1String("humanize")) return services::kGrooveHumanize;
    if (generator == QLatin1String("shuffle")) return services::kGrooveShuffle;
    if (generator == QLatin1String("auto")) return services::kGrooveAuto;
    if (generator == QLatin1String("template")) return services::kGrooveTemplate;
    // Any text not matched above, an empty one included, means copy.
    return services::kGrooveCopy;
}

// The first clip with that exact id text, in track and clip order; null when none.
const model::Clip* findClip(const model::Project& project, const QString& clipId) {
    // The id is parsed once and then compared in binary form. Printing it back refuses any other
    // spelling that parse_uuid() might accept. The returned pointer leads into the document, so it
    // must not be kept across an edit.
    model::Uuid wanted;
    const std::string text = clipId.toStdString();
    if (!model::parse_uuid(text, wanted) || model::to_string(wanted) != text) return nullptr;
    for (const model::Track& track : project.tracks)
        for (const model::Clip& clip : track.clips)
            if (clip.id == wanted) return &clip;
    return nullptr;
}

} // namespace

PulsorController::PulsorController(ProjectController& project, InstrumentController& instrument,
                                   QObject* parent)
    : QObject(parent), project_(project), instrument_(instrument) {}

QVariantList PulsorController::sourceClips() {
    QVariantList list;
    for (const model::Track& track : project_.document().tracks) {
        const QString trackId = idText(track.id);
        const QString trackName = QString::fromStdString(track.name);
        // A clip with an audio source counts as audio, whatever the kind of its track; all others
        // count as MIDI.
        for (const model::Clip& clip : track.clips)
            list.append(QVariantMap{{"id", idText(clip.id)},
                                    {"name", QString::fromStdString(clip.name)},
                                    {"kind", clip.audioSource.empty() ? QStringLiteral("midi")
                                                                      : QStringLiteral("audio")},
                                    {"trackId", trackId},
                                    {"trackName", trackName}});
    }
    return list;
}

QVariantList PulsorController::midiTracks() {
    QVariantList list;
    for (const model::Track& track : project_.document().tracks) {
        if (track.kind != model::TrackKind::Midi) continue;
        list.append(
            QVariantMap{{"id", idText(track.id)}, {"name", QString::fromStdString(track.name)}});
    }
    return list;
}

QVariantList PulsorController::templates() const {
    return QVariantList{QVariantMap{{"id", "dance"}, {"label", tr("Dance")}},
                        QVariantMap{{"id", "swing"}, {"label", tr("Swing")}},
                        QVariantMap{{"id", "ballad"}, {"label", tr("Ballad")}},
                        QVariantMap{{"id", "trap"}, {"label", tr("Trap")}}};
}

int PulsorController::listsRevision() {
    // Every field the two lists show, each ended by a zero byte.
    std::string source;
    const auto add = [&source](std::string_view field) {
        source.append(field);
        source.push_back('\0');
    };
    const auto addId = [&add](const model::Uuid& id) {
        // Ids go in as their raw bytes, which saves formatting them as text on each call.
        add(std::string_view(reinterpret_cast<const char*>(id.bytes.data()), id.bytes.size()));
    };
    for (const model::Track& track : project_.document().tracks) {
        const bool midi = track.kind == model::TrackKind::Midi;
        // A track that is not MIDI and has no clips shows up in neither list, so renaming it must
        // not move the number.
        if (!midi && track.clips.empty()) continue;
        addId(track.id);
        add(track.name);
        // The kind is part of the text because it decides whether midiTracks() lists the track.
        add(midi ? "m" : "-");
        for (const model::Clip& clip : track.clips) {
            addId(clip.id);
            add(clip.name);
            // Only the clip kind is shown in the list, so swapping one audio source for another
            // leaves the number as it is.
            add(clip.audioSource.empty() ? "m" : "a");
        }
        // Closes the track's clips, keeping them apart from the fields of the next track.
        add("/");
    }
    // The whole text is compared, not a hash, so two different states cannot pass for one another.
    // Both sides start empty: a project with nothing to list stays at 0, and the first call that
    // finds something answers 1.
    if (source != listsSource_) {
        listsSource_ = std::move(source);
        ++listsRevision_;
    }
    return listsRevision_;
}

std::vector<services::GrooveEvent>
PulsorController::buildGroove(const QString& sourceClip, const QString& targetTrack,
                              const QString& generator, const QString& templateId, int bars,
                              int seed, const QString& scaleId, int scaleRoot, QString* error) {
    // Cleared first because callers take a non-empty error as the failure sign. An empty event
    // list alone is no error.
    if (error != nullptr) error->clear();
    const bool isTemplate = generator == QLatin1String("template");
    // A template brings its own rhythm and can do without a source clip. The target is needed in
    // each case, since its instrument decides between drums and pitched notes.
    if (targetTrack.isEmpty() || (sourceClip.isEmpty() && !isTemplate)) {
        if (error != nullptr)
            *error = isTemplate ? tr("pick a target MIDI track first")
                                : tr("pick a source clip and a target MIDI track first");
        return {};
    }
    // A bar count of 0 becomes 1, and 40 becomes 16.
    const int barCount = std::clamp(bars, 1, 16);

    std::vector<services::GrooveSourceEvent> onsets;
    // An id that finds no clip leaves the onsets empty, and the generator still runs.
    if (const model::Clip* clip = findClip(project_.document(), sourceClip)) {
        if (!clip->audioSource.empty()) {
            onsets = clipOnsets(QString::fromStdString(clip->audioSource),
                                project_.samplesDirectory(), project_.tempo());
        } else {
            for (const model::Note& note : clip->notes)
                onsets.push_back({note.startBeats, note.pitch, kSourceVelocity});
        }
    }

    const QString instrumentName = project_.trackInstrument(targetTrack);
    // Either sign is enough: a drum rack by kind, or a patch filed under "drums". The answer
    // steers the generator and also switches off the scale snapping below.
    const bool drums =
        instrumentKindOf(instrumentName) == engine::InstrumentKind::DrumRack ||
        instrument_.patchCategories().value(instrumentName).toString() == QLatin1String("drums");

    // The cast keeps negative seeds usable, as the conversion wraps: -1 becomes 4294967295.
    std::vector<services::GrooveEvent> events = services::generate_groove(
        onsets, barCount, kStepsPerBar, generatorCode(generator), static_cast<uint32_t>(seed),
        drums, kBaseNote, templateId.toStdString());

    // On drums a note number picks a sound rather than a tone, so moving it into a scale would
    // strike something else. A scale id that is not found leaves the notes as generated.
    if (!drums && !scaleId.isEmpty()) {
        if (const services::Scale* scale = services::find_scale(scaleId.toStdString()))
            for (services::GrooveEvent& event : events)
                event.note = services::snap_to_scale(event.note, *scale, scaleRoot);
    }
    return events;
}

std::vector<services::GrooveSourceEvent> PulsorController::clipOnsets(const QString& source,
                                                                      const QString& samplesFolder,
                                                                      double tempo) const {
    if (source.isEmpty()) return {};
    // A clip source names a file of the samples folder: a crafted project
    // must not reach past it.
    const std::filesystem::path path =
        project::file_inside_folder(project::path_of_text(samplesFolder.toStdString()),
                                    project::path_of_text(source.toStdString()));
    // An empty path is the refusal from file_inside_folder(); it ends in no onsets, just like a
    // file that cannot be loaded.
    if (path.empty()) return {};
    // Held by a shared pointer because the slicer takes it over; it is moved away below and must
    // not be used after that.
    auto sound = std::make_shared<engine::AudioData>();
    if (!engine::load_wav_file(path, *sound, nullptr)) return {};
    const std::vector<engine::DrumPad> slices =
        services::slice_at_transients(std::move(sound), kSlicesAsked);
    // Slice starts are in seconds and become beats by division: at tempo 120 a beat lasts 0.5 s,
    // so a slice at 1.5 s lands on beat 3. A tempo of zero or less would break the division and is
    // treated as 120.
    const double secondsPerBeat = tempo > 0.0 ? 60.0 / tempo : 0.5;
    std::vector<services::GrooveSourceEvent> onsets;
    onsets.reserve(slices.size());
    for (const engine::DrumPad& slice : slices)
        onsets.push_back({slice.start / secondsPerBeat, slice.note, kSourceVelocity});
    return onsets;
}

QVariantMap PulsorController::audition(const QString& sourceClip, const QString& targetTrack,
                                       const QString& generator, const QString& templateId,
                                       int bars, int seed, const QString& scaleId, int scaleRoot) {
    QString error;
    const std::vector<services::GrooveEvent> events = buildGroove(
        sourceClip, targetTrack, generator, templateId, bars, seed, scaleId, scaleRoot, &error);
    // A failed answer carries no "events" entry, so callers look at "ok" first.
    if (!error.isEmpty()) return QVariantMap{{"ok", false}, {"message", error}};
    QVariantList list;
    for (const services::GrooveEvent& event : events)
        list.append(QVariantMap{{"pitch", event.note},
                                {"velocity", event.velocity},
                                {"startBeats", event.step * kBeatsPerStep},
                                {"lengthBeats", event.lengthBeats}});
    return QVariantMap{{"ok", true}, {"message", QString()}, {"events", list}};
}

QVariantMap PulsorController::generate(const QString& sourceClip, const QString& targetTrack,
                                       const QString& generator, const QString& templateId,
                                       int bars, int seed, const QString& scaleId, int scaleRoot) {
    // Starts out as a failure; "ok" turns true only after the clip exists.
    QVariantMap result{{"ok", false}, {"message", QString()}};
    QString error;
    const std::vector<services::GrooveEvent> events = buildGroove(
        sourceClip, targetTrack, generator, templateId, bars, seed, scaleId, scaleRoot, &error);
    if (!error.isEmpty()) {
        result["message"] = error;
        return result;
    }
    const model::Clip* source = findClip(project_.document(), sourceClip);
    // The name is copied now because source points into the document, which the transaction below
    // changes.
    const QString sourceName = source != nullptr ? QString::fromStdString(source->name) : QString();
    // The clip and its notes are one undo step: Ctrl+Z takes the whole groove back.
    // The new clip follows the track's last clip instead of covering it.
    const std::string trackId = targetTrack.toStdString();
    // The start is the furthest end among the track's clips, not the end of the last one in the
    // list: clips ending at beats 12 and 8 give 12. A track without clips gives 0.
    double start = 0.0;
    for (const model::Track& track : project_.document().tracks) {
        if (idText(track.id) != targetTrack) continue;
        for (const model::Clip& clip : track.clips)
            start = std::max(start, clip.startBeats + clip.lengthBeats);
    }
    // Doubles as the success sign: it is filled inside the transaction only once the clip was
    // added, and the check after it relies on that.
    std::string clipId;
    project_.editor().transaction("Generate groove", [&] {
        const project::Result<model::Uuid> clip =
            project_.report(project::add_empty_clip(project_.editor(), trackId, start, bars * 4.0));
        if (!clip) return;
        clipId = model::to_string(clip.value());
        // Note times are counted from the start of the new clip, so the clip's own position is not
        // added.
        for (const services::GrooveEvent& event : events)
            project_.report(project::add_note(project_.editor(), trackId, clipId, event.note,
                                              event.velocity, event.step * kBeatsPerStep,
                                              event.lengthBeats));
    });
    if (clipId.empty()) {
        result["message"] = tr("could not create a clip on that track");
        return result;
    }
    result["ok"] = true;
    // A template groove may have no source clip to name, so its message names the template
    // instead.
    if (generator == QLatin1String("template")) {
        result["message"] = tr("added a %1 %2-bar groove to the track").arg(templateId).arg(bars);
    } else {
        result["message"] = tr("grooved %1 into a %2-bar clip").arg(sourceName).arg(bars);
    }
    return result;
}

} // namespace vireon::app
