/*
 * Checks how RenderWorker queues, replaces, orders and drops jobs, how ReleaseThread frees
 * objects, and what the worker's built-in jobs produce. The queue tests pass in a runner from
 * Gate, which holds the worker's thread inside one job so that later submits pile up behind it;
 * opening the gate then shows which of them run and in what order. Outcomes come back through
 * take_finished, which collect polls with a time limit. The RenderWorkerJobs tests pass no runner,
 * so real renders of small WAV-based projects run, and their outcomes, log records and files are
 * compared.
 */
#include "app/render_worker.h"

#include "app/release_thread.h"
#include "core/logger.h"
#include "engine/audio_engine.h"
#include "engine/node_cache.h"
#include "engine/song_palette.h"
#include "engine/wav_reader.h"
#include "model/records.h"
#include "services/render/render_project.h"
#include "services/render/render_stop.h"
#include "tests/core/log_capture.h"
#include "tests/core/temp_folder.h"
#include "tests/services/render/render_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vireon::app {
namespace {

using Job = RenderWorker::Job;
using Outcome = RenderWorker::Outcome;
using namespace std::chrono_literals;

// A runner that records which jobs ran and can hold the thread inside a job
// until the test lets it go.
class Gate {
public:
    // The returned function keeps a pointer to this gate, so the gate must outlive the worker. The
    // tests declare the gate first, which makes the worker go first at the end of the scope.
    RenderWorker::Runner runner() {
        return [this](const Job& job) {
            std::unique_lock lock(mutex_);
            // Recorded before the wait, so started() can return while the job is still held. That
            // is how a test knows that what it submits next will be pending and not running.
            ran_.push_back(job.generation);
            changed_.notify_all();
            // Waiting gives the mutex back, so the test can call started(), ran() and open() while
            // a job is held here. Once open_ is true the wait returns at once.
            changed_.wait(lock, [&] { return open_; });
            if (job.key == "throw") throw std::runtime_error("the disk is on fire");
            // An int is no std::exception, so a handler for that type alone would miss it and the
            // exception would leave the thread's function.
            if (job.key == "throw-other") throw 42;
            Outcome outcome;
            outcome.kind = job.kind;
            outcome.generation = job.generation;
            outcome.key = job.key;
            outcome.ok = true;
            return outcome;
        };
    }
    // Nothing closes the gate again: a test that opens it before submitting lets its jobs run
    // straight through.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until `count` jobs have started.
    bool started(std::size_t count) {
        // Gives up with false after 10 s, so a job that does not start fails the test instead of
        // hanging it.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return ran_.size() >= count; });
    }
    std::vector<std::uint64_t> ran() {
        std::lock_guard lock(mutex_);
        return ran_;
    }

private:
    // Guards open_ and ran_, which the worker's thread and the test's thread both use.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::vector<std::uint64_t> ran_;
};

// The key matters in two places: a pending clip render gives way to a later one with the same key,
// and Gate throws for two special keys.
Job job(std::uint32_t kind, std::uint64_t generation, std::string key = {}) {
    Job j;
    j.kind = kind;
    j.generation = generation;
    j.key = std::move(key);
    return j;
}

// Polls like the GUI's timer until `count` outcomes have arrived.
std::vector<Outcome> collect(RenderWorker& worker, std::size_t count) {
    // The size is looked at once per round, so the result can hold more than `count` outcomes.
    // After 10 s it may hold fewer, which is why callers check the size before they index into it.
    std::vector<Outcome> all;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
        for (auto& o : worker.take_finished()) all.push_back(std::move(o));
        std::this_thread::sleep_for(1ms);
    }
    return all;
}

// Keeps the order of arrival, so one comparison checks both which jobs finished and in what order.
std::vector<std::uint64_t> generations(const std::vector<Outcome>& outcomes) {
    std::vector<std::uint64_t> out;
    for (const auto& o : outcomes) out.push_back(o.generation);
    return out;
}

