/*
 * Checks the controller's meters and its switching between the mix and a reference recording by
 * pulling audio blocks from the fixture's backend. A test sets up a song, a sine written as the
 * reference, or both, starts the transport and pulls blocks; it then compares the samples with the
 * sine, or the readings with an offline render of the same document. Live levels are polled by
 * hand, so drainLiveMeter has to follow the blocks it should count. The order of playing and
 * loading matters: a reference loaded after the mix was heard is matched to its loudness, one
 * loaded before keeps its own level.
 */
#include "app/project_controller.h"

#include "app/render_worker.h"
#include "app/transport_controller.h"
#include "model/records.h"
#include "tests/app/playback_songs.h"
#include "tests/app/url_catcher.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/render_polling.h"
#include "tests/support/signal_log.h"

#include "services/audio_files/audio_writers.h"
#include "services/render/render_project.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

using vireon::testing::pollUntilOutcome;
using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

using test_songs::leadTrack;
using test_songs::songOf;

// A stereo 1 kHz sine, `seconds` long at `rate`.
std::vector<float> sine(double amplitude, int rate, double seconds) {
    // The channels are interleaved, so the vector holds two floats for each frame: 2 seconds at
    // 48,000 give 96,000 frames and 192,000 floats.
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<float> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        out[2 * i] = out[2 * i + 1] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / rate));
    return out;
}

class MeteringTest : public ::testing::Test, protected ProjectFixture {
protected:
    // The bases are built before the members, so project is ready when its folder is read. The
    // path is only stored here; the folder itself may not exist yet.
    MeteringTest() : references(project->referencesDirectory()) {}

    // Writes a float WAV into the references folder and returns its samples.
    std::vector<float> writeReference(const QString& name, double amplitude = 0.25,
                                      int rate = 48000) {
        QDir().mkpath(references);
        std::vector<float> samples = sine(amplitude, rate, 2.0);
        std::string error;
        EXPECT_TRUE(services::write_wav(QDir(references).filePath(name).toStdString(), samples, 2,
                                        rate, engine::SampleFormat::float32, &error))
            << error;
        return samples;
    }
    // A failed ASSERT returns from this function only, so the calling test goes on.
    void playSong() {
        project->resetDocument(songOf({leadTrack()}), "");
        transport->play();
        ASSERT_TRUE(transport->playing());
    }
    QString firstTrackId() const {
        return QString::fromStdString(model::to_string(project->document().tracks[0].id));
    }
    // Pulls the blocks one at a time and appends each lastBlock, interleaved as the backend gives
    // it. Each call carries on from where the last one left off.
    std::vector<float> heard(int blocks) {
        std::vector<float> out;
        for (int i = 0; i < blocks; ++i) {
            backend->renderBlocks(1);
            out.insert(out.end(), backend->lastBlock.begin(), backend->lastBlock.end());
        }
        return out;
    }
    static float peak(const std::vector<float>& samples) {
        float p = 0.0f;
        for (float s : samples) p = std::max(p, std::fabs(s));
        return p;
    }
    // The largest difference between what was heard from the start of the
    // song and `source` scaled by `gain`.
    static float differenceFrom(const std::vector<float>& heard, const std::vector<float>& source,
                                double gain) {
        // Compares index by index over the shorter length, so both must start at the same frame
        // and share a rate. With nothing heard the result is 0, which looks like a perfect match.
        float worst = 0.0f;
        for (std::size_t i = 0; i < std::min(heard.size(), source.size()); ++i)
            worst = std::max(worst, std::fabs(heard[i] - static_cast<float>(source[i] * gain)));
        return worst;
    }

    QString references;
};

TEST_F(MeteringTest, BeforeTheFirstPlayTheReadingsAreEmpty) {
    EXPECT_EQ(project->masterLevel(), 0.0);
    EXPECT_TRUE(project->mixerLevels().isEmpty());
    EXPECT_TRUE(project->spectrumBands().isEmpty());
    const QVariantMap loud = project->loudness();
    for (const char* key : {"peak_db", "true_peak_db", "rms_db", "lufs"})
        EXPECT_EQ(loud[key].toDouble(), -120.0) << key;
    EXPECT_EQ(loud["clipped"], QVariant(false));
    const QVariantMap wide = project->stereo();
    EXPECT_EQ(wide["correlation"].toDouble(), 1.0);
    EXPECT_EQ(wide["width_db"].toDouble(), 0.0);
    EXPECT_EQ(wide["peak_db"].toDouble(), -120.0);
    EXPECT_EQ(wide["mono"], QVariant(false));
    EXPECT_EQ(project->abSource(), "mix");
    EXPECT_FALSE(project->hasReference());
}

