#include "app/project_controller.h"

#include "app/render_worker.h"
#include "app/transport_controller.h"
#include "model/records.h"
#include "tests/app/playback_songs.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/signal_log.h"
#include "tests/support/true_peak_readings.h"

#include "engine/audio_engine.h"
#include "engine/dsp/true_peak_limiter.h"
#include "services/analysis/loudness.h"
#include "services/analysis/spectrum.h"
#include "services/analysis/stereo.h"
#include "services/audio_files/audio_writers.h"
#include "services/render/render_project.h"
#include "services/render/track_instrument.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

using test_songs::leadTrack;
using test_songs::songOf;

class PlaybackTest : public ::testing::Test, protected ProjectFixture {
protected:
    PlaybackTest() {
        // Finished renders are taken whenever the event loop runs: every one is kept here.
        QObject::connect(project.get(), &ProjectController::renderResultsTaken, &listener_,
                         [this](const std::vector<RenderWorker::Outcome>& outcomes) {
                             announced_.insert(announced_.end(), outcomes.begin(), outcomes.end());
                         });
    }
    // Runs the event loop until an outcome of `kind` is taken that no earlier
    // call returned, or `timeoutMs` pass; returns every outcome taken since
    // the last call, in order.
    std::vector<RenderWorker::Outcome> nextOutcomes(std::uint32_t kind, int timeoutMs = 20000) {
        const auto arrived = [&] {
            return std::any_of(announced_.begin() + static_cast<std::ptrdiff_t>(returned_),
                               announced_.end(),
                               [&](const RenderWorker::Outcome& o) { return o.kind == kind; });
        };
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!arrived() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            if (!arrived()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::vector<RenderWorker::Outcome> taken(
            announced_.begin() + static_cast<std::ptrdiff_t>(returned_), announced_.end());
        returned_ = announced_.size();
        return taken;
    }
    void playSong(std::vector<model::Track> tracks) {
        project->resetDocument(songOf(std::move(tracks)), "");
        transport->play();
        ASSERT_TRUE(transport->playing());
    }
    QString firstTrackId() const {
        return QString::fromStdString(model::to_string(project->document().tracks[0].id));
    }
    QString firstClipId() const {
        return QString::fromStdString(model::to_string(project->document().tracks[0].clips[0].id));
    }
    bool somethingPlays() const {
        return project->livePalette() != nullptr || project->liveBackingTrack() != nullptr;
    }
    // Runs the posted single shots, so a scheduled rebuild is submitted.
    static void runEventLoopPass() { QCoreApplication::processEvents(); }
    // The generations of the live-mix outcomes taken until one of `wanted`
    // arrives, in arrival order.
    std::vector<std::uint64_t> liveMixesUntil(std::uint64_t wanted) {
        std::vector<std::uint64_t> seen;
        for (int round = 0; round < 4; ++round) {
            for (const auto& o : nextOutcomes(RenderWorker::kLiveMix))
                if (o.kind == RenderWorker::kLiveMix) seen.push_back(o.generation);
            if (!seen.empty() && seen.back() >= wanted) break;
        }
        return seen;
    }
    // Waits for the rebuild an edit scheduled and returns its generation.
    std::uint64_t rebuilt() {
        const auto seen = liveMixesUntil(0);
        return seen.empty() ? 0 : seen.back();
    }
    // A structural edit: one more note in the first track's clip.
    void addNote(double start = 3.5) {
        ASSERT_FALSE(
            project->addNote(firstTrackId(), firstClipId(), 72, 100, start, 0.25).isEmpty());
    }
    services::RenderSettings offlineSettings() const {
        services::RenderSettings settings;
        settings.sampleRate = backend->openedSettings().sampleRate;
        settings.channels = 2;
        settings.blockFrames = 512;
        settings.samplesDir = project->samplesDirectory().toStdString();
        return settings;
    }
    // The next `blocks` blocks heard, and the song frame where they start.
    std::pair<std::int64_t, std::vector<float>> heardBlocks(int blocks) {
        const std::int64_t from = audio->engine().position.load();
        std::vector<float> heard;
        for (int i = 0; i < blocks; ++i) {
            backend->renderBlocks(1);
            heard.insert(heard.end(), backend->lastBlock.begin(), backend->lastBlock.end());
        }
        // What leaves the engine trails the playhead by the limiter's look-ahead.
        return {from - static_cast<std::int64_t>(lookAheadSamples() / 2), heard};
    }
    // The largest difference between what was heard from `from` on and the
    // offline render of the document as it is now.
    float differenceFromRendered(const std::pair<std::int64_t, std::vector<float>>& heard) {
        services::RenderResult expected;
        EXPECT_TRUE(services::render_project(project->document(), offlineSettings(), expected));
        float worst = 0.0f;
        const std::int64_t first = heard.first * 2;
        for (std::size_t i = 0; i < heard.second.size(); ++i) {
            const std::int64_t at = first + static_cast<std::int64_t>(i);
            const float want = at >= 0 && at < static_cast<std::int64_t>(expected.samples.size())
                                   ? expected.samples[static_cast<std::size_t>(at)]
                                   : 0.0f;
            worst = std::max(worst, std::fabs(heard.second[i] - want));
        }
        return worst;
    }
    QObject listener_;
    std::vector<RenderWorker::Outcome> announced_;
    std::size_t returned_ = 0;

    // Frames the song's safety limiter holds: its output trails the mix by them.
    std::size_t lookAheadSamples() const {
        engine::dsp::TruePeakLimiter limiter;
        limiter.prepare(2, backend->openedSettings().sampleRate);
        return static_cast<std::size_t>(limiter.latency()) * 2;
    }

    // Whole blocks of the sound card that the limiter's look-ahead spans.
    int lookAheadBlocks() const {
        const std::size_t block = std::max<std::size_t>(backend->lastBlock.size(), 2);
        return static_cast<int>((lookAheadSamples() + block - 1) / block);
    }

    // The loudest sample of the next blocks, past what the limiter held from before.
    float loudestRendered(int blocks) {
        float peak = 0.0f;
        std::size_t skip = lookAheadSamples();
        for (int i = 0; i < blocks; ++i) {
            backend->renderBlocks(1);
            for (float s : backend->lastBlock) {
                if (skip > 0) {
                    --skip;
                    continue;
                }
                peak = std::max(peak, std::fabs(s));
            }
        }
        return peak;
    }
};

TEST_F(PlaybackTest, PlayRendersMeasuresAndInstallsTheLiveMix) {
    project->resetDocument(songOf({leadTrack()}), "");
    SignalLog log(project.get());
    transport->play();
    ASSERT_NE(project->livePalette(), nullptr);
    EXPECT_EQ(project->liveBackingTrack(), nullptr);
    const QStringList expected{"mixerLevelsChanged", "masterLevelChanged", "spectrumBandsChanged",
                               "loudnessChanged", "stereoChanged"};
    QStringList measured;
    for (const QString& name : log.names())
        if (expected.contains(name)) measured.append(name);
    EXPECT_EQ(measured, expected);
    EXPECT_GT(loudestRendered(40), 0.01f);
    EXPECT_EQ(project->message(), "");
}

TEST_F(PlaybackTest, EmptySongClearsTheMixWithoutAMessage) {
    playSong({leadTrack()});
    transport->stop();
    project->resetDocument(model::Project(), "");
    SignalLog log(project.get());
    transport->play();
    EXPECT_FALSE(somethingPlays());
    EXPECT_EQ(log.count("messageChanged"), 0);
    EXPECT_EQ(log.count("masterLevelChanged"), 1);
    EXPECT_EQ(loudestRendered(40), 0.0f);
}

TEST_F(PlaybackTest, AFailedRenderStopsTheOldMix) {
    playSong({leadTrack()});
    transport->stop();
    // Far beyond the longest song a render makes.
    project->resetDocument(songOf({leadTrack(1.0e7)}), "");
    transport->play();
    EXPECT_TRUE(project->problem());
    EXPECT_TRUE(project->message().startsWith("The project could not be played: "))
        << project->message().toStdString();
    EXPECT_FALSE(somethingPlays());
    EXPECT_EQ(loudestRendered(40), 0.0f) << "the old document's mix went on playing";
    const auto warnings = messages(core::LogLevel::Warn, "project");
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back().rfind("the project could not be prepared for playback: ", 0), 0u);
}

