/*
 * Checks the list of WAV files in a samples folder and the shelf that reads them on demand. The
 * shelf keeps both the sounds it has read and the failures it has met, answering later requests
 * from memory until refresh() lists the folder again and forgets them. The first failed request
 * gives the full reason and later ones a short sentence.
 */
#include "app/project/samples.h"

#include "engine/wav_reader.h"
#include "services/audio_files/audio_writers.h"
#include "tests/app/project/feature_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

class SampleShelfTest : public ::testing::Test {
protected:
    SampleShelfTest() : shelf(folder.path().string()) {}

    void touch(const std::string& name, const std::string& bytes = "x") {
        std::ofstream(folder.file(name), std::ios::binary) << bytes;
    }
    void writeSound(const std::string& name, const std::vector<float>& data) {
        std::string error;
        // Samples are stored as 32-bit floats, so the levels are not rounded to integer steps.
        // ADD_FAILURE records the error without leaving the test.
        if (!services::write_wav(folder.file(name), data, 1, 48000, engine::SampleFormat::float32,
                                 &error))
            ADD_FAILURE() << "could not write " << name << ": " << error;
    }

    // Declared before the shelf because members are built in this order, and the shelf's
    // constructor needs the folder's path.
    testing::FeatureFolder folder;
    SampleShelf shelf;
};

TEST_F(SampleShelfTest, ListsWavFilesIgnoringCaseInOrder) {
    // Sorting by bytes would put "High Tom" and "Kick" ahead of "hat"; ignoring case puts "hat"
    // before both.
    for (const char* name : {"Kick.wav", "hat.WAV", "Guiro.wav", "High Tom.wav", "snare.Wav",
                             "notes.txt", "wav", ".hidden.wav", "b.wav.txt"})
        touch(name);
    std::filesystem::create_directories(folder.path() / "folder.wav");
    // A link counts by what it points to: one to a real file is listed, while one to a missing
    // target is not, and neither is a folder with a .wav name.
    std::filesystem::create_symlink(folder.path() / "Kick.wav", folder.path() / "link.wav");
    std::filesystem::create_symlink(folder.path() / "gone", folder.path() / "dangling.wav");
    const std::vector<std::string> expected = {"Guiro.wav", "hat.WAV",  "High Tom.wav",
                                               "Kick.wav",  "link.wav", "snare.Wav"};
    EXPECT_EQ(wav_file_names(folder.path().string()), expected);
    EXPECT_EQ(shelf.refresh(), expected);
    EXPECT_TRUE(wav_file_names(folder.file("missing")).empty());
}

TEST_F(SampleShelfTest, SoundFilesAreReadOnceAndFailuresRemembered) {
    const Result<const SoundFile*> escape = shelf.sound("../Kick.wav");
    EXPECT_FALSE(escape.ok());
    EXPECT_TRUE(escape.problem());
    EXPECT_EQ(escape.message(), "../Kick.wav is not a plain file name.");
    // Asking again returns the short sentence instead of the first reason, which shows that the
    // failure was remembered.
    EXPECT_EQ(shelf.sound("../Kick.wav").message(),
              "The sound file ../Kick.wav could not be read.");
    for (const char* name : {"a/b.wav", "c:d.wav", ""})
        EXPECT_EQ(shelf.sound(name).message(), std::string(name) + " is not a plain file name.");

    touch("broken.wav", "not a wav file");
    const std::string broken = shelf.sound("broken.wav").message();
    EXPECT_EQ(broken.rfind("The sound file broken.wav could not be read: ", 0), 0u) << broken;
    EXPECT_EQ(shelf.check("broken.wav"), "The sound file broken.wav could not be read.");

    std::vector<float> data(48000 / 2, 0.0f);
    // 24000 samples at 48 kHz last 0.5 s. The first 1200, or 5 percent, are loud and the rest
    // quiet, so the first peak must exceed the last.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = i < 1200 ? 0.8f : 0.05f;
    writeSound("Kick.wav", data);
    const Result<const SoundFile*> kick = shelf.sound("Kick.wav");
    ASSERT_TRUE(kick.ok());
    EXPECT_DOUBLE_EQ(kick.value()->seconds, 0.5);
    ASSERT_EQ(kick.value()->peaks.size(), static_cast<std::size_t>(kSoundPeaks));
    engine::AudioData sound;
    ASSERT_TRUE(engine::load_wav_file(folder.file("Kick.wav"), sound, nullptr));
    EXPECT_EQ(kick.value()->peaks, engine::peak_overview(sound, kSoundPeaks));
    EXPECT_GT(kick.value()->peaks.front(), kick.value()->peaks.back());
    EXPECT_EQ(shelf.check("Kick.wav"), "");

    // Kept until the list is read again.
    std::filesystem::remove(folder.file("Kick.wav"));
    // The file is gone, yet the same pointer comes back, so nothing was read again. This
    // comparison has to precede refresh(), which drops the kept sounds.
    EXPECT_EQ(shelf.sound("Kick.wav").value(), kick.value());
    shelf.refresh();
    EXPECT_FALSE(shelf.sound("Kick.wav").ok());
    EXPECT_EQ(shelf.sound("../Kick.wav").message(), "../Kick.wav is not a plain file name.")
        << "a refresh forgets failures";
}

} // namespace
} // namespace vireon::app::project