TEST_F(MeteringTest, LiveLevelsAreKeyedByTrackIdAndFollowThePlay) {
    model::Project doc = songOf({leadTrack(), leadTrack()});
    // Two equal tracks with one muted: a level credited to the wrong track shows up as a non-zero
    // reading on the second.
    doc.tracks[1].muted = true;
    project->resetDocument(doc, "");
    const QString first = firstTrackId();
    // Taken before the first track is removed, since the second one then moves to index 0.
    const QString second =
        QString::fromStdString(model::to_string(project->document().tracks[1].id));
    EXPECT_TRUE(project->liveLevels()["tracks"].toMap().isEmpty());
    transport->play();

    heard(20);
    project->drainLiveMeter();
    QVariantMap live = project->liveLevels();
    QVariantMap tracks = live["tracks"].toMap();
    EXPECT_GT(tracks[first].toDouble(), 0.01);
    EXPECT_EQ(tracks[second].toDouble(), 0.0) << "a muted track";
    EXPECT_GT(live["master"].toDouble(), 0.01);

    // With no audio heard since the last poll a live level stands still
    // (a sound card that takes blocks in bursts makes no flicker), and its
    // peak mark is at or above it.
    const double level = tracks[first].toDouble();
    project->drainLiveMeter();
    live = project->liveLevels();
    EXPECT_EQ(live["tracks"].toMap()[first].toDouble(), level);
    EXPECT_GE(live["holds"].toMap()[first].toDouble(), level);
    EXPECT_GE(live["masterHold"].toDouble(), live["master"].toDouble());

    // The first track goes while its mix still plays: its level stays its
    // own and never lands on the track that moved into its place.
    project->removeTrack(first);
    heard(20);
    project->drainLiveMeter();
    // The second track now sits at index 0, so a lookup by position would give it the sounding
    // level of the removed one.
    tracks = project->liveLevels()["tracks"].toMap();
    EXPECT_EQ(tracks[second].toDouble(), 0.0);
    EXPECT_GT(tracks[first].toDouble(), 0.01);

    transport->stop();
    live = project->liveLevels();
    EXPECT_TRUE(live["tracks"].toMap().isEmpty());
    EXPECT_EQ(live["master"].toDouble(), 0.0);
}

TEST_F(MeteringTest, ReadingsDescribeTheRenderedMix) {
    model::Project doc = songOf({leadTrack(), leadTrack()});
    doc.tracks[1].muted = true;
    project->resetDocument(doc, "");
    transport->play();

    services::RenderSettings settings;
    settings.sampleRate = backend->openedSettings().sampleRate;
    // This 512 also turns frames into blocks below, plus one for a partial last block: 1,300
    // frames give 2 + 1 = 3 blocks.
    settings.blockFrames = 512;
    settings.samplesDir = project->samplesDirectory().toStdString();
    services::RenderResult mix;
    ASSERT_TRUE(services::render_project(project->document(), settings, mix));
    // The readings are of what was heard: the whole song.
    heard(static_cast<int>(mix.frames / 512 + 1));
    project->drainLiveMeter();
    EXPECT_NEAR(project->masterLevel(), peak(mix.samples), 1e-4);

    // These levels come in track order, unlike the live ones, which are looked up by track id.
    const QVariantList levels = project->mixerLevels();
    ASSERT_EQ(levels.size(), 2);
    EXPECT_GT(levels[0].toDouble(), 0.01);
    EXPECT_EQ(levels[1].toDouble(), 0.0) << "a muted track";

    const QVariantList bands = project->spectrumBands();
    ASSERT_EQ(bands.size(), 48);
    const QVariantMap first = bands.front().toMap();
    EXPECT_NEAR(first["low_hz"].toDouble(), 20.0, 1e-9);
    EXPECT_NEAR(bands.back().toMap()["high_hz"].toDouble(), settings.sampleRate / 2, 1e-6);
    EXPECT_TRUE(first.contains("level_db"));

    const QVariantMap loud = project->loudness();
    EXPECT_GT(loud["lufs"].toDouble(), -60.0);
    EXPECT_LT(loud["lufs"].toDouble(), 0.0);
    // Converts the linear peak to decibels: 0.5 gives 20 × log10(0.5), about -6.02 dB.
    EXPECT_NEAR(loud["peak_db"].toDouble(), 20.0 * std::log10(peak(mix.samples)), 0.01);
    // A true peak also estimates the wave between samples, so it can't fall below the sample peak.
    EXPECT_GE(loud["true_peak_db"].toDouble(), loud["peak_db"].toDouble());
    // One instrument panned centre: left and right agree.
    EXPECT_GT(project->stereo()["correlation"].toDouble(), 0.99);
}

