/*
 * Renders a project in pieces of whole blocks and hands the mixed master and, on request, the
 * tracks' own outputs to a sink. For each piece a thread pool runs the track jobs, then the
 * calling thread sums groups, returns and the master, and limits, fades, trims and delivers the
 * result. Two sets of piece buffers alternate, so the next piece's tracks render while the current
 * piece is mixed. Flags in those buffers say which outputs belong to the piece, and they must be
 * cleared before its jobs start. render_project sits on top and gathers the pieces into one
 * result.
 */
#include "services/render/render_project.h"

#include "core/fail_with.h"
#include "engine/offline_render.h"
#include "model/tempo_map.h"
#include "services/render/audio_track_chain.h"
#include "services/render/bus_chain.h"
#include "services/render/group_routing.h"
#include "services/render/instrument_track_chain.h"
#include "services/render/master_limiter.h"
#include "services/render/render_common.h"
#include "services/render/render_stop.h"
#include "services/render/render_stream.h"
#include "services/render/sidechain_plan.h"
#include "services/render/track_renders.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vireon::services {

namespace {

using namespace render_detail;

// Blocks per piece of a streamed render.
constexpr std::int64_t kChunkBlocks = 16;

// A track's or a bus's output for the piece being mixed.
struct PieceBuffers {
    std::int64_t first = 0; // song frame of the piece's first frame
    std::size_t samples = 0;
    std::vector<std::vector<float>> post; // after the fader, by track index
    std::vector<std::vector<float>> raw;  // before it, for the rendered tracks
    // Plain chars rather than vector<bool>: the workers set the flags of different tracks at the
    // same time, and packed bits would share a byte.
    std::vector<char> hasPost;            // post holds this piece's output
    std::vector<char> hasRaw;             // raw is read by pre-fader sends

    // Without its flag a buffer may still hold an older piece's sound, so it reads as empty and
    // adds nothing to a sum.
    std::span<const float> post_of(std::size_t k) const {
        return hasPost[k] ? std::span<const float>(post[k].data(), samples)
                          : std::span<const float>();
    }
    std::span<const float> raw_of(std::size_t k) const {
        return hasRaw[k] ? std::span<const float>(raw[k].data(), samples)
                         : std::span<const float>();
    }
};

// Everything one streamed render works on.
struct Stream {
    const model::Project& project;
    const RenderSettings& settings;
    model::TempoMap tempo;
    std::uint32_t channels = 2;
    bool stereo = true;
    std::int64_t frames = 0;
    std::vector<std::optional<TrackRender>> tracks;
    // Declared after the tracks, so that the players are destroyed while the chains they were made
    // from still exist.
    std::vector<std::unique_ptr<engine::OfflineRenderer>> renderers; // by track index
    std::vector<char> heard;
    std::vector<char> preSend;
    SidechainPlan plan;
    std::vector<std::int64_t> routes;
    std::vector<TrackJob> jobs;
    std::vector<std::size_t> groups;  // inner ones first, muted ones left out
    std::vector<std::size_t> returns; // in track order, muted ones left out
    std::vector<BusChain> buses;      // by track index
    std::vector<FaderPoints> busVolume, busPan;
    BusChain masterChain;
    bool hasMasterChain = false;
    std::vector<float> peaks; // by track index
    std::vector<std::string> chainWarnings;
    std::vector<std::string> busWarnings;
    std::array<PieceBuffers, 2> pieces; // tracks fill one while the other is mixed
    std::vector<float> sum, busOut, master, limited;

    Stream(const model::Project& p, const RenderSettings& s)
        : project(p), settings(s), tempo(p.tempoEvents, p.timeSignatureEvents) {}

