#include "services/render/render_whole_song.h"

#include "core/fail_with.h"
#include "engine/offline_render.h"
#include "model/tempo_map.h"
#include "services/render/audio_track_chain.h"
#include "services/render/bus_chain.h"
#include "services/render/group_routing.h"
#include "services/render/instrument_track_chain.h"
#include "services/render/master_limiter.h"
#include "services/render/sidechain_plan.h"
#include "services/render/track_renders.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace vireon::services {

namespace whole_song_local {
namespace {

using Buffers = std::vector<std::vector<float>>;

// Everything one render works on; each step below fills a part of it.
struct Mix {
    const model::Project& project;
    const RenderSettings& settings;
    model::TempoMap tempo;
    std::uint32_t channels = 2;
    bool stereo = true;
    std::int64_t frames = 0; // L
    std::size_t total = 0;   // T = L × channels
    std::vector<std::optional<TrackRender>> tracks;
    SidechainPlan plan;
    std::vector<std::int64_t> routes;
    Buffers raw;  // before the fader; kept only for pre-fader sends
    Buffers post; // after the fader
    std::vector<float>* peaks = nullptr;
    // The master sum, built in track order as the tracks before a bus finish,
    // so that a track's output that nothing else reads can go at once.
    std::vector<float>* master = nullptr;
    std::vector<char> inMaster;   // added to the master sum already
    std::size_t masterCursor = 0; // every track below it is in the master sum
    bool keepOutputs = false;     // the stems read every output at the end
    std::vector<std::string> chainWarnings;
    std::vector<std::string> busWarnings;

    Mix(const model::Project& p, const RenderSettings& s)
        : project(p), settings(s), tempo(p.tempoEvents, p.timeSignatureEvents) {}

