/*
 * Checks how the project controller lists, reads and keeps the sounds of its samples folder, and
 * how it describes them to QML. The fixture's controller has already put the ready-made kit in
 * that folder; the tests then change files on disk behind its back. What the controller has read
 * stays in use until refreshSamples() runs, so a test that changes the folder must call it before
 * expecting new answers.
 */
#include "app/project_controller.h"

#include "engine/wav_reader.h"
#include "model/records.h"
#include "tests/app/url_catcher.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/signal_log.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

class SamplesTest : public ::testing::Test, protected ProjectFixture {
protected:
    QString samplePath(const QString& name) const {
        return QDir(project->samplesDirectory()).filePath(name);
    }
    // One byte is no WAV data, but listing goes by file name, so it is enough there. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void touch(const QString& name, const QByteArray& bytes = "x") {
        QFile file(samplePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(SamplesTest, ListsWavFilesIgnoringCaseInOrder) {
    const QStringList kit = project->sampleFiles();
    ASSERT_EQ(kit.size(), 33) << "the ready-made kit is listed at construction";
    ASSERT_TRUE(kit.contains("Kick.wav"));
    touch("hat.WAV");
    touch("notes.txt");
    // A folder with a .wav name must not be listed: the expected list below gains "hat.WAV" alone.
    QDir().mkpath(samplePath("folder.wav"));
    SignalLog log(project.get());
    project->refreshSamples();
    EXPECT_EQ(log.count("samplesChanged"), 1);
    QStringList expected = kit;
    expected.append("hat.WAV");
    std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(project->sampleFiles(), expected);
    // "hat.WAV" sorts between the kit's "Guiro.wav" and "High Tom.wav".
    EXPECT_EQ(project->sampleFiles().indexOf("hat.WAV"),
              project->sampleFiles().indexOf("Guiro.wav") + 1);
}

TEST_F(SamplesTest, SoundFilesReachQmlAsSecondsAndPeaksUntilARefresh) {
    QString error;
    EXPECT_EQ(project->sampleFile("../Kick.wav", &error), nullptr);
    EXPECT_EQ(error, "../Kick.wav is not a plain file name.");
    EXPECT_EQ(project->sampleFile("broken.wav"), nullptr) << "no place for the error is fine";

    const ProjectController::SoundFileInfo* kick = project->sampleFile("Kick.wav", &error);
    ASSERT_NE(kick, nullptr);
    engine::AudioData sound;
    ASSERT_TRUE(engine::load_wav_file(samplePath("Kick.wav").toStdString(), sound, nullptr));
    // The cast forces a floating-point division: 22050 frames at 44100 Hz give 0.5 s.
    EXPECT_DOUBLE_EQ(kick->seconds, static_cast<double>(sound.frames) / sound.sampleRate);
    const std::vector<float> peaks = engine::peak_overview(sound, 400);
    ASSERT_EQ(kick->peaks.size(), 400);
    // Steps of 57 run from 0 to 399 (7 * 57), so the first and the last of the 400 peaks are both
    // compared.
    for (qsizetype i = 0; i < kick->peaks.size(); i += 57)
        EXPECT_EQ(kick->peaks[i].toDouble(), static_cast<double>(peaks[i])) << i;

    // Kept until the list is read again.
    ASSERT_TRUE(QFile::remove(samplePath("Kick.wav")));
    // The same address shows that the sound was kept and not read again. After the refresh the old
    // pointer is not dereferenced any more.
    EXPECT_EQ(project->sampleFile("Kick.wav"), kick);
    project->refreshSamples();
    EXPECT_EQ(project->sampleFile("Kick.wav", &error), nullptr);
    EXPECT_TRUE(error.startsWith("The sound file Kick.wav could not be read: "))
        << error.toStdString();
}

TEST_F(SamplesTest, AudioClipsInTheTrackListDescribeTheirSound) {
    model::Project doc;
    model::Track track;
    track.id = model::generate_uuid();
    track.kind = model::TrackKind::Audio;
    model::Clip present;
    present.id = model::generate_uuid();
    present.audioSource = "Snare.wav";
    model::Clip missing = present;
    // The copy carries the first clip's id too, so it needs one of its own.
    missing.id = model::generate_uuid();
    missing.audioSource = "gone.wav";
    track.clips = {present, missing};
    doc.tracks.push_back(track);
    project->resetDocument(doc, "");
    const QVariantList clips = project->tracks()[0].toMap()["clipList"].toList();
    const QVariantMap snare = clips[0].toMap();
    EXPECT_GT(snare["audioSeconds"].toDouble(), 0.0);
    EXPECT_EQ(snare["peaks"].toList().size(), 400);
    const QVariantMap gone = clips[1].toMap();
    // A clip whose file is gone is still described as audio, with zero seconds and no peaks.
    EXPECT_TRUE(gone["audio"].toBool());
    EXPECT_EQ(gone["audioSeconds"].toDouble(), 0.0);
    EXPECT_TRUE(gone["peaks"].toList().isEmpty());
}

TEST_F(SamplesTest, OpeningTheFolderCreatesItFirst) {
    ASSERT_TRUE(QDir(project->samplesDirectory()).removeRecursively());
    testing::UrlCatcher catcher;
    project->openSamplesFolder();
    EXPECT_TRUE(QDir(project->samplesDirectory()).exists());
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(project->samplesDirectory()));
}

} // namespace
} // namespace vireon::app
