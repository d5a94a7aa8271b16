// The Drum Rack's pads, kit files and slicing, and the Sampler's sound and
// knobs: edits of the track's instrument configuration.
#include "app/project_controller.h"

#include "app/kit_loading.h"
#include "app/sample_import.h"
#include "model/track_commands.h"
#include "services/content/folder_paths.h"
#include "services/content/kit_manifest.h"

#include "engine/node.h"
#include "engine/wav_reader.h"
#include "services/analysis/transient_slicing.h"
#include "services/render/track_instrument.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vireon::app {

namespace {

using nlohmann::json;

constexpr const char* kDrumRackName = "Drum Rack";
constexpr const char* kSamplerName = "Sampler";
constexpr const char* kSamplerModule = "vireon.mod.sampler";
constexpr int kFirstPad = 36;
constexpr int kLastPad = 51;
constexpr int kMaxSlices = 16;
const QString kKitSuffix = QStringLiteral(".virkit");

// The pads array of a configuration, or null.
const json* padsOf(const json& config) {
    if (!config.is_object()) return nullptr;
    auto found = config.find("pads");
    return found != config.end() && found->is_array() ? &*found : nullptr;
}

bool padHasNote(const json& pad, int note) {
    if (!pad.is_object()) return false;
    auto found = pad.find("note");
    return found != pad.end() && found->is_number() && found->get<double>() == note;
}

json* findPad(json& config, int note) {
    if (!config.is_object()) return nullptr;
    auto pads = config.find("pads");
    if (pads == config.end() || !pads->is_array()) return nullptr;
    for (json& pad : *pads)
        if (padHasNote(pad, note)) return &pad;
    return nullptr;
}

double padNumber(const json& pad, const char* key, double fallback) {
    return services::config_number(pad, key, fallback);
}

// The configuration to edit: the current one when it is an object, else the
// instrument's starting configuration.
json editableConfig(const model::Track& track, const char* instrument) {
    const json& current = track.instrumentConfig.get();
    return current.is_object() ? current : services::default_instrument_config(instrument);
}

} // namespace

const model::Track* ProjectController::trackPlaying(const QString& track_id, const char* name,
                                                    model::Uuid* parsed) const {
    const model::Track* track = findTrack(track_id, parsed);
    return track != nullptr && track->instrumentPatch == name ? track : nullptr;
}

std::optional<double> ProjectController::clampSamplerParameter(const QString& key,
                                                               double value) const {
    if (!std::isfinite(value)) return std::nullopt;
    const std::string id = key.toStdString();
    for (const engine::KnobSpec& knob : knobTable(kSamplerModule)) {
        if (id != knob.id) continue;
        if (value > knob.max) return static_cast<double>(knob.max);
        if (value < knob.min) return static_cast<double>(knob.min);
        return value;
    }
    return std::nullopt;
}

// Pads

void ProjectController::setPad(const QString& track_id, int note, const QString& file_name) {
    model::Uuid trackId;
    const model::Track* track = trackPlaying(track_id, kDrumRackName, &trackId);
    if (track == nullptr || note < kFirstPad || note > kLastPad) return;
    QString error;
    if (sampleFile(file_name, &error) == nullptr) {
        setMessage(error, true);
        return;
    }
    json config = editableConfig(*track, kDrumRackName);
    if (json* pad = findPad(config, note)) {
        (*pad)["sample"] = file_name.toStdString();
    } else {
        if (!config.contains("pads") || !config["pads"].is_array()) config["pads"] = json::array();
        config["pads"].push_back({{"note", note},
                                  {"sample", file_name.toStdString()},
                                  {"gain", 1.0},
                                  {"tune_cents", 0.0},
                                  {"release_ms", 80.0}});
    }
    if (config == track->instrumentConfig.get()) return; // no empty undo step
    execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(trackId, std::move(config)));
}

void ProjectController::clearPad(const QString& track_id, int note) {
    model::Uuid trackId;
    const model::Track* track = trackPlaying(track_id, kDrumRackName, &trackId);
    if (track == nullptr || padsOf(track->instrumentConfig.get()) == nullptr) return;
    json config = track->instrumentConfig.get();
    json kept = json::array();
    for (const json& pad : config["pads"])
        if (!padHasNote(pad, note)) kept.push_back(pad);
    if (kept.size() == config["pads"].size()) return;
    config["pads"] = std::move(kept);
    execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(trackId, std::move(config)));
}

void ProjectController::setPadParameter(const QString& track_id, int note, const QString& key,
                                        double value) {
    model::Uuid trackId;
    const model::Track* track = trackPlaying(track_id, kDrumRackName, &trackId);
    if (track == nullptr) return;
    const std::optional<double> clamped = clampSamplerParameter(key, value);
    if (!clamped) return;
    json config = track->instrumentConfig.get();
    json* pad = findPad(config, note);
    if (pad == nullptr) return;
    // A choke group is a whole number: 2.4 shows and chokes as group 2.
    (*pad)[key.toStdString()] = key == QLatin1String("choke") ? std::round(*clamped) : *clamped;
    if (config == track->instrumentConfig.get()) return;
    execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(trackId, std::move(config)));
}