    engine::OfflineRenderJob job() const {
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
    void set_peak(std::size_t track, float peak) const {
        if (peaks && track < peaks->size()) (*peaks)[track] = peak;
    }
};

bool has_points(const FaderPoints& points) {
    return points && !points->empty();
}

bool has_pre_send(const model::Track& track) {
    return std::any_of(track.sends.begin(), track.sends.end(),
                       [](const model::Send& s) { return s.pre && s.level > 0.0; });
}

// One heard track through its chain and fader; its key sources are done.
void render_track(Mix& mix, std::size_t i) {
    TrackRender& render = *mix.tracks[i];
    const model::Track& track = mix.project.tracks[i];
    const bool heard = render.volume != 0.0 || has_points(render.volumePoints);
    const bool preSend = has_pre_send(track);
    for (const SidechainTap& tap : render.chain.sidechains) {
        const std::int64_t src = find_track_key(mix.plan, i, tap.deviceId);
        if (src < 0) continue;
        feed_key(*tap.node, mix.post[static_cast<std::size_t>(src)], mix.channels);
    }
    engine::OfflineRenderJob job = mix.job();
    job.events = std::move(render.chain.events);
    std::vector<float> raw = engine::render_graph_offline(*render.chain.graph, job);
    render.chain.graph.reset(); // its devices held the key pointers

    if (heard) {
        // Pre-fader sends read the raw output later; otherwise it is faded in place.
        FaderOutput faded =
            apply_fader(mix.total, mix.stereo, preSend ? std::vector<float>(raw) : std::move(raw),
                        render.pan, render.volume, 0, render.volumePoints, render.panPoints);
        mix.post[i] = std::move(faded.samples);
        mix.set_peak(i, faded.peak);
    }
    if (preSend) mix.raw[i] = std::move(raw);
}

// The tracks to render in key order, each with the rendered tracks it keys from.
struct TrackJob {
    std::size_t track = 0;
    std::vector<std::size_t> keys; // indices into the job list
};

// Something reads the track's post-fader output after the master has it.
bool output_read_later(const Mix& mix, std::size_t k) {
    if (mix.keepOutputs || is_key_source(mix.plan, k)) return true;
    const std::vector<model::Send>& sends = mix.project.tracks[k].sends;
    return std::any_of(sends.begin(), sends.end(),
                       [](const model::Send& s) { return !s.pre && s.level > 0.0; });
}

// Adds the finished tracks to the master sum in track order, up to the first
// bus or unfinished track: the same additions in the same order as summing
// everything at the end.
void advance_master(Mix& mix, const std::vector<char>& willRender,
                    const std::function<bool(std::size_t)>& finished) {
    const double volume = mix.project.masterVolume;
    std::vector<float>& samples = *mix.master;
    for (; mix.masterCursor < mix.post.size(); ++mix.masterCursor) {
        const std::size_t k = mix.masterCursor;
        if (is_bus_track(mix.project.tracks[k])) return;
        if (!willRender[k]) continue;
        if (!finished(k)) return;
        std::vector<float>& post = mix.post[k];
        if (post.empty() || mix.routes[k] >= 0) continue;
        const std::size_t n = std::min(samples.size(), post.size());
        for (std::size_t j = 0; j < n; ++j)
            samples[j] += static_cast<float>(static_cast<double>(post[j]) * volume);
        mix.inMaster[k] = 1;
        if (!output_read_later(mix, k)) std::vector<float>().swap(post);
    }
}

std::vector<TrackJob> track_jobs(const Mix& mix) {
    std::vector<TrackJob> jobs;
    std::vector<std::int64_t> jobOfTrack(mix.tracks.size(), -1);
    for (const std::size_t i : mix.plan.order) {
        if (i >= mix.tracks.size() || !mix.tracks[i] || !mix.tracks[i]->audible) continue;
        const TrackRender& render = *mix.tracks[i];
        const bool heard = render.volume != 0.0 || has_points(render.volumePoints);
        if (!heard && !has_pre_send(mix.project.tracks[i])) continue;
        TrackJob job;
        job.track = i;
        for (const SidechainTap& tap : render.chain.sidechains) {
            const std::int64_t src = find_track_key(mix.plan, i, tap.deviceId);
            if (src >= 0 && jobOfTrack[static_cast<std::size_t>(src)] >= 0)
                job.keys.push_back(
                    static_cast<std::size_t>(jobOfTrack[static_cast<std::size_t>(src)]));
        }
        jobOfTrack[i] = static_cast<std::int64_t>(jobs.size());
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// The cores this process may run on.
unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned render_threads(const RenderSettings& settings, std::size_t jobs) {
    unsigned threads = settings.renderThreads;
    if (threads == 0) threads = usable_cores();
    return static_cast<unsigned>(std::min<std::size_t>(threads, jobs));
}

// Runs every heard track through its chain and fader, key sources before the
// tracks they key, on a pool of threads. Every track writes only its own
// buffers, so the result is the same whatever the number of threads.
void render_tracks(Mix& mix) {
    const std::vector<TrackJob> jobs = track_jobs(mix);
    const unsigned threads = render_threads(mix.settings, jobs.size());
    std::vector<char> willRender(mix.post.size(), 0), done(mix.post.size(), 0);
    for (const TrackJob& job : jobs) willRender[job.track] = 1;
    mix.inMaster.assign(mix.post.size(), 0);
    if (threads <= 1) {
        for (const TrackJob& job : jobs) {
            render_track(mix, job.track);
            done[job.track] = 1;
            advance_master(mix, willRender, [&](std::size_t k) { return done[k] != 0; });
        }
        return;
    }
    std::mutex mutex;
    std::mutex masterMutex; // one thread at a time adds to the master sum
    std::condition_variable changed;
    std::vector<char> started(jobs.size(), 0), finished(jobs.size(), 0);
    const auto finishedTrack = [&](std::size_t k) {
        const std::lock_guard guard(mutex);
        return done[k] != 0;
    };
    std::size_t left = jobs.size();
    std::exception_ptr failure;
    const auto ready = [&](std::size_t j) {
        return !started[j] && std::all_of(jobs[j].keys.begin(), jobs[j].keys.end(),
                                          [&](std::size_t k) { return finished[k] != 0; });
    };
    const auto work = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            std::size_t next = jobs.size();
            changed.wait(lock, [&] {
                if (left == 0 || failure) return true;
                for (next = 0; next < jobs.size(); ++next)
                    if (ready(next)) return true;
                return false;
            });
            if (left == 0 || failure) return;
            started[next] = 1;
            lock.unlock();
            try {
                render_track(mix, jobs[next].track);
            } catch (...) {
                lock.lock();
                if (!failure) failure = std::current_exception();
                changed.notify_all();
                return;
            }
            lock.lock();
            finished[next] = 1;
            done[jobs[next].track] = 1;
            --left;
            changed.notify_all();
            lock.unlock();
            if (std::unique_lock master(masterMutex, std::try_to_lock); master.owns_lock())
                advance_master(mix, willRender, finishedTrack);
            lock.lock();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
    if (failure) std::rethrow_exception(failure);
    advance_master(mix, willRender, [&](std::size_t k) { return done[k] != 0; });
}

// A bus's chain and fader over its summed input; a chain that cannot be built
// leaves silence.
void finish_bus(Mix& mix, std::size_t b, std::vector<float>&& sum) {
    const model::Track& bus = mix.project.tracks[b];
    engine::OfflineRenderJob job = mix.job();
    const BusKeyContext keys{&mix.plan, b, false, &mix.post};
    std::vector<float> out = render_bus(bus, std::move(sum), job, mix.settings.blockFrames,
                                        mix.channels, &mix.busWarnings, &keys);
    const double sampleRate = mix.settings.sampleRate;
    FaderOutput faded = apply_fader(
        mix.total, mix.stereo, std::move(out), bus.pan, bus.volume, 0,
        fader_points(bus, model::AutomationTargetKind::TrackVolume, mix.tempo, sampleRate),
        fader_points(bus, model::AutomationTargetKind::TrackPan, mix.tempo, sampleRate));
    mix.post[b] = std::move(faded.samples);
    mix.set_peak(b, faded.peak);
}

void add_into(std::vector<float>& sum, const std::vector<float>& source) {
    const std::size_t n = std::min(sum.size(), source.size());
    for (std::size_t j = 0; j < n; ++j) sum[j] += source[j];
}

// Groups, inner ones first; each sums the tracks routed into it.
void mix_groups(Mix& mix) {
    const std::vector<model::Track>& tracks = mix.project.tracks;
    const std::vector<std::int32_t> depths = group_depths(mix.project, mix.routes);
    std::vector<std::size_t> groups;
    for (std::size_t g = 0; g < tracks.size(); ++g)
        if (tracks[g].kind == model::TrackKind::Group) groups.push_back(g);
    std::stable_sort(groups.begin(), groups.end(),
                     [&](std::size_t a, std::size_t b) { return depths[a] > depths[b]; });
    for (const std::size_t g : groups) {
        if (tracks[g].muted) continue;
        std::vector<float> sum(mix.total, 0.0f);
        for (std::size_t k = 0; k < tracks.size(); ++k)
            if (!mix.post[k].empty() && mix.routes[k] == static_cast<std::int64_t>(g))
                add_into(sum, mix.post[k]);
        finish_bus(mix, g, std::move(sum));
    }
}

// Returns in track order, fed by the sends of everything mixed before them.
void mix_returns(Mix& mix) {
    const std::vector<model::Track>& tracks = mix.project.tracks;
    for (std::size_t r = 0; r < tracks.size(); ++r) {
        if (tracks[r].kind != model::TrackKind::Return || tracks[r].muted) continue;
        std::vector<float> sum(mix.total, 0.0f);
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            if (mix.post[k].empty() && mix.raw[k].empty()) continue;
            for (const model::Send& send : tracks[k].sends) {
                if (send.target != tracks[r].id || !(send.level > 0.0)) continue;
                const std::vector<float>& source = send.pre ? mix.raw[k] : mix.post[k];
                const std::size_t m = std::min(mix.total, source.size());
                const auto level = static_cast<float>(send.level);
                if (!mix.stereo) {
                    for (std::size_t j = 0; j < m; ++j) sum[j] += level * source[j];
                    continue;
                }
                const float left = balance_gain(send.pan, false);
                const float right = balance_gain(send.pan, true);
                for (std::size_t f = 0; f < m / 2; ++f) {
                    sum[2 * f] += level * source[2 * f] * left;
                    sum[2 * f + 1] += level * source[2 * f + 1] * right;
                }
            }
        }
        finish_bus(mix, r, std::move(sum));
    }
}

// Everything routed to the master, times the master volume.
void sum_master(Mix& mix, std::vector<float>& samples) {
    const double volume = mix.project.masterVolume;
    for (std::size_t k = 0; k < mix.post.size(); ++k) {
        if (mix.inMaster[k] || mix.post[k].empty() || mix.routes[k] >= 0) continue;
        const std::vector<float>& post = mix.post[k];
        const std::size_t n = std::min(samples.size(), post.size());
        for (std::size_t j = 0; j < n; ++j)
            samples[j] += static_cast<float>(static_cast<double>(post[j]) * volume);
    }
}

bool run_master_chain(Mix& mix, std::vector<float>& samples, std::string* error) {
    const std::vector<model::Device>& devices = mix.project.masterDevices;
    if (std::none_of(devices.begin(), devices.end(),
                     [](const model::Device& d) { return d.enabled; }))
        return true;
    model::Track master;
    master.name = "Master";
    master.devices = devices;
    const BusKeyContext keys{&mix.plan, 0, true, &mix.post};
    std::vector<float> out =
        render_bus(master, std::move(samples), mix.job(), mix.settings.blockFrames, mix.channels,
                   &mix.busWarnings, &keys);
    if (out.empty()) return core::fail_with(error, "the master chain could not be built");
    samples = std::move(out);
    samples.resize(mix.total, 0.0f);
    return true;
}

} // namespace
} // namespace whole_song_local

bool render_project_whole_song(const model::Project& project, const RenderSettings& settings,
                               RenderResult& result, std::string* error,
                               std::vector<float>* trackPeaks, double* outputPeak,
                               const StemSink& stemSink) {
    using namespace whole_song_local;
    Mix mix(project, settings);
    mix.channels = std::max<std::uint32_t>(settings.channels, 1);
    mix.stereo = mix.channels == 2;
    if (trackPeaks) trackPeaks->assign(project.tracks.size(), 0.0f);
    mix.peaks = trackPeaks;

    if (!build_track_renders(project, settings, mix.tempo, mix.channels, mix.tracks, mix.frames,
                             mix.chainWarnings, error))
        return false;

    result.samples.assign(static_cast<std::size_t>(mix.frames) * mix.channels, 0.0f);
    result.channels = static_cast<std::int32_t>(mix.channels);
    result.sampleRate = settings.sampleRate;
    result.frames = mix.frames;
    if (outputPeak) *outputPeak = 0.0;
    if (mix.frames == 0) {
        result.warnings = std::move(mix.chainWarnings);
        return true;
    }
    mix.total = result.samples.size();

    mix.raw.assign(project.tracks.size(), {});
    mix.post.assign(project.tracks.size(), {});
    mix.plan = plan_sidechains(project);
    mix.routes = group_routes(project);
    mix.master = &result.samples;
    mix.keepOutputs = static_cast<bool>(stemSink);

    render_tracks(mix);
    mix_groups(mix);
    mix_returns(mix);
    sum_master(mix, result.samples);
    if (!run_master_chain(mix, result.samples, error)) return false;

    if (stemSink) {
        for (std::size_t k = 0; k < mix.post.size(); ++k)
            if (!mix.post[k].empty()) stemSink(k, project.tracks[k].name, mix.post[k]);
    }
    if (settings.masterLimiter) limit_master(settings, mix.channels, result.samples);
    if (outputPeak) {
        float peak = 0.0f;
        for (const float v : result.samples) peak = std::max(peak, std::fabs(v));
        *outputPeak = peak;
    }
    if (settings.trimStartFrames > 0) {
        const std::int64_t m = std::min(result.frames, settings.trimStartFrames);
        result.samples.erase(result.samples.begin(),
                             result.samples.begin() +
                                 static_cast<std::ptrdiff_t>(m * mix.channels));
        result.frames -= m;
    }

    std::vector<std::string>& warnings = result.warnings;
    warnings = std::move(mix.chainWarnings);
    warnings.insert(warnings.end(), mix.plan.messages.begin(), mix.plan.messages.end());
    std::move(mix.busWarnings.begin(), mix.busWarnings.end(), std::back_inserter(warnings));
    return true;
}

} // namespace vireon::services
