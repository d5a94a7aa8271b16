/*
 * Passes short sample arrays to the WAV and AIFF writers, then reads the files back as raw bytes
 * and checks sizes, chunk ids and length fields against values worked out by hand. Sample
 * conversion and the 80-bit sample rate encoding are also tested directly, without a file. The
 * last test hands files to sox and ffprobe through the shell, so both must be installed. Each test
 * that writes files has its own TempFolder, so the tests share no state and can run in any order.
 */
#include "services/audio_files/audio_writers.h"

#include "tests/core/temp_folder.h"
#include "tests/services/audio_files/tool_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

using core::testing::read_file;
using core::testing::TempFolder;
using core::testing::write_file;
using engine::SampleFormat;

// The loop variable is unsigned because a plain char can be negative from 0x80 up, and its high
// half would then index before the digit table. Leading zeros are kept, so 0x0E gives "0E".
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reads a little-endian field, the byte order of WAV sizes. Each byte passes through uint8_t
// first, since a signed char 0x80 would otherwise widen to 0xFFFFFF80 and set all the higher bits.
// The caller must make sure that at + 3 is inside the string.
std::uint32_t le32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

// The big-endian counterpart for AIFF: 00 00 00 38 gives 56.
std::uint32_t be32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}

// Full scale is 32767 or 8388607 on both sides, so -1.0 gives -32767, not -32768. 0.5 * 32767 is
// 16383.5, a tie that moves away from zero to 16384, and -0.5 mirrors it. Inputs such as 1.5 and
// -7.0 clamp to full scale first.
TEST(Pcm, ConversionIsSymmetricAndRoundsHalfAway) {
    struct Case {
        float in;
        SampleFormat format;
        std::int32_t out;
    } cases[] = {
        {1.5f, SampleFormat::pcm16, 32767},     {-1.0f, SampleFormat::pcm16, -32767},
        {0.5f, SampleFormat::pcm16, 16384},     {-0.5f, SampleFormat::pcm16, -16384},
        {-7.0f, SampleFormat::pcm24, -8388607}, {1.0f, SampleFormat::pcm24, 8388607},
        {0.0f, SampleFormat::pcm24, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(pcm_sample_value(c.in, c.format), c.out) << c.in;
}

// The block conversion against the plain rounding formula, at values just
// around every kind of rounding edge and at random.
TEST(Pcm, BlockConversionMatchesRoundingHalfAway) {
    for (const auto format : {SampleFormat::pcm16, SampleFormat::pcm24}) {
        const double full = format == SampleFormat::pcm24 ? 8388607.0 : 32767.0;
        std::vector<float> in = {
            0.0f,  -0.0f,  1.0f,    -1.0f,         2.0f,
            -3.0f, 1e-30f, -1e-30f, std::nanf(""), std::numeric_limits<float>::infinity()};
        std::uint32_t seed = 7;
        for (int i = 0; i < 20000; ++i) {
            // The fixed seed and wrapping unsigned arithmetic repeat the same sequence in each
            // run, so a failure can be reproduced. The top 24 bits divided by 2^23, less 1, cover
            // -1 up to just below 1.
            seed = seed * 1664525u + 1013904223u;
            // k + 0.5 lies halfway between two output steps. For pcm16, k = 16383 gives 16383.5 /
            // 32767 = 0.5, which must become 16384, while the next float below must become 16383.
            // Narrowing to float can shift the edge slightly, so both neighbours are tested as
            // well.
            const double k = std::floor((double(seed >> 8) / 8388608.0 - 1.0) * full);
            const float edge = static_cast<float>((k + 0.5) / full);
            in.push_back(edge);
            in.push_back(std::nextafter(edge, 2.0f));
            in.push_back(std::nextafter(edge, -2.0f));
            in.push_back(static_cast<float>(double(seed >> 8) / 8388608.0 - 1.0));
        }
        std::vector<std::int32_t> out(in.size());
        pcm_sample_values(in, out.data(), format);
        for (std::size_t i = 0; i < in.size(); ++i) {
            // NaN becomes 0 before the clamp, because clamp would pass it through and casting NaN
            // to an integer is undefined. Infinity clamps to full scale.
            const double v = std::isnan(in[i]) ? 0.0 : std::clamp(double(in[i]), -1.0, 1.0);
            const auto expected = static_cast<std::int32_t>(std::round(v * full));
            ASSERT_EQ(out[i], expected) << in[i];
            ASSERT_EQ(pcm_sample_value(in[i], format), expected) << in[i];
        }
    }
}

TEST(Wav, StereoPcm16OneFrameByteExact) {
    TempFolder dir;
    const float samples[] = {0.5f, -1.0f};
    ASSERT_TRUE(write_wav(dir / "a.wav", samples, 2, 48000, SampleFormat::pcm16, nullptr));
    // A 44-byte header and one 4-byte frame. The RIFF size is 48 - 8 = 40 (0x28), the byte rate is
    // 48000 * 4 = 192000 (00 EE 02 00), and the samples 16384 and -32767 appear low byte first as
    // 00 40 and 01 80. The explicit length 48 stops the string from ending at its first zero byte.
    EXPECT_EQ(hex(read_file(dir / "a.wav")),
              hex(std::string("RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x80\xBB\0\0"
                              "\0\xEE\x02\0\x04\0\x10\0data\x04\0\0\0\0\x40\x01\x80",
                              48)));
}

TEST(Wav, Float32HasFactChunk) {
    TempFolder dir;
    const float samples[] = {0.25f, -0.25f, 2.0f};
    ASSERT_TRUE(write_wav(dir / "f.wav", samples, 1, 44100, SampleFormat::float32, nullptr));
    const std::string b = read_file(dir / "f.wav");
    // 12 bytes of RIFF header, 8 + 18 of fmt, 8 + 4 of fact and 8 + 12 of data make 70.
    ASSERT_EQ(b.size(), 70u);
    EXPECT_EQ(le32(b, 4), 62u);
    EXPECT_EQ(le32(b, 16), 18u);
    // Format tag 3 is IEEE float. The two zero bytes at offset 36 are the extension size that
    // makes fmt 18 bytes long instead of 16.
    EXPECT_EQ(b[20], 3);
    EXPECT_EQ(b.substr(36, 2), std::string(2, '\0'));
    EXPECT_EQ(b.substr(38, 4), "fact");
    EXPECT_EQ(le32(b, 42), 4u);
    // The fact chunk counts samples per channel, 3 here, while the data size counts bytes, 3 * 4 =
    // 12.
    EXPECT_EQ(le32(b, 46), 3u);
    EXPECT_EQ(b.substr(50, 4), "data");
    EXPECT_EQ(le32(b, 54), 12u);
    float last;
    std::memcpy(&last, b.data() + 66, 4);
    EXPECT_EQ(last, 2.0f); // float is stored unclamped
}

TEST(Wav, Pcm24OddDataHasNoPad) {
    TempFolder dir;
    const float samples[] = {0.1f, 0.2f, 0.3f};
    ASSERT_TRUE(write_wav(dir / "p.wav", samples, 1, 44100, SampleFormat::pcm24, nullptr));
    const std::string b = read_file(dir / "p.wav");
    // 44 header bytes plus 3 * 3 sample bytes; a pad byte would make it 54.
    EXPECT_EQ(b.size(), 53u);
    EXPECT_EQ(le32(b, 40), 9u);
    EXPECT_EQ(le32(b, 4), 45u);
}

TEST(Aiff, Pcm24OddDataIsPadded) {
    TempFolder dir;
    const float samples[] = {0.1f, -0.2f, 1.0f};
    ASSERT_TRUE(write_aiff(dir / "p.aiff", samples, 1, 44100, SampleFormat::pcm24, nullptr));
    const std::string b = read_file(dir / "p.aiff");
    // FORM header 12, COMM 8 + 18, SSND 8 + 8 + 9, then one pad byte make 64. The FORM size counts
    // the pad: 64 - 8 = 56.
    ASSERT_EQ(b.size(), 64u);
    EXPECT_EQ(b.substr(0, 4), "FORM");
    EXPECT_EQ(be32(b, 4), 56u);
    EXPECT_EQ(b.substr(8, 4), "AIFF");
    EXPECT_EQ(b.substr(12, 4), "COMM");
    EXPECT_EQ(be32(b, 16), 18u);
    EXPECT_EQ(hex(b.substr(28, 10)), "40 0E AC 44 00 00 00 00 00 00");
    EXPECT_EQ(b.substr(38, 4), "SSND");
    // SSND's own size leaves the pad out: 8 bytes of offset and block size plus 9 of samples.
    EXPECT_EQ(be32(b, 42), 17u);
    EXPECT_EQ(hex(b.substr(60, 4)), "7F FF FF 00"); // last sample big-endian, then the pad
}

TEST(Aiff, Float32IsAifcWithVersionChunk) {
    TempFolder dir;
    const float samples[] = {0.5f, -0.5f};
    ASSERT_TRUE(write_aiff(dir / "f.aiff", samples, 2, 48000, SampleFormat::float32, nullptr));
    const std::string b = read_file(dir / "f.aiff");
    EXPECT_EQ(b.substr(8, 4), "AIFC");
    EXPECT_EQ(hex(b.substr(12, 12)), hex(std::string("FVER\0\0\0\x04\xA2\x80\x51\x40", 12)));
    EXPECT_EQ(b.substr(24, 4), "COMM");
    // 18 common bytes, the 4-byte compression id and a 22-byte name make 44, so the id sits at 32
    // + 18 = 50 and SSND at 76.
    EXPECT_EQ(be32(b, 28), 44u);
    EXPECT_EQ(b.substr(50, 4), "fl32");
    // The name is a length byte, 0x15 = 21, and 21 characters. The literal is split because the
    // hex escape would otherwise swallow the digits "32".
    EXPECT_EQ(b.substr(54, 22), std::string("\x15") + "32-bit floating point");
    EXPECT_EQ(b.substr(76, 4), "SSND");
    EXPECT_EQ(hex(b.substr(92, 4)), "3F 00 00 00");
    EXPECT_EQ(b.size(), 100u);
}

// The first two bytes hold the exponent plus 16383, and the mantissa keeps its leading 1 bit.
// 44100 is 0xAC44 with its top bit at 2^15, so the exponent field is 16383 + 15 = 0x400E. Doubling
// 48000 to 96000 changes only the exponent. Zero and negative rates give ten zero bytes.
TEST(Aiff, ExtendedRates) {
    struct Case {
        double rate;
        const char* bytes;
    } cases[] = {
        {44100, "40 0E AC 44 00 00 00 00 00 00"}, {48000, "40 0E BB 80 00 00 00 00 00 00"},
        {96000, "40 0F BB 80 00 00 00 00 00 00"}, {1, "3F FF 80 00 00 00 00 00 00 00"},
        {0, "00 00 00 00 00 00 00 00 00 00"},     {-5, "00 00 00 00 00 00 00 00 00 00"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_ieee_extended(out, c.rate);
        EXPECT_EQ(hex(out), c.bytes) << c.rate;
    }
}

TEST(WavAiff, EmptyAudioGivesCompleteHeaders) {
    TempFolder dir;
    struct Case {
        bool aiff;
        SampleFormat format;
        std::size_t size;
    } cases[] = {{false, SampleFormat::pcm16, 44},
                 {false, SampleFormat::float32, 58},
                 {true, SampleFormat::pcm24, 54},
                 {true, SampleFormat::float32, 92}};
    for (const auto& c : cases) {
        // The four cases reuse one name, so each write after the first also has to replace an
        // existing file.
        const auto file = dir / "empty";
        const bool ok = c.aiff ? write_aiff(file, {}, 2, 48000, c.format, nullptr)
                               : write_wav(file, {}, 2, 48000, c.format, nullptr);
        ASSERT_TRUE(ok);
        const std::string b = read_file(file);
        EXPECT_EQ(b.size(), c.size);
        EXPECT_EQ(c.aiff ? be32(b, 4) : le32(b, 4), c.size - 8);
    }
}

TEST(WavAiff, RefusalsLeaveTheOldFile) {
    TempFolder dir;
    const auto file = dir / "keep.wav";
    write_file(file, "old");
    const float one[] = {0.0f};
    std::string error;
    EXPECT_FALSE(write_wav(file, one, 0, 48000, SampleFormat::pcm16, &error));
    EXPECT_EQ(error, "channels and sample rate must be positive");
    EXPECT_FALSE(write_aiff(file, one, 1, 0, SampleFormat::pcm16, &error));
    EXPECT_EQ(error, "channels and sample rate must be positive");
    EXPECT_EQ(read_file(file), "old");

    // A failed atomic write (the parent "folder" is a file) reports its words.
    EXPECT_FALSE(write_wav(file / "x.wav", one, 1, 48000, SampleFormat::pcm16, &error));
    // rfind from position 0 can match only at the start, so this is a prefix test; the rest of the
    // message may vary.
    EXPECT_EQ(error.rfind("cannot create folder ", 0), 0u) << error;
    EXPECT_EQ(read_file(file), "old");
}

TEST(WavAiff, SizesBeyondFourGibibytesAreRefused) {
    TempFolder dir;
    const auto file = dir / "big.wav";
    write_file(file, "old");
    // The writers refuse on the count alone, before reading any sample.
    const float one = 0.0f;
    // At 2 bytes each, 2^31 + 4 samples need 2^32 + 8 bytes, which would wrap to 8 in a 32-bit
    // size. The count is even, so it divides into stereo frames.
    const std::span<const float> huge(&one, (std::size_t{1} << 31) + 4);
    std::string error;
    EXPECT_FALSE(write_wav(file, huge, 2, 48000, SampleFormat::pcm16, &error));
    EXPECT_EQ(error, "the audio is too long for a WAV file (its sizes are 32-bit, so it holds "
                     "less than 4 GiB); export it as FLAC or export a shorter range");
    EXPECT_FALSE(write_aiff(file, huge, 2, 48000, SampleFormat::pcm24, &error));
    EXPECT_EQ(error, "the audio is too long for a AIFF file (its sizes are 32-bit, so it holds "
                     "less than 4 GiB); export it as FLAC or export a shorter range");
    EXPECT_EQ(read_file(file), "old");
}

TEST(WavAiff, OtherToolsReadTheLevels) {
    TempFolder dir;
    std::vector<float> sine(4800 * 2);
    // i / 2 is the frame number, so both channels hold the same value and flip between -0.5 and
    // 0.5 on each frame. The peak is therefore exactly 0.5.
    for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = (i / 2) % 2 ? 0.5f : -0.5f;
    const struct {
        const char* name;
        bool aiff;
        SampleFormat format;
    } cases[] = {{"a.wav", false, SampleFormat::pcm16},
                 {"b.wav", false, SampleFormat::float32},
                 {"c.aiff", true, SampleFormat::pcm24},
                 {"d.aiff", true, SampleFormat::float32},
                 {"e.wav", false, SampleFormat::pcm24}};
    for (const auto& c : cases) {
        const auto file = dir / c.name;
        ASSERT_TRUE(c.aiff ? write_aiff(file, sine, 2, 48000, c.format, nullptr)
                           : write_wav(file, sine, 2, 48000, c.format, nullptr));
        const auto run = testing::run_tool("sox " + testing::quoted(file.string()) + " -n stat");
        ASSERT_EQ(run.status, 0) << run.output;
        // A missing label yields NaN, which fails both checks. sox counts samples over both
        // channels: 4800 * 2 = 9600.
        EXPECT_NEAR(testing::stat_value(run.output, "Maximum amplitude:"), 0.5, 1e-4) << c.name;
        EXPECT_EQ(testing::stat_value(run.output, "Samples read:"), 9600) << c.name;
        if (c.format != SampleFormat::float32) continue; // the least common forms only
        const auto probe = testing::run_tool(
            "ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 " +
            testing::quoted(file.string()));
        // run_tool merges standard error into the output, so an ffprobe complaint also breaks this
        // exact match.
        EXPECT_EQ(probe.output, "48000,2\n") << c.name;
    }
}

} // namespace
} // namespace vireon::services