TEST(RenderWorkerThread, LiveMixBuildsKeepOnlyTheNewestPending) {
    Gate gate;
    RenderWorker worker(nullptr, gate.runner());
    worker.submit(job(RenderWorker::kLiveMix, 1));
    ASSERT_TRUE(gate.started(1));
    // Job 1 is already running and can't be replaced. Of the pending ones, 3 takes the place of 2
    // and 4 that of 3, which leaves 1 and 4.
    for (std::uint64_t g = 2; g <= 4; ++g) worker.submit(job(RenderWorker::kLiveMix, g));
    gate.open();
    EXPECT_EQ(generations(collect(worker, 2)), (std::vector<std::uint64_t>{1, 4}));
    // Gives a job that was wrongly kept the time to finish, so the two checks below would see it.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(worker.take_finished().empty());
    EXPECT_EQ(gate.ran(), (std::vector<std::uint64_t>{1, 4}));
}

TEST(RenderWorkerThread, PendingWorkRunsLiveMixThenKeysInOrderThenExports) {
    Gate gate;
    RenderWorker worker(nullptr, gate.runner());
    // This export occupies the thread while the others are queued; without it the order would
    // depend on how fast the thread picks jobs up.
    worker.submit(job(RenderWorker::kExport, 10));
    ASSERT_TRUE(gate.started(1));
    worker.submit(job(RenderWorker::kExport, 11));
    worker.submit(job(RenderWorker::kClipRender, 12, "b"));
    worker.submit(job(RenderWorker::kClipRender, 13, "a"));
    worker.submit(job(RenderWorker::kClipRender, 14, "b")); // replaces 12
    worker.submit(job(RenderWorker::kExport, 15));
    worker.submit(job(RenderWorker::kLiveMix, 16));
    gate.open();
    const auto outcomes = collect(worker, 6);
    // 10 was running. Then come the live mix 16, the clip renders 13 for "a" and 14 for "b", and
    // the exports 11 and 15 as they were submitted. Seven jobs went in and six come out, since 12
    // was replaced.
    EXPECT_EQ(generations(outcomes), (std::vector<std::uint64_t>{10, 16, 13, 14, 11, 15}));
    ASSERT_EQ(outcomes.size(), 6u);
    EXPECT_EQ(outcomes[2].key, "a");
    EXPECT_EQ(outcomes[3].key, "b");
    EXPECT_EQ(outcomes[4].kind, RenderWorker::kExport);
}

// A launch waits for its clip's render: an urgent render goes before the
// other waiting ones and stays urgent when replaced; a withdrawn one never runs.
TEST(RenderWorkerThread, UrgentClipRendersGoFirstAndWithdrawnOnesNeverRun) {
    Gate gate;
    RenderWorker worker(nullptr, gate.runner());
    worker.submit(job(RenderWorker::kExport, 10));
    ASSERT_TRUE(gate.started(1));
    worker.submit(job(RenderWorker::kClipRender, 11, "a"));
    Job urgent = job(RenderWorker::kClipRender, 12, "c");
    urgent.urgent = true;
    worker.submit(std::move(urgent));
    worker.submit(job(RenderWorker::kClipRender, 13, "c")); // replaces 12, still urgent
    worker.submit(job(RenderWorker::kClipRender, 14, "b"));
    worker.submit(job(RenderWorker::kClipRender, 15, "d"));
    // The first call takes job 14 out of the queue. The second finds nothing left under "b", and
    // "z" was not submitted at all, so both return false.
    EXPECT_TRUE(worker.withdraw("b"));
    EXPECT_FALSE(worker.withdraw("b"));
    EXPECT_FALSE(worker.withdraw("z"));
    gate.open();
    // 13 passes 11 although it came later and is not marked urgent itself: it took over the
    // urgency of 12. Neither the replaced 12 nor the withdrawn 14 shows up.
    EXPECT_EQ(generations(collect(worker, 4)), (std::vector<std::uint64_t>{10, 13, 11, 15}));
    EXPECT_FALSE(worker.withdraw("a")) << "finished";
    EXPECT_EQ(gate.ran(), (std::vector<std::uint64_t>{10, 13, 11, 15}));
}

