// Sounds of the samples folder put into the song: audio clips, and sounds
// dropped on any kind of track.
#include "app/project_controller.h"

#include "engine/instruments/instrument_kind.h"
#include "model/clip_commands.h"
#include "model/tempo_map.h"
#include "model/track_commands.h"

#include "services/render/track_instrument.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace vireon::app {

namespace {

using nlohmann::json;

constexpr int kFirstClipPad = 36;
constexpr int kLastClipPad = 51;
constexpr double kShortestClipBeats = 0.25;

double toThousandths(double beats) {
    return std::round(beats * 1000.0) / 1000.0;
}

// The first pad note 36..51 without a sound, or none.
std::optional<int> firstFreePad(const json& config) {
    const json* pads = nullptr;
    if (config.is_object())
        if (auto found = config.find("pads"); found != config.end() && found->is_array())
            pads = &*found;
    for (int note = kFirstClipPad; note <= kLastClipPad; ++note) {
        bool filled = false;
        if (pads != nullptr)
            for (const json& pad : *pads) {
                if (!pad.is_object()) continue;
                auto padNote = pad.find("note");
                if (padNote == pad.end() || !padNote->is_number() || padNote->get<double>() != note)
                    continue;
                // The first entry of the note decides, as the pad editor finds it.
                filled = !services::config_text(pad, "sample").empty();
                break;
            }
        if (!filled) return note;
    }
    return std::nullopt;
}

} // namespace

QString ProjectController::addAudioClip(const QString& track_id, const QString& file_name,
                                        double start_beats) {
    model::Uuid trackId;
    const model::Track* track = findTrack(track_id, &trackId);
    if (track == nullptr || !std::isfinite(start_beats)) return {};
    if (track->kind != "audio") {
        setMessage(tr("Sound files go on an audio track: add one with Edit > Add audio track."),
                   true);
        return {};
    }
    QString error;
    const SoundFileInfo* sound = sampleFile(file_name, &error);
    if (sound == nullptr) {
        setMessage(error, true);
        return {};
    }
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.name = QFileInfo(file_name).completeBaseName().toStdString();
    clip.startBeats = std::max(0.0, toThousandths(start_beats));
    // The sound lasts its seconds under the tempos from the clip's start on.
    const model::TempoMap tempo(project_.tempoEvents, project_.timeSignatureEvents);
    clip.lengthBeats = std::max(kShortestClipBeats, toThousandths(model::beats_spanning_seconds(
                                                        tempo, clip.startBeats, sound->seconds)));
    clip.audioSource = file_name.toStdString();
    clip.audioOffsetSeconds = 0.0;
    const model::Uuid clipId = clip.id;
    execute(std::make_unique<model::AddClipCommand>(trackId, std::move(clip)));
    return QString::fromStdString(model::to_string(clipId));
}

bool ProjectController::dropSample(const QString& track_id, const QString& file_name,
                                   double start_beats) {
    model::Uuid trackId;
    const model::Track* track = findTrack(track_id, &trackId);
    if (track == nullptr) return false;
    QString error;
    if (sampleFile(file_name, &error) == nullptr) {
        setMessage(error, true);
        return false;
    }
    if (track->kind == "audio") return !addAudioClip(track_id, file_name, start_beats).isEmpty();
    if (engine::instrument_kind(track->instrumentPatch) == engine::InstrumentKind::DrumRack) {
        const std::optional<int> note = firstFreePad(track->instrumentConfig.get());
        if (!note) {
            setMessage(tr("All 16 pads of this Drum Rack already have a sound: drop it on a pad "
                          "to replace that one."),
                       true);
            return false;
        }
        setPad(track_id, *note, file_name);
        return true;
    }
    if (engine::instrument_kind(track->instrumentPatch) == engine::InstrumentKind::Sampler) {
        setSamplerSample(track_id, file_name);
        return true;
    }
    const std::string sampler = engine::instrument_name(engine::InstrumentKind::Sampler);
    json config = services::default_instrument_config(sampler);
    config["sample"] = file_name.toStdString();
    transaction("Drop sample", [&] {
        execute(std::make_unique<model::SetTrackInstrumentCommand>(trackId, sampler));
        execute(
            std::make_unique<model::SetTrackInstrumentConfigCommand>(trackId, std::move(config)));
    });
    return true;
}

} // namespace vireon::app