TEST_F(PlaybackTest, OneTransactionWhilePlayingGivesOneRebuild) {
    playSong({leadTrack()});
    addNote();
    const std::uint64_t first = rebuilt();
    ASSERT_GT(first, 0u);
    project->addGroupTrack(); // begun, executed, ended: three notifications
    runEventLoopPass();
    runEventLoopPass();
    auto seen = liveMixesUntil(first + 1);
    // Anything else submitted would arrive within this.
    for (const auto& o : nextOutcomes(RenderWorker::kLiveMix, 500)) seen.push_back(o.generation);
    EXPECT_EQ(seen, std::vector<std::uint64_t>{first + 1});
    EXPECT_EQ(project->document().tracks.size(), 2u);
    ASSERT_NE(project->livePalette(), nullptr);
}

TEST_F(PlaybackTest, AnEditDuringARebuildGivesANewerOneThatReplacesIt) {
    playSong({leadTrack()});
    addNote(3.0);
    const std::uint64_t start = rebuilt();
    ASSERT_GT(start, 0u);
    EXPECT_GT(loudestRendered(10), 0.01f);
    addNote(3.25);
    runEventLoopPass(); // the first rebuild is submitted
    project->setTrackMuted(firstTrackId(), true);
    addNote(3.5);
    runEventLoopPass(); // the second, while the first runs or waits
    const auto seen = liveMixesUntil(start + 2);
    // The first arrives first, unless the second replaced it while it waited.
    const bool bothArrived = seen == std::vector<std::uint64_t>{start + 1, start + 2};
    const bool replaced = seen == std::vector<std::uint64_t>{start + 2};
    EXPECT_TRUE(bothArrived || replaced) << ::testing::PrintToString(seen);
    ASSERT_NE(project->livePalette(), nullptr);
    EXPECT_EQ(loudestRendered(10), 0.0f) << "the muted mix replaced the older ones";
}

TEST_F(PlaybackTest, ResultsOfAReplacedDocumentAreDropped) {
    playSong({leadTrack()});
    addNote();
    runEventLoopPass(); // the rebuild is submitted
    transport->stop();
    model::Track other = leadTrack();
    other.muted = true;
    project->resetDocument(songOf({other}), "");
    const auto before = project->livePalette();
    const auto outcomes = nextOutcomes(RenderWorker::kLiveMix);
    ASSERT_EQ(outcomes.size(), 1u) << "the old document's result still arrives";
    EXPECT_TRUE(outcomes[0].ok);
    EXPECT_NE(outcomes[0].palette, nullptr);
    EXPECT_TRUE(project->livePalette() == before) << "and is dropped";
}

TEST_F(PlaybackTest, EditsWhileStoppedScheduleNothing) {
    project->resetDocument(songOf({leadTrack()}), "");
    project->setTrackVolume(firstTrackId(), 0.5);
    addNote();
    EXPECT_TRUE(nextOutcomes(RenderWorker::kLiveMix, 300).empty());
}

TEST_F(PlaybackTest, ARebuildOfAnEmptySongSilencesTheEngine) {
    playSong({leadTrack()});
    EXPECT_GT(loudestRendered(10), 0.01f);
    project->removeClip(firstTrackId(), firstClipId());
    ASSERT_GT(rebuilt(), 0u);
    EXPECT_EQ(project->livePalette(), nullptr);
    EXPECT_EQ(project->liveBackingTrack(), nullptr);
    loudestRendered(1); // what sounded fades out over the first frames
    EXPECT_EQ(loudestRendered(10), 0.0f) << "the removed clip went on playing";
}

TEST_F(PlaybackTest, AFailedRebuildIsReportedAndSilencesTheEngine) {
    playSong({leadTrack()});
    EXPECT_GT(loudestRendered(10), 0.01f);
    // Far beyond the longest song a render makes.
    project->moveClip(firstTrackId(), firstClipId(), firstTrackId(), 1.0e7);
    ASSERT_GT(rebuilt(), 0u);
    EXPECT_TRUE(project->problem());
    EXPECT_TRUE(project->message().startsWith("The project could not be played: "))
        << project->message().toStdString();
    const auto warnings = messages(core::LogLevel::Warn, "project");
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back().rfind("the project could not be prepared for playback: ", 0), 0u);
    loudestRendered(1); // what sounded fades out over the first frames
    EXPECT_EQ(loudestRendered(10), 0.0f) << "the old mix went on playing";
}

// A track whose instrument cannot be built is silent and says why; the song
// plays on, and the sentence goes once a rebuilt mix plays whole.
TEST_F(PlaybackTest, AnUnbuildableInstrumentSilencesItsTrackUntilMended) {
    model::Track lost = leadTrack();
    lost.name = "Lost";
    lost.instrumentPatch = "Custom: Gone";
    playSong({lost, leadTrack()});
    EXPECT_TRUE(somethingPlays());
    EXPECT_GT(loudestRendered(10), 0.01f) << "the Lead went silent with the lost track";
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(project->message().toStdString(),
              "Some audio could not be played: track \"Lost\": unknown instrument patch "
              "\"Custom: Gone\"");

    project->setTrackInstrument(firstTrackId(), "Modular Lead");
    ASSERT_GT(rebuilt(), 0u);
    EXPECT_FALSE(project->problem());
    EXPECT_EQ(project->message(), QString()) << "the mended track's sentence stayed";
    EXPECT_GT(loudestRendered(10), 0.01f);
}

// The reason a track plays silent as its row in the views reads it.
QString silencedRowReason(ProjectController& project, int row) {
    return project.trackModel()->trackPart(row).value("instrumentProblem").toString();
}

// A track the mix plays silent says why on its own row, also when its graph
// alone cannot be built, and the reason goes with its cause.
TEST_F(PlaybackTest, ASilencedTrackSaysWhyOnItsRowUntilMended) {
    model::Track empty = leadTrack();
    empty.name = "Empty";
    empty.instrumentPatch = "Custom: Empty";
    empty.instrumentConfig = model::JsonValue(nlohmann::json{
        {"zano",
         {{"format", "vireon-patch"},
          {"nodes", nlohmann::json::array({{{"id", 0}, {"device", "vireon.mod.vco"}}})},
          {"output", -1}}}});
    ASSERT_EQ(services::instrument_problem(empty.instrumentPatch, empty.instrumentConfig.get()), "")
        << "the graph reads: only the mix's build finds it has no output";
    playSong({empty, leadTrack()});
    EXPECT_GT(loudestRendered(10), 0.01f) << "the Lead went silent with the empty track";
    const QString reason = silencedRowReason(*project, 0);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(project->message().endsWith(reason)) << project->message().toStdString();
    EXPECT_EQ(silencedRowReason(*project, 1), QString());

    project->setTrackInstrument(firstTrackId(), "Modular Lead");
    ASSERT_GT(rebuilt(), 0u);
    EXPECT_EQ(silencedRowReason(*project, 0), QString()) << "the mended track still reads silent";
}

// Stopped, a track naming an instrument that does not exist says so on its
// row; choosing another one clears it without a play.
TEST_F(PlaybackTest, AnUnknownInstrumentSaysSoOnItsRowWhileStopped) {
    model::Track lost = leadTrack();
    lost.instrumentPatch = "Custom: Gone";
    project->resetDocument(songOf({lost, leadTrack()}), "");
    EXPECT_EQ(silencedRowReason(*project, 0).toStdString(),
              "unknown instrument patch \"Custom: Gone\"");
    EXPECT_EQ(silencedRowReason(*project, 1), QString());
    project->setTrackInstrument(firstTrackId(), "Modular Lead");
    EXPECT_EQ(silencedRowReason(*project, 0), QString());
    project->undo();
    EXPECT_FALSE(silencedRowReason(*project, 0).isEmpty()) << "the undo walk back hides the fault";
}

