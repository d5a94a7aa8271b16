/*
 * Selects what a render plays and adds up its signals: audible tracks become jobs in the sidechain
 * plan's order, unmuted groups and returns become index lists, and plain loops sum buffers into
 * buses and the master. The functions keep no state between calls. Buffers are interleaved floats,
 * and an empty span means a track has no output, which the summing loops accept because they stop
 * at the shorter side.
 */
#include "services/render/render_common.h"

#include "services/render/bus_chain.h"
#include "services/render/group_routing.h"

#include <sched.h>

#include <algorithm>
#include <iterator>
#include <thread>

namespace vireon::services::render_detail {

engine::OfflineRenderJob song_render_job(const model::Project& project,
                                         const RenderSettings& settings, std::int64_t frames) {
    engine::OfflineRenderJob job;
    job.sampleRate = settings.sampleRate;
    job.blockFrames = static_cast<std::int32_t>(settings.blockFrames);
    job.frames = frames;
    job.startFrame = 0;
    job.playing = true;
    job.tempo = project.tempoBpm;
    job.beatsPerBar = 4;
    return job;
}

bool fader_heard(const TrackRender& render) {
    return render.volume != 0.0 || (render.volumePoints && !render.volumePoints->empty());
}

bool has_pre_send(const model::Track& track) {
    return std::any_of(track.sends.begin(), track.sends.end(),
                       [](const model::Send& s) { return s.pre && s.level > 0.0; });
}

std::vector<TrackJob> track_jobs(const model::Project& project,
                                 const std::vector<std::optional<TrackRender>>& tracks,
                                 const SidechainPlan& plan) {
    std::vector<TrackJob> jobs;
    // Maps a track index to its place in the job list, -1 while it has none. With the order {2, 0}
    // and track 0 keyed by track 2, track 2 becomes job 0 and track 0 becomes job 1 with keys {0}.
    std::vector<std::int64_t> jobOfTrack(tracks.size(), -1);
    for (const std::size_t i : plan.order) {
        if (i >= tracks.size() || !tracks[i] || !tracks[i]->audible) continue;
        const TrackRender& render = *tracks[i];
        if (!fader_heard(render) && !has_pre_send(project.tracks[i])) continue;
        TrackJob job;
        job.track = i;
        for (const SidechainTap& tap : render.chain.sidechains) {
            const std::int64_t src = find_track_key(plan, i, tap.deviceId);
            // A source that was skipped above, or that comes later in the order, still reads -1
            // and adds no key. So keys point only to earlier jobs, and waiting for them cannot
            // form a cycle.
            if (src >= 0 && jobOfTrack[static_cast<std::size_t>(src)] >= 0)
                job.keys.push_back(
                    static_cast<std::size_t>(jobOfTrack[static_cast<std::size_t>(src)]));
        }
        jobOfTrack[i] = static_cast<std::int64_t>(jobs.size());
        jobs.push_back(std::move(job));
    }
    return jobs;
}

namespace {

// The cores this process may run on.
unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask can hold fewer cores than the machine has. Should the call fail,
    // hardware_concurrency takes over; it may return 0, hence the floor of 1.
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

unsigned render_threads(const RenderSettings& settings, std::size_t jobs) {
    unsigned threads = settings.renderThreads;
    if (threads == 0) threads = usable_cores();
    return static_cast<unsigned>(std::min<std::size_t>(threads, jobs));
}

std::vector<std::size_t> groups_inner_first(const model::Project& project,
                                            const std::vector<std::int64_t>& routes) {
    const std::vector<model::Track>& tracks = project.tracks;
    const std::vector<std::int32_t> depths = group_depths(project, routes);
    std::vector<std::size_t> groups;
    for (std::size_t g = 0; g < tracks.size(); ++g)
        if (tracks[g].kind == model::TrackKind::Group && !tracks[g].muted) groups.push_back(g);
    // An inner group's output is part of its parent's input, so greater depths come first; the
    // stable sort keeps track order among equal depths.
    std::stable_sort(groups.begin(), groups.end(),
                     [&](std::size_t a, std::size_t b) { return depths[a] > depths[b]; });
    return groups;
}

std::vector<std::size_t> playing_returns(const model::Project& project) {
    const std::vector<model::Track>& tracks = project.tracks;
    std::vector<std::size_t> returns;
    for (std::size_t r = 0; r < tracks.size(); ++r)
        if (tracks[r].kind == model::TrackKind::Return && !tracks[r].muted) returns.push_back(r);
    return returns;
}

void add_into(std::span<float> sum, std::span<const float> source) {
    const std::size_t n = std::min(sum.size(), source.size());
    for (std::size_t j = 0; j < n; ++j) sum[j] += source[j];
}

void add_send(std::span<float> sum, std::span<const float> source, const model::Send& send,
              bool stereo) {
    const std::size_t m = std::min(sum.size(), source.size());
    const auto level = static_cast<float>(send.level);
    if (!stereo) {
        for (std::size_t j = 0; j < m; ++j) sum[j] += level * source[j];
        return;
    }
    const float left = balance_gain(send.pan, false);
    const float right = balance_gain(send.pan, true);
    // Counts whole stereo frames: with m = 7 three pairs are added and the odd last sample is left
    // out.
    for (std::size_t f = 0; f < m / 2; ++f) {
        sum[2 * f] += level * source[2 * f] * left;
        sum[2 * f + 1] += level * source[2 * f + 1] * right;
    }
}

void add_to_master(std::span<float> master, std::span<const float> post, double volume) {
    const std::size_t n = std::min(master.size(), post.size());
    // The product is formed in double and rounded to float before it is added; another order of
    // these steps would change the sums.
    for (std::size_t j = 0; j < n; ++j)
        master[j] += static_cast<float>(static_cast<double>(post[j]) * volume);
}

std::optional<model::Track> master_chain_track(const model::Project& project) {
    const std::vector<model::Device>& devices = project.masterDevices;
    // none_of is also true for an empty list, so a project without master devices gets no chain
    // either.
    if (std::none_of(devices.begin(), devices.end(),
                     [](const model::Device& d) { return d.enabled; }))
        return std::nullopt;
    model::Track master;
    master.name = "Master";
    master.devices = devices;
    return master;
}

std::vector<std::string> render_warnings(std::vector<std::string>&& chainWarnings,
                                         const SidechainPlan& plan,
                                         std::vector<std::string>&& busWarnings) {
    std::vector<std::string> warnings = std::move(chainWarnings);
    // Copied, as the plan is only lent; the other two lists are given up by the caller and moved.
    warnings.insert(warnings.end(), plan.messages.begin(), plan.messages.end());
    std::move(busWarnings.begin(), busWarnings.end(), std::back_inserter(warnings));
    return warnings;
}

} // namespace vireon::services::render_detail
