#include "app/project_controller.h"

#include "app/render_worker.h"
#include "app/transport_controller.h"
#include "model/records.h"
#include "tests/app/playback_songs.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/render_polling.h"
#include "tests/support/signal_log.h"

#include "engine/audio_engine.h"
#include "services/analysis/loudness.h"
#include "services/analysis/spectrum.h"
#include "services/analysis/stereo.h"
#include "services/render/render_project.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <thread>

namespace vireon::app {
namespace {

using vireon::testing::pollUntilOutcome;
using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

using test_songs::leadTrack;
using test_songs::songOf;

class PlaybackTest : public ::testing::Test, protected ProjectFixture {
protected:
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
            for (const auto& o : pollUntilOutcome(*project, RenderWorker::kLiveMix))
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
    float loudestRendered(int blocks) {
        float peak = 0.0f;
        for (int i = 0; i < blocks; ++i) {
            backend->renderBlocks(1);
            for (float s : backend->lastBlock) peak = std::max(peak, std::fabs(s));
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
    project->setTrackVolume(firstTrackId(), 0.5);
    const std::uint64_t first = rebuilt();
    ASSERT_GT(first, 0u);
    project->addGroupTrack(); // begun, executed, ended: three notifications
    runEventLoopPass();
    runEventLoopPass();
    auto seen = liveMixesUntil(first + 1);
    // Anything else submitted would arrive within this.
    for (const auto& o : pollUntilOutcome(*project, RenderWorker::kLiveMix, 500))
        seen.push_back(o.generation);
    EXPECT_EQ(seen, std::vector<std::uint64_t>{first + 1});
    EXPECT_EQ(project->document().tracks.size(), 2u);
    ASSERT_NE(project->livePalette(), nullptr);
}

TEST_F(PlaybackTest, AnEditDuringARebuildGivesANewerOneThatReplacesIt) {
    playSong({leadTrack()});
    project->setTrackVolume(firstTrackId(), 0.8);
    const std::uint64_t start = rebuilt();
    ASSERT_GT(start, 0u);
    EXPECT_GT(loudestRendered(10), 0.01f);
    project->setTrackVolume(firstTrackId(), 0.5);
    runEventLoopPass(); // the first rebuild is submitted
    project->setTrackMuted(firstTrackId(), true);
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
    project->setTrackVolume(firstTrackId(), 0.5);
    runEventLoopPass(); // the rebuild is submitted
    transport->stop();
    model::Track other = leadTrack();
    other.muted = true;
    project->resetDocument(songOf({other}), "");
    const auto before = project->livePalette();
    const auto outcomes = pollUntilOutcome(*project, RenderWorker::kLiveMix);
    ASSERT_EQ(outcomes.size(), 1u) << "the old document's result still arrives";
    EXPECT_TRUE(outcomes[0].ok);
    EXPECT_NE(outcomes[0].palette, nullptr);
    EXPECT_TRUE(project->livePalette() == before) << "and is dropped";
}

TEST_F(PlaybackTest, EditsWhileStoppedScheduleNothing) {
    project->resetDocument(songOf({leadTrack()}), "");
    project->setTrackVolume(firstTrackId(), 0.5);
    EXPECT_TRUE(pollUntilOutcome(*project, RenderWorker::kLiveMix, 300).empty());
}

TEST_F(PlaybackTest, ARebuildOfAnEmptySongSilencesTheEngine) {
    playSong({leadTrack()});
    EXPECT_GT(loudestRendered(10), 0.01f);
    project->removeClip(firstTrackId(), firstClipId());
    ASSERT_GT(rebuilt(), 0u);
    EXPECT_EQ(project->livePalette(), nullptr);
    EXPECT_EQ(project->liveBackingTrack(), nullptr);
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
    EXPECT_EQ(loudestRendered(10), 0.0f) << "the old mix went on playing";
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
    while (heard.size() < want) {
        backend->renderBlocks(1);
        heard.insert(heard.end(), backend->lastBlock.begin(), backend->lastBlock.end());
    }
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

    const auto offline = services::measure_loudness(expected.samples,
                                                    static_cast<std::size_t>(expected.frames), 2,
                                                    settings.sampleRate);
    const QVariantMap loud = project->loudness();
    EXPECT_NEAR(loud["lufs"].toDouble(), offline.integratedLufs, 0.1);
    EXPECT_NEAR(loud["peak_db"].toDouble(), offline.samplePeakDb, 0.1);
    EXPECT_NEAR(loud["true_peak_db"].toDouble(), offline.interSamplePeakDb, 0.1);
    EXPECT_NEAR(loud["rms_db"].toDouble(), offline.rmsDb, 0.1);
    const auto wide =
        services::analyse_stereo(expected.samples, static_cast<std::size_t>(expected.frames), 2);
    EXPECT_NEAR(project->stereo()["correlation"].toDouble(), wide.correlation, 1e-3);
    EXPECT_NEAR(project->stereo()["width_db"].toDouble(), wide.midSideDb, 0.1);
    const auto bands = services::analyse_spectrum(
        expected.samples, static_cast<std::size_t>(expected.frames), 2, settings.sampleRate, 48,
        2048);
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
    std::int64_t last = audio->engine().position.load();
    std::vector<float> heard;
    for (int block = 0; block < 200 && heard.size() < 2048; ++block) {
        backend->renderBlocks(1);
        const std::int64_t now = audio->engine().position.load();
        if (!heard.empty() || now < last) {
            const std::size_t after = heard.empty() ? static_cast<std::size_t>(now - bar3) * 2
                                                    : backend->lastBlock.size();
            heard.insert(heard.end(), backend->lastBlock.end() - static_cast<std::ptrdiff_t>(after),
                         backend->lastBlock.end());
        }
        last = now;
    }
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

} // namespace
} // namespace vireon::app
