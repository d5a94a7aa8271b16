/*
 * Exports small generated songs through a ProjectController and checks the files, the status
 * message and the batch counters. A test installs a document, changes settings and queues jobs;
 * the render worker writes the audio in the background, and nothing is counted or reported until
 * the test polls for the outcomes. Settings and document must therefore be in place before a job
 * is queued, and the counters read after a poll. MIDI export and export setups work at once and
 * need no polling. Other tests cover the fallback without an MP3 encoder, the worker on its own
 * and failing folders or settings files.
 */
#include "app/project_controller.h"

#include "app/render_worker.h"
#include "core/settings.h"
#include "engine/wav_reader.h"
#include "model/records.h"
#include "services/audio_files/lame_library.h"
#include "services/export/export_variants.h"
#include "tests/app/url_catcher.h"
#include "tests/support/child_process.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/signal_log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

using Outcome = RenderWorker::Outcome;
using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

// Shared with the worker's failure text word for word, so a change to that message has to be made
// here too.
constexpr const char* kNothingToHear = "Nothing to hear yet: give a track an instrument (the "
                                       "button on the track) and add a pattern.";

// A lead that plays one short note on every beat of the first `beats` beats.
model::Project beatsSong(const std::string& name, int beats,
                         std::vector<model::TempoEvent> tempo = {{0, 120.0}},
                         std::vector<model::TimeSignatureEvent> metre = {{0, 4, 4}}) {
    model::Project doc;
    doc.name = name;
    // The tempo is read before the list is moved away on the next line, and the list must hold at
    // least one event because front() of an empty vector is undefined.
    doc.tempoBpm = tempo.front().bpm;
    doc.tempoEvents = std::move(tempo);
    doc.timeSignatureEvents = std::move(metre);
    model::Track track;
    track.id = model::generate_uuid();
    // The track's name becomes part of the stem's file name, which the stems test spells out.
    track.name = "Keys";
    track.instrumentPatch = "Modular Lead";
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.lengthBeats = beats;
    for (int i = 0; i < beats; ++i) {
        model::Note note;
        note.id = model::generate_uuid();
        note.pitch = 60 + (i % 5);
        note.startBeats = i;
        note.lengthBeats = 0.5;
        clip.notes.push_back(note);
    }
    track.clips.push_back(clip);
    doc.tracks.push_back(track);
    return doc;
}

// A failed load is recorded without ending the test, so the caller still receives an AudioData and
// its own checks run on that.
engine::AudioData readWav(const QString& path) {
    engine::AudioData audio;
    std::string error;
    EXPECT_TRUE(engine::load_wav_file(path.toStdString(), audio, &error)) << error;
    return audio;
}