// Each finished job is told from the worker's thread once it can be taken; a
// cleared callback is never called again.
TEST(RenderWorkerThread, EveryFinishedJobIsToldOnceItCanBeTaken) {
    Gate gate;
    RenderWorker worker(nullptr, gate.runner());
    std::mutex mutex;
    std::condition_variable told;
    std::vector<std::size_t> takeable;
    std::vector<Outcome> taken;
    std::thread::id caller;
    // The callback calls take_finished on the worker's own thread, so the worker must not hold a
    // lock that take_finished needs while it calls back.
    worker.set_on_finished([&] {
        std::lock_guard lock(mutex);
        caller = std::this_thread::get_id();
        for (auto& o : worker.take_finished()) taken.push_back(std::move(o));
        // Stores the running total, not the size of this one batch.
        takeable.push_back(taken.size());
        told.notify_all();
    });
    for (std::uint64_t g = 1; g <= 3; ++g) worker.submit(job(RenderWorker::kExport, g));
    gate.open();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(told.wait_for(lock, 10s, [&] { return takeable.size() == 3; }));
        // A callback made before its outcome was ready would have found nothing and stored 0
        // first. Totals of 1, 2, 3 mean one new outcome per call.
        EXPECT_EQ(takeable, (std::vector<std::size_t>{1, 2, 3})) << "each told when ready";
        EXPECT_EQ(generations(taken), (std::vector<std::uint64_t>{1, 2, 3}));
        EXPECT_NE(caller, std::this_thread::get_id());
    }
    // The callback captures locals declared after the worker, which are destroyed before it.
    // Clearing it here keeps later jobs from reaching them.
    worker.set_on_finished({});
    worker.submit(job(RenderWorker::kExport, 4));
    // With the callback gone nobody else takes outcomes, so job 4 stays there for polling.
    EXPECT_EQ(generations(collect(worker, 1)), std::vector<std::uint64_t>{4});
    std::lock_guard lock(mutex);
    EXPECT_EQ(takeable.size(), 3u) << "not told after the callback was cleared";
}

TEST(RenderWorkerThread, KindsBeyondTheThreeCountAsLiveMixBuilds) {
    Gate gate;
    RenderWorker worker(nullptr, gate.runner());
    worker.submit(job(RenderWorker::kExport, 1));
    ASSERT_TRUE(gate.started(1));
    // Kind 7 matches none of the named kinds. It waits where a live mix would, so the live mix 3
    // replaces it and generation 2 is missing from the result.
    worker.submit(job(7, 2));
    worker.submit(job(RenderWorker::kLiveMix, 3));
    gate.open();
    EXPECT_EQ(generations(collect(worker, 2)), (std::vector<std::uint64_t>{1, 3}));
}

TEST(RenderWorkerThread, EveryOutcomeIsTakenOnce) {
    Gate gate;
    gate.open();
    RenderWorker worker(nullptr, gate.runner());
    EXPECT_TRUE(worker.take_finished().empty());
    // These exports share an empty key and still don't replace one another: exports queue up,
    // unlike clip renders and live mixes.
    for (std::uint64_t g = 1; g <= 20; ++g) worker.submit(job(RenderWorker::kExport, g));
    std::vector<Outcome> all = collect(worker, 20);
    std::vector<std::uint64_t> expected;
    for (std::uint64_t g = 1; g <= 20; ++g) expected.push_back(g);
    EXPECT_EQ(generations(all), expected);
    EXPECT_TRUE(worker.take_finished().empty());
}

TEST(RenderWorkerThread, AThrowingJobBecomesAFailedOutcomeAndTheThreadGoesOn) {
    core::Logger logger;
    auto sink = std::make_shared<core::testing::CaptureSink>();
    logger.addSink(sink);
    Gate gate;
    gate.open();
    RenderWorker worker(&logger, gate.runner());
    worker.submit(job(RenderWorker::kClipRender, 1, "throw"));
    // A different key, so this does not replace the job before it. The order 1, 2, 3 holds whether
    // the thread starts at once or later, as clip renders go before exports.
    worker.submit(job(RenderWorker::kClipRender, 2, "throw-other"));
    worker.submit(job(RenderWorker::kExport, 3));
    const auto outcomes = collect(worker, 3);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_FALSE(outcomes[0].ok);
    EXPECT_EQ(outcomes[0].key, "throw");
    EXPECT_EQ(outcomes[0].kind, RenderWorker::kClipRender);
    EXPECT_EQ(outcomes[0].message, "the disk is on fire");
    EXPECT_FALSE(outcomes[1].ok);
    // A thrown int carries no text, so the worker puts in a general message.
    EXPECT_EQ(outcomes[1].message, "the project could not be rendered");
    EXPECT_TRUE(outcomes[2].ok);
    // One record for each of the two failures; the export that succeeds logs nothing.
    ASSERT_EQ(sink->records.size(), 2u);
    EXPECT_EQ(sink->records[0].level, core::LogLevel::Warn);
    EXPECT_EQ(sink->records[0].category, "project");
    EXPECT_EQ(sink->records[0].message, "a background render failed: the disk is on fire");
}