TEST_F(MeteringTest, AReferenceLoadedBeforeAnyPlayKeepsItsOwnLevel) {
    const std::vector<float> source = writeReference("song.wav");
    SignalLog log(project.get());
    const QString message = project->loadReference("song.wav"); // a bare name
    EXPECT_FALSE(project->problem()) << message.toStdString();
    EXPECT_TRUE(message.contains("plays at its own level")) << message.toStdString();
    EXPECT_EQ(project->message(), message);
    EXPECT_EQ(log.count("referenceChanged"), 1);
    const QVariantMap info = project->referenceInfo();
    EXPECT_EQ(info["loaded"], QVariant(true));
    EXPECT_EQ(info["active"], QVariant(true));
    // No reading of the mix exists yet (-120), so there is nothing to match and the gain stays 0
    // dB.
    EXPECT_EQ(info["level_matched"], QVariant(false));
    EXPECT_EQ(info["gain_db"].toDouble(), 0.0);
    EXPECT_EQ(info["mix_lufs"].toDouble(), -120.0);
    // By BS.1770 a 0.25 sine in both channels has a summed mean square of 2 × 0.25² / 2 = 0.0625,
    // about -12 LUFS, well above the limit.
    EXPECT_GT(info["lufs"].toDouble(), -20.0);
    EXPECT_EQ(project->abSource(), "reference");

    transport->play(); // an empty song: the reference still plays
    const std::vector<float> out = heard(20);
    // Shows that something was heard, because the difference below is also 0 for an empty vector.
    EXPECT_GT(peak(out), 0.2f);
    EXPECT_LT(differenceFrom(out, source, 1.0), 1e-6f);
}

TEST_F(MeteringTest, PathsResolveInTheReferencesFolderUnlessAbsolute) {
    writeReference("inside.wav");
    const QString elsewhere = data.folder("exports") + "/outside.wav";
    std::string error;
    const std::vector<float> samples = sine(0.5, 48000, 1.0);
    ASSERT_TRUE(services::write_wav(elsewhere.toStdString(), samples, 2, 48000,
                                    engine::SampleFormat::float32, &error));
    // outside.wav exists, but under its bare name it is looked for in the references folder, so it
    // fails just as a missing file does.
    struct Case {
        QString path;
        bool loads;
    } cases[] = {{"inside.wav", true},
                 {references + "/inside.wav", true},
                 {elsewhere, true},
                 {"outside.wav", false},
                 {"missing.wav", false}};
    for (const Case& c : cases) {
        project->loadReference(c.path);
        EXPECT_EQ(!project->problem(), c.loads) << c.path.toStdString();
    }
}

TEST_F(MeteringTest, AfterPlayTheReferenceIsMatchedToTheMix) {
    const std::vector<float> source = writeReference("song.wav", 0.9);
    playSong();
    heard(400); // the song heard to its end
    transport->stop();
    const QString message = project->loadReference("song.wav");
    const QVariantMap info = project->referenceInfo();
    ASSERT_EQ(info["level_matched"], QVariant(true)) << message.toStdString();
    const double gainDb = info["gain_db"].toDouble();
    EXPECT_LT(gainDb, 0.0) << "a 0.9 sine is louder than the lead";
    EXPECT_EQ(info["mix_lufs"].toDouble(), project->loudness()["lufs"].toDouble());
    // The gain is the distance between the two loudness values: a reference at -1 LUFS and a mix
    // at -15 need -14 dB.
    EXPECT_NEAR(info["lufs"].toDouble() + gainDb, info["mix_lufs"].toDouble(), 0.05);
    EXPECT_TRUE(message.endsWith(
        QString("level-matched to the mix by %1 dB").arg(QString::number(gainDb, 'f', 1))))
        << message.toStdString();

    transport->play(); // the mix is rendered and measured, the reference plays
    // The gain is a factor on amplitude, so dB are divided by 20: -6 dB gives about 0.501. The
    // comparison needs the reference to start from its first frame again.
    EXPECT_LT(differenceFrom(heard(20), source, std::pow(10.0, gainDb / 20.0)), 1e-4f);
}

