/*
 * Checks the table of export variants and the ways into it: by id, by separate format, option and
 * rate, and by a comma-separated list. A part of a request that cannot be used is replaced or
 * dropped, with wav-pcm16-48k as the last resort. MP3 depends on the LAME library found at run
 * time, so the expected counts and ids switch on mp3_installed().
 */
#include "services/export/export_variants.h"

#include "services/audio_files/lame_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireon::services {
namespace {

std::vector<std::string> ids(const std::vector<ExportVariant>& variants) {
    std::vector<std::string> out;
    for (const auto& v : variants) out.push_back(v.id);
    return out;
}

bool mp3_installed() {
    return services::lame_library_complete(services::lame_library());
}

TEST(ExportVariants, AllCombinationsInTableOrder) {
    const auto all = all_export_variants();
    // The 36 fit three options at three rates for WAV, AIFF and OGG (27), two at three for FLAC
    // (6) and three at one rate for Opus (3). MP3 adds three options at two rates, 6 more, at the
    // end, so the indexes used below hold with or without it.
    ASSERT_EQ(all.size(), mp3_installed() ? 42u : 36u);
    EXPECT_EQ(all.front().id, "wav-pcm16-44.1k");
    EXPECT_EQ(all.front().label, "WAV \u00B7 16-bit \u00B7 44.1 kHz");
    // The same label spelled as bytes: the dot must be stored as UTF-8, whatever character set the
    // compiler uses for the literal above.
    EXPECT_EQ(all.front().label, "WAV \xC2\xB7 16-bit \xC2\xB7 44.1 kHz");
    EXPECT_EQ(all[1].fileSuffix, "-pcm16-48k");
    EXPECT_EQ(all[33].id, "opus-low-48k");
    EXPECT_EQ(all[35].id, "opus-high-48k");
    if (mp3_installed()) {
        EXPECT_EQ(all.back().id, "mp3-high-48k");
    }
    for (const auto& v : all) {
        EXPECT_NE(v.id, "flac-float32-48k");
        if (v.container == services::AudioContainer::opus) {
            EXPECT_EQ(v.sampleRate, 48000) << v.id;
        }
        if (v.container == services::AudioContainer::mp3) {
            EXPECT_NE(v.sampleRate, 96000) << v.id;
        }
    }
    const auto ogg = find_export_variant("ogg-medium-44.1k");
    EXPECT_EQ(ogg.label, "OGG \u00B7 medium \u00B7 44.1 kHz");
    EXPECT_EQ(ogg.encoding, services::EncodingSpec::quality(1));
    EXPECT_EQ(ogg.sampleRate, 44100);
    EXPECT_EQ(ogg.formatId, "ogg");

    const ExportVariant fresh;
    EXPECT_EQ(fresh.container, services::AudioContainer::wav);
    EXPECT_EQ(fresh.encoding, (services::EncodingSpec{0, 1, false}));
    EXPECT_EQ(fresh.sampleRate, 48000);
}

TEST(ExportVariants, ResolveFallsBackToWhatCanBeWritten) {
    // The format is kept where possible and just the part it lacks is replaced: FLAC has no
    // float32 and takes pcm24, Opus moves from 44.1k to 48k. Without LAME the MP3 row falls back
    // to WAV, where "low" means nothing and becomes pcm16, but 96k is kept. A null withoutMp3
    // means that LAME makes no difference.
    const struct {
        const char *format, *option, *rate, *expected, *withoutMp3;
    } cases[] = {
        {"", "", "", "wav-pcm16-48k", nullptr},
        {"flac", "float32", "96k", "flac-pcm24-96k", nullptr},
        {"opus", "high", "44.1k", "opus-high-48k", nullptr},
        {"mp3", "low", "96k", "mp3-low-44.1k", "wav-pcm16-96k"},
        {"ogg", "pcm24", "48k", "ogg-low-48k", nullptr},
        {"aiff", "float32", "bogus", "aiff-float32-48k", nullptr},
    };
    for (const auto& c : cases) {
        const char* expected = !mp3_installed() && c.withoutMp3 ? c.withoutMp3 : c.expected;
        EXPECT_EQ(resolve_export_variant(c.format, c.option, c.rate).id, expected) << c.format;
    }
}

TEST(ExportVariants, ParseListKeepsOrderAndRepeats) {
    const auto parsed =
        ids(parse_export_variant_list(" wav-pcm24-48k , ,mp3-high-48k,bogus,wav-pcm24-48k"));
    if (mp3_installed())
        EXPECT_EQ(parsed,
                  (std::vector<std::string>{"wav-pcm24-48k", "mp3-high-48k", "wav-pcm24-48k"}));
    else
        EXPECT_EQ(parsed, (std::vector<std::string>{"wav-pcm24-48k", "wav-pcm24-48k"}));
    // A list with nothing usable gives one default variant, not an empty result.
    for (const char* text : {"", "bogus", " , ,"})
        EXPECT_EQ(ids(parse_export_variant_list(text)), std::vector<std::string>{"wav-pcm16-48k"});
    EXPECT_EQ(find_export_variant("WAV-pcm16-48k").id, "wav-pcm16-48k");
}

TEST(ExportVariants, FormatChoicesAndAvailability) {
    EXPECT_EQ(export_option_choices("flac"),
              (std::vector<std::string>{"pcm16|16-bit", "pcm24|24-bit"}));
    EXPECT_EQ(export_option_choices("ogg"),
              (std::vector<std::string>{"low|low", "medium|medium", "high|high"}));
    EXPECT_EQ(export_option_choices("mp3").size(), mp3_installed() ? 3u : 0u);
    EXPECT_TRUE(export_option_choices("nope").empty());
    EXPECT_FALSE(is_export_format_available("WAV"));
    EXPECT_TRUE(is_export_format_available("wav"));
    EXPECT_EQ(is_export_format_available("mp3"), mp3_installed());
    // Compares addresses: the lookup has to return a pointer into the table itself, not to a copy,
    // and null when nothing matches.
    EXPECT_EQ(find_export_format("aiff"), &export_formats()[1]);
    EXPECT_EQ(find_export_format(""), nullptr);
}

} // namespace
} // namespace vireon::services
