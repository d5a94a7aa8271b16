/*
 * Builds the mix that plays live, carries document edits into it while it runs, and turns what its
 * meter delivers into readings. A value edit becomes either knobs written straight into the
 * running nodes or a list of mixer values; an empty LiveEdit means neither was possible. The mix
 * knows tracks by position, so the id list that belongs to a palette has to travel with it.
 * MixGenerations numbers the builds, drops late ones and keeps those lists, while HeardMix drains
 * the meter into falling live levels, held peaks and the analysis.
 */
#include "app/project/playback.h"

#include "core/logger.h"
#include "engine/live_meter.h"
#include "engine/node_cache.h"
#include "services/render/group_routing.h"
#include "services/render/render_project.h"
#include "services/render/song_palette_build.h"
#include "services/render/track_chain_cache.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <utility>

namespace vireon::app::project {

namespace {

constexpr const char* kPlaybackLog = "project";
constexpr int kSpectrumBands = 48;
// Given both to the MixMeter and to spectrum_reach, so that drain judges the reach by the same
// frame the meter works with.
constexpr std::size_t kSpectrumFrame = 2048;

// Whether a device's knobs are the document's alone: no macro or automation
// lane overrides them, so a stored value can go straight into the running node.
bool liveKnobsFollowDocument(const model::Track& track, const model::Uuid& deviceId) {
    // One macro target or lane on the device rules out the whole device, whichever knob it drives.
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
    // A node of another type under the same key is left alone, as its knobs need not be the
    // device's.
    if (!node || device.typeId != node->typeId()) return false;
    for (const auto& [knob, value] : device.parameters) {
        std::uint32_t index = 0;
        // Names the node does not know are skipped and the result is still true. Knobs without a
        // stored value are not touched.
        if (node->find_knob(knob.c_str(), &index)) node->set_knob(index, static_cast<float>(value));
    }
    return true;
}

// Must spell the key the running nodes are cached under, or peek finds nothing. The owner is the
// track's id, or "master" for the master chain.
std::string liveKnobKey(const std::string& owner, const model::Device& device) {
    return owner + "/" + model::to_string(device.id);
}

// The places of the mix's tracks by id (`ids` by position in the mix).
std::map<std::string, std::size_t> liveTrackPlaces(const std::vector<std::string>& ids) {
    std::map<std::string, std::size_t> places;
    for (std::size_t i = 0; i < ids.size(); ++i) places.emplace(ids[i], i);
    return places;
}

// -1 stands for a place beyond the list; liveMixValues drops values with a negative index.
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
    // A send whose target is gone or is no return track is not wanted. With three sends of which
    // the second points at such a track, wanted is {0, 2}; a mix that plays {0, 1, 2} does not
    // match, and live_edit then returns an empty edit.
    std::set<std::int32_t> wanted;
    for (std::size_t j = 0; j < track.sends.size(); ++j) {
        const auto target =
            std::find_if(project.tracks.begin(), project.tracks.end(),
                         [&](const model::Track& t) { return t.id == track.sends[j].target; });
        if (target != project.tracks.end() && target->kind == model::TrackKind::Return)
            wanted.insert(static_cast<std::int32_t>(j));
    }
    return played == wanted;
}

// The mixer values of the document for the mix that plays (its tracks named
// by `ids`): every gate (a solo silences the others), the master, and the
// faders, pans and sends of `only` (of every track when null).
std::vector<engine::LiveValue> liveMixValues(const model::Project& project,
                                             const engine::SongPalette& palette,
                                             const std::vector<std::string>& ids,
                                             const model::Uuid* only) {
    using Kind = engine::LiveValue::Kind;
    std::vector<engine::LiveValue> values;
    const auto places = liveTrackPlaces(ids);
    // Looked up over all tracks, because one solo can change the gate of every other track. That
    // is why gates are added even for tracks other than `only`.
    const bool anySolo = std::any_of(project.tracks.begin(), project.tracks.end(),
                                     [](const model::Track& t) { return t.solo; });
    const auto add = [&](Kind kind, std::int32_t index, double value) {
        // An index means something only within its own mix, so each value carries the palette it
        // was made for.
        if (index >= 0) values.push_back({kind, index, static_cast<float>(value), &palette});
    };
    for (const model::Track& track : project.tracks) {
        const auto place = places.find(model::to_string(track.id));
        // A track of the document that this mix does not contain has nothing to set.
        if (place == places.end()) continue;
        // Either place may be -1, and the values for it then fall away in `add`.
        const std::int32_t entry = livePlaceIn(palette.entryOfTrack, place->second);
        const std::int32_t bus = livePlaceIn(palette.busOfTrack, place->second);
        // The entry's gate takes solos into account, the bus gate only the track's own mute: a
        // solo elsewhere leaves an unmuted bus at 1.0.
        add(Kind::TrackGate, entry, services::track_audible(track, anySolo) ? 1.0 : 0.0);
        add(Kind::BusGate, bus, track.muted ? 0.0 : 1.0);
        if (only != nullptr && track.id != *only) continue;
        add(Kind::TrackVolume, entry, track.volume);
        add(Kind::TrackPan, entry, track.pan);
        add(Kind::BusVolume, bus, track.volume);
        add(Kind::BusPan, bus, track.pan);
        for (std::size_t r = 0; r < palette.sends.size(); ++r) {
            // Two indexes are in play: r addresses the route in the mix, sendIndex the send in the
            // document. Route 4 with sendIndex 1 sets index 4 to the level of track.sends[1].
            const engine::SendRoute& route = palette.sends[r];
            // The document may hold fewer sends than the mix was built with, so sendIndex is
            // checked before it is used.
            if (route.trackIndex != static_cast<std::int32_t>(place->second) ||
                route.sendIndex < 0 ||
                static_cast<std::size_t>(route.sendIndex) >= track.sends.size())
                continue;
            add(Kind::SendLevel, static_cast<std::int32_t>(r),
                std::max(0.0, track.sends[static_cast<std::size_t>(route.sendIndex)].level));
        }
    }
    // Added directly, since `add` would drop the index -1.
    values.push_back({Kind::MasterGain, -1, static_cast<float>(project.masterVolume), &palette});
    return values;
}

const model::Track* playbackTrackWithId(const model::Project& project, const model::Uuid& id) {
    const auto found = std::find_if(project.tracks.begin(), project.tracks.end(),
                                    [&](const model::Track& t) { return t.id == id; });
    return found == project.tracks.end() ? nullptr : &*found;
}

// A knob of a track's chain (or, without a track, of the master chain):
// straight into the running node, whose own smoother takes it from there.
LiveEdit liveKnobEdit(const model::Project& project, const model::Track* track,
                      const model::Uuid& deviceId, const engine::NodeCache& cache) {
    const std::vector<model::Device>& devices =
        track != nullptr ? track->devices : project.masterDevices;
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&](const model::Device& d) { return d.id == deviceId; });
    // Note effects change the notes, which only a rebuild plays.
    if (device == devices.end() || !device->enabled) return {};
    // With a macro or lane on the device, the stored value alone does not decide what plays.
    // Macros and lanes belong to tracks, so the master chain needs no such test.
    if (track != nullptr && !liveKnobsFollowDocument(*track, device->id)) return {};
    const std::string owner = track != nullptr ? model::to_string(track->id) : "master";
    if (!writeLiveKnobs(cache, liveKnobKey(owner, *device), *device)) return {};
    // The value list stays empty: the knobs are already in the node.
    return {LiveEdit::Kind::KnobWritten, {}};
}