TEST_F(MeteringTest, AbSourceSwitchesOnlyOnTheExactWord) {
    SignalLog log(project.get());
    project->setAbSource("reference");
    EXPECT_EQ(project->message(), "Load a reference recording first.");
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(project->abSource(), "mix");

    writeReference("song.wav");
    project->loadReference("song.wav");
    // The steps run in order on one controller, each starting from the source the last one left.
    // The load counts as change 1; "Reference" with a capital means the mix and makes 2,
    // "reference" makes 3, its repeat adds none, and the empty string goes back to the mix as 4.
    struct Step {
        const char* source;
        const char* heard;
        int changes; // referenceChanged so far, the load included
        const char* message;
    } steps[] = {{"Reference", "mix", 2, "Hearing your mix."},
                 {"reference", "reference", 3, "Hearing the reference."},
                 {"reference", "reference", 3, "Hearing the reference."},
                 {"", "mix", 4, "Hearing your mix."}};
    for (const Step& step : steps) {
        project->setAbSource(step.source);
        EXPECT_EQ(project->abSource(), step.heard) << step.source;
        EXPECT_EQ(log.count("referenceChanged"), step.changes) << step.source;
        EXPECT_EQ(project->message(), step.message) << step.source;
        EXPECT_FALSE(project->problem());
    }
}

TEST_F(MeteringTest, ARebuildWhileTheReferenceIsHeardWaitsForTheSwitchBack) {
    const std::vector<float> source = writeReference("song.wav");
    playSong();
    project->loadReference("song.wav");
    // Read back rather than assumed, as it depends on whether the mix was measured by the time of
    // the load; an unmatched reference has 0 dB, a factor of 1.
    const double gain = std::pow(10.0, project->referenceInfo()["gain_db"].toDouble() / 20.0);
    const auto before = project->livePalette();
    // Muting the only track makes the rebuilt mix silent, which tells it apart from the old one.
    project->setTrackMuted(firstTrackId(), true);
    bool rebuilt = false;
    // One poll may end without the wanted mix, so up to four are made. An outcome without a
    // palette does not count.
    for (int round = 0; round < 4 && !rebuilt; ++round)
        for (const auto& o : pollUntilOutcome(*project, RenderWorker::kLiveMix))
            rebuilt |= o.kind == RenderWorker::kLiveMix && o.palette != nullptr;
    ASSERT_TRUE(rebuilt);
    ASSERT_NE(project->livePalette(), nullptr);
    EXPECT_NE(project->livePalette(), before) << "the rebuilt mix is kept";
    // The reference is a 0.25 sine, so its peak is about 0.25 times the gain; 0.2 leaves room.
    EXPECT_GT(peak(heard(10)), 0.2f * static_cast<float>(gain)) << "the reference goes on";

    project->setAbSource("mix");
    EXPECT_EQ(peak(heard(10)), 0.0f) << "the rebuilt (muted) mix plays, not the old one";
    (void)source;
}