TEST_F(PlaybackTest, TheLiveMixSoundsLikeTheRenderedSong) {
    model::Track bass = leadTrack();
    bass.name = "Bass";
    bass.instrumentPatch = "Sub Bass";
    bass.volume = 0.7;
    bass.pan = -0.4;
    model::Device delay;
    delay.id = model::generate_uuid();
    delay.typeId = "vireon.delay";
    bass.devices.push_back(delay);
    playSong({leadTrack(), bass});
    ASSERT_NE(project->livePalette(), nullptr) << "the live mix, not the rendered song, plays";

    services::RenderSettings settings;
    settings.sampleRate = backend->openedSettings().sampleRate;
    settings.channels = 2;
    settings.blockFrames = 512;
    settings.samplesDir = project->samplesDirectory().toStdString();
    services::RenderResult expected;
    ASSERT_TRUE(services::render_project(project->document(), settings, expected));

    std::vector<float> heard;
    const std::size_t want = expected.samples.size();
    const std::size_t late = lookAheadSamples(); // the live limiter's look-ahead
    while (heard.size() < want + late) {
        backend->renderBlocks(1);
        heard.insert(heard.end(), backend->lastBlock.begin(), backend->lastBlock.end());
    }
    heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(late));
    heard.resize(want);
    float worst = 0.0f;
    for (std::size_t i = 0; i < want; ++i)
        worst = std::max(worst, std::fabs(heard[i] - expected.samples[i]));
    EXPECT_LT(worst, 1e-4f);
    EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.01f);
}

// Sixteen tracks that sound from beat 0, the song three minutes long.
model::Project longSong() {
    std::vector<model::Track> tracks;
    for (int t = 0; t < 16; ++t) {
        model::Track track = leadTrack(t == 15 ? 356.0 : 0.0);
        track.volume = 0.2;
        tracks.push_back(std::move(track));
    }
    return songOf(std::move(tracks));
}

TEST_F(PlaybackTest, PlayOnALongSongStartsTheLiveMixWithoutRenderingTheSong) {
    project->resetDocument(longSong(), "");
    const std::uint64_t renders = services::project_renders_started();
    transport->play();
    ASSERT_TRUE(transport->playing());
    EXPECT_EQ(services::project_renders_started(), renders) << "Play rendered the whole song";
    ASSERT_NE(project->livePalette(), nullptr);
    backend->renderBlocks(1);
    float first = 0.0f;
    for (float s : backend->lastBlock) first = std::max(first, std::fabs(s));
    EXPECT_GT(first, 1e-3f) << "the first block after Play is silent where the song sounds";
}

TEST_F(PlaybackTest, ReadingsOfTheLiveOutputEqualThoseOfTheRenderedSong) {
    model::Track bass = leadTrack();
    bass.name = "Bass";
    bass.instrumentPatch = "Sub Bass";
    bass.volume = 0.7;
    bass.pan = -0.4;
    model::Device delay;
    delay.id = model::generate_uuid();
    delay.typeId = "vireon.delay";
    bass.devices.push_back(delay);
    playSong({leadTrack(), bass});

    services::RenderSettings settings;
    settings.sampleRate = backend->openedSettings().sampleRate;
    settings.channels = 2;
    settings.blockFrames = 512;
    settings.samplesDir = project->samplesDirectory().toStdString();
    services::RenderResult expected;
    std::vector<float> trackPeaks;
    double masterPeak = 0.0;
    ASSERT_TRUE(services::render_project(project->document(), settings, expected, nullptr,
                                         &trackPeaks, &masterPeak));

    // What leaves the engine: the song after the limiter's look-ahead of silence.
    const std::size_t late = lookAheadSamples();
    expected.samples.insert(expected.samples.begin(), late, 0.0f);
    expected.frames += static_cast<std::int64_t>(late / 2);

    // The whole song heard, drained as the program's timer drains it.
    const std::int64_t blockFrames = backend->openedSettings().blockFrames;
    for (std::int64_t heard = 0; heard < expected.frames; heard += blockFrames) {
        backend->renderBlocks(1);
        if ((heard / blockFrames) % 50 == 0) project->drainLiveMeter();
    }
    transport->stop(); // the last of it is taken on stopping

    EXPECT_NEAR(project->masterLevel(), masterPeak, 1e-4);
    const QVariantList levels = project->mixerLevels();
    ASSERT_EQ(levels.size(), 2);
    for (int t = 0; t < 2; ++t) EXPECT_NEAR(levels[t].toDouble(), trackPeaks[t], 1e-4) << t;

    const auto offline = services::measure_loudness(
        expected.samples, static_cast<std::size_t>(expected.frames), 2, settings.sampleRate);
    const QVariantMap loud = project->loudness();
    EXPECT_NEAR(loud["lufs"].toDouble(), offline.integratedLufs, 0.1);
    EXPECT_NEAR(loud["peak_db"].toDouble(), offline.samplePeakDb, 0.1);
    EXPECT_NEAR(loud["true_peak_db"].toDouble(), offline.interSamplePeakDb, 0.1);
    EXPECT_NEAR(loud["rms_db"].toDouble(), offline.rmsDb, 0.1);
    const auto wide =
        services::analyse_stereo(expected.samples, static_cast<std::size_t>(expected.frames), 2);
    EXPECT_NEAR(project->stereo()["correlation"].toDouble(), wide.correlation, 1e-3);
    EXPECT_NEAR(project->stereo()["width_db"].toDouble(), wide.midSideDb, 0.1);
    const auto bands =
        services::analyse_spectrum(expected.samples, static_cast<std::size_t>(expected.frames), 2,
                                   settings.sampleRate, 48, 2048);
    const QVariantList heardBands = project->spectrumBands();
    ASSERT_EQ(heardBands.size(), 48);
    for (int b = 0; b < 48; ++b)
        EXPECT_NEAR(heardBands[b].toMap()["level_db"].toDouble(), bands[b].db, 0.1) << b;
}

// The loop starts where the live mix puts the note on its first beat, even
// when a tempo change lies before the loop.
TEST_F(PlaybackTest, ALoopAfterATempoMarkerStartsOnItsFirstNote) {
    model::Project song = songOf({leadTrack(8.0)}); // notes on bar 3, beats 8 to 11
    song.tempoEvents = {{0, 120.0}, {3840, 60.0}};  // 60 BPM from bar 2
    song.loopEnabled = true;
    song.loopStartBeats = 8.0; // bars 3 to 5
    song.loopEndBeats = 16.0;
    song.editorPlayheadBeats = 15.5;
    project->resetDocument(std::move(song), "");
    transport->play();
    ASSERT_TRUE(transport->playing());
    ASSERT_NE(project->livePalette(), nullptr);

    // Bar 3 lies 4 beats at 120 BPM and 4 at 60 in: 6 s.
    const std::int64_t bar3 = 6 * 48000;
    const engine::TransportSnapshot& handed = *audio->engine().transport();
    EXPECT_EQ(handed.loopStartFrame, bar3);
    EXPECT_EQ(handed.loopEndFrame, bar3 + 8 * 48000);
    EXPECT_EQ(handed.startFrame, bar3 + 15 * 24000);
    std::int64_t firstNote = -1;
    for (const engine::SongTrack& track : project->livePalette()->tracks)
        if (track.events && !track.events->empty()) firstNote = track.events->front().frame;
    EXPECT_EQ(firstNote, bar3);

    services::RenderSettings settings;
    settings.sampleRate = backend->openedSettings().sampleRate;
    settings.channels = 2;
    settings.blockFrames = 512;
    settings.samplesDir = project->samplesDirectory().toStdString();
    services::RenderResult expected;
    ASSERT_TRUE(services::render_project(project->document(), settings, expected));

    // Half a beat to the loop's end, then the loop's first 1024 frames.
    // The output trails the playhead by the live limiter's look-ahead.
    std::int64_t last = audio->engine().position.load();
    std::vector<float> raw;
    std::size_t from = 0; // where the wrap is heard in `raw`
    for (int block = 0; block < 200 && (raw.empty() || raw.size() < from + 2048); ++block) {
        backend->renderBlocks(1);
        const std::int64_t now = audio->engine().position.load();
        if (raw.empty() && now < last)
            from = backend->lastBlock.size() - static_cast<std::size_t>(now - bar3) * 2 +
                   lookAheadSamples();
        if (!raw.empty() || now < last)
            raw.insert(raw.end(), backend->lastBlock.begin(), backend->lastBlock.end());
        last = now;
    }
    const std::vector<float> heard(
        raw.begin() + static_cast<std::ptrdiff_t>(std::min(from, raw.size())), raw.end());
    ASSERT_GE(heard.size(), 2048u) << "the loop never wrapped";
    // Voices keep their oscillators' phases, so the loop sounds like the song
    // there by level, not sample for sample: the note starts at once.
    const auto level = [](const float* samples, std::size_t count) {
        double sum = 0.0;
        for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
        return std::sqrt(sum / static_cast<double>(count));
    };
    const double rendered = level(expected.samples.data() + bar3 * 2, 2048);
    ASSERT_GT(rendered, 0.01);
    EXPECT_EQ(level(expected.samples.data() + (bar3 - 512) * 2, 1024), 0.0) << "silent before";
    EXPECT_NEAR(level(heard.data(), 512) / level(expected.samples.data() + bar3 * 2, 512), 1.0,
                0.3);
    EXPECT_NEAR(level(heard.data(), 2048) / rendered, 1.0, 0.3);
}

