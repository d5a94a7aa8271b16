/*
 * Turns a track's beat-based data into sample frames for the render: fader automation becomes
 * frame-stamped ramp points, and clips become the number of frames a track has to run. Positions
 * go from beats to ticks and then through the tempo map to frames, so automation and track lengths
 * share one time grid. Tails are given in seconds and added after that conversion, so the tempo
 * does not stretch them.
 */
#include "services/render/render_records.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vireon::services {

namespace {

bool any_device_enabled(const model::Track& track) {
    return std::any_of(track.devices.begin(), track.devices.end(),
                       [](const model::Device& device) { return device.enabled; });
}

std::int64_t tail_frames(double seconds, double sampleRate) {
    return static_cast<std::int64_t>(std::ceil(seconds * sampleRate));
}

} // namespace

std::int64_t beats_to_ticks(double beats) {
    return std::llround(beats * 960.0);
}

FaderPoints fader_points(const model::Track& track, model::AutomationTargetKind kind,
                         const model::TempoMap& tempo, double sampleRate) {
    for (const model::AutomationLane& lane : track.automation) {
        // A matching lane without points is passed over, so a later lane of the same kind can
        // still supply the curve.
        if (lane.kind != kind || lane.points.empty()) continue;
        auto points = std::make_shared<std::vector<engine::FaderPoint>>();
        points->reserve(lane.points.size());
        std::int64_t previous = 0;
        for (const model::AutomationPoint& point : lane.points) {
            engine::FaderPoint out;
            out.frame = tempo.ticksToSamples(beats_to_ticks(point.beat), sampleRate);
            out.value = static_cast<float>(point.value);
            // The first point keeps its default ramp; later ones ramp over the distance from the
            // point before, so frames 24000 and 36000 give 12000. The clamp turns a backward step
            // into 0 and keeps the cast to 32 bits from wrapping.
            if (!points->empty()) {
                const std::int64_t ramp = std::clamp<std::int64_t>(
                    out.frame - previous, 0, std::numeric_limits<std::uint32_t>::max());
                out.rampFrames = static_cast<std::uint32_t>(ramp);
            }
            previous = out.frame;
            points->push_back(out);
        }
        return points;
    }
    return nullptr;
}

std::int64_t instrument_track_frames(const model::Track& track, const model::TempoMap& tempo,
                                     double sampleRate) {
    if (track.clips.empty()) return 0;
    std::int64_t lastTick = 0;
    for (const model::Clip& clip : track.clips) {
        for (const model::Note& note : clip.notes) {
            if (!(note.startBeats < clip.lengthBeats)) continue;
            double swing = 0.0;
            if (clip.swing > 0.0) {
                // Picks the nearest sixteenth within the beat: a start of 2.25 gives 1 and is
                // swung, while 2.9 rounds to 4 and is not.
                const double sixteenth =
                    std::round((note.startBeats - std::floor(note.startBeats)) * 4.0);
                if (sixteenth == 1.0 || sixteenth == 3.0) swing = clip.swing * 0.25;
            }
            // The cut at the clip's end comes before the swing, so a swung note can end past its
            // clip: start 3.75, length 1, clip length 4 and swing 0.5 end at 4.125 beats.
            const double end = std::min(clip.lengthBeats, note.startBeats + note.lengthBeats) +
                               swing + clip.startBeats;
            lastTick = std::max(lastTick, beats_to_ticks(end));
        }
    }
    // Clips without notes still get this tail; only a track with no clips returns 0.
    const double tail = any_device_enabled(track) ? 6.0 : 2.0;
    return tempo.ticksToSamples(lastTick, sampleRate) + tail_frames(tail, sampleRate);
}

std::int64_t audio_track_frames(const model::Track& track, const model::TempoMap& tempo,
                                double sampleRate) {
    std::int64_t largest = 0;
    for (const model::Clip& clip : track.clips) {
        if (clip.audioSource.empty()) continue;
        largest = std::max(
            largest,
            tempo.ticksToSamples(beats_to_ticks(clip.startBeats + clip.lengthBeats), sampleRate));
    }
    // Without this, a track with no audio but an enabled device would be given a tail of silence.
    if (largest == 0) return 0;
    return any_device_enabled(track) ? largest + tail_frames(4.0, sampleRate) : largest;
}

} // namespace vireon::services
