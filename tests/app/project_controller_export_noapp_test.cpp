// Without an application object the render worker's finished jobs are taken
// when the manual scheduler runs the call the worker posts.
#include "app/project_controller.h"

#include "core/settings.h"
#include "engine/wav_reader.h"
#include "model/records.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/memory_limit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace vireon::app {
namespace {

using namespace std::chrono_literals;
using vireon::testing::OnManualScheduler;
using vireon::testing::ProjectFixture;

// Builds one track with one clip and puts a half-beat note on every beat, each with its own id. No
// tempo or metre is set, so the lengths expected below rest on the model's defaults, 120 BPM in
// 4/4.
model::Project leadSong(const std::string& name, int beats) {
    model::Project doc;
    doc.name = name;
    model::Track track;
    track.id = model::generate_uuid();
    track.instrumentPatch = "Modular Lead";
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.lengthBeats = beats;
    for (int i = 0; i < beats; ++i) {
        model::Note note;
        note.id = model::generate_uuid();
        note.startBeats = i;
        note.lengthBeats = 0.5;
        clip.notes.push_back(note);
    }
    track.clips.push_back(clip);
    doc.tracks.push_back(track);
    return doc;
}

// The order of the bases matters: they are built as listed, so manual already exists when the
// constructor hands it to ProjectFixture, and it is still there while ProjectFixture is torn down.
class ExportWithoutLoopTest : public ::testing::Test,
                              protected OnManualScheduler,
                              protected ProjectFixture {
protected:
    ExportWithoutLoopTest() : ProjectFixture(manual) {
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
    }
    // Runs what the worker posts until the status line says it finished.
    bool finished() {
        // Call this right after starting a render. The text read here must be the "in the
        // background" message, and it cannot be replaced too early because the worker's posted
        // call runs only inside the scheduler. A result with the very same text would go unnoticed
        // until the 60 seconds are over.
        const QString started = project->message();
        return manual.runPostedUntil([&] { return project->message() != started; }, 60s);
    }
    QString exported(const QString& name) const {
        return QDir(data.folder("exports")).filePath(name);
    }
    // A refused value fails the test but leaves only this helper, so the test body carries on with
    // the old setting.
    void set(const char* key, core::SettingValue value) {
        ASSERT_TRUE(settings.setValue(key, std::move(value))) << key;
    }
};

TEST_F(ExportWithoutLoopTest, ABatchIsCountedWhenTheWorkerPostsItsFiles) {
    project->resetDocument(leadSong("Song", 2), QString());
    project->exportIds(QStringLiteral("wav-pcm16-48k,flac-pcm24-96k"));
    EXPECT_EQ(project->exportTotal(), 2);
    // Waiting for the post without running it opens the gap the next check needs: a file is
    // finished, yet the controller has not taken it.
    ASSERT_TRUE(manual.waitForPosted(60s));
    EXPECT_EQ(project->exportDone(), 0) << "not before the posted take runs";
    EXPECT_TRUE(manual.runPostedUntil([&] { return project->exportDone() == 2; }, 60s));
    EXPECT_FALSE(project->problem()) << project->message().toStdString();
    EXPECT_TRUE(QFile::exists(exported(QStringLiteral("Song-pcm16-48k.wav"))));
    EXPECT_TRUE(QFile::exists(exported(QStringLiteral("Song-pcm24-96k.flac"))));
}

TEST_F(ExportWithoutLoopTest, RenderToWavWritesInTheBackground) {
    project->resetDocument(leadSong("Now!", 12), QString());
    set("export.range_enabled", true);
    set("export.range_start_bar", std::int64_t{2});
    set("export.range_end_bar", std::int64_t{3});
    // The returned string is empty although the render was started. How it went is known only from
    // the message and problem() once the worker's result has been taken.
    EXPECT_EQ(project->renderToWav(), QString());
    ASSERT_TRUE(finished());
    const QString path = exported(QStringLiteral("Now_.wav"));
    engine::AudioData audio;
    std::string error;
    ASSERT_TRUE(engine::load_wav_file(path.toStdString(), audio, &error)) << error;
    // The range includes its end bar: bars 2 and 3 are 8 beats, at 120 BPM 4 seconds, and 4 *
    // 48000 = 192000 frames. A release tail rendered past bar 3 would make the file longer.
    EXPECT_EQ(audio.frames, 192000);
    EXPECT_EQ(project->message(),
              QStringLiteral("Rendered 4.0 seconds to %1").arg(QDir::toNativeSeparators(path)));
    EXPECT_FALSE(project->problem());
    EXPECT_EQ(project->exportTotal(), 0);
}

TEST_F(ExportWithoutLoopTest, RenderToWavOfASilentSongWritesNothing) {
    project->resetDocument(model::Project{}, QString());
    EXPECT_EQ(project->renderToWav(), QString());
    // A song without tracks is not refused up front. The job goes to the worker, and the refusal
    // comes back as its result.
    ASSERT_TRUE(finished());
    EXPECT_EQ(project->message(),
              QStringLiteral("Nothing to hear yet: give a track an instrument (the button on the "
                             "track) and add a pattern."));
    EXPECT_TRUE(project->problem());
    EXPECT_FALSE(QFile::exists(exported(QStringLiteral("Untitled.wav"))));
}

TEST_F(ExportWithoutLoopTest, RenderToWavWritesTheDefaultVariant) {
    project->resetDocument(leadSong("Flac", 2), QString());
    set("export.format", std::string("flac"));
    set("export.sample_rate", std::string("96k"));
    project->renderToWav();
    ASSERT_TRUE(finished());
    const QString path = exported(QStringLiteral("Flac.flac"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(4), QByteArray("fLaC"));
}

// An export streams into its file, so its memory does not grow with the song:
// a 20-minute song, whose whole-song mix alone would take 440 MiB, exports
// under a 384 MiB cap, and the program goes on to the next export. (A render
// that still runs out of memory fails with a message: the export tests' worker
// that throws std::bad_alloc.)
TEST_F(ExportWithoutLoopTest, ALongExportFitsUnderAMemoryCap) {
    if (!test_support::kMemoryLimitApplies) GTEST_SKIP() << "no memory cap under a sanitizer";
    model::Project doc = leadSong("Long", 1);
    model::Note late = doc.tracks[0].clips[0].notes[0];
    late.id = model::generate_uuid();
    late.startBeats = 2400.0; // 20 minutes at 120 BPM
    doc.tracks[0].clips[0].notes.push_back(late);
    // The late note ends at beat 2400.5, so the clip has to be stretched beyond its first beat to
    // hold it.
    doc.tracks[0].clips[0].lengthBeats = 2401.0;
    project->resetDocument(doc, QString());
    // The uncapped mix would be 1200 s * 48000 frames * 2 channels * 4 bytes, about 440 MiB. Each
    // step that can fail returns its own code, so the exit code checked below tells which one did.
    const auto run = test_support::run_with_memory_limit(std::uint64_t{384} << 20, [&] {
        project->renderToWav();
        if (!finished()) return 2;
        if (project->problem()) return 3;
        if (!QFile::exists(exported(QStringLiteral("Long.wav")))) return 4;
        project->resetDocument(leadSong("Short", 2), QString());
        project->renderToWav();
        if (!finished()) return 5;
        return QFile::exists(exported(QStringLiteral("Short.wav"))) ? 0 : 6;
    });
    EXPECT_TRUE(run.result.exited) << "signal " << run.result.signal;
    EXPECT_EQ(run.result.code, 0);
}

} // namespace
} // namespace vireon::app
