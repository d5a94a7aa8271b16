#include "app/project_controller.h"

#include "engine/sample_format.h"
#include "services/audio_files/audio_writers.h"
#include "tests/app/url_catcher.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/signal_log.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

class ProjectSamplesTest : public ::testing::Test, protected ProjectFixture {
protected:
    QString samples() const { return data.folder("samples"); }

    // A mono 16-bit WAV of `frames` frames: a ramp to `peak` at the last frame.
    void writeWav(const QString& name, int frames, int rate, float peak) {
        std::vector<float> ramp(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) ramp[i] = peak * float(i + 1) / float(frames);
        std::string error;
        ASSERT_TRUE(engine::write_wav(QDir(samples()).filePath(name).toStdString(), ramp, 1, rate,
                                      engine::SampleFormat::pcm16, &error))
            << error;
    }
};

TEST_F(ProjectSamplesTest, ListsWavFilesWithoutRegardToLetterCase) {
    QDir folder(samples());
    for (const QString& kit : folder.entryList(QDir::Files)) ASSERT_TRUE(folder.remove(kit));
    writeWav("Kick.wav", 100, 48000, 0.5f);
    writeWav("hat.WAV", 100, 48000, 0.5f);
    QFile notes(folder.filePath("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    folder.mkdir("folder.wav");
    SignalLog log(project.get());

    project->refreshSamples();
    EXPECT_EQ(log.count("samplesChanged"), 1);
    EXPECT_EQ(project->sampleFiles(), (QStringList{"hat.WAV", "Kick.wav"}));
    EXPECT_EQ(project->samplesDirectory(), samples());

    ASSERT_TRUE(folder.removeRecursively());
    project->refreshSamples();
    EXPECT_TRUE(project->sampleFiles().isEmpty());
}

TEST_F(ProjectSamplesTest, TheReadyMadeKitIsListedFromTheStart) {
    EXPECT_GE(project->sampleFiles().size(), 30);
}

TEST_F(ProjectSamplesTest, ASoundIsReadOnceUntilTheNextRefresh) {
    writeWav("tone.wav", 44100, 44100, 0.5f);
    QString error;
    const ProjectController::SoundRecord* sound = project->sampleFile("tone.wav", &error);
    ASSERT_NE(sound, nullptr) << error.toStdString();
    EXPECT_DOUBLE_EQ(sound->seconds, 1.0);
    ASSERT_EQ(sound->peaks.size(), 400);
    EXPECT_NEAR(sound->peaks.front().toDouble(), 0.5 / 400, 1e-3);
    EXPECT_NEAR(sound->peaks.back().toDouble(), 0.5, 1e-3);

    // Replaced on disk: the cache keeps the old facts until a refresh.
    writeWav("tone.wav", 24000, 48000, 0.25f);
    EXPECT_EQ(project->sampleFile("tone.wav"), sound);
    EXPECT_DOUBLE_EQ(project->sampleFile("tone.wav")->seconds, 1.0);
    project->refreshSamples();
    ASSERT_NE(project->sampleFile("tone.wav"), nullptr);
    EXPECT_DOUBLE_EQ(project->sampleFile("tone.wav")->seconds, 0.5);
    EXPECT_NEAR(project->sampleFile("tone.wav")->peaks.back().toDouble(), 0.25, 1e-3);
}

struct RefusedName {
    const char* name;
    const char* first;
};

TEST_F(ProjectSamplesTest, RefusedAndUnreadableNamesFailUntilTheNextRefresh) {
    writeWav("real.wav", 100, 48000, 0.5f);
    const RefusedName cases[] = {
        {"../real.wav", "../real.wav is not a plain file name."},
        {"sub/real.wav", "sub/real.wav is not a plain file name."},
        {"a\\b.wav", "a\\b.wav is not a plain file name."},
        {"c:real.wav", "c:real.wav is not a plain file name."},
        {"", " is not a plain file name."},
        {"missing.wav", "The sound file missing.wav could not be read: "},
    };
    for (const RefusedName& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_EQ(project->sampleFile(c.name, &error), nullptr);
        EXPECT_TRUE(error.startsWith(c.first)) << error.toStdString();
        EXPECT_EQ(project->sampleFile(c.name, &error), nullptr);
        EXPECT_EQ(error, QString("The sound file %1 could not be read.").arg(c.name));
        EXPECT_EQ(project->sampleFile(c.name), nullptr); // no place for the text
    }
    QString error;
    writeWav("missing.wav", 100, 48000, 0.5f);
    EXPECT_EQ(project->sampleFile("missing.wav"), nullptr);
    project->refreshSamples();
    EXPECT_NE(project->sampleFile("missing.wav"), nullptr);
    EXPECT_EQ(project->sampleFile("../real.wav", &error), nullptr);
    EXPECT_EQ(error, "../real.wav is not a plain file name.");
    EXPECT_FALSE(project->problem()); // the callers decide what to show
}

TEST_F(ProjectSamplesTest, OpenSamplesFolderCreatesItFirst) {
    testing::UrlCatcher urls;
    ASSERT_TRUE(QDir(samples()).removeRecursively());
    project->openSamplesFolder();
    EXPECT_TRUE(QDir(samples()).exists());
    ASSERT_EQ(urls.urls.size(), 1);
    EXPECT_EQ(urls.urls.front(), QUrl::fromLocalFile(samples()));
}

} // namespace
} // namespace vireon::app