// Mixer values and knobs changed while playing are heard in the next blocks,
// exactly as the offline render of the edited song, without a copy of the
// document, a worker job or a new live mix.
TEST_F(PlaybackTest, ValueChangesWhilePlayingAreHeardInTheNextBlocksWithoutARebuild) {
    struct Case {
        const char* name;
        std::function<void(ProjectController&, const model::Project&)> edit;
    };
    const auto id = [](const model::Track& t) {
        return QString::fromStdString(model::to_string(t.id));
    };
    const std::vector<Case> cases{
        {"volume", [&](ProjectController& p,
                       const model::Project& d) { p.setTrackVolume(id(d.tracks[0]), 0.25); }},
        {"pan", [&](ProjectController& p,
                    const model::Project& d) { p.setTrackPan(id(d.tracks[0]), -0.8); }},
        {"mute", [&](ProjectController& p,
                     const model::Project& d) { p.setTrackMuted(id(d.tracks[0]), true); }},
        {"solo", [&](ProjectController& p,
                     const model::Project& d) { p.setTrackSolo(id(d.tracks[1]), true); }},
        {"send",
         [&](ProjectController& p, const model::Project& d) {
             p.setTrackSend(id(d.tracks[0]), id(d.tracks[2]), 0.9);
         }},
        {"knob",
         [&](ProjectController& p, const model::Project& d) {
             p.setDeviceParameter(
                 id(d.tracks[1]),
                 QString::fromStdString(model::to_string(d.tracks[1].devices[0].id)), "level",
                 -12.0);
         }},
        {"master", [&](ProjectController& p, const model::Project&) { p.setMasterVolume(0.5); }},
        {"undo",
         [&](ProjectController& p, const model::Project& d) {
             p.setTrackVolume(id(d.tracks[1]), 0.3);
             p.undo();
             p.setTrackMuted(id(d.tracks[1]), true);
             p.undo();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport->stop();
        model::Track bass = leadTrack();
        bass.name = "Bass";
        bass.instrumentPatch = "Sub Bass";
        model::Device utility;
        utility.id = model::generate_uuid();
        utility.typeId = "vireon.utility";
        bass.devices.push_back(utility);
        bass.volume = 0.5;
        model::Track echo;
        echo.id = model::generate_uuid();
        echo.name = "Echo";
        echo.kind = model::TrackKind::Return;
        model::Track lead = leadTrack();
        lead.volume = 0.6;
        lead.sends.push_back(model::Send{echo.id, 0.3, false, 0.0});
        playSong({lead, bass, echo});
        const auto palette = project->livePalette();
        ASSERT_NE(palette, nullptr);
        heardBlocks(8);
        ASSERT_LT(differenceFromRendered(heardBlocks(4)), 1e-4f) << "the mix before the edit";

        const std::uint64_t copies = project->playbackCopies();
        const std::uint64_t jobs = project->renderJobsSubmitted();
        const std::uint64_t heardLive = project->liveValueEdits();
        const auto before = heardBlocks(0).first;
        services::RenderResult old;
        ASSERT_TRUE(services::render_project(project->document(), offlineSettings(), old));
        c.edit(*project, project->document());
        runEventLoopPass();
        heardBlocks(2); // the values glide over a block, heard after the look-ahead
        // A knob changes the signal before the instrument's output coupling,
        // whose filter carries the old level on for a few milliseconds.
        if (std::string(c.name) == "knob") heardBlocks(24);
        const auto after = heardBlocks(16);
        EXPECT_LT(differenceFromRendered(after), 1e-4f) << "heard as the edited song";
        float changed = 0.0f;
        for (std::size_t i = 0; i < after.second.size(); ++i)
            changed = std::max(
                changed, std::fabs(after.second[i] -
                                   old.samples[static_cast<std::size_t>(after.first) * 2 + i]));
        if (std::string(c.name) != "undo") {
            EXPECT_GT(changed, 1e-3f) << "the edit is audible";
        }
        EXPECT_GT(after.first, before);
        EXPECT_EQ(project->playbackCopies(), copies) << "no copy of the document";
        EXPECT_EQ(project->renderJobsSubmitted(), jobs) << "no worker job";
        EXPECT_GT(project->liveValueEdits(), heardLive);
        EXPECT_EQ(project->livePalette(), palette) << "the same live mix plays on";
    }
}

TEST_F(PlaybackTest, AVolumeChangeWhilePlayingChangesTheOutputLevelAtOnce) {
    playSong({leadTrack()});
    heardBlocks(4);
    const std::uint64_t jobs = project->renderJobsSubmitted();
    const std::uint64_t copies = project->playbackCopies();
    const auto level = [](const std::vector<float>& samples) {
        double sum = 0.0;
        for (float v : samples) sum += double(v) * v;
        return std::sqrt(sum / static_cast<double>(samples.size()));
    };
    // The same stretch of the song, heard at full volume and at a quarter.
    services::RenderResult full;
    ASSERT_TRUE(services::render_project(project->document(), offlineSettings(), full));
    project->setTrackVolume(firstTrackId(), 0.25);
    heardBlocks(1 + lookAheadBlocks()); // the glide over a block, heard after the look-ahead
    const auto quiet = heardBlocks(4);
    const auto first = full.samples.begin() + quiet.first * 2;
    const std::vector<float> loud(first, first + static_cast<std::ptrdiff_t>(quiet.second.size()));
    ASSERT_GT(level(loud), 0.01);
    EXPECT_NEAR(level(quiet.second) / level(loud), 0.25, 1e-3);
    EXPECT_EQ(project->renderJobsSubmitted(), jobs);
    EXPECT_EQ(project->playbackCopies(), copies);
}

// A value changed while a rebuild runs is not lost when the rebuild arrives,
// though the worker's copy of the document was taken before it.
TEST_F(PlaybackTest, AValueChangedDuringARebuildHoldsInTheRebuiltMix) {
    model::Track lead = leadTrack();
    model::Device utility;
    utility.id = model::generate_uuid();
    utility.typeId = "vireon.utility";
    lead.devices.push_back(utility);
    playSong({lead});
    const QString device = QString::fromStdString(model::to_string(utility.id));
    addNote();
    runEventLoopPass(); // the rebuild is submitted with the note
    project->setTrackVolume(firstTrackId(), 0.5);
    project->setDeviceParameter(firstTrackId(), device, "level", -6.0);
    ASSERT_GT(rebuilt(), 0u);
    ASSERT_NE(project->livePalette(), nullptr);
    ASSERT_EQ(project->livePalette()->tracks.size(), 1u);
    EXPECT_EQ(project->livePalette()->tracks[0].volume, 0.5f);
    // Half the fader and -6 dB: a quarter of the level the worker's copy had.
    heardBlocks(1);
    const auto heard = heardBlocks(16);
    services::RenderResult expected;
    ASSERT_TRUE(services::render_project(project->document(), offlineSettings(), expected));
    double heardSum = 0.0, expectedSum = 0.0;
    for (std::size_t i = 0; i < heard.second.size(); ++i) {
        heardSum += double(heard.second[i]) * heard.second[i];
        const double e = expected.samples[static_cast<std::size_t>(heard.first) * 2 + i];
        expectedSum += e * e;
    }
    ASSERT_GT(expectedSum, 0.0);
    EXPECT_NEAR(std::sqrt(heardSum / expectedSum), 1.0, 0.2);
    project->setTrackMuted(firstTrackId(), true);
    addNote(2.5);
    runEventLoopPass();
    ASSERT_GT(rebuilt(), 0u);
    EXPECT_EQ(loudestRendered(10), 0.0f) << "the mute holds in the rebuilt mix";
}

// A structural edit of one track compiles that track's chain again and no
// other's, and is heard after that one rebuild.
TEST_F(PlaybackTest, AnAddedNoteIsHeardAfterARebuildOfItsTrackOnly) {
    model::Track lead = leadTrack();
    for (model::Note& note : lead.clips[0].notes) note.startBeats += 8.0; // silent at first
    lead.clips[0].lengthBeats = 16.0;
    model::Track bass = leadTrack(8.0);
    bass.name = "Bass";
    bass.instrumentPatch = "Sub Bass";
    model::Track pad = leadTrack(8.0);
    pad.name = "Pad";
    playSong({lead, bass, pad});
    const auto idOf = [](const model::Track& t) {
        return QString::fromStdString(model::to_string(t.id));
    };
    const QString ids[3] = {idOf(lead), idOf(bass), idOf(pad)};
    for (const QString& id : ids) EXPECT_EQ(project->trackChainBuilds(id), 1u) << "built by Play";
    EXPECT_EQ(loudestRendered(4), 0.0f);

    const QString clip = QString::fromStdString(model::to_string(lead.clips[0].id));
    ASSERT_FALSE(project->addNote(ids[0], clip, 67, 100, 1.0, 0.5).isEmpty());
    ASSERT_GT(rebuilt(), 0u);
    EXPECT_EQ(project->trackChainBuilds(ids[0]), 2u) << "the edited track";
    EXPECT_EQ(project->trackChainBuilds(ids[1]), 1u) << "kept";
    EXPECT_EQ(project->trackChainBuilds(ids[2]), 1u) << "kept";

    // Beat 1 lies 24000 frames in; the note sounds from there.
    float before = 0.0f, during = 0.0f;
    while (audio->engine().position.load() < 36000) {
        const std::int64_t at = audio->engine().position.load();
        backend->renderBlocks(1);
        float peak = 0.0f;
        for (float v : backend->lastBlock) peak = std::max(peak, std::fabs(v));
        float& window = at + backend->openedSettings().blockFrames <= 24000 ? before : during;
        window = std::max(window, peak);
    }
    EXPECT_EQ(before, 0.0f);
    EXPECT_GT(during, 0.01f) << "the added note is heard";
}

// A rebuilt mix is installed by the worker's own signal: nobody polls.
TEST_F(PlaybackTest, ARebuiltMixIsInstalledWithoutAPoll) {
    playSong({leadTrack()});
    const auto before = project->livePalette();
    std::vector<std::uint64_t> announced;
    QObject listener;
    QObject::connect(project.get(), &ProjectController::renderResultsTaken, &listener,
                     [&](const std::vector<RenderWorker::Outcome>& outcomes) {
                         for (const auto& o : outcomes) announced.push_back(o.generation);
                     });
    addNote();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (project->livePalette() == before && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(project->livePalette(), before) << "the rebuilt mix was never installed";
    ASSERT_NE(project->livePalette(), nullptr);
    EXPECT_EQ(announced.size(), 1u);
    EXPECT_TRUE(project->pollRenderResults().empty()) << "already taken";
}

// Silence as the sound card hears it: below -90 dBFS.
constexpr float kSilent = 3.16e-5f;

// One track of Modular Lead (its release 250 ms) holding `note` ([start, start +
// length) in beats) in a clip of `clipBeats`, nothing else written.
model::Track heldNote(double start, double length, double clipBeats = 8.0) {
    model::Track lead = leadTrack();
    lead.clips[0].lengthBeats = clipBeats;
    lead.clips[0].notes.resize(1);
    lead.clips[0].notes[0].pitch = 62;
    lead.clips[0].notes[0].startBeats = start;
    lead.clips[0].notes[0].lengthBeats = length;
    return lead;
}

class HeldNotesTest : public PlaybackTest {
protected:
    // Frames per beat at the song's 120 BPM.
    double beatFrames() const { return backend->openedSettings().sampleRate / 2.0; }
    // The loudest sample of the next `beats` beats heard, from `skip` beats on;
    // what the device rendered past them is heard by the next call.
    float loudestOver(double beats, double skip = 0.0) {
        const auto frames = static_cast<std::size_t>(std::llround(beats * beatFrames()));
        const auto from = static_cast<std::size_t>(std::llround(skip * beatFrames()));
        while (unheard_.size() < frames * 2) {
            backend->renderBlocks(1);
            unheard_.insert(unheard_.end(), backend->lastBlock.begin(), backend->lastBlock.end());
        }
        float peak = 0.0f;
        for (std::size_t i = from * 2; i < frames * 2; ++i)
            peak = std::max(peak, std::fabs(unheard_[i]));
        unheard_.erase(unheard_.begin(),
                       unheard_.begin() + static_cast<std::ptrdiff_t>(frames * 2));
        return peak;
    }
    // Stopping drops what was rendered and not yet heard.
    void stopPlaying() {
        transport->stop();
        unheard_.clear();
    }
    // The next `beats` beats of a stopped transport, as heard.
    float loudestStopped(double beats) {
        const float peak = loudestOver(beats);
        unheard_.clear();
        return peak;
    }
    // A Sampler track on a looped 440 Hz sine at half scale (its release
    // 80 ms) holding `note` on key 60, nothing else written.
    model::Track samplerNote(double start, double length, double clipBeats = 16.0) {
        const auto frames = static_cast<std::size_t>(backend->openedSettings().sampleRate);
        std::vector<float> tone(frames);
        for (std::size_t i = 0; i < frames; ++i)
            tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i /
                                                         backend->openedSettings().sampleRate));
        std::string error;
        EXPECT_TRUE(services::write_wav(
            QDir(project->samplesDirectory()).filePath("tone.wav").toStdString(), tone, 1,
            static_cast<int>(backend->openedSettings().sampleRate), engine::SampleFormat::float32,
            &error))
            << error;
        model::Track track = heldNote(start, length, clipBeats);
        track.instrumentPatch = "Sampler";
        nlohmann::json config = services::default_instrument_config("Sampler");
        config["sample"] = "tone.wav";
        config["loop"] = true;
        track.instrumentConfig = model::JsonValue(std::move(config));
        track.clips[0].notes[0].pitch = 60;
        return track;
    }
    std::vector<float> unheard_;
};

// The instruments the held-note sequences run on: a modular voice and a sampler.
struct HeldNoteInstrument {
    const char* name;
    bool sampler;
};
constexpr HeldNoteInstrument kHeldNoteInstruments[] = {{"Modular Lead", false}, {"Sampler", true}};

// A note crossing the loop end gets its note-off at the wrap: the next cycle
// is silent where nothing is written, and so is the song after Stop and Play.
TEST_F(HeldNotesTest, ANoteCrossingTheLoopEndIsReleasedAtTheWrap) {
    project->resetDocument(songOf({heldNote(2.0, 4.0)}), "");
    project->setLoop(true, 0.0, 4.0);
    transport->play();
    ASSERT_TRUE(transport->playing());
    EXPECT_EQ(loudestOver(2.0), 0.0f);
    EXPECT_GT(loudestOver(2.0), 0.01f) << "the note sounds up to the loop end";
    // The next cycle: its release, then nothing until beat 2.
    EXPECT_LT(loudestOver(2.0, 1.25), kSilent);
    EXPECT_GT(loudestOver(1.0), 0.01f);

    // Stopped while it sounds, played again from the start without the loop.
    stopPlaying();
    project->setLoop(false, 0.0, 4.0);
    transport->play();
    EXPECT_LT(loudestOver(2.0, 1.25), kSilent);
}

// The note of a clip removed while it sounds ends; it does not come back
// when the track plays again with an empty clip, and Stop leaves nothing.
TEST_F(HeldNotesTest, ANoteOfARemovedClipDoesNotComeBack) {
    project->resetDocument(songOf({heldNote(0.0, 16.0, 16.0)}), "");
    transport->play();
    EXPECT_GT(loudestOver(1.0), 0.01f);
    project->removeClip(firstTrackId(), firstClipId());
    ASSERT_GT(rebuilt(), 0u);
    loudestOver(1.0);
    stopPlaying();
    ASSERT_FALSE(project->addEmptyClip(firstTrackId(), 0.0, 4.0).isEmpty());
    transport->play();
    EXPECT_LT(loudestOver(3.0, 1.25), kSilent) << "a note the project does not hold";
}

// A removal reaches the mix that plays: the rebuilt mix releases the note.
TEST_F(HeldNotesTest, ARemovedClipIsSilencedByTheRebuiltMix) {
    model::Track other = heldNote(0.0, 16.0, 16.0);
    other.name = "Other";
    other.muted = true; // keeps the song playing without being heard
    project->resetDocument(songOf({heldNote(0.0, 16.0, 16.0), other}), "");
    transport->play();
    EXPECT_GT(loudestOver(1.0), 0.01f);
    const std::uint64_t released = audio->engine().song_player().notes_released();
    project->removeClip(firstTrackId(), firstClipId());
    ASSERT_GT(rebuilt(), 0u);
    ASSERT_NE(project->livePalette(), nullptr);
    EXPECT_LT(loudestOver(2.0, 1.25), kSilent);
    EXPECT_EQ(audio->engine().song_player().notes_released(), released + 1);
}

// A track muted over its note's end and unmuted later does not resume the
// note it held, nor play its release: the note ended at the mute.
TEST_F(HeldNotesTest, AnUnmutedTrackDoesNotResumeTheNoteItHeld) {
    for (const HeldNoteInstrument& instrument : kHeldNoteInstruments) {
        SCOPED_TRACE(instrument.name);
        const model::Track track = instrument.sampler ? samplerNote(0.0, 1.0) : heldNote(0.0, 1.0);
        project->resetDocument(songOf({track}), "");
        transport->play();
        EXPECT_GT(loudestOver(0.5), 0.01f);
        project->setTrackMuted(firstTrackId(), true);
        EXPECT_EQ(loudestOver(1.5, 0.1), 0.0f);
        project->setTrackMuted(firstTrackId(), false);
        EXPECT_LT(loudestOver(2.0), kSilent) << "from the first frame of the unmute";
        stopPlaying();
    }
}

// The voice of a note whose clip was removed while it sounded is gone for
// good: Stop, a clip added to the track and Play bring back nothing of it.
TEST_F(HeldNotesTest, ARemovedClipsNoteNeverSoundsAgain) {
    for (const HeldNoteInstrument& instrument : kHeldNoteInstruments) {
        SCOPED_TRACE(instrument.name);
        model::Track track =
            instrument.sampler ? samplerNote(0.0, 16.0) : heldNote(0.0, 16.0, 16.0);
        project->resetDocument(songOf({track}), "");
        transport->play();
        EXPECT_GT(loudestOver(1.0), 0.01f);
        project->removeClip(firstTrackId(), firstClipId());
        ASSERT_GT(rebuilt(), 0u);
        loudestOver(1.0);
        stopPlaying();
        loudestStopped(2.0);
        ASSERT_FALSE(project->addEmptyClip(firstTrackId(), 0.0, 4.0).isEmpty());
        transport->play();
        EXPECT_LT(loudestOver(2.0), kSilent) << "from the first frame of Play";
        stopPlaying();
    }
}

// Stop releases the notes that sound, with the instrument's release, which is
// heard at once; Play, later or at once, starts from silence where nothing is
// written.
TEST_F(HeldNotesTest, StopReleasesTheNotesAndPlayStartsFromSilence) {
    for (const bool playAtOnce : {false, true}) {
        SCOPED_TRACE(playAtOnce ? "Play at once" : "Play later");
        project->resetDocument(songOf({samplerNote(0.0, 4.0)}), "");
        transport->setStartBeat(0.0);
        transport->play();
        EXPECT_GT(loudestOver(1.0), 0.1f);
        stopPlaying();
        transport->setStartBeat(8.0);
        if (playAtOnce) {
            transport->play();
            // Within the first few milliseconds the tail fades out.
            EXPECT_LT(loudestOver(1.0, 0.05), kSilent);
            stopPlaying();
            continue;
        }
        // The 80 ms release rings out after Stop, and then nothing.
        const float released = loudestOver(0.1);
        EXPECT_GT(released, 0.01f);
        EXPECT_LT(released, 0.5f);
        EXPECT_LT(loudestOver(1.0, 0.5), kSilent);
        unheard_.clear();
        transport->play();
        EXPECT_LT(loudestOver(1.0), kSilent) << "from the first frame of Play";
        stopPlaying();
    }
}

// Stop lets the instruments ring out; a recording on an audio track does not
// play on under them.
TEST_F(HeldNotesTest, AnAudioTrackEndsAtStop) {
    writeSound("long.wav", 8.0, 0.5f);
    model::Track audioTrack;
    audioTrack.id = model::generate_uuid();
    audioTrack.name = "Audio";
    audioTrack.kind = model::TrackKind::Audio;
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.lengthBeats = 16.0;
    clip.audioSource = "long.wav";
    audioTrack.clips.push_back(clip);
    project->resetDocument(songOf({audioTrack}), "");
    transport->play();
    EXPECT_GT(loudestOver(1.0), 0.1f);
    stopPlaying();
    // Silent from the stop's short fade on, heard after the limiter's look-ahead.
    const double lookAheadBeats = static_cast<double>(lookAheadSamples() / 2) / beatFrames();
    EXPECT_LT(loudestOver(1.0, 0.01 + lookAheadBeats), kSilent);
}

// What a knob move does to a held note: the frames heard from the move on,
// and before it, the steady note's level and largest second difference.
struct KnobMove {
    double steadyLevel = 0.0;
    double steadyCurve = 0.0;
    std::vector<float> after; // left channel
};

// Peaks over windows of `window` frames of `frames`.
std::vector<double> window_peaks(const std::vector<float>& frames, std::size_t window) {
    std::vector<double> peaks;
    for (std::size_t at = 0; at + window <= frames.size(); at += window) {
        double peak = 0.0;
        for (std::size_t i = at; i < at + window; ++i)
            peak = std::max(peak, static_cast<double>(std::fabs(frames[i])));
        peaks.push_back(peak);
    }
    return peaks;
}

double largest_second_difference(const std::vector<float>& frames) {
    double largest = 0.0;
    for (std::size_t i = 1; i + 1 < frames.size(); ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(frames[i + 1]) - 2.0 * frames[i] +
                                              frames[i - 1]));
    return largest;
}

