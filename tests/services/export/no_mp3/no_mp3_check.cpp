// A machine without the MP3 encoder: the process's library table is pointed
// at a module that does not exist before anything loads it.

#include "services/audio_files/audio_writers.h"
#include "services/audio_files/lame_library.h"
#include "services/export/export_variants.h"

#include "tests/core/temp_folder.h"

#include <gtest/gtest.h>

namespace vireon {
namespace {

// Goes through each way in to MP3 export, from the library table to the writer, since each has to
// cope with the encoder being absent.
TEST(WithoutMp3, ExportLeavesMp3Out) {
    EXPECT_FALSE(services::lame_library_complete(services::lame_library()));
    EXPECT_FALSE(services::container_supports(services::AudioContainer::mp3,
                                              services::EncodingSpec::quality(1)));
    const auto variants = services::all_export_variants();
    // MP3 entries are dropped from the list, not kept and marked, so the Opus ones come last.
    EXPECT_EQ(variants.size(), 36u);
    EXPECT_EQ(variants.back().id, "opus-high-48k");
    EXPECT_TRUE(services::export_option_choices("mp3").empty());
    EXPECT_FALSE(services::is_export_format_available("mp3"));
    // A request for MP3 falls back to 16-bit WAV and keeps the sample rate asked for.
    EXPECT_EQ(services::resolve_export_variant("mp3", "low", "96k").id, "wav-pcm16-96k");
    EXPECT_EQ(services::parse_export_variant_list("mp3-high-48k").front().id, "wav-pcm16-48k");

    core::testing::TempFolder dir;
    const float frame[] = {0.0f, 0.0f};
    std::string error;
    // The refusal has to come before the file is opened, or an empty a.mp3 would stay behind.
    EXPECT_FALSE(services::write_audio_file(dir / "a.mp3", frame, 2, 48000,
                                            services::AudioContainer::mp3,
                                            services::EncodingSpec::quality(1), &error));
    EXPECT_EQ(error, "the MP3 encoder is not installed (libmp3lame was not found next to the "
                     "program; MP3 export needs it)");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.mp3"));
}

} // namespace
} // namespace vireon

// The library names apply to the whole process, so a test that needs a working encoder cannot
// share this program.
int main(int argc, char** argv) {
    vireon::services::set_lame_module_names({"libvireon-no-such-encoder.so"});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
