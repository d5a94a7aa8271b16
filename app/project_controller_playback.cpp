// Live playback: the live mix built when Play is pressed, mixer values and
// knobs changed in the running mix, rebuilt on the render worker after every
// other change while it plays, and the newest finished live mix handed to the
// engine.
#include "app/project_controller.h"

#include "app/audio_controller.h"
#include "app/transport_controller.h"
#include "core/logger.h"
#include "services/analysis/mix_meter.h"

#include "engine/audio_engine.h"
#include "engine/live_meter.h"
#include "engine/node_cache.h"
#include "engine/song_palette.h"
#include "services/render/group_routing.h"
#include "services/render/render_project.h"
#include "services/render/song_palette_build.h"
#include "services/render/track_chain_cache.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>

namespace vireon::app {

namespace {

constexpr const char* kPlaybackCategory = "project";
constexpr int kSpectrumBands = 48;
constexpr std::size_t kSpectrumFrame = 2048;

std::vector<QString> trackIdsOf(const model::Project& project) {
    std::vector<QString> ids;
    ids.reserve(project.tracks.size());
    for (const model::Track& track : project.tracks)
        ids.push_back(QString::fromStdString(model::to_string(track.id)));
    return ids;
}

// Whether a device's knobs are the document's alone: no macro or automation
// lane overrides them, so a stored value can go straight into the running node.
bool liveKnobsFollowDocument(const model::Track& track, const model::Uuid& deviceId) {
    for (const model::Macro& macro : track.macros)
        for (const model::MacroTarget& target : macro.targets)
            if (target.deviceId == deviceId) return false;
    for (const model::AutomationLane& lane : track.automation)
        if (lane.kind == model::AutomationTargetKind::Device && lane.deviceId == deviceId)
            return false;
    return true;
}

// Writes the stored knobs of `device` into the node the mix runs under `key`;
// false when the mix runs no such node.
bool writeLiveKnobs(const engine::NodeCache& cache, const std::string& key,
                    const model::Device& device) {
    const std::shared_ptr<engine::DeviceNode> node = cache.peek(key);
    if (!node || device.typeId != node->typeId()) return false;
    for (const auto& [knob, value] : device.parameters) {
        std::uint32_t index = 0;
        if (node->find_knob(knob.c_str(), &index)) node->set_knob(index, static_cast<float>(value));
    }
    return true;
}

std::string liveKnobKey(const std::string& owner, const model::Device& device) {
    return owner + "/" + model::to_string(device.id);
}

// The places of the mix's tracks by id (`ids` by position in the mix).
std::map<std::string, std::size_t> liveTrackPlaces(const std::vector<QString>& ids) {
    std::map<std::string, std::size_t> places;
    for (std::size_t i = 0; i < ids.size(); ++i) places.emplace(ids[i].toStdString(), i);
    return places;
}

std::int32_t livePlaceIn(const std::vector<std::int32_t>& list, std::size_t place) {
    return place < list.size() ? list[place] : -1;
}

// The sends of `track` (at `place` in the mix) that the mix plays, by their
// index among the track's sends, against those the document gives it.
bool liveSendsMatch(const model::Project& project, const engine::SongPalette& palette,
                    const model::Track& track, std::size_t place) {
    std::set<std::int32_t> played;
    for (const engine::SendRoute& route : palette.sends)
        if (route.trackIndex == static_cast<std::int32_t>(place)) played.insert(route.sendIndex);
    std::set<std::int32_t> wanted;
    for (std::size_t j = 0; j < track.sends.size(); ++j) {
        const auto target = std::find_if(
            project.tracks.begin(), project.tracks.end(),
            [&](const model::Track& t) { return t.id == track.sends[j].target; });
        if (target != project.tracks.end() && target->kind == "return")
            wanted.insert(static_cast<std::int32_t>(j));
    }
    return played == wanted;
}

// The mixer values of the document for the mix that plays (its tracks named
// by `ids`): every gate (a solo silences the others), the master, and the
// faders, pans and sends of `only` (of every track when null).
std::vector<engine::LiveValue> liveMixValues(const model::Project& project,
                                             const engine::SongPalette& palette,
                                             const std::vector<QString>& ids,
                                             const model::Uuid* only) {
    using Kind = engine::LiveValue::Kind;
    std::vector<engine::LiveValue> values;
    const auto places = liveTrackPlaces(ids);
    const bool anySolo = std::any_of(project.tracks.begin(), project.tracks.end(),
                                     [](const model::Track& t) { return t.solo; });
    const auto add = [&](Kind kind, std::int32_t index, double value) {
        if (index >= 0) values.push_back({kind, index, static_cast<float>(value), &palette});
    };
    for (const model::Track& track : project.tracks) {
        const auto place = places.find(model::to_string(track.id));
        if (place == places.end()) continue;
        const std::int32_t entry = livePlaceIn(palette.entryOfTrack, place->second);
        const std::int32_t bus = livePlaceIn(palette.busOfTrack, place->second);
        add(Kind::TrackGate, entry, services::track_audible(track, anySolo) ? 1.0 : 0.0);
        add(Kind::BusGate, bus, track.muted ? 0.0 : 1.0);
        if (only != nullptr && track.id != *only) continue;
        add(Kind::TrackVolume, entry, track.volume);
        add(Kind::TrackPan, entry, track.pan);
        add(Kind::BusVolume, bus, track.volume);
        add(Kind::BusPan, bus, track.pan);
        for (std::size_t r = 0; r < palette.sends.size(); ++r) {
            const engine::SendRoute& route = palette.sends[r];
            if (route.trackIndex != static_cast<std::int32_t>(place->second) ||
                route.sendIndex < 0 || static_cast<std::size_t>(route.sendIndex) >= track.sends.size())
                continue;
            add(Kind::SendLevel, static_cast<std::int32_t>(r),
                std::max(0.0, track.sends[static_cast<std::size_t>(route.sendIndex)].level));
        }
    }
    values.push_back({Kind::MasterGain, -1, static_cast<float>(project.masterVolume), &palette});
    return values;
}

} // namespace

services::RenderSettings ProjectController::playbackSettings() const {
    services::RenderSettings settings;
    settings.sampleRate = transport_->outputSampleRate();
    settings.blockFrames = 512;
    settings.channels = transport_->outputChannels() == 1 ? 1 : 2;
    settings.samplesDir = samplesDir_.toStdString();
    return settings;
}

void ProjectController::handOverMix(std::shared_ptr<engine::SongPalette> palette,
                                    std::shared_ptr<const engine::BackingTrack> audio) {
    if (palette) {
        // Values changed since the worker took its copy go in before it is heard.
        for (const engine::LiveValue& value :
             liveMixValues(project_, *palette, heardTrackIds_, nullptr))
            engine::apply_live_value(*palette, value);
        writeAllLiveKnobs();
        mixPalette_ = std::move(palette);
        mixBackingTrack_.reset();
        if (!reference_.hearing) transport_->setSongPalette(mixPalette_);
        return;
    }
    mixPalette_.reset();
    mixBackingTrack_ = std::move(audio);
    if (reference_.hearing) return;
    // Without either (an empty song, a failed render) nothing of the old
    // mix may go on playing.
    if (!mixBackingTrack_) transport_->setSongPalette({});
    transport_->setBackingTrack(mixBackingTrack_);
}

void ProjectController::writeAllLiveKnobs() {
    if (!nodeCache_) return;
    for (const model::Track& track : project_.tracks)
        for (const model::Device& device : track.devices)
            if (device.enabled && liveKnobsFollowDocument(track, device.id))
                writeLiveKnobs(*nodeCache_, liveKnobKey(model::to_string(track.id), device),
                               device);
    for (const model::Device& device : project_.masterDevices)
        if (device.enabled) writeLiveKnobs(*nodeCache_, liveKnobKey("master", device), device);
}

bool ProjectController::applyLiveValues(const model::ChangeTarget& target) {
    using model::ChangeScope;
    if (!target.is_value() || !transport_->playing() || reference_.hearing || !mixPalette_ ||
        !nodeCache_)
        return false;
    const model::Track* track = nullptr;
    if (!model::is_nil(target.track)) {
        const auto found =
            std::find_if(project_.tracks.begin(), project_.tracks.end(),
                         [&](const model::Track& t) { return t.id == target.track; });
        if (found == project_.tracks.end()) return false;
        track = &*found;
    }
    // A knob: straight into the running node (its own smoother takes it from there).
    if (!model::is_nil(target.device)) {
        const std::vector<model::Device>& devices =
            track != nullptr ? track->devices : project_.masterDevices;
        const auto device =
            std::find_if(devices.begin(), devices.end(),
                         [&](const model::Device& d) { return d.id == target.device; });
        // Note effects change the notes, which only a rebuild plays.
        if (device == devices.end() || !device->enabled) return false;
        if (track != nullptr && !liveKnobsFollowDocument(*track, device->id)) return false;
        const std::string owner = track != nullptr ? model::to_string(track->id) : "master";
        if (!writeLiveKnobs(*nodeCache_, liveKnobKey(owner, *device), *device)) return false;
        ++liveValueEdits_;
        return true;
    }
    // Faders, pans, mutes, solos and sends: values for the mix's next block.
    if (track != nullptr) {
        const auto places = liveTrackPlaces(heardTrackIds_);
        const auto place = places.find(model::to_string(track->id));
        if (place == places.end() ||
            !liveSendsMatch(project_, *mixPalette_, *track, place->second))
            return false;
    }
    engine::AudioEngine& engine = transport_->audioController()->engine();
    for (const engine::LiveValue& value :
         liveMixValues(project_, *mixPalette_, heardTrackIds_, track ? &track->id : nullptr))
        if (!engine.post_song_value(value)) return false;
    ++liveValueEdits_;
    return true;
}

engine::LiveMeter& ProjectController::liveMeter() const {
    return transport_->audioController()->engine().meter();
}

void ProjectController::startHearing(const services::RenderSettings& settings) {
    // What the engine measured before this press belongs to an older mix.
    engine::LiveMeter& meter = liveMeter();
    for (std::int32_t t = 0; t < static_cast<std::int32_t>(engine::LiveMeter::kMaxTracks); ++t)
        meter.take_track_peak(t);
    meter.take_master_peak();
    heardScratch_.resize(engine::LiveMeter::kRingSamples);
    while (meter.pop_master(heardScratch_.data(), heardScratch_.size()) > 0) {
    }
    heard_ = std::make_unique<services::MixMeter>(settings.channels == 1 ? 1 : 2,
                                                  settings.sampleRate, kSpectrumFrame);
    mixerLevels_.assign(project_.tracks.size(), 0.0f);
    masterLevel_ = 0.0;
    spectrumBands_.clear();
    loudness_ = services::LoudnessReading{};
    stereo_ = services::StereoReading{};
    Q_EMIT mixerLevelsChanged();
    Q_EMIT masterLevelChanged();
    Q_EMIT spectrumBandsChanged();
    Q_EMIT loudnessChanged();
    Q_EMIT stereoChanged();
}

void ProjectController::drainLiveMeter() {
    if (!heard_) return;
    engine::LiveMeter& meter = liveMeter();
    // While the reference plays, the readings keep describing the mix.
    const bool mixHeard = !reference_.hearing;

    // Tracks added while playing read from silence.
    bool levels = mixerLevels_.size() != project_.tracks.size();
    mixerLevels_.resize(project_.tracks.size(), 0.0f);
    const std::size_t slots = std::max(mixerLevels_.size(), heardTrackIds_.size());
    liveTrackLevels_.assign(heardTrackIds_.size(), 0.0f);
    for (std::size_t t = 0; t < slots; ++t) {
        const float peak = meter.take_track_peak(static_cast<std::int32_t>(t));
        if (mixHeard && t < liveTrackLevels_.size()) liveTrackLevels_[t] = peak;
        if (mixHeard && t < mixerLevels_.size() && peak > mixerLevels_[t]) {
            mixerLevels_[t] = peak;
            levels = true;
        }
    }
    const double master = meter.take_master_peak();
    liveMasterLevel_ = mixHeard ? master : 0.0;
    const bool masterRaised = mixHeard && master > masterLevel_;
    if (masterRaised) masterLevel_ = master;

    const std::size_t before = heard_->frames();
    const std::size_t spectrumBefore = std::min(before, services::spectrum_reach(kSpectrumFrame));
    heardScratch_.resize(engine::LiveMeter::kRingSamples);
    for (;;) {
        const int channels = meter.channels();
        const std::size_t n = meter.pop_master(heardScratch_.data(), heardScratch_.size());
        if (n == 0) break;
        if (!mixHeard || channels != heard_->channels()) continue;
        heard_->add(heardScratch_.data(), n / static_cast<std::size_t>(channels));
    }

    if (levels) Q_EMIT mixerLevelsChanged();
    if (masterRaised) Q_EMIT masterLevelChanged();
    if (heard_->frames() == before) return;
    if (std::min(heard_->frames(), services::spectrum_reach(kSpectrumFrame)) != spectrumBefore) {
        spectrumBands_ = heard_->spectrum(kSpectrumBands);
        Q_EMIT spectrumBandsChanged();
    }
    loudness_ = heard_->loudness();
    stereo_ = heard_->stereo();
    Q_EMIT loudnessChanged();
    Q_EMIT stereoChanged();
}

void ProjectController::refreshPlayback() {
    ++playbackGenerationSubmitted_;
    playbackGenerationApplied_ = playbackGenerationSubmitted_;
    const services::RenderSettings settings = playbackSettings();
    startHearing(settings);

    // No whole-song render here: the live mix starts at once, and the meters
    // read what it plays.
    std::string error;
    std::int64_t frames = 0;
    if (!services::render_length_frames(project_, settings, frames, &error)) {
        logger_->warn(kPlaybackCategory, "the project could not be prepared for playback: " + error);
        setMessage(tr("The project could not be played: %1").arg(QString::fromStdString(error)),
                   true);
        // Nothing of the old document may go on playing; a reference being
        // listened to stays.
        mixPalette_.reset();
        mixBackingTrack_.reset();
        if (!reference_.hearing) {
            transport_->setSongPalette({});
            transport_->setBackingTrack({});
        }
        return;
    }
    if (frames < 1) {
        mixPalette_.reset();
        mixBackingTrack_.reset();
        if (!reference_.hearing) {
            transport_->setBackingTrack({});
            transport_->setSongPalette({});
        }
        return;
    }

    auto palette = std::make_shared<engine::SongPalette>();
    if (!nodeCache_) nodeCache_ = std::make_shared<engine::NodeCache>();
    if (!trackChains_) trackChains_ = std::make_shared<services::TrackChainCache>();
    std::vector<std::string> warnings;
    bool built = false;
    try {
        built = services::build_song_palette(project_, settings, *palette, &error,
                                             nodeCache_.get(), &warnings, trackChains_.get());
    } catch (const std::bad_alloc&) {
        error = "there is not enough memory for the live mix";
    }
    if (built) {
        if (!warnings.empty())
            setMessage(tr("Some audio could not be played: %1")
                           .arg(QString::fromStdString(warnings.front())),
                       true);
        heardTrackIds_ = trackIdsOf(project_);
        handOverMix(std::move(palette), nullptr);
        if (reference_.hearing) measureMix();
        return;
    }
    // The worker renders the song and plays it as a backing track instead.
    logger_->warn(kPlaybackCategory,
                  "the live mix could not be built, playing the rendered project instead: " +
                      error);
    mixPalette_.reset();
    if (!reference_.hearing) transport_->setSongPalette({});
    submitPlaybackBuild();
}

void ProjectController::measureMix() {
    RenderWorker::Job job;
    job.kind = RenderWorker::kMeasure;
    job.key = "mix readings";
    job.project = std::make_shared<const model::Project>(project_);
    ++playbackCopies_;
    job.settings = playbackSettings();
    job.generation = playbackGenerationApplied_;
    measureGeneration_ = job.generation;
    measureHeardFrames_ = heard_ ? heard_->frames() : 0;
    renderWorker_.submit(std::move(job));
}

void ProjectController::applyReadings(const RenderWorker::MixReadings& readings) {
    mixerLevels_ = readings.trackPeaks;
    masterLevel_ = readings.masterPeak;
    spectrumBands_ = readings.spectrum;
    loudness_ = readings.loudness;
    stereo_ = readings.stereo;
    Q_EMIT mixerLevelsChanged();
    Q_EMIT masterLevelChanged();
    Q_EMIT spectrumBandsChanged();
    Q_EMIT loudnessChanged();
    Q_EMIT stereoChanged();
}

void ProjectController::schedulePlaybackRefresh() {
    if (!transport_->playing() || playbackRefreshPending_ || changeHeardLive_) return;
    if (QCoreApplication::instance() == nullptr) {
        refreshPlayback();
        return;
    }
    // Every change until the loop gets here (a transaction's notifications,
    // a drag's steps) goes into one rebuild.
    playbackRefreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        playbackRefreshPending_ = false;
        if (transport_->playing()) submitPlaybackBuild();
    });
}

