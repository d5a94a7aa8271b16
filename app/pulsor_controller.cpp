#include "app/pulsor_controller.h"
#include "app/instrument_kinds.h"

#include "app/instrument_controller.h"
#include "app/project/paths.h"
#include "app/project_controller.h"
#include "engine/audio_buffer.h"
#include "engine/wav_reader.h"
#include "model/records.h"
#include "services/analysis/transient_slicing.h"
#include "services/theory/groove.h"
#include "services/theory/scales.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace vireon::app {

namespace {

constexpr double kBeatsPerStep = 0.25;
constexpr int kStepsPerBar = 16;
constexpr int kBaseNote = 36;
constexpr int kSourceVelocity = 100;
constexpr int kSlicesAsked = 48;

int generatorCode(const QString& generator) {
    if (generator == QLatin1String("humanize")) return services::kGrooveHumanize;
    if (generator == QLatin1String("shuffle")) return services::kGrooveShuffle;
    if (generator == QLatin1String("auto")) return services::kGrooveAuto;
    if (generator == QLatin1String("template")) return services::kGrooveTemplate;
    return services::kGrooveCopy;
}

// The first clip description with that id, in track and clip order; empty when none.
QVariantMap findClip(const QVariantList& tracks, const QString& clipId) {
    for (const QVariant& track : tracks)
        for (const QVariant& clip : track.toMap().value("clipList").toList()) {
            const QVariantMap map = clip.toMap();
            if (map.value("id").toString() == clipId) return map;
        }
    return QVariantMap();
}

} // namespace

PulsorController::PulsorController(ProjectController& project, InstrumentController& instrument,
                                   QObject* parent)
    : QObject(parent), project_(project), instrument_(instrument) {}

QVariantList PulsorController::sourceClips() {
    QVariantList list;
    for (const QVariant& entry : project_.tracks()) {
        const QVariantMap track = entry.toMap();
        const QString trackId = track.value("id").toString();
        for (const QVariant& clipEntry : track.value("clipList").toList()) {
            const QVariantMap clip = clipEntry.toMap();
            list.append(QVariantMap{{"id", clip.value("id").toString()},
                                    {"name", clip.value("name").toString()},
                                    {"kind", clip.value("audio").toBool() ? QStringLiteral("audio")
                                                                          : QStringLiteral("midi")},
                                    {"trackId", trackId},
                                    {"trackName", track.value("name").toString()}});
        }
    }
    return list;
}

QVariantList PulsorController::midiTracks() {
    QVariantList list;
    for (const QVariant& entry : project_.tracks()) {
        const QVariantMap track = entry.toMap();
        const std::string kind = track.value("kind").toString().toStdString();
        if (model::parse_track_kind(kind) != model::TrackKind::Midi) continue;
        list.append(QVariantMap{{"id", track.value("id").toString()},
                                {"name", track.value("name").toString()}});
    }
    return list;
}

QVariantList PulsorController::templates() const {
    return QVariantList{QVariantMap{{"id", "dance"}, {"label", tr("Dance")}},
                        QVariantMap{{"id", "swing"}, {"label", tr("Swing")}},
                        QVariantMap{{"id", "ballad"}, {"label", tr("Ballad")}},
                        QVariantMap{{"id", "trap"}, {"label", tr("Trap")}}};
}

std::vector<services::GrooveEvent>
PulsorController::buildGroove(const QString& sourceClip, const QString& targetTrack,
                              const QString& generator, const QString& templateId, int bars,
                              int seed, const QString& scaleId, int scaleRoot, QString* error) {
    if (error != nullptr) error->clear();
    const bool isTemplate = generator == QLatin1String("template");
    if (targetTrack.isEmpty() || (sourceClip.isEmpty() && !isTemplate)) {
        if (error != nullptr)
            *error = isTemplate ? tr("pick a target MIDI track first")
                                : tr("pick a source clip and a target MIDI track first");
        return {};
    }
    const int barCount = std::clamp(bars, 1, 16);

    std::vector<services::GrooveSourceEvent> onsets;
    const QVariantMap clip = findClip(project_.tracks(), sourceClip);
    if (!clip.isEmpty()) {
        if (clip.value("audio").toBool()) {
            onsets = clipOnsets(clip.value("source").toString(), project_.samplesDirectory(),
                                project_.tempo());
        } else {
            for (const QVariant& note : clip.value("notes").toList()) {
                const QVariantList fields = note.toList();
                if (fields.size() < 2) continue;
                onsets.push_back({fields.at(1).toDouble(), fields.at(0).toInt(), kSourceVelocity});
            }
        }
    }

    const QString instrumentName = project_.trackInstrument(targetTrack);
    const bool drums =
        instrumentKindOf(instrumentName) == engine::InstrumentKind::DrumRack ||
        instrument_.patchCategories().value(instrumentName).toString() == QLatin1String("drums");

    std::vector<services::GrooveEvent> events = services::generate_groove(
        onsets, barCount, kStepsPerBar, generatorCode(generator), static_cast<uint32_t>(seed),
        drums, kBaseNote, templateId.toStdString());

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
    if (path.empty()) return {};
    auto sound = std::make_shared<engine::AudioData>();
    if (!engine::load_wav_file(path, *sound, nullptr)) return {};
    const std::vector<engine::DrumPad> slices =
        services::slice_at_transients(std::move(sound), kSlicesAsked);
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
    QVariantMap result{{"ok", false}, {"message", QString()}};
    QString error;
    const std::vector<services::GrooveEvent> events = buildGroove(
        sourceClip, targetTrack, generator, templateId, bars, seed, scaleId, scaleRoot, &error);
    if (!error.isEmpty()) {
        result["message"] = error;
        return result;
    }
    const QString sourceName = findClip(project_.tracks(), sourceClip).value("name").toString();
    // The clip and its notes are one undo step: Ctrl+Z takes the whole groove back.
    // The new clip follows the track's last clip instead of covering it.
    double start = 0.0;
    for (const QVariant& entry : project_.tracks()) {
        const QVariantMap track = entry.toMap();
        if (track.value("id").toString() != targetTrack) continue;
        for (const QVariant& clip : track.value("clipList").toList()) {
            const QVariantMap c = clip.toMap();
            start = std::max(start, c.value("start").toDouble() + c.value("length").toDouble());
        }
    }
    QString clipId;
    project_.runAsOneStep(QStringLiteral("Generate groove"), [&] {
        clipId = project_.addEmptyClip(targetTrack, start, bars * 4.0);
        if (clipId.isEmpty()) return;
        for (const services::GrooveEvent& event : events)
            project_.addNote(targetTrack, clipId, event.note, event.velocity,
                             event.step * kBeatsPerStep, event.lengthBeats);
    });
    if (clipId.isEmpty()) {
        result["message"] = tr("could not create a clip on that track");
        return result;
    }
    result["ok"] = true;
    if (generator == QLatin1String("template")) {
        result["message"] = tr("added a %1 %2-bar groove to the track").arg(templateId).arg(bars);
    } else {
        result["message"] = tr("grooved %1 into a %2-bar clip").arg(sourceName).arg(bars);
    }
    return result;
}

} // namespace vireon::app
