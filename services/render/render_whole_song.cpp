#include "services/render/render_whole_song.h"

#include "core/fail_with.h"
#include "engine/offline_render.h"
#include "model/tempo_map.h"
#include "services/render/audio_track_chain.h"
#include "services/render/bus_chain.h"
#include "services/render/group_routing.h"
#include "services/render/instrument_track_chain.h"
#include "services/render/master_limiter.h"
#include "services/render/render_common.h"
#include "services/render/sidechain_plan.h"
#include "services/render/track_renders.h"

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

using namespace render_detail;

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

    engine::OfflineRenderJob job() const { return song_render_job(project, settings, frames); }
    void set_peak(std::size_t track, float peak) const {
        if (peaks && track < peaks->size()) (*peaks)[track] = peak;
    }
};

// One heard track through its chain and fader; its key sources are done.
void render_track(Mix& mix, std::size_t i) {
    TrackRender& render = *mix.tracks[i];
    const model::Track& track = mix.project.tracks[i];
    const bool heard = fader_heard(render);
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
        add_to_master(samples, post, volume);
        mix.inMaster[k] = 1;
        if (!output_read_later(mix, k)) std::vector<float>().swap(post);
    }
}

// Runs every heard track through its chain and fader, key sources before the
// tracks they key, on a pool of threads. Every track writes only its own
// buffers, so the result is the same whatever the number of threads.
void render_tracks(Mix& mix) {
    const std::vector<TrackJob> jobs = track_jobs(mix.project, mix.tracks, mix.plan);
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

// Groups, inner ones first; each sums the tracks routed into it.
void mix_groups(Mix& mix) {
    for (const std::size_t g : groups_inner_first(mix.project, mix.routes)) {
        std::vector<float> sum(mix.total, 0.0f);
        sum_group(sum, mix.routes, g, [&mix](std::size_t k) { return std::span(mix.post[k]); });
        finish_bus(mix, g, std::move(sum));
    }
}

// Returns in track order, fed by the sends of everything mixed before them.
void mix_returns(Mix& mix) {
    for (const std::size_t r : playing_returns(mix.project)) {
        std::vector<float> sum(mix.total, 0.0f);
        sum_return(sum, mix.project, r, mix.stereo, [&mix](std::size_t k, bool pre) {
            return std::span(pre ? mix.raw[k] : mix.post[k]);
        });
        finish_bus(mix, r, std::move(sum));
    }
}

// Everything routed to the master, times the master volume.
void sum_master(Mix& mix, std::vector<float>& samples) {
    for (std::size_t k = 0; k < mix.post.size(); ++k)
        if (!mix.inMaster[k] && mix.routes[k] < 0)
            add_to_master(samples, mix.post[k], mix.project.masterVolume);
}

bool run_master_chain(Mix& mix, std::vector<float>& samples, std::string* error) {
    const std::optional<model::Track> master = master_chain_track(mix.project);
    if (!master) return true;
    const BusKeyContext keys{&mix.plan, 0, true, &mix.post};
    std::vector<float> out =
        render_bus(*master, std::move(samples), mix.job(), mix.settings.blockFrames, mix.channels,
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
    if (settings.masterLimiter) {
        limit_master(settings, mix.channels, result.samples);
        if (settings.lengthFrames == 0)
            fade_song_end(result.samples, mix.channels, 0, result.frames, settings.sampleRate);
    }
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

    result.warnings =
        render_warnings(std::move(mix.chainWarnings), mix.plan, std::move(mix.busWarnings));
    return true;
}

} // namespace vireon::services