// Gate's runner leaves the batch unset in its outcomes, and job 2 throws before it has one to
// return. The numbers can match only if the worker copies the batch from the job itself, after a
// failure as well.
TEST(RenderWorkerThread, OutcomesCarryTheBatchOfTheirJob) {
    Gate gate;
    gate.open();
    RenderWorker worker(nullptr, gate.runner());
    const std::uint64_t batches[] = {0, 5, 5, 6};
    for (std::uint64_t i = 0; i < 4; ++i) {
        Job j = job(RenderWorker::kExport, i, i == 2 ? "throw" : "");
        j.batch = batches[i];
        worker.submit(std::move(j));
    }
    const auto outcomes = collect(worker, 4);
    ASSERT_EQ(outcomes.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(outcomes[i].batch, batches[i]) << i;
    EXPECT_FALSE(outcomes[2].ok);
}

// A quit waited for every queued export (200 of them: 42.9 s) and for long
// renders to end: pending jobs are dropped and the running one is told to
// stop.
TEST(RenderWorkerThread, DestructionDropsWhatIsPendingAndStopsTheRunningJob) {
    std::atomic<bool> running{false};
    std::atomic<bool> toldToStop{false};
    // Not locked: the runner writes it on the worker's thread, and the test reads it only after
    // the worker has been destroyed.
    std::vector<std::uint64_t> ran;
    {
        // This job ends only when a stop is requested, so a destructor that merely waited for it
        // would hang the test.
        RenderWorker worker(nullptr, [&](const Job& job) {
            ran.push_back(job.generation);
            running = true;
            while (!services::render_stop_requested()) std::this_thread::yield();
            toldToStop = true;
            return Outcome{};
        });
        worker.submit(job(RenderWorker::kExport, 1));
        while (!running) std::this_thread::yield();
        // Submitted once job 1 is known to run, so these three, one of each kind, are certain to
        // be pending when the worker is destroyed.
        worker.submit(job(RenderWorker::kExport, 2));
        worker.submit(job(RenderWorker::kClipRender, 3, "clip"));
        worker.submit(job(RenderWorker::kLiveMix, 4));
    }
    EXPECT_TRUE(toldToStop);
    EXPECT_EQ(ran, std::vector<std::uint64_t>{1});
}

// Each waiting export holds a copy of the project: 200 of them held 368 MB.
TEST(RenderWorkerThread, AtMostFourExportRequestsWaitABatchCountingOnce) {
    Gate gate;
    RenderWorker worker(nullptr, gate.runner());
    worker.submit(job(RenderWorker::kExport, 1)); // runs, held at the gate
    ASSERT_TRUE(gate.started(1));
    EXPECT_TRUE(worker.export_room());
    for (std::uint64_t variant = 0; variant < 12; ++variant) {
        // Twelve jobs under batch 7 count as one waiting request, and the running export 1 does
        // not count. Singles 2 and 3 bring the number to three, which leaves room; single 4 makes
        // it four, and export_room turns false.
        Job batchJob = job(RenderWorker::kExport, 10 + variant);
        batchJob.batch = 7;
        worker.submit(batchJob);
    }
    for (std::uint64_t single = 2; single <= 3; ++single) {
        worker.submit(job(RenderWorker::kExport, single));
        EXPECT_TRUE(worker.export_room()) << single;
    }
    worker.submit(job(RenderWorker::kExport, 4));
    EXPECT_FALSE(worker.export_room());
    gate.open();
    // 1 held export, 12 of the batch and 3 singles make 16. With the queue empty there is room
    // again.
    ASSERT_EQ(collect(worker, 16).size(), 16u);
    EXPECT_TRUE(worker.export_room());
}

TEST(RenderWorkerThread, AWorkerWithoutJobsStartsNoThread) {
    // A worker that got no job must still be destroyed without trouble, and its runner stays
    // uncalled.
    Gate gate;
    { RenderWorker worker(nullptr, gate.runner()); }
    EXPECT_TRUE(gate.ran().empty());
}

// Objects handed over from two threads at once are all released, each on
// the release thread, never on a thread that handed it over.
TEST(ReleaseThreadCheck, ObjectsAreReleasedOnItsOwnThread) {
    // The deleters use the mutex and the list below, so both are declared outside the block and
    // outlive the releaser.
    std::mutex mutex;
    std::vector<std::thread::id> releasedOn;
    std::weak_ptr<const void> last;
    std::thread::id first;
    std::thread::id second;
    {
        ReleaseThread releaser;
        const auto tracked = [&] {
            // The deleter notes the thread on which the last reference goes, which is what the
            // checks at the end compare.
            return std::shared_ptr<const void>(new int(0), [&](const void* p) {
                std::lock_guard lock(mutex);
                releasedOn.push_back(std::this_thread::get_id());
                delete static_cast<const int*>(p);
            });
        };
        const auto handOver = [&](std::thread::id* self) {
            *self = std::this_thread::get_id();
            // Moved in: a braced list would keep a copy of each until the
            // statement ends and might drop the last reference here.
            for (int i = 0; i < 50; ++i) {
                std::vector<std::shared_ptr<const void>> pair;
                pair.push_back(tracked());
                pair.push_back(tracked());
                releaser.release(std::move(pair));
            }
            // An empty list is accepted and adds nothing to the count.
            releaser.release({});
        };
        std::thread a(handOver, &first);
        std::thread b(handOver, &second);
        a.join();
        b.join();
        auto object = tracked();
        // A weak pointer watches the object without keeping it alive; once the object is moved
        // into the list below, the releaser has the last reference.
        last = object;
        std::vector<std::shared_ptr<const void>> single;
        single.push_back(std::move(object));
        releaser.release(std::move(single));
        // Waits about ten seconds at the least before giving up.
        for (int i = 0; i < 10000 && !last.expired(); ++i) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(last.expired()); // released without waiting for the end
    }
    std::lock_guard lock(mutex);
    // Two threads with 50 pairs each hand over 200 objects, and the single one makes 201. The
    // releaser is gone by now, so none can still be on its way.
    ASSERT_EQ(releasedOn.size(), 201u);
    for (const std::thread::id id : releasedOn) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_NE(id, first);
        EXPECT_NE(id, second);
    }
}