// The largest absolute sample value, so a negative peak counts as much as a positive one. Without
// samples it is 0, which fails the "louder than 0.01" checks.
float peakOf(const engine::AudioData& audio) {
    float peak = 0.0f;
    for (const float s : audio.samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

class ExportTest : public ::testing::Test, protected ProjectFixture {
protected:
    void install(model::Project doc) { project->resetDocument(std::move(doc), QString()); }
    QString exportsDir() const { return data.folder("exports"); }
    QString exported(const QString& name) const { return QDir(exportsDir()).filePath(name); }
    void set(const char* key, core::SettingValue value) {
        std::string why;
        ASSERT_TRUE(settings.setValue(key, std::move(value), &why)) << key << ": " << why;
    }
    // Bars count from 1 and the end bar is included. An end of 0, or one before the start, leaves
    // the range open to the end of the song.
    void setRange(std::int64_t start, std::int64_t end) {
        set("export.range_enabled", true);
        set("export.range_start_bar", start);
        set("export.range_end_bar", end);
    }

    // Polls as the program's timer does until `count` outcomes came back;
    // `afterPoll` sees the outcomes taken so far after every poll.
    std::vector<Outcome>
    finish(std::size_t count,
           const std::function<void(const std::vector<Outcome>&)>& afterPoll = {}) {
        std::vector<Outcome> all;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // One poll may bring several outcomes or none, so the result can hold more than count,
        // which the check below reports as a failure. The deadline keeps a stuck worker from
        // hanging the run.
        while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
            // Polling is also what moves the controller on: the progress counters and the message
            // change here, not when the worker finishes a file.
            for (Outcome& o : project->pollRenderResults()) all.push_back(std::move(o));
            if (afterPoll) afterPoll(all);
            QThread::msleep(2);
        }
        EXPECT_EQ(all.size(), count);
        return all;
    }

    // The frames of the single file the default variant exports now.
    std::int64_t exportedFrames() {
        // The variant is named outright, so the count is at 48 kHz whatever the settings say. No
        // other job may be pending, because the first outcome that comes back is taken as this
        // one's.
        project->exportIds(QStringLiteral("wav-pcm16-48k"));
        const auto outcomes = finish(1);
        if (outcomes.empty() || !outcomes[0].ok) {
            ADD_FAILURE() << (outcomes.empty() ? "no outcome" : outcomes[0].message);
            // No file has -1 frames, so a failed export cannot pass for a short one in the
            // comparisons.
            return -1;
        }
        return readWav(QString::fromStdString(outcomes[0].path)).frames;
    }
};

TEST_F(ExportTest, VariantsListIdAndLabelAndTheDefaultFollowsTheSettings) {
    const QStringList catalog = project->exportVariantCatalog();
    // A row is the id and the label joined by a bar. The id is what exportIds() accepts.
    EXPECT_EQ(catalog.value(0), QStringLiteral("wav-pcm16-44.1k|WAV · 16-bit · 44.1 kHz"));
    EXPECT_TRUE(catalog.contains(QStringLiteral("flac-pcm24-96k|FLAC · 24-bit · 96 kHz")));
    EXPECT_TRUE(catalog.contains(QStringLiteral("opus-high-48k|OPUS · high · 48 kHz")));
    EXPECT_FALSE(catalog.contains(QStringLiteral("opus-high-44.1k|OPUS · high · 44.1 kHz")));

    struct Case {
        const char *format, *option, *rate, *id;
    };
    const Case cases[] = {
        {"wav", "pcm16", "48k", "wav-pcm16-48k"},
        {"flac", "pcm24", "96k", "flac-pcm24-96k"},
        {"opus", "high", "44.1k", "opus-high-48k"}, // Opus writes 48 kHz only
        {"ogg", "pcm16", "44.1k", "ogg-low-44.1k"},
    };
    // Every round sets all three settings, so nothing carries over from the row before. Values a
    // format does not offer are replaced: opus at 44.1k becomes 48k, and ogg with pcm16 becomes
    // low.
    for (const Case& c : cases) {
        set("export.format", std::string(c.format));
        set("export.bit_depth", std::string(c.option));
        set("export.sample_rate", std::string(c.rate));
        EXPECT_EQ(project->defaultExportVariantId(), QString::fromLatin1(c.id)) << c.format;
    }
}

// Runs in a fresh copy of the program whose MP3 encoder cannot be loaded.
int defaultWithoutMp3(const std::vector<std::string>&) {
    // The names are replaced before the fixture exists, so the controller never sees a working
    // encoder. The codes 2 to 4 tell the parent which step failed, since a child can only hand
    // back its exit code.
    services::set_lame_module_names({"libvireon-no-such-encoder.so"});
    ProjectFixture fixture;
    // The setting itself accepts mp3 even without an encoder. The fallback happens when the
    // default variant is worked out, so the stored choice need not change.
    if (!fixture.settings.setValue("export.format", std::string("mp3"))) return 2;
    if (fixture.project->defaultExportVariantId() != QStringLiteral("wav-pcm16-48k")) return 3;
    for (const QString& row : fixture.project->exportVariantCatalog())
        if (row.startsWith(QStringLiteral("mp3-"))) return 4;
    return 0;
}
// Registered while the program's static objects are built, before any test runs. The name has to
// match the one given to run_child_body() below.
const test_support::ChildBodyRegistration withoutMp3("export-default-without-mp3",
                                                     &defaultWithoutMp3);

TEST_F(ExportTest, WithoutTheMp3EncoderTheDefaultFallsBackToWav) {
    const auto child = test_support::run_child_body("export-default-without-mp3", {}, {});
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, 0);
}

