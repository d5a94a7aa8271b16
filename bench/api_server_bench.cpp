// links: vireon_api_server
// The Control API over loopback with the program's 30 ms pump: the round
// trip of app.ping (median and 99th percentile, the pump's wait included),
// tracks.list on a 50-track project (GUI-thread time of the dispatcher
// alone), and 10 000 pipelined requests from one client (throughput and the
// longest single pump, that is the GUI thread's longest stall).
#include "api_server/api_dispatcher.h"
#include "api_server/api_server.h"
#include "bench/project_rig.h"
#include "tests/api_server/loopback_client.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace vireon;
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