// Nothing handed over: no thread; what is left at destruction goes with it.
TEST(ReleaseThreadCheck, DestructionReleasesWhatIsLeft) {
    { ReleaseThread idle; }
    std::weak_ptr<const int> left;
    {
        ReleaseThread releaser;
        auto object = std::make_shared<const int>(1);
        left = object;
        // A braced list is fine here: its copies go when the statement ends, and this test does
        // not ask which thread frees the objects.
        releaser.release({std::move(object), std::make_shared<const int>(2)});
    }
    // Checked without waiting: the destructor must have let go of everything before it returns.
    EXPECT_TRUE(left.expired());
}

// The jobs themselves, on small audio-track projects.
class RenderWorkerJobs : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so the logger and sink declared further down
    // can be used here.
    RenderWorkerJobs() { logger.addSink(sink); }

    // A project of audio tracks, each playing a DC file of its level for four
    // beats (two seconds).
    std::shared_ptr<const model::Project>
    project_of_levels(const std::vector<std::pair<std::string, float>>& tracks) {
        std::vector<model::Track> list;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            // The counter goes on across calls, so a second project in the same test does not
            // overwrite the files of the first.
            const std::string file = "dc" + std::to_string(files++) + ".wav";
            // 96000 frames at 48000 Hz are the two seconds named above.
            samples.write_dc(file, 96000, tracks[i].second);
            list.push_back(services::testing::audio_track(tracks[i].first, file));
        }
        return std::make_shared<const model::Project>(services::testing::project_of(list));
    }

    Job export_job(std::shared_ptr<const model::Project> project, const std::string& name) {
        Job j;
        j.kind = RenderWorker::kExport;
        j.project = std::move(project);
        j.settings.samplesDir = samples.path();
        // Without the limiter the levels of the tracks simply add up, so the tests can work out
        // the sample values in advance.
        j.settings.masterLimiter = false;
        j.outputPath = (out.path() / name).string();
        // Float samples keep the levels free of integer rounding, which the tolerances of 1e-5 and
        // 1e-6 rely on.
        j.encoding = services::EncodingSpec::bit_depth(engine::SampleFormat::float32);
        return j;
    }

    std::vector<Outcome> run_all(std::vector<Job> jobs) {
        // No runner is given, so the worker does its real renders. It is destroyed on return,
        // which would stop jobs that collect gave up waiting for.
        RenderWorker worker(&logger);
        const std::size_t count = jobs.size();
        for (auto& j : jobs) worker.submit(std::move(j));
        return collect(worker, count);
    }

    int files = 0;
    core::Logger logger;
    std::shared_ptr<core::testing::CaptureSink> sink =
        std::make_shared<core::testing::CaptureSink>();
    services::testing::SamplesFolder samples;
    core::testing::TempFolder out;
};