TEST_F(ExportTest, ABatchQueuesOneFilePerVariantInOrder) {
    install(beatsSong("My Song!", 2));
    SignalLog log(project.get());
    // The blank after the comma is deliberate: ids are trimmed before they are looked up.
    project->exportIds(QStringLiteral("wav-pcm16-48k, flac-pcm24-96k"));
    EXPECT_EQ(project->exportTotal(), 2);
    EXPECT_EQ(project->exportDone(), 0);
    EXPECT_TRUE(project->exporting());
    EXPECT_EQ(log.count("exportProgressChanged"), 1);
    EXPECT_EQ(project->message(),
              QStringLiteral("Exporting 2 file(s) in the background; a message will say where "
                             "they saved."));
    EXPECT_FALSE(project->problem());

    const auto outcomes = finish(2);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].path, exported("My Song_-pcm16-48k.wav").toStdString());
    EXPECT_EQ(outcomes[1].path, exported("My Song_-pcm24-96k.flac").toStdString());
    EXPECT_EQ(project->exportDone(), 2);
    EXPECT_FALSE(project->exporting());
    // Each finished file replaces the message, so after the batch it names the last one.
    EXPECT_EQ(project->message(), QStringLiteral("Rendered %1 seconds to %2")
                                      .arg(QString::number(outcomes[1].seconds, 'f', 1),
                                           exported("My Song_-pcm24-96k.flac")));

    const engine::AudioData wav = readWav(exported("My Song_-pcm16-48k.wav"));
    EXPECT_EQ(wav.sampleRate, 48000.0);
    // A low bar that tells real sound from a silent file without tying the test to the
    // instrument's exact level.
    EXPECT_GT(peakOf(wav), 0.01f);

    // FLAC's stream info: 20 bits of rate, 3 of channels - 1, 5 of bits - 1.
    QFile flac(exported("My Song_-pcm24-96k.flac"));
    ASSERT_TRUE(flac.open(QIODevice::ReadOnly));
    const QByteArray head = flac.read(22);
    ASSERT_EQ(head.left(4), QByteArray("fLaC"));
    // Going through uchar first keeps bytes of 0x80 and above from being sign-extended, which
    // would fill the upper bits of the shifted values.
    const auto byte = [&](int i) {
        return static_cast<std::uint32_t>(static_cast<uchar>(head[i]));
    };
    // The rate starts at byte 18, after the 4-byte mark, a 4-byte block header and 10 bytes of
    // block and frame sizes. 96000 is 0x17700, so the bytes are 0x17 and 0x70 and the upper half
    // of byte 20 is 0.
    EXPECT_EQ((byte(18) << 12) | (byte(19) << 4) | (byte(20) >> 4), 96000u);
    EXPECT_EQ(((byte(20) >> 1) & 7u) + 1, 2u);
    // The five bits straddle two bytes. For 24 bits the stored value is 23, binary 10111: the
    // leading 1 is the last bit of byte 20 and 0111 is the upper half of byte 21.
    EXPECT_EQ((((byte(20) & 1u) << 4) | (byte(21) >> 4)) + 1, 24u);
}

TEST_F(ExportTest, ListsThatNameNoVariantExportOneWavFile) {
    install(beatsSong("Short", 1));
    for (const char* ids : {"", ",,", " , ,", "mp4-best-48k"}) {
        SCOPED_TRACE(ids);
        // Every round writes the same name, so the file of the round before has to go or it would
        // hide an export that wrote nothing.
        QFile::remove(exported("Short-pcm16-48k.wav"));
        project->exportIds(QString::fromLatin1(ids));
        // The fallback still runs as a batch of one: it is counted, and its file carries the
        // variant suffix that renderToWav() leaves out.
        EXPECT_EQ(project->exportTotal(), 1);
        EXPECT_EQ(
            project->message(),
            QStringLiteral("Rendering in the background; a message will say where it saved."));
        const auto outcomes = finish(1);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_TRUE(outcomes[0].ok) << outcomes[0].message;
        EXPECT_EQ(outcomes[0].path, exported("Short-pcm16-48k.wav").toStdString());
        EXPECT_EQ(readWav(exported("Short-pcm16-48k.wav")).sampleRate, 48000.0);
    }
}