class KnobMoveTest : public HeldNotesTest {
protected:
    // The left channel of the next `blocks` blocks heard.
    std::vector<float> heardLeft(int blocks) {
        std::vector<float> left;
        for (int b = 0; b < blocks; ++b) {
            backend->renderBlocks(1);
            for (std::size_t i = 0; i < backend->lastBlock.size(); i += 2)
                left.push_back(backend->lastBlock[i]);
        }
        return left;
    }
    // Plays the document's held note for a while, measures it, makes `move`
    // and hears the next second.
    KnobMove hearMove(const std::function<void()>& move) {
        transport->play();
        heardLeft(40);
        const std::vector<float> steady = heardLeft(20);
        KnobMove heard;
        const std::vector<double> peaks = window_peaks(steady, kWindow);
        heard.steadyLevel = *std::min_element(peaks.begin(), peaks.end());
        heard.steadyCurve = largest_second_difference(steady);
        move();
        EXPECT_GT(rebuilt(), 0u);
        heard.after = heardLeft(94);
        return heard;
    }
    // Longer than a cycle of the notes played.
    static constexpr std::size_t kWindow = 1024;
};

// A Sampler knob moved while a note is held: the note goes on, its gain
// glides to the new level without a step, and the release waits for the
// note's end.
TEST_F(KnobMoveTest, SamplerKnobsMovedUnderAHeldNoteGlide) {
    struct Case {
        const char* key;
        double value;
        double levelAfter; // of the steady level
    };
    const Case cases[] = {{"gain", 0.5, 0.5}, {"gain", 1.6, 1.6}, {"release_ms", 400.0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.key << " " << c.value);
        project->resetDocument(songOf({samplerNote(0.0, 64.0, 64.0)}), "");
        const KnobMove move =
            hearMove([&] { project->setSamplerParameter(firstTrackId(), c.key, c.value); });
        const std::vector<double> peaks = window_peaks(move.after, kWindow);
        const double lowest = *std::min_element(peaks.begin(), peaks.end());
        const double target = move.steadyLevel * std::min(1.0, c.levelAfter);
        EXPECT_GT(lowest, target * 0.99) << "dropped below the new level";
        EXPECT_NEAR(peaks.back(), move.steadyLevel * c.levelAfter, 0.01 * move.steadyLevel);
        EXPECT_LT(largest_second_difference(move.after),
                  2.0 * move.steadyCurve * std::max(1.0, c.levelAfter));
        stopPlaying();
    }
}