TEST_F(RenderWorkerJobs, ExportWritesTheMixAndItsStems) {
    auto job = export_job(
        project_of_levels({{"Bass: low", 0.25f}, {"", 0.5f}, {"Bass: low", 0.125f}}), "song.wav");
    job.stems = true;
    // Neither folder exists yet; the export has to create both levels.
    job.stemsFolder = (out.path() / "stems" / "deep").string();
    job.generation = 9;
    const auto outcomes = run_all({job});
    ASSERT_EQ(outcomes.size(), 1u);
    const auto& o = outcomes[0];
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_EQ(o.generation, 9u);
    EXPECT_EQ(o.path, job.outputPath);
    // 96000 frames divided by 48000 per second.
    EXPECT_DOUBLE_EQ(o.seconds, 2.0);
    EXPECT_EQ(o.audio, nullptr);
    EXPECT_TRUE(o.warnings.empty());
    const std::string folder = job.stemsFolder + "/";
    // The colon becomes an underscore, and a track without a name is called "Track". The second
    // "Bass: low" gets a 3, its place among the tracks, so it does not overwrite the first stem.
    EXPECT_EQ(o.stemFiles, (std::vector<std::string>{folder + "song - Bass_ low.wav",
                                                     folder + "song - Track.wav",
                                                     folder + "song - Bass_ low 3.wav"}));
    engine::AudioData mix;
    ASSERT_TRUE(engine::load_wav_file(job.outputPath, mix, nullptr));
    EXPECT_EQ(mix.frames, 96000);
    // 0.25 + 0.5 + 0.125 = 0.875.
    EXPECT_NEAR(mix.samples[0], 0.875f, 1e-5f);
    const float levels[] = {0.25f, 0.5f, 0.125f};
    for (std::size_t i = 0; i < o.stemFiles.size() && i < 3; ++i) {
        engine::AudioData stem;
        ASSERT_TRUE(engine::load_wav_file(o.stemFiles[i], stem, nullptr)) << o.stemFiles[i];
        EXPECT_EQ(stem.frames, 96000);
        EXPECT_NEAR(stem.samples[1000], levels[i], 1e-6f) << o.stemFiles[i];
    }
    EXPECT_TRUE(sink->records.empty());
}

TEST_F(RenderWorkerJobs, NothingToHearAndFailures) {
    // Not quite zero: a level of 5e-7 still counts as silence.
    auto silent = export_job(project_of_levels({{"Quiet", 5e-7f}}), "quiet.wav");
    auto empty = export_job(std::make_shared<const model::Project>(), "empty.wav");
    auto missing = export_job(nullptr, "missing.wav");
    auto unwritable = export_job(project_of_levels({{"Loud", 0.5f}}), "x.flac");
    unwritable.container = services::AudioContainer::flac; // FLAC holds no float samples
    const auto outcomes = run_all({silent, empty, missing, unwritable});
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[0].message, "nothing to hear yet");
    EXPECT_EQ(outcomes[1].message, "nothing to hear yet");
    EXPECT_EQ(outcomes[2].message, "the project could not be rendered");
    EXPECT_EQ(outcomes[3].message, "this container cannot hold that quality: flac");
    for (const auto& o : outcomes) {
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.path.empty());
        EXPECT_FALSE(std::filesystem::exists(o.path.empty() ? "/nonexistent/x" : o.path));
    }
    EXPECT_FALSE(std::filesystem::exists(silent.outputPath));
    // Silence and an empty project are ordinary answers and are not logged. The null project gives
    // a warning with the general prefix, the refused format an error with its own text.
    ASSERT_EQ(sink->records.size(), 2u);
    EXPECT_EQ(sink->records[0].level, core::LogLevel::Warn);
    EXPECT_EQ(sink->records[0].message,
              "a background render failed: the project could not be rendered");
    EXPECT_EQ(sink->records[1].level, core::LogLevel::Error);
    EXPECT_EQ(sink->records[1].category, "project");
    EXPECT_EQ(sink->records[1].message, outcomes[3].message);
}