    engine::OfflineRenderJob job() const { return song_render_job(project, settings, frames); }
};

// Everything that does not change from piece to piece: the rendered tracks'
// players, the bus chains (groups inner first, then returns, then the master,
// so that their warnings come in the order of a whole-song mix) and buffers.
bool prepare_mix(Stream& mix, std::size_t pieceSamples, std::string* error) {
    const std::vector<model::Track>& tracks = mix.project.tracks;
    const std::size_t count = tracks.size();
    mix.plan = plan_sidechains(mix.project);
    mix.routes = group_routes(mix.project);
    mix.jobs = track_jobs(mix.project, mix.tracks, mix.plan);
    mix.renderers.resize(count);
    mix.heard.assign(count, 0);
    mix.preSend.assign(count, 0);
    for (const TrackJob& trackJob : mix.jobs) {
        const std::size_t i = trackJob.track;
        TrackRender& render = *mix.tracks[i];
        mix.heard[i] = fader_heard(render);
        mix.preSend[i] = has_pre_send(tracks[i]);
        engine::OfflineRenderJob job = mix.job();
        // The events are moved out, so this can run once per render: afterwards the chain has none
        // left.
        job.events = std::move(render.chain.events);
        mix.renderers[i] = std::make_unique<engine::OfflineRenderer>(*render.chain.graph, job);
    }

    mix.groups = groups_inner_first(mix.project, mix.routes);
    mix.returns = playing_returns(mix.project);
    mix.buses.resize(count);
    mix.busVolume.resize(count);
    mix.busPan.resize(count);
    const engine::OfflineRenderJob busJob = mix.job();
    for (const auto* list : {&mix.groups, &mix.returns}) {
        for (const std::size_t b : *list) {
            mix.buses[b].build(tracks[b], busJob, mix.settings.blockFrames, mix.channels,
                               &mix.busWarnings);
            mix.busVolume[b] = fader_points(tracks[b], model::AutomationTargetKind::TrackVolume,
                                            mix.tempo, mix.settings.sampleRate);
            mix.busPan[b] = fader_points(tracks[b], model::AutomationTargetKind::TrackPan,
                                         mix.tempo, mix.settings.sampleRate);
        }
    }
    const std::optional<model::Track> master = master_chain_track(mix.project);
    mix.hasMasterChain = master.has_value();
    if (master) {
        if (!mix.masterChain.build(*master, busJob, mix.settings.blockFrames, mix.channels,
                                   &mix.busWarnings))
            return core::fail_with(error, "the master chain could not be built");
    }

    mix.peaks.assign(count, 0.0f);
    // Both pieces get full-length buffers up front, so the track jobs write into memory that is
    // already there. Buffers for the sound before the fader exist only for tracks with a player,
    // since finish_bus does not set hasRaw.
    for (PieceBuffers& piece : mix.pieces) {
        piece.post.resize(count);
        piece.raw.resize(count);
        piece.hasPost.assign(count, 0);
        piece.hasRaw.assign(count, 0);
        for (std::size_t k = 0; k < count; ++k) {
            const bool rendered = mix.renderers[k] != nullptr;
            if (rendered) piece.raw[k].assign(pieceSamples, 0.0f);
            if (rendered || is_bus_track(tracks[k])) piece.post[k].assign(pieceSamples, 0.0f);
        }
    }
    for (auto* buffer : {&mix.sum, &mix.busOut, &mix.master}) buffer->assign(pieceSamples, 0.0f);
    return true;
}

// One rendered track's piece through its chain and fader; its key sources have
// theirs. Writes only the track's own buffers and peak.
void render_track_piece(Stream& mix, PieceBuffers& piece, std::size_t i) {
    TrackRender& render = *mix.tracks[i];
    for (const SidechainTap& tap : render.chain.sidechains) {
        const std::int64_t src = find_track_key(mix.plan, i, tap.deviceId);
        if (src < 0) continue;
        // The key is the source after its fader. Sources with a job have finished by now, because
        // the pool waits for TrackJob::keys; a source without output feeds an empty span.
        feed_key(*tap.node, piece.post_of(static_cast<std::size_t>(src)), mix.channels,
                 piece.first);
    }
    const std::span<float> raw(piece.raw[i].data(), piece.samples);
    mix.renderers[i]->render(raw);
    // A track with a closed fader and a pre-fader send is rendered but skipped here: the returns
    // read its raw buffer, while the master, its group and the stems get nothing.
    if (mix.heard[i]) {
        const float peak = fade_into(raw, std::span<float>(piece.post[i].data(), piece.samples),
                                     mix.stereo, render.pan, render.volume, piece.first,
                                     render.volumePoints, render.panPoints);
        mix.peaks[i] = std::max(mix.peaks[i], peak);
        piece.hasPost[i] = 1;
    }
    piece.hasRaw[i] = mix.preSend[i];
}

void feed_bus_keys(const Stream& mix, const PieceBuffers& piece, const BusChain& chain,
                   std::size_t bus, bool master) {
    // The bus index counts only when master is false. A bus that is mixed later has no flag set
    // yet for this piece, so as a key it is empty.
    for (const SidechainTap& tap : chain.taps()) {
        const std::int64_t source = master ? find_master_key(mix.plan, tap.deviceId)
                                           : find_track_key(mix.plan, bus, tap.deviceId);
        if (source < 0) continue;
        feed_key(*tap.node, piece.post_of(static_cast<std::size_t>(source)), mix.channels,
                 piece.first);
    }
}

// A bus's chain and fader over its summed input (in mix.sum).
void finish_bus(Stream& mix, PieceBuffers& piece, std::size_t b) {
    const model::Track& bus = mix.project.tracks[b];
    const std::size_t n = piece.samples;
    BusChain& chain = mix.buses[b];
    feed_bus_keys(mix, piece, chain, b, false);
    const std::span<float> out(mix.busOut.data(), n);
    chain.process(std::span<const float>(mix.sum.data(), n), piece.first, out);
    const float peak =
        fade_into(out, std::span<float>(piece.post[b].data(), n), mix.stereo, bus.pan, bus.volume,
                  piece.first, mix.busVolume[b], mix.busPan[b]);
    mix.peaks[b] = std::max(mix.peaks[b], peak);
    // From here on, outer groups, sends and the master sum can read this bus.
    piece.hasPost[b] = 1;
}

// Groups inner first, returns, the master sum and the master chain, for the
// piece whose tracks are done; leaves the master in mix.master.
void mix_piece(Stream& mix, PieceBuffers& piece) {
    const std::size_t n = piece.samples;
    mix.sum.resize(n);
    const auto post = [&piece](std::size_t k) { return piece.post_of(k); };
    for (const std::size_t g : mix.groups) {
        std::fill(mix.sum.begin(), mix.sum.end(), 0.0f);
        // Groups nested in this one were finished in an earlier turn, so their output is included
        // like a track's.
        sum_group(mix.sum, mix.routes, g, post);
        finish_bus(mix, piece, g);
    }
    // A return may send to another: one later in the order hears it, while an earlier one has
    // already run without it, because a return's flag is clear until it is done.
    for (const std::size_t r : mix.returns) {
        std::fill(mix.sum.begin(), mix.sum.end(), 0.0f);
        sum_return(mix.sum, mix.project, r, mix.stereo, [&piece](std::size_t k, bool pre) {
            return pre ? piece.raw_of(k) : piece.post_of(k);
        });
        finish_bus(mix, piece, r);
    }
    // Everything routed to the master, times the master volume, in track order.
    mix.master.assign(n, 0.0f);
    // Tracks inside a group have a route of 0 or more and reach the master through that group;
    // adding them here too would double them.
    for (std::size_t k = 0; k < mix.project.tracks.size(); ++k)
        if (piece.hasPost[k] && mix.routes[k] < 0)
            add_to_master(mix.master, piece.post_of(k), mix.project.masterVolume);
    if (mix.hasMasterChain) {
        feed_bus_keys(mix, piece, mix.masterChain, 0, true);
        mix.busOut.resize(n);
        mix.masterChain.process(mix.master, piece.first, mix.busOut);
        // Keeps the result in mix.master, where the caller reads it; busOut gets the old sum as
        // scratch for the next piece.
        std::swap(mix.master, mix.busOut);
    }
}

// Threads made once per render that run the track jobs of one piece at a
// time, key sources before the tracks they key. The thread that waits for a
// piece takes jobs too.
class TrackPool {
public:
    // All jobs begin as started and finished, so the threads find nothing to do until the first
    // start(). They are made in the body, after all members exist.
    TrackPool(const std::vector<TrackJob>& jobs, unsigned workers,
              std::function<void(std::size_t)> run)
        : jobs_(jobs), run_(std::move(run)), started_(jobs.size(), 1),
          finished_(jobs.size(), 1) {
        threads_.reserve(workers);
        for (unsigned t = 0; t < workers; ++t) threads_.emplace_back([this] { work(); });
    }
    ~TrackPool() {
        {
            // Set under the lock, or a worker between its test and its wait could miss the
            // wake-up. A job that is running is finished before join returns.
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    TrackPool(const TrackPool&) = delete;
    TrackPool& operator=(const TrackPool&) = delete;

    // Every job may run again (the previous piece's are done).
    void start() {
        {
            const std::lock_guard lock(mutex_);
            std::fill(started_.begin(), started_.end(), 0);
            std::fill(finished_.begin(), finished_.end(), 0);
            left_ = jobs_.size();
        }
        changed_.notify_all();
    }
    // Takes jobs until every one of the piece is done; a job's exception comes out here.
    void wait() {
        std::unique_lock lock(mutex_);
        for (;;) {
            std::size_t next = 0;
            // With no jobs left_ is 0 and this returns at once; with no workers the waiting thread
            // runs the whole list itself. Since ready comes last, next is valid only when neither
            // other test held.
            changed_.wait(lock, [&] { return left_ == 0 || failure_ || ready(next); });
            // failure_ is not reset, so the pool is over after this. Other jobs may still be
            // running; the destructor waits for them.
            if (failure_) std::rethrow_exception(failure_);
            if (left_ == 0) return;
            run_locked(lock, next);
        }
    }

private:
    bool ready(std::size_t& next) const {
        // Takes the first job whose keys are done. For {kick, bass keyed by kick, pad}, while kick
        // runs, bass is passed over and pad is taken. Keys from track_jobs point to earlier jobs,
        // so the list cannot lock itself up.
        for (next = 0; next < jobs_.size(); ++next) {
            if (started_[next]) continue;
            const std::vector<std::size_t>& keys = jobs_[next].keys;
            if (std::all_of(keys.begin(), keys.end(), [&](std::size_t k) { return finished_[k]; }))
                return true;
        }
        return false;
    }
    void run_locked(std::unique_lock<std::mutex>& lock, std::size_t next) {
        // Claimed while the lock is held, so no other thread takes it. The lock is released for
        // the work itself and held again on both ways out.
        started_[next] = 1;
        lock.unlock();
        try {
            run_(next);
        } catch (...) {
            lock.lock();
            // An exception leaving a thread function would end the process, so it is kept for
            // wait(); only the first is stored. The job stays unfinished, and so jobs keyed from
            // it are not started.
            if (!failure_) failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        lock.lock();
        finished_[next] = 1;
        --left_;
        // One finished job can free several others and also end wait(), so all threads are woken.
        changed_.notify_all();
    }
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            std::size_t next = 0;
            changed_.wait(lock, [&] { return quit_ || (!failure_ && ready(next)); });
            if (quit_) return;
            run_locked(lock, next);
        }
    }

    const std::vector<TrackJob>& jobs_;
    std::function<void(std::size_t)> run_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<char> started_, finished_;
    std::size_t left_ = 0;
    bool quit_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

std::atomic<std::uint64_t> rendersStarted{0};

// Collects a streamed render into one buffer, and the stems for a StemSink.
class WholeSong final : public RenderStreamSink {
public:
    WholeSong(RenderResult& result, const RenderStreamInfo& info, bool stems)
        : result_(result), info_(info), stems_(stems) {}

    bool master(std::span<const float> interleaved) override {
        // info_ is filled before the first piece arrives, so the whole length is reserved once and
        // the appends do not have to move the samples.
        if (result_.samples.empty())
            result_.samples.reserve(static_cast<std::size_t>(info_.frames) *
                                    static_cast<std::size_t>(info_.channels));
        result_.samples.insert(result_.samples.end(), interleaved.begin(), interleaved.end());
        return true;
    }
    bool wants_stems() const override { return stems_; }
    bool stem(std::size_t index, const std::string&, std::span<const float> interleaved) override {
        std::vector<float>& audio = stemAudio[index];
        audio.insert(audio.end(), interleaved.begin(), interleaved.end());
        return true;
    }

    std::map<std::size_t, std::vector<float>> stemAudio;

private:
    RenderResult& result_;
    const RenderStreamInfo& info_;
    bool stems_;
};

} // namespace

std::uint64_t project_renders_started() {
    return rendersStarted.load(std::memory_order_relaxed);
}

bool render_length_frames(const model::Project& project, const RenderSettings& settings,
                          std::int64_t& frames, std::string* error) {
    const model::TempoMap tempo(project.tempoEvents, project.timeSignatureEvents);
    const auto limit = static_cast<std::int64_t>(kMaxRenderSeconds * settings.sampleRate);
    frames = std::max<std::int64_t>(settings.lengthFrames, 0);
    if (frames > limit) return core::fail_with(error, render_too_long_error());
    for (const model::Track& track : project.tracks) {
        if (is_bus_track(track)) continue;
        const bool isAudio = track.kind == model::TrackKind::Audio;
        if (!isAudio && track.instrumentPatch.empty()) continue;
        const std::int64_t length = isAudio
                                        ? audio_track_frames(track, tempo, settings.sampleRate)
                                        : instrument_track_frames(track, tempo, settings.sampleRate);
        // Checked even when the caller gives a length: a song with a track over the limit is
        // refused in either case.
        if (length > limit) return core::fail_with(error, render_too_long_error());
        if (settings.lengthFrames == 0) frames = std::max(frames, length);
    }
    return true;
}

bool render_project_in_chunks(const model::Project& project, const RenderSettings& settings,
                              RenderStreamSink& sink, RenderStreamInfo* info,
                              std::vector<std::string>* warnings, std::string* error,
                              std::vector<float>* trackPeaks, double* outputPeak,
                              std::int64_t chunkBlocks) {
    rendersStarted.fetch_add(1, std::memory_order_relaxed);
    Stream mix(project, settings);
    mix.channels = std::max<std::uint32_t>(settings.channels, 1);
    mix.stereo = mix.channels == 2;
    if (trackPeaks) trackPeaks->assign(project.tracks.size(), 0.0f);
    if (outputPeak) *outputPeak = 0.0;
    if (!build_track_renders(project, settings, mix.tempo, mix.channels, mix.tracks, mix.frames,
                             mix.chainWarnings, error))
        return false;

    // A trim beyond the song is cut to it: 48000 frames with a trim of 5000 report 43000, and with
    // a trim of 60000 they report 0.
    const std::int64_t trim = std::clamp<std::int64_t>(settings.trimStartFrames, 0, mix.frames);
    const RenderStreamInfo shape{mix.frames - trim, static_cast<std::int32_t>(mix.channels),
                                 settings.sampleRate};
    // An empty song succeeds without a call to the sink's master or stem; callers see it by the
    // frame count of 0.
    if (mix.frames == 0) {
        if (info) *info = shape;
        if (warnings) *warnings = std::move(mix.chainWarnings);
        return true;
    }
    // Whole blocks, so that every graph sees the blocks of a whole-song render;
    // no longer than the song needs.
    const std::int64_t block = std::max<std::int64_t>(settings.blockFrames, 1);
    // With blocks of 512 and 16 blocks per piece, 10000 frames need 20 blocks, so a piece is 16
    // blocks or 8192 frames; 1000 frames need 2 blocks, and one piece of 1024 is enough.
    const std::int64_t pieceFrames =
        std::min(std::max<std::int64_t>(chunkBlocks, 1), (mix.frames + block - 1) / block) * block;
    const std::size_t pieceSamples = static_cast<std::size_t>(pieceFrames) * mix.channels;
    if (!prepare_mix(mix, pieceSamples, error)) return false;
    // Must precede the first piece handed to the sink: sinks such as WholeSong read the channels
    // and the length through a reference to this record.
    if (info) *info = shape;

    const bool stems = sink.wants_stems();
    std::optional<StreamedMasterLimiter> limiter;
    if (settings.masterLimiter) limiter.emplace(settings, mix.channels);
    float peak = 0.0f;
    std::int64_t toTrim = trim;
    std::int64_t delivered = 0; // song frames handed to deliver so far
    // The finished song's own length ends in a fade; a length the caller gives
    // is cut exactly, and so is a raw mix.
    const std::int64_t fadeFrom =
        settings.lengthFrames > 0 || !settings.masterLimiter
            ? mix.frames
            : mix.frames - song_end_fade_frames(settings.sampleRate, mix.frames);
    std::vector<float> faded;
    // The finished master frames: the song's end faded, measured, trimmed and handed on.
    const auto deliver = [&](std::span<const float> samples) {
        const std::int64_t first = delivered;
        delivered += static_cast<std::int64_t>(samples.size() / mix.channels);
        // Only audio that reaches into the fade is copied; the rest passes on as it came. Frames
        // are counted by what was delivered, because the limiter's output need not line up with
        // the pieces.
        if (delivered > fadeFrom) {
            faded.assign(samples.begin(), samples.end());
            fade_song_end(faded, mix.channels, first, mix.frames, settings.sampleRate);
            samples = faded;
        }
        // Measured before the trim, so frames that are cut away count too.
        for (const float v : samples) peak = std::max(peak, std::fabs(v));
        // A trim of 10000 with deliveries of 8192 frames drops the first one whole, without
        // calling the sink, and then 1808 frames of the second.
        const auto skip = std::min<std::size_t>(samples.size(),
                                                static_cast<std::size_t>(toTrim) * mix.channels);
        toTrim -= static_cast<std::int64_t>(skip / mix.channels);
        return skip == samples.size() || sink.master(samples.subspan(skip));
    };
    const auto stopped = [&] { return core::fail_with(error, sink.failure()); };

    const std::int64_t count = (mix.frames + pieceFrames - 1) / pieceFrames;
    const auto setUp = [&](std::int64_t c) {
        // Pieces alternate between two slots by parity. Clearing the flags is what retires the
        // output of the piece that was here before.
        PieceBuffers& piece = mix.pieces[static_cast<std::size_t>(c % 2)];
        piece.first = c * pieceFrames;
        piece.samples =
            static_cast<std::size_t>(std::min(pieceFrames, mix.frames - piece.first)) *
            mix.channels;
        std::fill(piece.hasPost.begin(), piece.hasPost.end(), 0);
        std::fill(piece.hasRaw.begin(), piece.hasRaw.end(), 0);
    };
    std::int64_t tracksAt = 0; // the piece whose tracks the pool renders
    const unsigned threads = render_threads(settings, mix.jobs.size());
    // The waiting thread takes jobs too, so 4 threads mean 3 workers and 1 means none. Declared
    // after everything the jobs use, the pool is destroyed first and joins its threads on early
    // returns as well.
    TrackPool pool(mix.jobs, threads > 1 ? threads - 1 : 0, [&](std::size_t job) {
        render_track_piece(mix, mix.pieces[static_cast<std::size_t>(tracksAt % 2)],
                           mix.jobs[job].track);
    });
    setUp(0);
    pool.start();
    for (std::int64_t c = 0; c < count; ++c) {
        pool.wait();
        if (render_stop_requested()) return core::fail_with(error, kRenderStopped);
        // The next piece's tracks render while this one is mixed.
        if (c + 1 < count) {
            // This slot last held piece c - 1, which is mixed and delivered. Slot and tracksAt are
            // set while the pool is idle, and the lock in start() makes them visible to the
            // workers.
            setUp(c + 1);
            tracksAt = c + 1;
            pool.start();
        }
        PieceBuffers& piece = mix.pieces[static_cast<std::size_t>(c % 2)];
        mix_piece(mix, piece);
        const std::span<const float> master(mix.master.data(), piece.samples);
        if (limiter) {
            mix.limited.clear();
            limiter->push(master, mix.limited);
            if (!deliver(mix.limited)) return stopped();
        } else if (!deliver(master)) {
            return stopped();
        }
        if (stems) {
            // Buses count as well: a group or return with output is handed over like a track,
            // after its fader but without master volume, master chain or limiter.
            for (std::size_t k = 0; k < project.tracks.size(); ++k)
                if (piece.hasPost[k] &&
                    !sink.stem(k, project.tracks[k].name, piece.post_of(k)))
                    return stopped();
        }
    }
    if (limiter) {
        mix.limited.clear();
        // Hands out what the limiter still holds; without it the end of the song would be missing.
        limiter->finish(mix.limited);
        if (!deliver(mix.limited)) return stopped();
    }

    if (outputPeak) *outputPeak = peak;
    // Filled at the very end, so after a failure the peaks are still the zeros set at the start.
    if (trackPeaks) *trackPeaks = mix.peaks;
    if (warnings)
        *warnings =
            render_warnings(std::move(mix.chainWarnings), mix.plan, std::move(mix.busWarnings));
    return true;
}

bool render_project_streamed(const model::Project& project, const RenderSettings& settings,
                             RenderStreamSink& sink, RenderStreamInfo* info,
                             std::vector<std::string>* warnings, std::string* error,
                             std::vector<float>* trackPeaks, double* outputPeak) {
    return render_project_in_chunks(project, settings, sink, info, warnings, error, trackPeaks,
                                    outputPeak, kChunkBlocks);
}

bool render_project(const model::Project& project, const RenderSettings& settings,
                    RenderResult& result, std::string* error, std::vector<float>* trackPeaks,
                    double* outputPeak, const StemSink& stemSink) {
    RenderStreamInfo info;
    // WholeSong appends, so samples from an earlier render must go first. After a failure the
    // pieces that had arrived stay in the result.
    result.samples.clear();
    WholeSong whole(result, info, static_cast<bool>(stemSink));
    if (!render_project_streamed(project, settings, whole, &info, &result.warnings, error,
                                 trackPeaks, outputPeak))
        return false;
    result.channels = info.channels;
    result.sampleRate = info.sampleRate;
    result.frames = info.frames;
    if (stemSink)
        for (const auto& [index, audio] : whole.stemAudio)
            stemSink(index, project.tracks[index].name, audio);
    return true;
}

} // namespace vireon::services