TEST_F(MeteringTest, AFailedLoadKeepsTheHeardReference) {
    const std::vector<float> source = writeReference("song.wav");
    project->loadReference("song.wav");
    QFile broken(QDir(references).filePath("broken.wav"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Starts like a WAV file but has no valid header after that, so the load fails on the content
    // and not on a missing file.
    broken.write("RIFF not really");
    broken.close();
    SignalLog log(project.get());
    const QString message = project->loadReference("broken.wav");
    EXPECT_TRUE(message.startsWith("That recording could not be used: ")) << message.toStdString();
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(log.count("referenceChanged"), 0);
    EXPECT_TRUE(project->hasReference());
    EXPECT_EQ(project->abSource(), "reference");
    const auto warnings = messages(core::LogLevel::Warn, "project");
    ASSERT_FALSE(warnings.empty());
    // rfind with position 0 returns 0 only if the text starts with the prefix.
    EXPECT_EQ(warnings.back().rfind("the reference could not be loaded: ", 0), 0u);
    transport->play();
    EXPECT_LT(differenceFrom(heard(10), source, 1.0), 1e-6f);
}

TEST_F(MeteringTest, ClearingTheReferenceGivesTheEngineTheMix) {
    const std::vector<float> source = writeReference("song.wav");
    project->clearReference(); // nothing loaded: nothing happens
    EXPECT_EQ(project->message(), "");
    playSong();
    const float mixPeak = peak(heard(20));
    ASSERT_GT(mixPeak, 0.01f);
    transport->stop();
    project->loadReference("song.wav");
    SignalLog log(project.get());
    project->clearReference();
    EXPECT_EQ(project->message(), "Reference cleared.");
    EXPECT_FALSE(project->problem());
    EXPECT_EQ(log.count("referenceChanged"), 1);
    EXPECT_EQ(project->abSource(), "mix");
    EXPECT_EQ(project->referenceInfo()["loaded"], QVariant(false));
    EXPECT_EQ(project->referenceInfo()["lufs"].toDouble(), -120.0);
    transport->play();
    const std::vector<float> out = heard(20);
    // The two checks belong together: silence would also differ from the reference, so the first
    // one shows that the mix sounds.
    EXPECT_GT(peak(out), 0.5f * mixPeak);
    EXPECT_GT(differenceFrom(out, source, 1.0), 0.05f) << "the reference went on";
}

TEST_F(MeteringTest, ReferenceFilesAreTheFolderListing) {
    EXPECT_TRUE(project->referenceFiles().isEmpty());
    // Written in reverse order and with one upper-case extension: the listing is sorted, holds
    // bare names and takes .WAV like .wav.
    writeReference("b.wav");
    writeReference("A.WAV");
    EXPECT_EQ(project->referenceFiles(), QStringList({"A.WAV", "b.wav"}));
}

TEST_F(MeteringTest, OpeningTheReferencesFolderCreatesIt) {
    // Has to exist before the call in order to catch the URL that is opened.
    testing::UrlCatcher urls;
    project->openReferencesFolder();
    EXPECT_TRUE(QDir(references).exists());
    ASSERT_EQ(urls.urls.size(), 1);
    EXPECT_EQ(urls.urls[0], QUrl::fromLocalFile(references));
}

TEST_F(MeteringTest, WhileTheReferenceIsHeardTheMixIsMeasuredOnTheWorker) {
    writeReference("song.wav");
    project->loadReference("song.wav");
    // Played only after the reference is loaded, so not a block of the mix is heard and its
    // readings have to come from the worker's own measurement.
    playSong();
    heard(20); // the reference, which the readings leave out
    EXPECT_EQ(project->masterLevel(), 0.0) << "nothing of the mix measured yet";
    bool measured = false;
    for (int round = 0; round < 4 && !measured; ++round)
        for (const auto& o : pollUntilOutcome(*project, RenderWorker::kMeasure))
            measured |= o.kind == RenderWorker::kMeasure;
    ASSERT_TRUE(measured);

    services::RenderSettings settings;
    settings.sampleRate = backend->openedSettings().sampleRate;
    settings.blockFrames = 512;
    settings.samplesDir = project->samplesDirectory().toStdString();
    services::RenderResult mix;
    ASSERT_TRUE(services::render_project(project->document(), settings, mix));
    // No playback lies between the two renders compared here, so the tolerance is 1e-6 against the
    // 1e-4 used for a heard mix.
    EXPECT_NEAR(project->masterLevel(), peak(mix.samples), 1e-6);
    ASSERT_EQ(project->mixerLevels().size(), 1);
    EXPECT_GT(project->mixerLevels()[0].toDouble(), 0.01);
    EXPECT_EQ(project->spectrumBands().size(), 48);
    EXPECT_GT(project->loudness()["lufs"].toDouble(), -60.0);
}

} // namespace
} // namespace vireon::app