// Kit files

QString ProjectController::kitFilePath(const QString& track_id) const {
    const model::Track* track = findTrack(track_id);
    const QString name = track != nullptr ? QString::fromStdString(track->name) : QString();
    return freeFilePath(samplesDir_, name, kKitSuffix).value_or(QString());
}

QString ProjectController::kitFileTarget(const QString& track_id) const {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) return QString();
    return QDir(samplesDir_).filePath(fileBaseName(QString::fromStdString(track->name)) +
                                      kKitSuffix);
}

QStringList ProjectController::kitFiles() const {
    return QDir(samplesDir_).entryList({QStringLiteral("*") + kKitSuffix}, QDir::Files,
                                       QDir::Name | QDir::IgnoreCase);
}

bool ProjectController::saveKitToFile(const QString& track_id, const QString& path,
                                      const QString& kit_name) {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) {
        setMessage(tr("Kit not saved: no track with that id."), true);
        return false;
    }
    if (track->instrumentPatch != kDrumRackName) {
        setMessage(tr("Kit not saved: \"%1\" is not a Drum Rack — a kit is a set of drum pads.")
                       .arg(QString::fromStdString(track->name)),
                   true);
        return false;
    }
    const QDir kitFolder = QFileInfo(path).absoluteDir();
    std::vector<services::KitPad> kitPads;
    if (const json* pads = padsOf(track->instrumentConfig.get())) {
        for (const json& pad : *pads) {
            const std::string sample = services::config_text(pad, "sample");
            if (!services::is_plain_file_name(sample)) continue;
            services::KitPad kitPad;
            kitPad.note = static_cast<std::int32_t>(padNumber(pad, "note", kFirstPad));
            QString relative = kitFolder.relativeFilePath(
                QDir(samplesDir_).filePath(QString::fromStdString(sample)));
            kitPad.sample = relative.isEmpty() ? sample : relative.toStdString();
            kitPad.gain = padNumber(pad, "gain", 1.0);
            kitPad.tune_cents = padNumber(pad, "tune_cents", 0.0);
            kitPad.release_ms = padNumber(pad, "release_ms", 80.0);
            kitPad.start = padNumber(pad, "start", 0.0);
            kitPad.end = padNumber(pad, "end", 0.0);
            kitPad.choke_group = static_cast<std::int32_t>(padNumber(pad, "choke", 0.0));
            kitPads.push_back(std::move(kitPad));
        }
    }
    if (kitPads.empty()) {
        setMessage(tr("Kit not saved: this Drum Rack has no pads with a sound on them."), true);
        return false;
    }
    // A kit file is written only over a file the kit reader takes.
    const PathRule rule{PathUse::Write,
                        {kKitSuffix},
                        [samples = samplesDir_.toStdString()](const std::filesystem::path& file) {
                            std::vector<services::KitPad> pads;
                            return services::read_kit(file, pads, nullptr, samples);
                        }};
    if (const QString refusal = checkPath(path, rule); !refusal.isEmpty()) {
        setMessage(refusal, true);
        return false;
    }
    const std::string name = kit_name.isEmpty() ? track->name : kit_name.toStdString();
    std::string error;
    if (!services::write_kit(path.toStdString(), name, kitPads, &error)) {
        setMessage(QString::fromStdString(error), true);
        return false;
    }
    setMessage(tr("Saved %1 pad(s) to %2.").arg(kitPads.size()).arg(path), false);
    return true;
}

int ProjectController::loadKitFromFile(const QString& track_id, const QString& path) {
    model::Uuid trackId;
    const model::Track* track = findTrack(track_id, &trackId);
    if (track == nullptr || track->kind == "audio") {
        setMessage(tr("Pick a MIDI track to put the kit on."), true);
        return -1;
    }
    if (const QString refusal = checkPath(path, {PathUse::Read, {kKitSuffix}, {}});
        !refusal.isEmpty()) {
        setMessage(refusal, true);
        return -1;
    }
    // A kit's sounds lie beside it or already in the samples folder; a path
    // leading anywhere else is refused by the reader.
    std::vector<services::KitPad> kitPads;
    std::string readError;
    if (!services::read_kit(path.toStdString(), kitPads, &readError, samplesDir_.toStdString())) {
        setMessage(QString::fromStdString(readError), true);
        return -1;
    }
    if (kitPads.empty()) {
        setMessage(tr("That kit has no usable pads."), true);
        return -1;
    }
    if (!QDir().mkpath(samplesDir_)) {
        setMessage(tr("Vireon could not open the samples folder."), true);
        return -1;
    }
    // A sound must lie beside the kit (the reader checked where it leads) and
    // be a file the path rules let us read.
    const QDir kitFolder = QFileInfo(path).absoluteDir();
    PlacedKit kit = place_kit_sounds(
        kitPads,
        [&](const services::KitPad& pad) {
            const QString source = kitFolder.filePath(QString::fromStdString(pad.sample));
            const bool readable =
                QFileInfo(source).isFile() && checkPath(source, {PathUse::Read, {}, {}}).isEmpty();
            return readable ? source : QString();
        },
        samplesDir_, false);
    const QStringList& missing = kit.missing;
    const QStringList& renamed = kit.renamed;
    if (kit.pads.empty()) {
        setMessage(tr("Kit not loaded: none of its sounds could be found beside the file (%1).")
                       .arg(missing.join(", ")),
                   true);
        return -1;
    }
    const int placed = static_cast<int>(kit.pads.size());
    const QString trackName = QString::fromStdString(track->name);
    playKit(trackId, *track, std::move(kit.pads), "Load drum kit");
    QString text = missing.isEmpty()
                       ? tr("Loaded %1 pad(s) onto \"%2\".").arg(placed).arg(trackName)
                       : tr("Loaded %1 pad(s) onto \"%2\"; %3 sound(s) could not be found: %4.")
                             .arg(placed)
                             .arg(trackName)
                             .arg(missing.size())
                             .arg(missing.join(", "));
    // A different sound of the same name already in the samples folder is
    // kept; the kit's goes beside it under a new name.
    if (!renamed.isEmpty())
        text += " " + tr("The samples folder already had other sounds of the same name, so "
                         "these were stored under new names: %1.")
                          .arg(renamed.join(", "));
    setMessage(text, !missing.isEmpty());
    return placed;
}