// The Instrument Rack's level moved while a note is held, from its card or as
// an instrument parameter: the note glides to the new level without a step.
TEST_F(KnobMoveTest, RackLevelsMovedUnderAHeldNoteGlide) {
    const std::function<void(ProjectController&, const QString&)> moves[] = {
        [](ProjectController& p, const QString& id) { p.setRackLevel(id, 0.5); },
        [](ProjectController& p, const QString& id) {
            p.setInstrumentParameter(id, "racklevel:amount", 0.5);
        },
    };
    for (const auto& moveLevel : moves) {
        model::Track rack = heldNote(0.0, 64.0, 64.0);
        rack.instrumentPatch = "Instrument Rack";
        rack.instrumentConfig = model::JsonValue(
            nlohmann::json{{"layers", {{{"instrument", "Modular Lead"}, {"gain", 1.0}}}}});
        project->resetDocument(songOf({rack}), "");
        const KnobMove move = hearMove([&] { moveLevel(*project, firstTrackId()); });
        const std::vector<double> peaks = window_peaks(move.after, kWindow);
        const double lowest = *std::min_element(peaks.begin(), peaks.end());
        EXPECT_GT(lowest, move.steadyLevel * 0.5 * 0.99) << "dropped below the new level";
        EXPECT_NEAR(peaks.back(), move.steadyLevel * 0.5, 0.02 * move.steadyLevel);
        EXPECT_LT(largest_second_difference(move.after), 2.0 * move.steadyCurve);
        stopPlaying();
    }
}

