// links: vireon_program vireon_qmlplugin Qt6::Quick Qt6::Gui Qt6::Qml
// The Control API over loopback pumped every 30 ms by the bench (a caller
// without the servers' wake-up): the round trip of app.ping (median and
// 99th percentile, the pump's wait included),
// tracks.list on a 50-track project (GUI-thread time of the dispatcher
// alone), and 10 000 pipelined requests from one client (throughput and the
// longest single pump, that is the GUI thread's longest stall).
// EditCall/method/notes/window: one clips.addNote (method 0) or
// tracks.setVolume (method 1) through the dispatcher, over the program's own
// controllers with a 16-track song of 24 clips per track holding `notes`
// notes; with window 1 the real Main.qml window is open (offscreen) and
// each call is followed by the events it leaves and the frame that shows
// it (up to 40 ms of waiting, which costs no processor time). The figures
// are the GUI thread's processor time per call: `call_*` the dispatcher's
// call alone (the views' bindings that its signals re-read run inside it),
// `total_*` the call with its events and frame; median and 99th percentile
// of 100 calls.
// EditFromClient/method/song: one clips.addNote (method 0) or
// tracks.setVolume (method 1) sent by a client on a thread of its own over
// TCP to the program's own Control API (its server, handler and wake-up as
// the program wires them) with the real window open (offscreen), on a small
// project (song 0: one track, one clip of 16 notes) or the 16-track song of
// 24 clips per track (song 1). The figure is the client's wall time from its
// send to the reply, notifications skipped: median and 99th percentile of
// 200 calls, spaced by 0 to 9 ms as a script's would be.
// SongThroughApi: the 16-track song of 618 clips of 16 notes (9,888 notes)
// built by a client over loopback through the program's own server while
// the window is open: 16 tracks added and given an instrument, then per
// round one clips.add for every track in one batch and the clips' notes in
// batches of 16 requests, each batch awaited. Wall time, the process's and
// the GUI thread's processor time, the notes written and the longest batch;
// it gives up after the argument's seconds.
#include "api_server/api_dispatcher.h"
#include "api_server/api_server.h"
#include "api_server/api_services.h"
#include "bench/program_window.h"
#include "bench/project_rig.h"
#include "program/main_window.h"
#include "program/program.h"
#include "tests/api_server/loopback_client.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

Q_IMPORT_QML_PLUGIN(Vireon_AppPlugin)