// What a mix that plays leaves out, or nothing to say.
Result<> leftOutStatus(const std::vector<std::string>& warnings) {
    if (warnings.empty()) return done();
    // The mix still plays, so this is a success with a flagged message. Only the first warning is
    // quoted, however many there are.
    return done("Some audio could not be played: " + warnings.front()).flagProblem();
}

} // namespace

// Keeps the order of project.tracks, so an id's index here is its track's position.
std::vector<std::string> track_ids_of(const model::Project& project) {
    std::vector<std::string> ids;
    ids.reserve(project.tracks.size());
    for (const model::Track& track : project.tracks) ids.push_back(model::to_string(track.id));
    return ids;
}

LiveMixBuild build_live_mix(const model::Project& project, const services::RenderSettings& settings,
                            engine::NodeCache& cache, services::TrackChainCache& chains) {
    LiveMixBuild build;
    std::int64_t frames = 0;
    if (!services::render_length_frames(project, settings, frames, &build.error)) {
        build.outcome = LiveMixBuild::Outcome::Unplayable;
        return build;
    }
    // Nothing to play and no error: the outcome stays the one a new LiveMixBuild starts with.
    if (frames < 1) return build;
    auto palette = std::make_shared<engine::SongPalette>();
    bool built = false;
    try {
        built = services::build_song_palette(project, settings, *palette, &build.error, &cache,
                                             &build.warnings, &chains, &build.silenced);
    } catch (const std::bad_alloc&) {
        build.error = "there is not enough memory for the live mix";
    }
    build.outcome = built ? LiveMixBuild::Outcome::Built : LiveMixBuild::Outcome::NotBuilt;
    // A palette whose build failed is dropped here, so callers see one only with the outcome
    // Built.
    if (built) build.palette = std::move(palette);
    return build;
}