TEST_F(RenderWorkerJobs, ClipRendersAndLiveMixesCarryAudio) {
    auto project = project_of_levels({{"Silent", 0.0f}, {"Loud", 0.5f}});
    Job clip;
    clip.kind = RenderWorker::kClipRender;
    clip.key = "slot 0";
    clip.project = project;
    // Track 0 is the silent one: a clip render succeeds and carries its audio even if there is
    // nothing to hear, unlike an export.
    clip.trackIndex = 0;
    clip.clipId = project->tracks[0].clips[0].id;
    clip.settings.samplesDir = samples.path();
    Job mix;
    mix.kind = RenderWorker::kLiveMix;
    mix.project = project;
    mix.settings.samplesDir = samples.path();
    mix.generation = 3;
    mix.cache = std::make_shared<engine::NodeCache>();
    Job nothing;
    nothing.kind = RenderWorker::kLiveMix;
    nothing.project = std::make_shared<const model::Project>();
    // Its own key keeps it apart from the first clip, and the new id matches no clip of the track.
    Job wrongClip = clip;
    wrongClip.key = "slot 1";
    wrongClip.clipId = model::generate_uuid();

    RenderWorker worker(&logger);
    // Submitted and collected one by one, because two pending live mixes would replace each other.
    // The last two may wait together: the live mix goes before the clip render either way, so
    // rest[0] is the empty project.
    worker.submit(clip);
    auto first = collect(worker, 1);
    worker.submit(mix);
    auto second = collect(worker, 1);
    worker.submit(nothing);
    worker.submit(wrongClip);
    auto rest = collect(worker, 2);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(rest.size(), 2u);

    const auto& c = first[0];
    ASSERT_TRUE(c.ok) << c.message;
    EXPECT_EQ(c.key, "slot 0");
    ASSERT_NE(c.audio, nullptr);
    EXPECT_EQ(c.audio->frames, 96000);
    EXPECT_EQ(c.audio->channels, 2);
    EXPECT_DOUBLE_EQ(c.seconds, 2.0);

    const auto& m = second[0];
    ASSERT_TRUE(m.ok) << m.message;
    EXPECT_EQ(m.generation, 3u);
    ASSERT_NE(m.palette, nullptr);
    EXPECT_EQ(m.palette->tracks.size(), 2u);
    EXPECT_EQ(m.audio, nullptr) << "a live mix that could be built needs no render of the song";
    EXPECT_DOUBLE_EQ(m.seconds, 2.0);

    // For a live mix an empty project is a success with no audio, no palette and zero seconds,
    // where an export reports "nothing to hear yet".
    EXPECT_TRUE(rest[0].ok);
    EXPECT_EQ(rest[0].audio, nullptr);
    EXPECT_EQ(rest[0].palette, nullptr);
    EXPECT_EQ(rest[0].seconds, 0.0);
    EXPECT_FALSE(rest[1].ok);
    EXPECT_EQ(rest[1].message, "render_clip: the clip does not exist on the track");
}

// Ten two-hour exports kept the program alive 400 s after SIGTERM: the
// running export stops at its next piece and leaves no file, the queued one
// never starts.
TEST_F(RenderWorkerJobs, DestroyingTheWorkerStopsALongExportAndDropsTheQueued) {
    auto project = project_of_levels({{"Loud", 0.5f}});
    Job longExport = export_job(project, "long.wav");
    // The song lasts two seconds; asking for the longest render permitted keeps the export busy
    // until the worker is destroyed.
    longExport.settings.lengthFrames =
        static_cast<std::int64_t>(services::kMaxRenderSeconds * longExport.settings.sampleRate);
    const Job queued = export_job(project, "queued.wav");
    {
        RenderWorker worker(&logger);
        worker.submit(longExport);
        worker.submit(queued);
        // Its file is being written.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // Compares only the start of the name, so a file with something appended to "long.wav"
        // counts too.
        const auto writing = [&] {
            for (const auto& entry : std::filesystem::directory_iterator(out.path()))
                if (entry.path().filename().string().starts_with("long.wav")) return true;
            return false;
        };
        while (!writing() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(writing());
    }
    // One check for both jobs: the half-written file has been removed, and the queued export has
    // not created one.
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

} // namespace
} // namespace vireon::app