namespace {

using namespace vireon;
using api_server::json;
using Clock = std::chrono::steady_clock;
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
constexpr auto kPumpPeriod = std::chrono::milliseconds(30);

std::string ping(int id) {
    return "{\"id\":" + std::to_string(id) + ",\"method\":\"app.ping\",\"token\":\"" + kToken +
           "\"}\n";
}

// The rig's project replaced by `tracks` MIDI tracks, each with a clip of 16
// notes and a delay.
void fill_project(bench::ProjectRig& rig, int tracks) {
    model::Project project = bench::songOf16Tracks(8.0);
    project.tracks.resize(1);
    while (static_cast<int>(project.tracks.size()) < tracks) {
        model::Track copy = project.tracks[0];
        copy.id = model::generate_uuid();
        copy.name = "Track " + std::to_string(project.tracks.size() + 1);
        for (auto& device : copy.devices) device.id = model::generate_uuid();
        for (auto& clip : copy.clips) {
            clip.id = model::generate_uuid();
            for (auto& note : clip.notes) note.id = model::generate_uuid();
        }
        project.tracks.push_back(std::move(copy));
    }
    rig.project->resetDocument(std::move(project), QString());
}

struct Served {
    bench::ProjectRig rig;
    api_server::ApiContext context{rig.project.get(), rig.transport.get()};
    api_server::ApiServer server{rig.logger};
    Served() {
        server.setHandler([this](const std::string& method, const std::string& params) {
            return api_server::handle_api_call(context, method, params);
        });
        server.start(0, kToken);
    }
    // Pumps every 30 ms on this (the GUI) thread until `done`; the longest pump.
    double pumpUntil(const std::atomic<bool>& done) {
        double longest = 0.0;
        auto next = Clock::now();
        while (!done.load()) {
            next += kPumpPeriod;
            std::this_thread::sleep_until(next);
            const auto start = Clock::now();
            server.pump();
            longest = std::max(
                longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        return longest;
    }
};

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

void BM_PingRoundTripWithPump(benchmark::State& state) {
    Served served;
    std::vector<double> trips;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread client([&] {
            api_server::testing::LoopbackClient connection(served.server.port());
            for (int i = 0; i < 100; ++i) {
                const auto start = Clock::now();
                connection.send(ping(i));
                connection.readLine(5000);
                trips.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                // Arrive at a random phase of the pump, as a script would.
                std::this_thread::sleep_for(std::chrono::milliseconds(7 * (i % 5)));
            }
            done.store(true);
        });
        served.pumpUntil(done);
        client.join();
    }
    state.counters["median_ms"] = percentile(trips, 0.5);
    state.counters["p99_ms"] = percentile(trips, 0.99);
}
BENCHMARK(BM_PingRoundTripWithPump)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrackListOf50Tracks(benchmark::State& state) {
    bench::ProjectRig rig;
    fill_project(rig, 50);
    api_server::ApiContext context{rig.project.get(), rig.transport.get()};
    const QString first = rig.firstTrack();
    const bool afterEdit = state.range(0) != 0;
    double volume = 0.5;
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (afterEdit) {
            // A one-value edit first, so the track list is built anew.
            state.PauseTiming();
            volume = volume == 0.5 ? 0.6 : 0.5;
            rig.project->setTrackVolume(first, volume);
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
        const std::string reply = api_server::handle_api_call(context, "tracks.list", "{}");
        bytes = reply.size();
        benchmark::DoNotOptimize(reply.data());
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TrackListOf50Tracks)
    ->ArgName("after_edit")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_TenThousandRequests(benchmark::State& state) {
    Served served;
    constexpr int kRequests = 10000;
    constexpr int kWindow = 32; // as many in flight as the queue takes
    double longestPump = 0.0, seconds = 0.0;
    int refused = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        const auto start = Clock::now();
        std::thread client([&] {
            api_server::testing::LoopbackClient connection(served.server.port());
            int sent = 0, answered = 0;
            while (answered < kRequests) {
                std::string burst;
                while (sent < kRequests && sent - answered < kWindow) burst += ping(sent++);
                if (!burst.empty()) connection.send(burst);
                if (auto line = connection.readLine(5000)) {
                    ++answered;
                    if (line->find("\"error\"") != std::string::npos) ++refused;
                } else {
                    break;
                }
            }
            done.store(true);
        });
        longestPump = served.pumpUntil(done);
        client.join();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["requests_per_s"] = kRequests / seconds;
    state.counters["longest_pump_ms"] = longestPump;
    state.counters["refused"] = refused;
}
BENCHMARK(BM_TenThousandRequests)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double cpuMs(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double guiCpuMs() {
    return cpuMs(CLOCK_THREAD_CPUTIME_ID);
}

// The program's services and controllers on a fresh data folder, with the
// real Main.qml window open offscreen when asked.
struct Windowed : bench::ProgramWindow {
    api_server::ApiContext context{&program->project(), &program->transport()};

    explicit Windowed(bool withWindow) {
        if (!withWindow) return;
        load();
        nextFrame(30000);
    }
    std::string call(const std::string& method, const json& params) {
        return api_server::handle_api_call(context, method, params.dump());
    }
};

std::string idText(const model::Uuid& id) {
    return model::to_string(id);
}

// The parameters of the `i`th edit: a volume that alternates, or a note
// that moves round a bar.
json editParams(bool setVolume, const std::string& trackId, const std::string& clipId, int i) {
    if (setVolume) return json{{"id", trackId}, {"volume", i % 2 == 0 ? 0.6 : 0.5}};
    return json{{"trackId", trackId},
                {"clipId", clipId},
                {"pitch", 60 + i % 12},
                {"startBeats", (i % 16) * 0.25},
                {"lengthBeats", 0.25}};
}

void EditCall(benchmark::State& state) {
    const bool setVolume = state.range(0) == 1;
    const int notes = static_cast<int>(state.range(1));
    Windowed rig(state.range(2) != 0);
    rig.program->project().resetDocument(bench::songOf16x24(notes), QString());
    rig.wait(3000);
    const model::Track& first = rig.program->project().document().tracks.front();
    const std::string trackId = idText(first.id);
    const std::string clipId = idText(first.clips.front().id);
    std::vector<double> calls, totals;
    constexpr int kCalls = 100;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            const json params = editParams(setVolume, trackId, clipId, i);
            const double start = guiCpuMs();
            const std::string reply =
                rig.call(setVolume ? "tracks.setVolume" : "clips.addNote", params);
            const double called = guiCpuMs();
            rig.nextFrame(40);
            calls.push_back(called - start);
            totals.push_back(guiCpuMs() - start);
            benchmark::DoNotOptimize(reply.data());
        }
    }
    state.counters["call_median_ms"] = percentile(calls, 0.5);
    state.counters["call_p99_ms"] = percentile(calls, 0.99);
    state.counters["total_median_ms"] = percentile(totals, 0.5);
    state.counters["total_p99_ms"] = percentile(totals, 0.99);
}
BENCHMARK(EditCall)
    ->ArgNames({"method", "notes", "window"})
    ->ArgsProduct({{0, 1}, {100, 1000, 10000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void EditFromClient(benchmark::State& state) {
    const bool setVolume = state.range(0) == 1;
    Windowed rig(true);
    if (state.range(1) == 0) {
        model::Project small = bench::songOf16Tracks(8.0);
        small.tracks.resize(1);
        rig.program->project().resetDocument(std::move(small), QString());
    } else {
        rig.program->project().resetDocument(bench::songOf16x24(), QString());
    }
    rig.wait(3000);
    const model::Track& first = rig.program->project().document().tracks.front();
    const std::string trackId = idText(first.id);
    const std::string clipId = idText(first.clips.front().id);
    api_server::ApiServer& server = rig.program->api().api();
    server.start(0, kToken);
    constexpr int kCalls = 200;
    std::vector<double> trips;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread client([&] {
            api_server::testing::LoopbackClient connection(server.port());
            for (int i = 0; i < kCalls; ++i) {
                const json params = editParams(setVolume, trackId, clipId, i);
                const std::string line =
                    json{{"id", i},
                         {"method", setVolume ? "tracks.setVolume" : "clips.addNote"},
                         {"params", params},
                         {"token", kToken}}
                        .dump() +
                    "\n";
                const auto start = Clock::now();
                connection.send(line);
                bool answered = false;
                while (auto reply = connection.readLine(10000)) {
                    const json parsed = json::parse(*reply, nullptr, false);
                    if (parsed.is_object() && parsed.value("id", -1) == i) {
                        answered = true;
                        break;
                    }
                }
                if (!answered) break;
                trips.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                std::this_thread::sleep_for(std::chrono::milliseconds((i * 7) % 10));
            }
            done.store(true);
        });
        while (!done.load()) rig.nextFrame(50);
        client.join();
    }
    server.stop();
    if (trips.size() != static_cast<std::size_t>(kCalls)) {
        state.SkipWithError("a call went unanswered");
        return;
    }
    state.counters["median_ms"] = percentile(trips, 0.5);
    state.counters["p99_ms"] = percentile(trips, 0.99);
}
BENCHMARK(EditFromClient)
    ->ArgNames({"method", "song"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void SongThroughApi(benchmark::State& state) {
    constexpr int kTracks = 16;
    constexpr int kClips = 618;
    constexpr int kNotesPerClip = 16;
    const double limitSeconds = static_cast<double>(state.range(0));
    Windowed rig(true);
    model::Project empty;
    empty.name = "API song";
    rig.program->project().resetDocument(std::move(empty), QString());
    rig.wait(1000);
    api_server::ApiServer& server = rig.program->api().api();
    server.start(0, kToken);

    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::atomic<int> written{0};
        double longestBatchMs = 0.0;
        const double cpuStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const double guiStart = guiCpuMs();
        const auto start = Clock::now();
        std::thread client([&] {
            api_server::testing::LoopbackClient connection(server.port());
            int id = 0;
            auto request = [&](const std::string& method, const json& params) {
                return json{{"id", ++id}, {"method", method}, {"params", params}, {"token", kToken}}
                           .dump() +
                       "\n";
            };
            // Sends the batch and reads its replies; their results, none when one is missing.
            auto batch = [&](const std::string& lines, int count) {
                const auto sent = Clock::now();
                std::vector<json> results;
                connection.send(lines);
                while (static_cast<int>(results.size()) < count) {
                    const auto line = connection.readLine(120000);
                    if (!line) return std::vector<json>();
                    const json reply = json::parse(*line, nullptr, false);
                    if (!reply.is_object() || !reply.contains("id")) continue; // a notification
                    results.push_back(reply.value("result", json()));
                }
                longestBatchMs = std::max(
                    longestBatchMs,
                    std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                return results;
            };
            auto overTime = [&] {
                return std::chrono::duration<double>(Clock::now() - start).count() > limitSeconds;
            };
            std::vector<std::string> tracks;
            for (int t = 0; t < kTracks; ++t) {
                const auto added = batch(request("tracks.add", json::object()), 1);
                if (added.empty()) break;
                tracks.push_back(added[0].value("id", ""));
                batch(request("tracks.setInstrument",
                              {{"id", tracks.back()}, {"patch", "Modular Lead"}}),
                      1);
            }
            for (int first = 0; first < kClips && !overTime() && tracks.size() == kTracks;
                 first += kTracks) {
                const int count = std::min(kTracks, kClips - first);
                std::string adds;
                for (int c = 0; c < count; ++c)
                    adds += request("clips.add", {{"trackId", tracks[static_cast<std::size_t>(c)]},
                                                  {"startBeats", (first / kTracks) * 8.0},
                                                  {"lengthBeats", 8.0}});
                const auto clips = batch(adds, count);
                if (clips.size() != static_cast<std::size_t>(count)) break;
                for (int c = 0; c < count && !overTime(); ++c) {
                    std::string notes;
                    for (int n = 0; n < kNotesPerClip; ++n)
                        notes += request(
                            "clips.addNote",
                            {{"trackId", tracks[static_cast<std::size_t>(c)]},
                             {"clipId", clips[static_cast<std::size_t>(c)].value("clipId", "")},
                             {"pitch", 48 + (n * 5 + c) % 24},
                             {"startBeats", n * 0.5},
                             {"lengthBeats", 0.4}});
                    const auto added = batch(notes, kNotesPerClip);
                    for (const json& result : added)
                        if (result.contains("noteId")) ++written;
                    if (added.empty()) break;
                }
            }
            done.store(true);
        });
        while (!done.load()) {
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        client.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["notes"] = written.load();
        state.counters["wall_s"] = seconds;
        state.counters["cpu_s"] = (cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / 1000.0;
        state.counters["gui_cpu_s"] = (guiCpuMs() - guiStart) / 1000.0;
        state.counters["longest_batch_ms"] = longestBatchMs;
    }
    server.stop();
}
BENCHMARK(SongThroughApi)
    ->ArgName("limit_s")
    ->Arg(300)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The controls the program shows.
    qputenv("QT_QUICK_CONTROLS_STYLE", vireon::app::kControlsStyle);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