Result<> live_mix_status(const LiveMixBuild& build, core::Logger& logger) {
    switch (build.outcome) {
    case LiveMixBuild::Outcome::Unplayable:
        // Passing false takes the failure path, which logs the error and tells the user.
        return rendered_mix_status(false, build.error, logger);
    case LiveMixBuild::Outcome::Built:
        return leftOutStatus(build.warnings);
    case LiveMixBuild::Outcome::NotBuilt:
        // Only logged: the rendered project plays in its place, so the user gets no message.
        logger.warn(kPlaybackLog,
                    "the live mix could not be built, playing the rendered project instead: " +
                        build.error);
        return done();
    case LiveMixBuild::Outcome::Silent:
        break;
    }
    return done();
}

Result<> rendered_mix_status(bool ok, const std::string& error, core::Logger& logger,
                             const std::vector<std::string>& warnings) {
    if (ok) return leftOutStatus(warnings);
    logger.warn(kPlaybackLog, "the project could not be prepared for playback: " + error);
    return done("The project could not be played: " + error).flagProblem();
}

void MixGenerations::restart() {
    // Takes a fresh number and counts it as applied, which makes every number handed out before it
    // too old for take. With 5 submitted and 3 applied, both become 6, and builds 4 and 5 are
    // refused.
    applied_ = ++submitted_;
    // Builds still on the worker can no longer play.
    submittedTrackIds_.clear();
}

// Names the tracks of the mix that plays without touching the numbers, for a mix that did not go
// through submit and take.
void MixGenerations::playBuilt(std::vector<std::string> track_ids) {
    heardTrackIds_ = std::move(track_ids);
}

std::uint64_t MixGenerations::submit(std::vector<std::string> track_ids) {
    // The ids wait under the build's number until take, because the document's tracks may change
    // before the build is done.
    submittedTrackIds_[++submitted_] = std::move(track_ids);
    return submitted_;
}

bool MixGenerations::take(std::uint64_t generation) {
    // Builds may finish out of order: once 7 is taken, 6 is refused, and so is 7 a second time.
    if (generation <= applied_) return false;
    applied_ = generation;
    // The meters name the tracks of the mix that now plays.
    const auto ids = submittedTrackIds_.find(generation);
    if (ids != submittedTrackIds_.end()) heardTrackIds_ = std::move(ids->second);
    // Removes this build's entry and all older ones, which can no longer play. With 5, 6 and 7
    // waiting, taking 6 leaves only 7. The ids have to be moved out before this.
    submittedTrackIds_.erase(submittedTrackIds_.begin(), submittedTrackIds_.upper_bound(generation));
    return true;
}

std::uint64_t MixGenerations::measure(std::size_t heard_frames) {
    // Ties the coming readings to the mix now applied and to the amount of audio heard so far.
    measured_ = applied_;
    measuredHeardFrames_ = heard_frames;
    return measured_;
}

bool MixGenerations::readingsCurrent(std::uint64_t generation, std::size_t heard_frames) const {
    // Readings count only if they answer the latest measure, no other mix was applied since, and
    // no further audio was heard in between.
    return generation == measured_ && generation == applied_ &&
           heard_frames == measuredHeardFrames_;
}

