/*
 * Turns a project's tracks into the chains and fader values a mix plays, and settles how many
 * frames that mix lasts. Tracks with nothing to play are passed over; the rest are measured, built
 * and given their fader record, which is stored in the slot with the track's own index. A failing
 * audio chain or a length over the limit ends the whole call, while a failing instrument chain
 * costs only a warning and an empty slot.
 */
#include "services/render/track_renders.h"

#include "core/fail_with.h"
#include "services/render/audio_track_chain.h"
#include "services/render/group_routing.h"
#include "services/render/instrument_track_chain.h"
#include "services/render/render_project.h"
#include "services/render/sidechain_plan.h"

#include <algorithm>
#include <iterator>

namespace vireon::services {

std::string render_too_long_error() {
    return "the song is longer than " + std::to_string(static_cast<int>(kMaxRenderSeconds / 3600)) +
           " hours, the longest render there is";
}

bool build_track_renders(const model::Project& project, const RenderSettings& settings,
                         const model::TempoMap& tempo, std::uint32_t channels,
                         std::vector<std::optional<TrackRender>>& tracks, std::int64_t& frames,
                         std::vector<std::string>& warnings, std::string* error) {
    // Settled before the loop because whether one track is heard depends on the solo flags of all
    // of them.
    const bool anySolo = std::any_of(project.tracks.begin(), project.tracks.end(),
                                     [](const model::Track& t) { return t.solo; });
    const auto limit = static_cast<std::int64_t>(kMaxRenderSeconds * settings.sampleRate);
    frames = std::max<std::int64_t>(settings.lengthFrames, 0);
    // Returns before `tracks` is cleared, so a refused length leaves the caller's old records in
    // place, although `frames` has already been overwritten.
    if (frames > limit) return core::fail_with(error, render_too_long_error());
    tracks.clear();
    // Slots start empty and a `continue` below keeps them so, which lets slot i belong to track i
    // without any shifting.
    tracks.resize(project.tracks.size());

    for (std::size_t i = 0; i < project.tracks.size(); ++i) {
        const model::Track& track = project.tracks[i];
        if (is_bus_track(track)) continue;
        const bool isAudio = track.kind == model::TrackKind::Audio;
        if (!isAudio && track.instrumentPatch.empty()) continue;
        const std::int64_t length =
            isAudio ? audio_track_frames(track, tempo, settings.sampleRate)
                    : instrument_track_frames(track, tempo, settings.sampleRate);
        if (isAudio && length == 0) continue;
        // Checked before the chain is built.
        if (length > limit) return core::fail_with(error, render_too_long_error());

        TrackRender render;
        render.trackIndex = i;
        const auto chainChannels = static_cast<int>(channels);
        const auto block = static_cast<int>(settings.blockFrames);
        if (isAudio) {
            if (!build_audio_track_chain(track, tempo, settings.sampleRate, block, chainChannels,
                                         settings.samplesDir, render.chain, error,
                                         ClipSounds::ReadAsPlayed))
                return false;
        } else if (std::string reason; !build_instrument_track_chain(
                       track, tempo, settings.sampleRate, block, chainChannels, render.chain,
                       &reason, settings.samplesDir, nullptr)) {
            // An instrument that cannot be built silences its own track only.
            warnings.push_back(std::move(reason));
            continue;
        }
        std::move(render.chain.warnings.begin(), render.chain.warnings.end(),
                  std::back_inserter(warnings));
        // Moving leaves hollow strings behind in the chain, so the list is emptied before the
        // record is stored.
        render.chain.warnings.clear();

        render.audible = track_audible(track, anySolo);
        render.pan = track.pan;
        // An inaudible track keeps its chain and still counts towards the length, but it gets
        // volume 0 and no fader points here.
        if (render.audible) {
            render.volume = track.volume;
            render.volumePoints = fader_points(track, model::AutomationTargetKind::TrackVolume,
                                               tempo, settings.sampleRate);
            render.panPoints = fader_points(track, model::AutomationTargetKind::TrackPan, tempo,
                                            settings.sampleRate);
        } else {
            render.volume = 0.0;
        }
        // With a settings length of 0 the longest built track decides: 48000 and 96000 frames give
        // 96000. A set length of 24000 stays 24000 whatever the tracks need.
        if (settings.lengthFrames == 0) frames = std::max(frames, length);
        tracks[i] = std::move(render);
    }
    return true;
}

} // namespace vireon::services
