#pragma once

#include "app/project/result.h"
#include "engine/song_palette.h"
#include "model/command.h"
#include "model/records.h"
#include "services/analysis/loudness.h"
#include "services/analysis/meter_ballistics.h"
#include "services/analysis/mix_meter.h"
#include "services/analysis/spectrum.h"
#include "services/analysis/stereo.h"
#include "services/render/render_records.h"
#include "services/render/song_palette_build.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vireon::core {
class Logger;
} // namespace vireon::core
namespace vireon::engine {
class LiveMeter;
class NodeCache;
} // namespace vireon::engine
namespace vireon::services {
class TrackChainCache;
} // namespace vireon::services

namespace vireon::app::project {

// Live playback: what Play builds for the engine, what a value change of the
// document does to the mix that plays, and the readings of the mix as heard.

// The ids of the document's tracks in order: the tracks of a mix built from it,
// by their position in the mix.
std::vector<std::string> track_ids_of(const model::Project& project);

// What Play makes of the document at once, without rendering the song.
struct LiveMixBuild {
    enum class Outcome {
        Unplayable, // the song cannot be measured: `error` says why
        Silent,     // nothing to play
        Built,      // `palette` plays; `warnings` name what it leaves out
        NotBuilt,   // no live mix (`error`): the rendered song must play instead
    };
    Outcome outcome = Outcome::Silent;
    std::shared_ptr<engine::SongPalette> palette;
    std::string error;
    std::vector<std::string> warnings;
    std::vector<services::SilencedTrack> silenced; // tracks a built mix plays silent
};
LiveMixBuild build_live_mix(const model::Project& project, const services::RenderSettings& settings,
                            engine::NodeCache& cache, services::TrackChainCache& chains);

// What Play's build says in the status line and the log: why the song cannot
// be played, what a built mix leaves out, or that the rendered song plays
// instead of a live mix.
Result<> live_mix_status(const LiveMixBuild& build, core::Logger& logger);
// The same for a live mix finished on the worker (`error` when not `ok`,
// `warnings` naming what a built one leaves out).
Result<> rendered_mix_status(bool ok, const std::string& error, core::Logger& logger,
                             const std::vector<std::string>& warnings = {});

// Which live mix plays and which the worker builds or measures. Every mix
// asked for gets the next generation; a finished one no newer than what
// plays, or asked for before the document was replaced, is stale.
class MixGenerations {
public:
    // A replaced document or a mix built at once: every pending build is stale.
    void restart();
    // The mix built at once plays, with these tracks.
    void playBuilt(std::vector<std::string> track_ids);
    // A build asked of the worker for a document with these tracks; its generation.
    std::uint64_t submit(std::vector<std::string> track_ids);
    // A finished build: false when stale; else it plays from now on.
    bool take(std::uint64_t generation);
    // A measurement of the mix that plays, asked for with `heard_frames`
    // heard; its generation.
    std::uint64_t measure(std::size_t heard_frames);
    // Readings count only for the mix they were asked for, while none of it
    // was heard since.
    bool readingsCurrent(std::uint64_t generation, std::size_t heard_frames) const;

    // The tracks of the mix that plays, by their place in it.
    const std::vector<std::string>& heardTrackIds() const { return heardTrackIds_; }

private:
    std::uint64_t submitted_ = 0;
    std::uint64_t applied_ = 0;
    std::map<std::uint64_t, std::vector<std::string>> submittedTrackIds_;
    std::vector<std::string> heardTrackIds_;
    std::uint64_t measured_ = 0;
    std::size_t measuredHeardFrames_ = 0;
};

// Writes the document's mixer values and knobs into a mix built from an
// older copy (its tracks `heard_ids`) before it is heard.
void prime_live_mix(const model::Project& project, engine::SongPalette& palette,
                    const engine::NodeCache* cache, const std::vector<std::string>& heard_ids);

// What a value change (fader, pan, mute, solo, send level, knob) needs in the
// mix that plays: a rebuild, nothing more (the knob went into its running
// node), or these values posted to the engine for its next block.
struct LiveEdit {
    enum class Kind { Rebuild, KnobWritten, Values };
    Kind kind = Kind::Rebuild;
    std::vector<engine::LiveValue> values;
};
LiveEdit live_edit(const model::Project& project, const model::ChangeTarget& target,
                   const engine::SongPalette& palette, const engine::NodeCache& cache,
                   const std::vector<std::string>& heard_ids);

// The readings of the mix: from the live output as heard since Play, or as
// measured by a render on the worker.
class HeardMix {
public:
    // What a drain changed.
    struct Changed {
        bool levels = false;   // mixerLevels
        bool master = false;   // masterLevel
        bool spectrum = false; // spectrum
        bool analysis = false; // loudness and stereo
    };

    // Play: the readings start again from silence (`tracks` of them); what
    // the meter holds from before belongs to an older mix and is dropped.
    void start(engine::LiveMeter& meter, int channels, double sample_rate, std::size_t tracks);
    // Takes what the meter measured since the last call. While the mix is
    // not heard (`mix_heard` false) the meter is emptied and the readings
    // stay. `tracks` is the document's count, `heard_tracks` the mix's.
    Changed drain(engine::LiveMeter& meter, bool mix_heard, std::size_t tracks,
                  std::size_t heard_tracks);
    // The readings of a render of the mix.
    void take(std::vector<float> track_peaks, double master_peak,
              std::vector<services::SpectrumBand> spectrum, services::LoudnessReading loudness,
              services::StereoReading stereo);
    // Stopped: the live meters fall silent.
    void silence_live();

    bool started() const { return heard_ != nullptr; }
    // Frames heard since Play.
    std::size_t frames() const { return heard_ ? heard_->frames() : 0; }

    const std::vector<float>& mixerLevels() const { return mixerLevels_; }
    double masterLevel() const { return masterLevel_; }
    const std::vector<services::SpectrumBand>& spectrum() const { return spectrum_; }
    const services::LoudnessReading& loudness() const { return loudness_; }
    const services::StereoReading& stereo() const { return stereo_; }
    // The live meters, by the position of the track in the mix: each drain's
    // peaks, falling at a steady rate over the audio heard, and their peak
    // marks (see services::MeterBallistics).
    const std::vector<float>& liveTrackLevels() const { return liveTrackLevels_; }
    const std::vector<float>& liveTrackHolds() const { return liveTrackHolds_; }
    double liveMasterLevel() const { return liveMaster_.level(); }
    double liveMasterHold() const { return liveMaster_.hold(); }

private:
    bool takePeaks(engine::LiveMeter& meter, bool mix_heard, std::size_t tracks,
                   std::size_t heard_tracks, std::size_t frames);
    // The frames of the master output taken.
    std::size_t takeOutput(engine::LiveMeter& meter, bool mix_heard);

    std::unique_ptr<services::MixMeter> heard_;
    std::vector<float> scratch_;
    std::vector<float> mixerLevels_;
    double masterLevel_ = 0.0;
    std::vector<services::SpectrumBand> spectrum_;
    services::LoudnessReading loudness_;
    services::StereoReading stereo_;
    double sampleRate_ = 48000.0;
    std::vector<services::MeterBallistics> liveTracks_;
    services::MeterBallistics liveMaster_;
    std::vector<float> liveTrackLevels_;
    std::vector<float> liveTrackHolds_;
};

} // namespace vireon::app::project
