#pragma once

// Shared by the streamed project render and the whole-song one only: the
// steps both take the same way, so that their mixes stay the same sums.

#include "engine/offline_render.h"
#include "model/records.h"
#include "services/render/render_records.h"
#include "services/render/sidechain_plan.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vireon::services::render_detail {

// The job every track and bus of a render `frames` long plays from.
engine::OfflineRenderJob song_render_job(const model::Project& project,
                                         const RenderSettings& settings, std::int64_t frames);

// The track's fader lets something through: a volume above 0 or automation.
bool fader_heard(const TrackRender& render);

// The track sends to a return before its fader, at a level above 0.
bool has_pre_send(const model::Track& track);

// A track to render, with the rendered tracks it keys from.
struct TrackJob {
    std::size_t track = 0;
    std::vector<std::size_t> keys; // indices into the job list
};

// The audible tracks that are heard or feed a pre-fader send, in key order.
std::vector<TrackJob> track_jobs(const model::Project& project,
                                 const std::vector<std::optional<TrackRender>>& tracks,
                                 const SidechainPlan& plan);

// Threads for `jobs` track jobs: the settings' count, or one per core this
// process may run on, and never more than there are jobs.
unsigned render_threads(const RenderSettings& settings, std::size_t jobs);

// The groups that are not muted, inner ones first.
std::vector<std::size_t> groups_inner_first(const model::Project& project,
                                            const std::vector<std::int64_t>& routes);

// The returns that are not muted, in track order.
std::vector<std::size_t> playing_returns(const model::Project& project);

// Adds `source` into `sum`, as far as both reach.
void add_into(std::span<float> sum, std::span<const float> source);

// A group's input: the outputs of the tracks routed into group `g`, in track
// order. `post(k)` is track k's output after its fader, empty when it has none.
template <class Output>
void sum_group(std::span<float> sum, const std::vector<std::int64_t>& routes, std::size_t g,
               Output&& post) {
    for (std::size_t k = 0; k < routes.size(); ++k)
        if (routes[k] == static_cast<std::int64_t>(g)) add_into(sum, post(k));
}

// Adds one send's signal at its level and, in stereo, its pan balance.
void add_send(std::span<float> sum, std::span<const float> source, const model::Send& send,
              bool stereo);

// A return's input: the sends of every track to return `r`, in track order.
// `output(k, pre)` is track k's output before or after its fader, empty when
// it has none.
template <class Output>
void sum_return(std::span<float> sum, const model::Project& project, std::size_t r, bool stereo,
                Output&& output) {
    const std::vector<model::Track>& tracks = project.tracks;
    for (std::size_t k = 0; k < tracks.size(); ++k)
        for (const model::Send& send : tracks[k].sends)
            if (send.target == tracks[r].id && send.level > 0.0)
                add_send(sum, output(k, send.pre), send, stereo);
}

// Adds a track's output to the master sum at the master volume.
void add_to_master(std::span<float> master, std::span<const float> post, double volume);

// The master devices as a bus track's chain, when one of them is enabled.
std::optional<model::Track> master_chain_track(const model::Project& project);

// A render's warnings: the track chains', the ignored keys', the buses'.
std::vector<std::string> render_warnings(std::vector<std::string>&& chainWarnings,
                                         const SidechainPlan& plan,
                                         std::vector<std::string>&& busWarnings);

} // namespace vireon::services::render_detail