TEST_F(ExportTest, OpenEndedAndWholeSongRanges) {
    install(beatsSong("Whole", 12));
    const std::int64_t whole = exportedFrames();
    // 12 beats at 120 BPM are 6 seconds, and 6 * 48000 = 288000 frames. Anything above that is the
    // sound dying away after the last bar.
    ASSERT_GT(whole, 288000); // three bars and the release

    setRange(1, 0);
    EXPECT_EQ(exportedFrames(), whole);
    setRange(3, 0); // to the end
    // Starting at bar 3 skips two bars, 8 beats or 4 seconds, which is 192000 frames. The release
    // at the end stays, so the difference is exact.
    EXPECT_EQ(exportedFrames(), whole - 192000);
    setRange(3, 2); // an end before the start also runs to the end
    EXPECT_EQ(exportedFrames(), whole - 192000);
}

TEST_F(ExportTest, AStartBarPastTheEndHasNothingToHear) {
    install(beatsSong("Past", 4));
    // The song is one bar long, so bar 40 lies far behind its end.
    setRange(40, 0);
    project->exportIds(QString());
    const auto outcomes = finish(1);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].ok);
    EXPECT_EQ(project->message(), QString::fromLatin1(kNothingToHear));
    EXPECT_TRUE(project->problem());
    // A failed file counts as done as well. Otherwise the batch would stay at 0 of 1 and
    // exporting() would never turn false.
    EXPECT_EQ(project->exportDone(), 1);
    EXPECT_FALSE(QFile::exists(exported("Past-pcm16-48k.wav")));
}

TEST_F(ExportTest, ProcessingAndStemsTravelWithTheJob) {
    install(beatsSong("Loud", 2));
    set("export.normalise", true);
    set("export.normalise_peak_db", -6.0);
    set("export.stems", true);
    // Float samples keep the level as computed, without the rounding to whole steps that 16-bit
    // output would add to the comparison.
    project->exportIds(QStringLiteral("wav-float32-48k"));
    const auto outcomes = finish(1);
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0].ok) << outcomes[0].message;
    // Normalised on its true peak: the samples sit at or a hair under the target.
    const double normalised = peakOf(readWav(exported("Loud-float32-48k.wav")));
    EXPECT_LE(normalised, std::pow(10.0, -6.0 / 20.0) + 1e-6);
    // -6 dB is 10^(-0.3), about 0.5012. The wave can peak between two samples, so the highest
    // sample may lie slightly lower, here down to about 0.498, but not above the target.
    EXPECT_NEAR(normalised, std::pow(10.0, -6.0 / 20.0), 3e-3);
    const QString stem =
        QDir(exportsDir()).filePath(QStringLiteral("stems/Loud-float32-48k - Keys.wav"));
    // Stems go to their own subfolder, named after the main file and the track. Only their being
    // audible is checked, not their level.
    EXPECT_GT(peakOf(readWav(stem)), 0.01f);
}

// Two batches queued back to back: the first one's files are no longer
// counted, so the counters never pass the total.
TEST_F(ExportTest, OnlyTheCurrentBatchCounts) {
    install(beatsSong("Twice", 2));
    project->exportIds(QStringLiteral("wav-pcm16-48k,wav-pcm24-48k"));
    project->exportIds(QStringLiteral("wav-pcm16-44.1k,wav-float32-48k"));
    // The highest count seen after any poll is kept, because a wrong count could be gone by the
    // end. Counting all four files would show as 3 or 4 against a total of 2.
    int mostDone = 0;
    const auto outcomes =
        finish(4, [&](const auto&) { mostDone = std::max(mostDone, project->exportDone()); });
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(mostDone, 2);
    EXPECT_EQ(project->exportTotal(), 2);
    EXPECT_EQ(project->exportDone(), 2);
    EXPECT_FALSE(project->exporting());
}

// A single render finishing while a batch runs leaves the batch's progress
// alone; the render writes the default variant without a suffix.
TEST_F(ExportTest, RenderToWavNeverCountsIntoABatch) {
    install(beatsSong("Quick", 1));
    EXPECT_EQ(project->renderToWav(), QString());
    EXPECT_EQ(project->message(),
              QStringLiteral("Rendering in the background; a message will say where it saved."));
    EXPECT_EQ(project->exportTotal(), 0);

    // The document is replaced while the first render may still be running. That render must keep
    // the song and name it was queued with, as the path Quick.wav shows below.
    install(beatsSong("Slow", 40));
    project->exportIds(QStringLiteral("wav-pcm16-48k"));
    bool countedEarly = false;
    // The 40-beat song gives the short render time to come back first. If one poll brings both
    // outcomes, the batch has rightly been counted, so the check applies only while no outcome
    // with a batch number has been seen.
    const auto outcomes = finish(2, [&](const std::vector<Outcome>& taken) {
        const bool batchSeen =
            std::any_of(taken.begin(), taken.end(), [](const Outcome& o) { return o.batch != 0; });
        if (!batchSeen && (project->exportDone() != 0 || !project->exporting()))
            countedEarly = true;
    });
    EXPECT_FALSE(countedEarly);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].path, exported("Quick.wav").toStdString());
    // Batch number 0 marks a job outside any batch, which is how the controller knows to leave the
    // counters alone.
    EXPECT_EQ(outcomes[0].batch, 0u);
    EXPECT_EQ(project->exportDone(), 1);
    EXPECT_EQ(project->exportTotal(), 1);
}