void prime_live_mix(const model::Project& project, engine::SongPalette& palette,
                    const engine::NodeCache* cache, const std::vector<std::string>& heard_ids) {
    // Writes into the palette itself the values live_edit would hand out for a running mix, so
    // edits made since the build began are not lost. `heard_ids` must be the ids this palette was
    // built from, in their order.
    for (const engine::LiveValue& value : liveMixValues(project, palette, heard_ids, nullptr))
        engine::apply_live_value(palette, value);
    if (cache == nullptr) return;
    // Follows the same conditions as a single knob edit. A device without a running node is passed
    // over, so the result of the write does not matter.
    for (const model::Track& track : project.tracks)
        for (const model::Device& device : track.devices)
            if (device.enabled && liveKnobsFollowDocument(track, device.id))
                writeLiveKnobs(*cache, liveKnobKey(model::to_string(track.id), device), device);
    for (const model::Device& device : project.masterDevices)
        if (device.enabled) writeLiveKnobs(*cache, liveKnobKey("master", device), device);
}

LiveEdit live_edit(const model::Project& project, const model::ChangeTarget& target,
                   const engine::SongPalette& palette, const engine::NodeCache& cache,
                   const std::vector<std::string>& heard_ids) {
    if (!target.is_value()) return {};
    const model::Track* track = nullptr;
    if (!model::is_nil(target.track)) {
        track = playbackTrackWithId(project, target.track);
        // A target that names a track the project no longer has must stop here; a null track would
        // be taken for the master chain.
        if (track == nullptr) return {};
    }
    if (!model::is_nil(target.device)) return liveKnobEdit(project, track, target.device, cache);
    // Faders, pans, mutes, solos and sends: values for the mix's next block.
    if (track != nullptr) {
        const auto places = liveTrackPlaces(heard_ids);
        const auto place = places.find(model::to_string(track->id));
        // Values can only adjust routes the mix already has. If the track is not in it, or its set
        // of sends differs, the edit comes back empty.
        if (place == places.end() || !liveSendsMatch(project, palette, *track, place->second))
            return {};
    }
    return {LiveEdit::Kind::Values,
            liveMixValues(project, palette, heard_ids, track != nullptr ? &track->id : nullptr)};
}

// Readings

void HeardMix::start(engine::LiveMeter& meter, int channels, double sample_rate,
                     std::size_t tracks) {
    // Peaks and samples still in the meter are taken and thrown away, so that the new readings do
    // not begin with sound from before the start.
    for (std::int32_t t = 0; t < static_cast<std::int32_t>(engine::LiveMeter::kMaxTracks); ++t)
        meter.take_track_peak(t);
    meter.take_master_peak();
    scratch_.resize(engine::LiveMeter::kRingSamples);
    while (meter.pop_master(scratch_.data(), scratch_.size()) > 0) {
    }
    // The analysis runs in mono or stereo: one channel stays 1, every other count becomes 2.
    heard_ =
        std::make_unique<services::MixMeter>(channels == 1 ? 1 : 2, sample_rate, kSpectrumFrame);
    sampleRate_ = sample_rate;
    silence_live();
    mixerLevels_.assign(tracks, 0.0f);
    masterLevel_ = 0.0;
    spectrum_.clear();
    loudness_ = services::LoudnessReading{};
    stereo_ = services::StereoReading{};
}

HeardMix::Changed HeardMix::drain(engine::LiveMeter& meter, bool mix_heard, std::size_t tracks,
                                  std::size_t heard_tracks) {
    Changed changed;
    // Before start there is no meter to feed, and nothing is taken.
    if (!heard_) return changed;
    const std::size_t before = heard_->frames();
    // Held at the reach, so that the comparison further down stops seeing a change once enough
    // audio was heard.
    const std::size_t spectrumBefore = std::min(before, services::spectrum_reach(kSpectrumFrame));
    // The frames first: the meters fall over the audio heard since the last drain.
    const std::size_t frames = takeOutput(meter, mix_heard);
    changed.levels = takePeaks(meter, mix_heard, tracks, heard_tracks, frames);
    // Taken even when the mix is not the one heard, so that a foreign peak does not turn up in a
    // later drain.
    const double master = meter.take_master_peak();
    if (mix_heard)
        liveMaster_.take(master, frames, sampleRate_);
    else
        liveMaster_.reset();
    // The held master level only rises here; start and take are what set it anew.
    changed.master = mix_heard && master > masterLevel_;
    if (changed.master) masterLevel_ = master;

    // No new audio reached the analysis, so only the level flags can be set.
    if (heard_->frames() == before) return changed;
    // Recomputed only while the audio within reach still grows. With a reach of 1000 frames, going
    // from 900 to 1200 compares 1000 with 900 and recomputes; going from 1200 to 1500 compares
    // 1000 with 1000 and keeps the spectrum.
    if (std::min(heard_->frames(), services::spectrum_reach(kSpectrumFrame)) != spectrumBefore) {
        spectrum_ = heard_->spectrum(kSpectrumBands);
        changed.spectrum = true;
    }
    loudness_ = heard_->loudness();
    stereo_ = heard_->stereo();
    changed.analysis = true;
    return changed;
}