// Play as the program drives it, at the sound card's rate: hard material
// (true peaks between the samples) on two audio tracks panned apart, at its
// own level and raised 6 dB by the master volume. What the card receives stays
// at or under the limiter's ceiling (-1 dBTP) on libebur128 and on a 32x meter.
TEST_F(PlaybackTest, PlayedTruePeaksStayUnderTheCeiling) {
    for (const int rate : {44100, 48000, 96000}) {
        bridge->setValue("audio.sample_rate", QString::number(rate));
        const auto frames = static_cast<std::size_t>(rate / 2);
        std::vector<model::Track> tracks;
        for (int channel = 0; channel < 2; ++channel) {
            std::vector<float> sound(frames);
            for (std::size_t n = 0; n < frames; ++n)
                sound[n] = vireon::testing::inter_sample_peak_material(static_cast<std::int64_t>(n),
                                                                       rate, channel);
            const std::string name = "hard" + std::to_string(channel) + ".wav";
            std::string error;
            ASSERT_TRUE(services::write_wav(QDir(project->samplesDirectory())
                                                .filePath(QString::fromStdString(name))
                                                .toStdString(),
                                            sound, 1, rate, engine::SampleFormat::float32, &error))
                << error;
            model::Track track;
            track.id = model::generate_uuid();
            track.name = "Hard " + std::to_string(channel);
            track.kind = model::TrackKind::Audio;
            track.pan = channel == 0 ? -1.0 : 1.0;
            model::Clip clip;
            clip.id = model::generate_uuid();
            clip.lengthBeats = 4.0;
            clip.audioSource = name;
            track.clips.push_back(clip);
            tracks.push_back(track);
        }
        for (const double gain : {1.0, 2.0}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, master x" << gain);
            model::Project song = songOf(tracks);
            song.masterVolume = gain;
            project->resetDocument(song, "");
            transport->play();
            ASSERT_EQ(backend->openedSettings().sampleRate, rate);
            std::vector<float> heard;
            while (heard.size() < (frames + static_cast<std::size_t>(rate / 5)) * 2) {
                backend->renderBlocks(1);
                heard.insert(heard.end(), backend->lastBlock.begin(), backend->lastBlock.end());
            }
            transport->stop();
            const double ebur = vireon::testing::ebur128_true_peak_db(heard, 2, rate);
            const double reference = vireon::testing::reference_true_peak_db(heard, 2);
            std::cout << rate << " Hz, master x" << gain << ": played true peak " << ebur
                      << " dBTP (libebur128), " << reference << " dBTP (32x)\n";
            EXPECT_LE(ebur, -1.0);
            EXPECT_LE(reference, -1.0);
            EXPECT_GT(reference, -2.0) << "limited, not turned down";
        }
    }
}

// An Instrument Rack of two layers (its default Modular Lead and Modular Pad)
// holding one note over the eight beats of the song, which every export
// renders; levels of what is heard or exported, in dB.
class RackLayerTest : public HeldNotesTest {
protected:
    static model::Track twoLayerRack() {
        model::Track rack = heldNote(0.0, 8.0, 8.0);
        rack.instrumentPatch = "Instrument Rack";
        rack.instrumentConfig =
            model::JsonValue(services::default_instrument_config(rack.instrumentPatch));
        return rack;
    }
    static double levelDb(const std::vector<float>& interleaved, std::size_t from, std::size_t to) {
        double sum = 0.0;
        for (std::size_t i = from * 2; i < to * 2 && i < interleaved.size(); ++i)
            sum += static_cast<double>(interleaved[i]) * interleaved[i];
        return 10.0 * std::log10(std::max(sum / static_cast<double>((to - from) * 2), 1e-20));
    }
    std::size_t beatFrame(double beat) const {
        return static_cast<std::size_t>(std::llround(beat * beatFrames()));
    }
    // Play from the start and stop: the level over beats [1, 3) as heard,
    // moved back by the limiter's look-ahead.
    double playedDb() {
        transport->play();
        std::vector<float> heard;
        while (heard.size() < beatFrame(3.5) * 2) {
            backend->renderBlocks(1);
            heard.insert(heard.end(), backend->lastBlock.begin(), backend->lastBlock.end());
        }
        stopPlaying();
        heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(lookAheadSamples()));
        return levelDb(heard, beatFrame(1.0), beatFrame(3.0));
    }
    // The exported song over frames [from, to).
    double exportedDb(std::size_t from, std::size_t to) {
        services::RenderResult rendered;
        EXPECT_TRUE(services::render_project(project->document(), offlineSettings(), rendered));
        return levelDb(rendered.samples, from, to);
    }
    double exportedDb() { return exportedDb(beatFrame(1.0), beatFrame(3.0)); }
    // Plays, makes `change` while the note sounds, and expects what is heard
    // after it at the level the export has over the same frames.
    void expectHeardAsExportedAfter(const std::function<void()>& change, const char* what) {
        transport->play();
        backend->renderBlocks(20);
        change();
        ASSERT_GT(rebuilt(), 0u);
        backend->renderBlocks(40);
        const auto heard = heardBlocks(100);
        stopPlaying();
        const auto from = static_cast<std::size_t>(std::max<std::int64_t>(heard.first, 0));
        EXPECT_NEAR(levelDb(heard.second, 0, heard.second.size() / 2),
                    exportedDb(from, from + heard.second.size() / 2), 0.1)
            << what;
    }
};