// Out of memory on the render worker's thread: a failed outcome that says so.
TEST_F(ExportTest, TheWorkerTurnsAnExhaustedMemoryIntoAMessage) {
    // A worker of its own with a replaced render function, so the failure is certain and no memory
    // has to be used up. An exception leaving the worker's thread would end the whole program, so
    // it has to be caught there.
    RenderWorker worker(nullptr,
                        [](const RenderWorker::Job&) -> Outcome { throw std::bad_alloc(); });
    RenderWorker::Job job;
    job.kind = RenderWorker::kExport;
    worker.submit(std::move(job));
    std::vector<Outcome> outcomes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (outcomes.empty() && std::chrono::steady_clock::now() < deadline) {
        outcomes = worker.take_finished();
        QThread::msleep(2);
    }
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].ok);
    EXPECT_NE(outcomes[0].message.find("not enough memory"), std::string::npos)
        << outcomes[0].message;
}

TEST_F(ExportTest, TheMidiFileIsNamedAfterTheProject) {
    struct Case {
        QString name, file;
    };
    // Characters unfit for a file name turn into underscores one by one, a blank name becomes
    // Untitled, and a long one is cut to 60 characters before the extension is added.
    const Case cases[] = {
        {QStringLiteral("My Song!"), QStringLiteral("My Song_.mid")},
        {QStringLiteral("   "), QStringLiteral("Untitled.mid")},
        {QStringLiteral("???"), QStringLiteral("___.mid")},
        {QString(100, QLatin1Char('x')), QString(60, QLatin1Char('x')) + QStringLiteral(".mid")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        install(beatsSong(c.name.toStdString(), 3));
        // The file is complete when exportMidi() returns its path, so it is opened without
        // polling.
        EXPECT_EQ(project->exportMidi(), exported(c.file));
        QFile file(exported(c.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.read(4), QByteArray("MThd"));
        EXPECT_EQ(project->message(),
                  QStringLiteral("Exported 3 note(s) in 1 track(s) to MIDI. A MIDI file holds the "
                                 "notes, not the sound: it will play with the other program's own "
                                 "instruments."));
        EXPECT_FALSE(project->problem());
    }

    install(model::Project{});
    // An empty path is the sign of failure here; the reason is in the message.
    EXPECT_EQ(project->exportMidi(), QString());
    EXPECT_EQ(project->message(),
              QStringLiteral("Could not export MIDI: there are no notes to export yet"));
    EXPECT_TRUE(project->problem());
}

TEST_F(ExportTest, AnExportsFolderThatCannotBeMadeStopsEveryExport) {
    install(beatsSong("Blocked", 1));
    ASSERT_TRUE(QDir(exportsDir()).removeRecursively());
    // A plain file now holds the folder's path, so creating the folder fails whatever rights the
    // test runs with.
    QFile blocker(exportsDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString refused = QStringLiteral("Vireon could not create the export folder.");

    project->exportIds(QStringLiteral("wav-pcm16-48k"));
    EXPECT_EQ(project->message(), refused);
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(project->exportTotal(), 0);
    // The message is cleared between the calls. Otherwise the refusal left by the previous one
    // would satisfy the next check.
    project->setMessage(QString(), false);
    EXPECT_EQ(project->renderToWav(), QString());
    EXPECT_EQ(project->message(), refused);
    project->setMessage(QString(), false);
    EXPECT_EQ(project->exportMidi(), QString());
    EXPECT_EQ(project->message(), refused);
    // A short wait gives a job queued by mistake time to finish and show up in the poll.
    QThread::msleep(50);
    EXPECT_TRUE(project->pollRenderResults().empty());
}

// What a killed export left goes at the next export, whatever its name.
TEST_F(ExportTest, TemporariesOfKilledExportsGoAtTheNextExport) {
    // The temporary's name needs the id of a process that no longer runs. The child leaves through
    // _exit, skipping the exit handlers and buffers it shares with the test program, and waitpid
    // clears it from the process table, where it would otherwise still count as existing.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    int status = 0;
    ::waitpid(ended, &status, 0);
    const QString left =
        exported(QStringLiteral("Killed.wav.tmp-%1-0123456789ab").arg(static_cast<qint64>(ended)));
    QFile file(left);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    // The bytes must reach the file before its time is set, since writing them out later, on
    // closing, would make it look new again.
    file.flush();
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-120),
                                 QFileDevice::FileModificationTime));
    file.close();
    // Only the cleaning matters here, so the result is ignored. It happens within the call, which
    // is why the file can be checked straight away.
    project->exportMidi();
    EXPECT_FALSE(QFile::exists(left));
}