void ProjectController::playKit(const model::Uuid& trackId, const model::Track& track,
                                nlohmann::json pads, const std::string& undoText) {
    const bool instrumentChanges = track.instrumentPatch != kDrumRackName;
    transaction(undoText, [&] {
        if (instrumentChanges)
            execute(std::make_unique<model::SetTrackInstrumentCommand>(trackId, kDrumRackName));
        execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(
            trackId, json{{"pads", std::move(pads)}}));
    });
    refreshSamples();
}

// Slicing

void ProjectController::sliceToDrumRack(const QString& track_id, int slice_count,
                                        bool use_transients) {
    model::Uuid trackId;
    const model::Track* track = trackPlaying(track_id, kSamplerName, &trackId);
    if (track == nullptr) {
        setMessage(tr("Slice to Drum Rack works on a Sampler track that has a sound loaded."),
                   true);
        return;
    }
    const std::string sample =
        services::config_text(editableConfig(*track, kSamplerName), "sample");
    if (sample.empty()) {
        setMessage(tr("Drop a sound on the Sampler before slicing it."), true);
        return;
    }
    auto sound = std::make_shared<engine::AudioData>();
    std::string error;
    // The name comes from the document: only a file of the samples folder is read.
    if (!services::is_plain_file_name(sample))
        error =
            tr("%1 is not a plain file name.").arg(QString::fromStdString(sample)).toStdString();
    else
        engine::load_wav_file(
            QDir(samplesDir_).filePath(QString::fromStdString(sample)).toStdString(), *sound,
            &error);
    if (!error.empty()) {
        setMessage(tr("Could not read the sound to slice: %1").arg(QString::fromStdString(error)),
                   true);
        return;
    }
    const int count = std::clamp(slice_count, 1, kMaxSlices);
    const std::vector<engine::DrumPad> slices = use_transients
                                                    ? services::slice_at_transients(sound, count)
                                                    : services::slice_evenly(sound, count);
    json pads = json::array();
    for (const engine::DrumPad& slice : slices)
        pads.push_back({{"note", slice.note},
                        {"sample", sample},
                        {"gain", slice.gain},
                        {"tune_cents", slice.tuneCents},
                        {"release_ms", slice.releaseMs},
                        {"start", slice.start},
                        {"end", slice.end},
                        {"choke", 0}});
    transaction("Slice to Drum Rack", [&] {
        execute(std::make_unique<model::SetTrackInstrumentCommand>(trackId, kDrumRackName));
        execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(
            trackId, json{{"pads", std::move(pads)}}));
    });
}

// Sampler

void ProjectController::setSamplerSample(const QString& track_id, const QString& file_name) {
    model::Uuid trackId;
    const model::Track* track = trackPlaying(track_id, kSamplerName, &trackId);
    if (track == nullptr) return;
    QString error;
    if (!file_name.isEmpty() && sampleFile(file_name, &error) == nullptr) {
        setMessage(error, true);
        return;
    }
    json config = editableConfig(*track, kSamplerName);
    config["sample"] = file_name.toStdString();
    if (config == track->instrumentConfig.get()) return;
    execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(trackId, std::move(config)));
}

void ProjectController::setSamplerParameter(const QString& track_id, const QString& key,
                                            double value) {
    model::Uuid trackId;
    const model::Track* track = trackPlaying(track_id, kSamplerName, &trackId);
    if (track == nullptr) return;
    const std::optional<double> clamped = clampSamplerParameter(key, value);
    if (!clamped) return;
    json config = editableConfig(*track, kSamplerName);
    const std::string id = key.toStdString();
    if (id == "loop")
        config[id] = *clamped >= 0.5;
    else if (id == "root_note")
        config[id] = static_cast<int>(std::floor(*clamped + 0.5));
    else
        config[id] = *clamped;
    if (config == track->instrumentConfig.get()) return;
    execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(trackId, std::move(config)));
}

} // namespace vireon::app