// The held track peaks: the live meters, and the mixer's levels raised;
// whether those changed.
bool HeardMix::takePeaks(engine::LiveMeter& meter, bool mix_heard, std::size_t tracks,
                         std::size_t heard_tracks, std::size_t frames) {
    // Tracks added while playing read from silence.
    bool levels = mixerLevels_.size() != tracks;
    mixerLevels_.resize(tracks, 0.0f);
    // The document and the mix heard can differ in their number of tracks. With 5 in the document
    // and 3 heard, five peaks are taken, but only the first three places get live meters.
    const std::size_t slots = std::max(tracks, heard_tracks);
    // Resizing keeps the state of the meters that stay, so their fall goes on smoothly from one
    // drain to the next.
    liveTracks_.resize(heard_tracks);
    liveTrackLevels_.assign(heard_tracks, 0.0f);
    liveTrackHolds_.assign(heard_tracks, 0.0f);
    for (std::size_t t = 0; t < slots; ++t) {
        // Taken whether or not the mix is heard, so that no old peak waits for the next drain.
        const float peak = meter.take_track_peak(static_cast<std::int32_t>(t));
        if (t < liveTracks_.size()) {
            services::MeterBallistics& live = liveTracks_[t];
            if (mix_heard)
                live.take(peak, frames, sampleRate_);
            else
                live.reset();
            liveTrackLevels_[t] = static_cast<float>(live.level());
            liveTrackHolds_[t] = static_cast<float>(live.hold());
        }
        // Held peaks only rise: at 0.5, a peak of 0.3 changes nothing and one of 0.7 replaces it.
        if (mix_heard && t < mixerLevels_.size() && peak > mixerLevels_[t]) {
            mixerLevels_[t] = peak;
            levels = true;
        }
    }
    return levels;
}

// The master output since the last call, analysed when it is the mix's.
std::size_t HeardMix::takeOutput(engine::LiveMeter& meter, bool mix_heard) {
    scratch_.resize(engine::LiveMeter::kRingSamples);
    std::size_t frames = 0;
    for (;;) {
        const int channels = meter.channels();
        const std::size_t n = meter.pop_master(scratch_.data(), scratch_.size());
        if (n == 0) break;
        // Samples are interleaved, so 960 samples in two channels are 480 frames. The lower bound
        // of 1 keeps a channel count of zero from dividing by zero.
        frames += n / static_cast<std::size_t>(std::max(1, channels));
        // Such blocks are left out of the analysis but still counted, because the live meters need
        // the elapsed time. This reads heard_, so drain has to check it first.
        if (!mix_heard || channels != heard_->channels()) continue;
        heard_->add(scratch_.data(), n / static_cast<std::size_t>(channels));
    }
    return frames;
}

void HeardMix::take(std::vector<float> track_peaks, double master_peak,
                    std::vector<services::SpectrumBand> spectrum,
                    services::LoudnessReading loudness, services::StereoReading stereo) {
    // Replaces the held readings as a whole, so levels may also drop here, unlike in drain. The
    // live meters are left as they are.
    mixerLevels_ = std::move(track_peaks);
    masterLevel_ = master_peak;
    spectrum_ = std::move(spectrum);
    loudness_ = loudness;
    stereo_ = stereo;
}

void HeardMix::silence_live() {
    // Clears only the falling live meters; held peaks, spectrum, loudness and stereo readings
    // stay. The next drain makes new track meters that start afresh.
    liveTracks_.clear();
    liveMaster_.reset();
    liveTrackLevels_.clear();
    liveTrackHolds_.clear();
}

} // namespace vireon::app::project