TEST_F(ExportTest, OpeningTheExportsFolderCreatesIt) {
    ASSERT_TRUE(QDir(exportsDir()).removeRecursively());
    // Has to be in place before the folder is opened, so that the address ends up in its list for
    // the checks below.
    testing::UrlCatcher catcher;
    project->openExportsFolder();
    EXPECT_TRUE(QFileInfo(exportsDir()).isDir());
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(exportsDir()));
}

TEST_F(ExportTest, ExportSetupsAreSavedListedAppliedAndRemoved) {
    SignalLog log(project.get());
    EXPECT_EQ(project->saveExportSetup(QStringLiteral("   ")),
              QStringLiteral("Give the export setup a name."));
    // A setup holds only settings that differ from their defaults, and with none changed there is
    // nothing to store.
    EXPECT_EQ(project->saveExportSetup(QStringLiteral("Plain")),
              QStringLiteral("Nothing to save yet: change an export setting first, then save the "
                             "setup."));
    EXPECT_EQ(log.count("exportSetupsChanged"), 0);

    set("export.format", std::string("flac"));
    set("export.dither", false);
    const int revision = project->revision();
    // Blanks around the name are dropped, and the trimmed name is used for the message, the file
    // and the list.
    EXPECT_EQ(project->saveExportSetup(QStringLiteral("  Loud mix  ")), QString());
    EXPECT_EQ(project->message(), QStringLiteral("Saved the export setup \"Loud mix\"."));
    EXPECT_EQ(project->revision(), revision + 1);
    EXPECT_EQ(log.count("exportSetupsChanged"), 1);
    const QString file =
        QDir(data.folder("projects")).filePath(QStringLiteral("export-setups/Loud mix.virexport"));
    EXPECT_TRUE(QFile::exists(file));
    const QVariantList rows = project->exportSetupCatalog();
    ASSERT_EQ(rows.size(), 1);
    // The two values are the format and the dither switch changed above.
    EXPECT_EQ(
        rows[0].toMap(),
        (QVariantMap{{"name", QStringLiteral("Loud mix")}, {"values", 2}, {"unsupported", 0}}));

    set("export.format", std::string("wav"));
    set("export.dither", true);
    // Names are matched with their case, and a name that is not found leaves the settings as they
    // were.
    EXPECT_EQ(project->applyExportSetup(QStringLiteral("loud mix")),
              QStringLiteral("There is no export setup called \"loud mix\"."));
    EXPECT_EQ(settings.textValue("export.format"), "wav");
    EXPECT_EQ(project->applyExportSetup(QStringLiteral("Loud mix")), QString());
    EXPECT_EQ(settings.textValue("export.format"), "flac");
    EXPECT_FALSE(settings.boolValue("export.dither"));
    EXPECT_EQ(project->message(), QStringLiteral("Applied the export setup \"Loud mix\"."));

    EXPECT_TRUE(project->removeExportSetup(QStringLiteral("Loud mix")));
    EXPECT_FALSE(QFile::exists(file));
    // Counted after the first removal, so the second, which finds nothing, must add no signal.
    const int changes = log.count("exportSetupsChanged");
    EXPECT_FALSE(project->removeExportSetup(QStringLiteral("Loud mix")));
    EXPECT_EQ(log.count("exportSetupsChanged"), changes);
    EXPECT_TRUE(project->exportSetupCatalog().isEmpty());
}