// A layer's amount at 0 sounds the same played as exported, and as a lane
// drawn at 0: the rack without that layer. Set before Play, between two
// Plays, and while the note sounds.
TEST_F(RackLayerTest, ALayerAtZeroSoundsTheSamePlayedExportedAndAutomated) {
    for (const char* key : {"layer0:amount", "layer1:amount"}) {
        SCOPED_TRACE(key);
        project->resetDocument(songOf({twoLayerRack()}), "");
        const double whole = exportedDb();
        project->setInstrumentParameter(firstTrackId(), key, 0.0);
        const double exported = exportedDb();
        EXPECT_LT(exported, whole - 1.0) << "the layer is off";
        EXPECT_NEAR(playedDb(), exported, 0.1) << "set before Play";

        project->resetDocument(songOf({twoLayerRack()}), "");
        EXPECT_NEAR(playedDb(), whole, 0.1);
        project->setInstrumentParameter(firstTrackId(), key, 0.0);
        EXPECT_NEAR(playedDb(), exported, 0.1) << "set between two Plays";

        project->resetDocument(songOf({twoLayerRack()}), "");
        expectHeardAsExportedAfter([&] { project->setInstrumentParameter(firstTrackId(), key, 0.0); }, "set while the note sounds");

        project->resetDocument(songOf({twoLayerRack()}), "");
        ASSERT_TRUE(project->setAutomationPoint(firstTrackId(), "", key, 0.0, 0.0, "instrument"));
        EXPECT_NEAR(exportedDb(), exported, 0.1) << "a lane at 0, exported";
        EXPECT_NEAR(playedDb(), exported, 0.1) << "a lane at 0, played";
    }
}

// The rack card's gain knob at 0 leaves that layer out of the rack: played
// as it is exported, whether turned before Play, between two Plays, while the
// note sounds, or brought back by undo and redo.
TEST_F(RackLayerTest, ALayerGainTurnedToZeroOnTheCardSoundsAsExported) {
    for (int layer : {0, 1}) {
        SCOPED_TRACE(layer);
        project->resetDocument(songOf({twoLayerRack()}), "");
        const double whole = exportedDb();
        project->setRackLayerGain(firstTrackId(), layer, 0.0);
        const double exported = exportedDb();
        EXPECT_LT(exported, whole - 1.0) << "the layer is off";
        EXPECT_NEAR(playedDb(), exported, 0.1) << "turned before Play";

        project->resetDocument(songOf({twoLayerRack()}), "");
        EXPECT_NEAR(playedDb(), whole, 0.1);
        project->setRackLayerGain(firstTrackId(), layer, 0.0);
        EXPECT_NEAR(playedDb(), exported, 0.1) << "turned between two Plays";
        project->undo();
        EXPECT_NEAR(playedDb(), whole, 0.1) << "undone";
        project->redo();
        EXPECT_NEAR(playedDb(), exported, 0.1) << "redone";

        project->resetDocument(songOf({twoLayerRack()}), "");
        expectHeardAsExportedAfter([&] { project->setRackLayerGain(firstTrackId(), layer, 0.0); }, "turned while the note sounds");
    }
}

// The rack's layer edits, each made on the track of a two-layer rack.
struct RackLayerEdit {
    const char* what;
    std::function<void(ProjectController&, const QString&)> make;
};
const RackLayerEdit kRackLayerEdits[] = {
    {"removeRackLayer(0)", [](ProjectController& p, const QString& t) { p.removeRackLayer(t, 0); }},
    {"moveRackLayer(0, 1)",
     [](ProjectController& p, const QString& t) { p.moveRackLayer(t, 0, 1); }},
    {"setRackLayerInstrument(0, Modular Bass)",
     [](ProjectController& p, const QString& t) {
         p.setRackLayerInstrument(t, 0, "Modular Bass");
     }},
};

// A layer edit played, then undone: Play sounds as the export of the song as
// it is again, though the nodes the edit's Play built served other layers.
TEST_F(RackLayerTest, AnUndoneLayerEditPlaysAsExported) {
    for (const RackLayerEdit& edit : kRackLayerEdits) {
        SCOPED_TRACE(edit.what);
        project->resetDocument(songOf({twoLayerRack()}), "");
        const double whole = exportedDb();
        EXPECT_NEAR(playedDb(), whole, 0.1);
        edit.make(*project, firstTrackId());
        EXPECT_NEAR(playedDb(), exportedDb(), 0.1) << "edited";
        project->undo();
        EXPECT_NEAR(exportedDb(), whole, 0.01);
        const double undone = playedDb();
        std::cout << edit.what << " undone: played " << undone << " dB, export " << whole
                  << " dB\n";
        EXPECT_NEAR(undone, whole, 0.1) << "undone";
        EXPECT_NEAR(playedDb(), whole, 0.1) << "played again";
    }
}

// The left channel of interleaved stereo.
std::vector<float> left_of(const std::vector<float>& interleaved) {
    std::vector<float> left;
    for (std::size_t i = 0; i < interleaved.size(); i += 2) left.push_back(interleaved[i]);
    return left;
}

// A rack reshaped while its note sounds: the layers that stay go on sounding,
// at the export's level from 100 ms after the edit, and what changes fades
// without a step (second difference within 2x the steady note's, before or after).
TEST_F(RackLayerTest, AReshapedRackKeepsTheLayersThatStay) {
    const auto blocksOf = [&](double seconds) {
        return static_cast<int>(std::ceil(seconds * backend->openedSettings().sampleRate /
                                          backend->openedSettings().blockFrames));
    };
    for (const RackLayerEdit& edit : kRackLayerEdits) {
        SCOPED_TRACE(edit.what);
        project->resetDocument(songOf({twoLayerRack()}), "");
        transport->play();
        backend->renderBlocks(blocksOf(0.5));
        const auto steady = heardBlocks(blocksOf(0.2));
        edit.make(*project, firstTrackId());
        ASSERT_GT(rebuilt(), 0u);
        const auto edge = heardBlocks(blocksOf(0.1));
        const auto after = heardBlocks(blocksOf(0.5));
        stopPlaying();
        // The layer that stays: a changed layer's new instrument has not been
        // given the note that sounds, so it is left out of the export too.
        if (std::string(edit.what).rfind("setRackLayerInstrument", 0) == 0)
            project->setRackLayerGain(firstTrackId(), 0, 0.0);
        const auto from = static_cast<std::size_t>(std::max<std::int64_t>(after.first, 0));
        const std::size_t frames = after.second.size() / 2;
        const double heardDb = levelDb(after.second, 0, frames);
        std::cout << edit.what << ": heard " << heardDb << " dB, export "
                  << exportedDb(from, from + frames) << " dB\n";
        EXPECT_NEAR(heardDb, exportedDb(from, from + frames), 1.0);
        EXPECT_GT(heardDb, -60.0) << "the layer that stays sounds";

        std::vector<float> moved = left_of(steady.second);
        const std::vector<float> edgeLeft = left_of(edge.second);
        const std::vector<float> afterLeft = left_of(after.second);
        // The last steady frames, the edge and the settled note, in one run.
        moved.erase(moved.begin(), moved.end() - 2);
        moved.insert(moved.end(), edgeLeft.begin(), edgeLeft.end());
        moved.insert(moved.end(), afterLeft.begin(), afterLeft.begin() + afterLeft.size() / 2);
        const std::vector<float> settled(afterLeft.begin() + afterLeft.size() / 2, afterLeft.end());
        const double steadyCurve = std::max(largest_second_difference(left_of(steady.second)),
                                            largest_second_difference(settled));
        const double edgeCurve = largest_second_difference(moved);
        std::cout << edit.what << ": second difference " << edgeCurve / steadyCurve
                  << "x the steady note's\n";
        EXPECT_LE(edgeCurve, 2.0 * steadyCurve);
    }
}

// A send whose level leaves zero is added to the document: the mix is rebuilt.
TEST_F(PlaybackTest, ANewSendWhilePlayingRebuildsTheMix) {
    model::Track echo;
    echo.id = model::generate_uuid();
    echo.name = "Echo";
    echo.kind = model::TrackKind::Return;
    playSong({leadTrack(), echo});
    const std::uint64_t jobs = project->renderJobsSubmitted();
    project->setTrackSend(firstTrackId(), QString::fromStdString(model::to_string(echo.id)), 0.5);
    EXPECT_GT(rebuilt(), 0u);
    EXPECT_GT(project->renderJobsSubmitted(), jobs);
    ASSERT_NE(project->livePalette(), nullptr);
    ASSERT_EQ(project->livePalette()->sends.size(), 1u);
    EXPECT_EQ(project->livePalette()->sends[0].level, 0.5f);
}

} // namespace
} // namespace vireon::app
