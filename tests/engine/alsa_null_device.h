#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace vireon::engine::testing {

// Points ALSA at a configuration of our own in a temporary folder, so that
// PortAudio runs against ALSA's null device (silence, no clock) on machines
// without a sound card. Must be set before the backend starts PortAudio.
class AlsaConfig {
public:
    explicit AlsaConfig(const std::string& defaultPcm) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               (std::string("vireon_alsa_") + info->test_suite_name() + "_" + info->name() + "_" +
                std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const auto file = dir_ / "asound.conf";
        std::ofstream(file) << "</usr/share/alsa/alsa.conf>\n" << defaultPcm << "\n";
        ::setenv("ALSA_CONFIG_PATH", file.c_str(), 1);
    }
    ~AlsaConfig() {
        ::unsetenv("ALSA_CONFIG_PATH");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    AlsaConfig(const AlsaConfig&) = delete;
    AlsaConfig& operator=(const AlsaConfig&) = delete;

    static constexpr const char* kNull = "pcm.!default { type null }";
    // Plays into a file that refuses every write: the stream dies like an unplugged card.
    static constexpr const char* kDying =
        "pcm.!default { type file slave.pcm null file \"/dev/full\" format raw }";
    // A default device that names a card no machine has.
    static constexpr const char* kMissing = "pcm.!default { type hw card 99 }";

private:
    std::filesystem::path dir_;
};

// Polls until `done` or the deadline; the null device has no clock, so
// callbacks arrive as fast as they run, but a hung device must not hang a test.
inline bool wait_for(const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace vireon::engine::testing

// ALSA's plugin modules (and the PulseAudio and JACK clients some of them
// start), loaded while PortAudio lists devices, keep memory from
// their initialisers for the life of the process; LeakSanitizer must not count
// that against us. Matching the library needs whole allocation stacks (the fast
// unwinder stops in the modules). Expand once in each test program that opens
// PortAudio.
#define VIREON_IGNORE_ALSA_MODULE_LEAKS()                                                          \
    extern "C" const char* __asan_default_options() {                                              \
        return "fast_unwind_on_malloc=0";                                                          \
    }                                                                                              \
    extern "C" const char* __lsan_default_suppressions() {                                         \
        return "leak:libasound.so\nleak:libportaudio.so\nleak:libpulse\nleak:libjack\n";           \
    }
