// Every demo switch builds its scene and leaves a picture; the project scene
// ends with a rendered file; the crash switch reaches the crash reporter.
#include "tests/core/temp_folder.h"
#include "tests/program/program_run.h"

#include "engine/audio_buffer.h"
#include "engine/wav_reader.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vireon::testing {
namespace {

namespace fs = std::filesystem;

// The name becomes the last part of the generated test's name, so it must be unique and hold only
// letters, digits and underscores.
struct DemoCase {
    const char* name;
    std::vector<std::string> args; // the switch and the switches it acts with
};

// GoogleTest finds this operator when it prints a parameter; without it a failure would show the
// raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const DemoCase& c) { return out << c.name; }

const std::vector<DemoCase>& demoCases() {
    static const std::vector<DemoCase> cases{
        {"menu", {"--demo-menu", "1"}},
        {"error", {"--demo-error"}},
        {"tone", {"--demo-tone"}},
        {"tone_silent", {"--demo-tone-silent"}},
        {"instrument", {"--demo-instrument"}},
        {"instrument_silent", {"--demo-instrument-silent"}},
        {"transport", {"--demo-transport"}},
        {"transport_silent", {"--demo-transport-silent"}},
        {"project", {"--demo-project"}},
        {"drums", {"--demo-drums"}},
        {"loop", {"--demo-loop"}},
        {"devices", {"--demo-project", "--demo-devices"}},
        {"automation", {"--demo-project", "--demo-automation"}},
        {"automation_record", {"--demo-project", "--demo-automation-record"}},
        {"fx_open", {"--demo-project", "--demo-fx-open"}},
        {"mastering", {"--demo-project", "--demo-mastering"}},
        {"step", {"--demo-project", "--demo-step"}},
        {"synth_grid", {"--demo-project", "--demo-synth-grid"}},
        {"drum_grid", {"--demo-project", "--demo-sampler", "--demo-drum-grid"}},
        {"audio", {"--demo-project", "--demo-audio"}},
        {"sampler", {"--demo-project", "--demo-sampler"}},
        {"sidechain", {"--demo-project", "--demo-sidechain"}},
        {"analysers", {"--demo-project", "--demo-analysers"}},
        {"note_effects", {"--demo-project", "--demo-note-effects"}},
        {"rack", {"--demo-project", "--demo-rack"}},
        {"fm", {"--demo-project", "--demo-fm"}},
        {"session", {"--demo-session"}},
        {"mixer", {"--demo-mixer"}},
        {"node", {"--demo-node"}},
        {"clip_menu", {"--demo-session", "--demo-clip-menu"}},
        {"track_menu", {"--demo-project", "--demo-track-menu"}},
        {"node_popover", {"--demo-node", "--demo-node-popover"}},
        {"bank", {"--demo-project", "--demo-bank"}},
        {"save_as", {"--demo-project", "--demo-save-as"}},
        {"report_bug", {"--demo-project", "--demo-report-bug"}},
        {"sound_menu", {"--demo-project", "--demo-fm", "--demo-sound-menu"}},
        {"palette", {"--demo-project", "--demo-palette"}},
        {"shortcuts", {"--demo-project", "--demo-shortcuts"}},
        {"audition", {"--demo-project", "--demo-fm", "--demo-audition"}},
        {"settings_page", {"--settings-page", "audio"}},
    };
    return cases;
}

class DemoFolder {
public:
    // The settings must be on disk before the program starts. The temporary stream closes at the
    // end of its statement, which flushes the file in time.
    DemoFolder() {
        fs::create_directories(data());
        std::ofstream(data() / "settings.json")
            << R"({"format_version": 1, "values": {"audio.engine": "quiet"}})" << "\n";
    }
    fs::path data() const { return folder.path() / "data"; }
    // Gives an empty string while there is no log yet, so a search in it finds nothing instead of
    // failing.
    std::string log() const { return read_text(data() / "logs" / "vireon.log"); }
    core::testing::TempFolder folder;
};

class DemoSwitchTest : public ::testing::TestWithParam<DemoCase> {};

TEST_P(DemoSwitchTest, ExitsWithAPictureOfItsScene) {
    DemoFolder demo;
    const fs::path shot = demo.folder.path() / "shot.png";
    std::vector<std::string> args{"--data-dir", demo.data().string(), "--screenshot", shot.string()};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    ProgramRun run(demo.folder.path(), args);
    // ProgramRun stretches the limit sixfold, here to 12 minutes, and kills the program when it
    // runs out. No timed quit is passed: taking the screenshot has to end the run.
    ASSERT_TRUE(run.wait(120000));
    // A run ended by a signal has code -1, so a crash fails here too.
    EXPECT_EQ(run.code(), 0) << run.err();
    const QImage image(QString::fromStdString(shot.string()));
    // Stops the test when the picture is missing or unreadable, as the pixel reads below need a
    // valid image.
    ASSERT_FALSE(image.isNull()) << demo.log();
    const QRgb first = image.pixel(0, 0);
    bool varied = false;
    // Looks for one pixel that differs from the top left corner, so a picture of a single colour
    // fails. A step of 7 keeps this cheap: 1320 by 860 pixels need at most 189 * 123 = 23247
    // reads.
    for (int y = 0; y < image.height() && !varied; y += 7)
        for (int x = 0; x < image.width() && !varied; x += 7) varied = image.pixel(x, y) != first;
    EXPECT_TRUE(varied);
    // The steps run after the first frame and before the picture.
    const std::string text = demo.log();
    // Without a first-frame line, find gives npos, the largest value, and the comparison fails.
    EXPECT_LT(text.find("first frame after"), text.find("screenshot saved to"));
    // An error logged by the interface fails the scene even when the exit code and the picture are
    // fine.
    EXPECT_EQ(text.find("[ERROR] [ui]"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(EverySwitch, DemoSwitchTest, ::testing::ValuesIn(demoCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DemoProject, EndsWithAnAudibleRenderInTheExportsFolder) {
    DemoFolder demo;
    const fs::path exports = demo.data() / "exports";
    // The timed quit and the poll below both grow to 24 minutes; the quit only matters if the
    // signal is never sent.
    ProgramRun run(demo.folder.path(), {"--data-dir", demo.data().string(), "--demo-project",
                                        "--quit-after-ms", "240000"});
    fs::path rendered;
    ASSERT_TRUE(ProgramRun::until(
        [&] {
            // The folder may not exist yet. With the error code the iterator is then simply empty
            // and the polling goes on, where the plain form would throw.
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(exports, ec))
                if (entry.path().extension() == ".wav") rendered = entry.path();
            return !rendered.empty();
        },
        240000))
        << demo.log();
    run.signal(SIGTERM);
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.code(), 0);
    engine::AudioData audio;
    std::string error;
    ASSERT_TRUE(engine::load_wav_file(rendered, audio, &error)) << error;
    double energy = 0.0;
    for (float s : audio.samples) energy += static_cast<double>(s) * s;
    // The mean runs over the samples of all channels. The floor of 1 turns an empty file into an
    // rms of 0, which fails below, instead of 0/0.
    const double rms = std::sqrt(energy / std::max<std::size_t>(1, audio.samples.size()));
    EXPECT_GT(audio.frames, 44100);
    // 1e-3 of full scale is -60 dB, enough to tell a render with sound from silence.
    EXPECT_GT(rms, 1e-3);
}

TEST(DemoCrash, ReachesTheCrashReporter) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer takes the crash signals before the crash reporter";
#endif
    DemoFolder demo;
    ProgramRun run(demo.folder.path(), {"--data-dir", demo.data().string(), "--demo-crash",
                                        "--quit-after-ms", "60000"});
    // The timed quit comes after 6 minutes and this wait ends after 9, so a program that fails to
    // crash closes by itself and is caught by the next check.
    ASSERT_TRUE(run.wait(90000));
    // Accepts an end by signal as well as an exit with a nonzero code; only a normal exit with 0
    // fails.
    EXPECT_FALSE(run.exited() && run.code() == 0);
    std::string report;
    std::error_code ec;
    // A missing folder leaves the report empty, and the assertion below then shows the log.
    for (const auto& entry : fs::directory_iterator(demo.data() / "crashes", ec))
        if (entry.path().extension() == ".txt") report = read_text(entry.path());
    ASSERT_FALSE(report.empty()) << demo.log();
    EXPECT_NE(report.find("Demo crash requested with --demo-crash"), std::string::npos) << report;
    EXPECT_NE(report.find("about to crash on purpose (--demo-crash)"), std::string::npos) << report;
}

} // namespace
} // namespace vireon::testing