std::uint64_t ProjectController::trackChainBuilds(const QString& id) const {
    model::Uuid uuid;
    if (!trackChains_ || !model::parse_uuid(id.toStdString(), uuid)) return 0;
    return trackChains_->builds(uuid);
}

void ProjectController::submitPlaybackBuild() {
    if (!nodeCache_) nodeCache_ = std::make_shared<engine::NodeCache>();
    if (!trackChains_) trackChains_ = std::make_shared<services::TrackChainCache>();
    RenderWorker::Job job;
    job.kind = RenderWorker::kLiveMix;
    job.project = std::make_shared<const model::Project>(project_);
    ++playbackCopies_;
    job.settings = playbackSettings();
    job.cache = nodeCache_;
    job.chains = trackChains_;
    job.generation = ++playbackGenerationSubmitted_;
    submittedTrackIds_[job.generation] = trackIdsOf(project_);
    renderWorker_.submit(std::move(job));
}

std::vector<RenderWorker::Outcome> ProjectController::pollRenderResults() {
    std::vector<RenderWorker::Outcome> outcomes = renderWorker_.take_finished();
    for (const RenderWorker::Outcome& outcome : outcomes) {
        if (outcome.kind == RenderWorker::kLiveMix) {
            // Older than what plays, or from a document since replaced.
            if (outcome.generation <= playbackGenerationApplied_) continue;
            playbackGenerationApplied_ = outcome.generation;
            if (!outcome.ok) {
                logger_->warn(kPlaybackCategory,
                              "the project could not be prepared for playback: " + outcome.message);
                setMessage(tr("The project could not be played: %1")
                               .arg(QString::fromStdString(outcome.message)),
                           true);
            }
            // The meters name the tracks of the mix that now plays.
            const auto ids = submittedTrackIds_.find(outcome.generation);
            if (ids != submittedTrackIds_.end()) heardTrackIds_ = std::move(ids->second);
            submittedTrackIds_.erase(submittedTrackIds_.begin(),
                                     submittedTrackIds_.upper_bound(outcome.generation));
            handOverMix(outcome.palette, outcome.audio);
            continue;
        }
        if (outcome.kind == RenderWorker::kMeasure) {
            // Only for the mix it was asked for, and only while none of it was heard since.
            if (outcome.ok && outcome.readings && outcome.generation == measureGeneration_ &&
                outcome.generation == playbackGenerationApplied_ &&
                (heard_ ? heard_->frames() : 0) == measureHeardFrames_)
                applyReadings(*outcome.readings);
            continue;
        }
        // ---- Export outcomes (RenderWorker::kExport): reported by the export feature ----
        reportExportOutcome(outcome);
    }
    if (!outcomes.empty()) Q_EMIT renderResultsTaken(outcomes);
    return outcomes;
}

} // namespace vireon::app