// What a setup sets is in the settings file, so the next start has it too.
TEST_F(ExportTest, AnAppliedSetupIsInTheSettingsFileForTheNextStart) {
    project->setSettingsFile(data.settingsFile());
    set("export.format", std::string("flac"));
    // The setup takes the values current at this moment, so it is saved before the format goes
    // back to wav.
    ASSERT_EQ(project->saveExportSetup(QStringLiteral("Lossless")), QString());
    set("export.format", std::string("wav"));
    ASSERT_EQ(project->applyExportSetup(QStringLiteral("Lossless")), QString());

    // A second Settings object on the same registry knows only what it loads, so the value it
    // shows must come from the file.
    core::Settings nextStart(registry);
    ASSERT_EQ(nextStart.load(data.settingsFile().toStdString()).status, core::LoadStatus::Loaded);
    EXPECT_EQ(nextStart.textValue("export.format"), "flac");

    // A settings file that cannot be written says so.
    QFile::remove(data.settingsFile());
    // A folder under the file's own name makes every write to it fail.
    ASSERT_TRUE(QDir().mkpath(data.settingsFile()));
    set("export.format", std::string("wav"));
    const QString answer = project->applyExportSetup(QStringLiteral("Lossless"));
    EXPECT_TRUE(answer.startsWith(
        QStringLiteral("Applied the export setup, but the settings could not be saved: ")))
        << answer.toStdString();
    // A failed save does not undo the setup: it stays applied in memory for this session.
    EXPECT_EQ(settings.textValue("export.format"), "flac");
}

// In the program the settings bridge writes the file: its writer thread may
// hold an older save that must not land after this one.
TEST_F(ExportTest, AnAppliedSetupIsSavedThroughTheSettingsSaver) {
    project->setSettingsFile(data.settingsFile());
    set("export.format", std::string("flac"));
    ASSERT_EQ(project->saveExportSetup(QStringLiteral("Lossless")), QString());
    std::vector<std::string> saved;
    bool works = true;
    // The saver notes the format at the time it is called. One entry reading flac proves that it
    // ran once, and after the setup's values were in place.
    project->setSettingsSaver([&](std::string* reason) {
        saved.push_back(settings.textValue("export.format"));
        if (!works) *reason = "the disk is full";
        return works;
    });
    set("export.format", std::string("wav"));
    ASSERT_EQ(project->applyExportSetup(QStringLiteral("Lossless")), QString());
    EXPECT_EQ(saved, std::vector<std::string>{"flac"});
    // With a saver set, the controller leaves the settings file to it and writes nothing itself.
    EXPECT_FALSE(QFile::exists(data.settingsFile()));

    works = false;
    EXPECT_EQ(project->applyExportSetup(QStringLiteral("Lossless")),
              QStringLiteral("Applied the export setup, but the settings could not be saved: "
                             "the disk is full"));
}

TEST_F(ExportTest, ASetupFromANewerVersionListsAndRefusesItsUnknownSettings) {
    const QString folder = QDir(data.folder("projects")).filePath(QStringLiteral("export-setups"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(QDir(folder).filePath(QStringLiteral("Future.virexport")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is written by hand because saving could not produce a setting the registry does not
    // know. export.spatial is that one.
    file.write(R"({"format": "vireon-export-setup", "format_version": 1, "name": "Future",
                  "values": {"export.format": "flac", "export.spatial": true}})");
    file.close();

    const QVariantList rows = project->exportSetupCatalog();
    ASSERT_EQ(rows.size(), 1);
    // The unknown setting is included in the 2 values and counted again as the 1 unsupported, so
    // the list can warn before the setup is applied.
    EXPECT_EQ(rows[0].toMap().value("values"), QVariant(2));
    EXPECT_EQ(rows[0].toMap().value("unsupported"), QVariant(1));
    const QString problem = project->applyExportSetup(QStringLiteral("Future"));
    EXPECT_FALSE(problem.isEmpty());
    EXPECT_TRUE(problem.contains(QStringLiteral("export.spatial"))) << problem.toStdString();
}

} // namespace
} // namespace vireon::app
