/*
 * Builds WAV files byte by byte and checks that the in-memory parser, the whole-file loader and
 * the piecewise stream agree on samples and on error messages. The byte helpers stack up: integers
 * go into chunks, chunks into a RIFF container, and tests that need a broken file assemble or
 * patch the bytes themselves. Tests on real files use a fixture that gives them a fresh directory
 * and removes it afterwards. The last tests cover peak overviews and sample rate conversion, where
 * converting in pieces must give exactly the floats of the whole conversion.
 */
#include "engine/wav_reader.h"
#include "tests/support/thread_cpu_time.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>

namespace vireon::engine {
namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as RIFF wants: 0x1234 becomes 34 12. Bits above the lowest 16 are dropped.
void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Copies exactly four characters, so the id must have that many; a short name needs trailing
// spaces, as in "fmt ".
void put_id(Bytes& b, const char* id) {
    b.insert(b.end(), id, id + 4);
}

// The declared size is separate from the data so that tests can write chunks that lie about their
// length. The pad byte follows the real length and is not counted in the declared one: 3 bytes of
// data take 8 + 3 + 1 = 12 bytes.
void chunk(Bytes& b, const char* id, const Bytes& data, uint32_t declared) {
    put_id(b, id);
    put32(b, declared);
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2) b.push_back(0);
}
void chunk(Bytes& b, const char* id, const Bytes& data) {
    chunk(b, id, data, uint32_t(data.size()));
}

// The plain 16-byte format chunk. Byte rate and frame size are derived: 48000 Hz, 2 channels and
// 16 bits give 192000 and 4. Nonsense values are written as they come, which the refusal tests
// depend on.
Bytes fmt_data(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits) {
    Bytes f;
    put16(f, tag);
    put16(f, channels);
    put32(f, rate);
    put32(f, rate * channels * bits / 8);
    put16(f, channels * bits / 8);
    put16(f, bits);
    return f;
}

// The 40-byte form, where tag 0xFFFE says that the real format is in the sub-format identifier at
// byte 24. The identifier's other 14 bytes stay zero, so tests that expect success also expect the
// first word to decide alone.
Bytes extensible_fmt(uint16_t subTag, uint32_t channels, uint32_t bits) {
    Bytes f = fmt_data(0xFFFE, channels, 48000, bits);
    put16(f, 22);     // extension size
    put16(f, bits);   // valid bits
    put32(f, 3);      // channel mask
    put16(f, subTag); // first word of the sub-format identifier
    f.resize(f.size() + 14, 0);
    return f;
}

// The size field leaves out the first 8 bytes but counts "WAVE". With a plain format chunk and
// empty data that is 32 + 4 = 36, in a file of 44 bytes.
Bytes riff(const Bytes& chunks) {
    const uint32_t size = uint32_t(chunks.size() + 4);
    Bytes b = {'R',
               'I',
               'F',
               'F',
               uint8_t(size),
               uint8_t(size >> 8),
               uint8_t(size >> 16),
               uint8_t(size >> 24),
               'W',
               'A',
               'V',
               'E'};
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

Bytes wav(const Bytes& fmt, const Bytes& data) {
    Bytes c;
    chunk(c, "fmt ", fmt);
    chunk(c, "data", data);
    return riff(c);
}

// Negative values are stored in two's complement: -32768 becomes 0x8000, written as 00 80.
Bytes pcm16(std::initializer_list<int> values) {
    Bytes d;
    for (int v : values) put16(d, uint32_t(v) & 0xFFFF);
    return d;
}

// Expects the parse to fail, so a file that is wrongly accepted fails the test here as well as in
// the caller's comparison of the message.
std::string parse_error(const Bytes& b) {
    AudioData out;
    std::string error;
    EXPECT_FALSE(parse_wav(b, out, &error));
    return error;
}

TEST(WavReader, EmptyDataChunkReadsAsEmptySound) {
    const Bytes b = wav(fmt_data(1, 2, 44100, 16), {});
    // 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header. Other tests patch
    // bytes by position and rely on this layout.
    ASSERT_EQ(b.size(), 44u);
    AudioData out;
    ASSERT_TRUE(parse_wav(b, out, nullptr));
    EXPECT_EQ(out.frames, 0);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.sampleRate, 44100.0);
    EXPECT_TRUE(out.samples.empty());
}

struct FormatCase {
    const char* name;
    Bytes fmt;
    Bytes data;
    std::vector<float> expected;
};

// Copies the bit patterns, so infinities and NaNs reach the file unchanged.
Bytes bytes_of_floats(std::initializer_list<float> values) {
    Bytes d;
    for (float v : values) {
        uint32_t raw;
        std::memcpy(&raw, &v, 4);
        put32(d, raw);
    }
    return d;
}

TEST(WavReader, ConvertsEveryAcceptedFormat) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Integers are divided by half their range, so the lowest value gives -1 and the highest falls
    // just short of 1. 8-bit samples are unsigned with 128 as silence: 64 gives (64 - 128) / 128 =
    // -0.5. Floats beyond full scale pass unclipped, as -1.5 does, while infinities and NaNs
    // become 0.
    const std::vector<FormatCase> cases = {
        {"pcm8", fmt_data(1, 1, 8000, 8), {0, 128, 255, 64}, {-1.0f, 0.0f, 127.0f / 128, -0.5f}},
        {"pcm16",
         fmt_data(1, 1, 48000, 16),
         pcm16({-32768, 0, 32767, 16384}),
         {-1.0f, 0.0f, 32767.0f / 32768, 0.5f}},
        {"pcm24",
         fmt_data(1, 2, 48000, 24),
         {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF},
         {-1.0f, 8388607.0f / 8388608, 0.5f, -1.0f / 8388608}},
        {"pcm32", fmt_data(1, 2, 96000, 32), {0, 0, 0, 0x80, 0, 0, 0, 0x40}, {-1.0f, 0.5f}},
        {"float32",
         fmt_data(3, 1, 384000, 32),
         bytes_of_floats({0.25f, -1.5f, inf, nan, -inf}),
         {0.25f, -1.5f, 0.0f, 0.0f, 0.0f}},
        {"extensible pcm", extensible_fmt(1, 1, 16), pcm16({16384}), {0.5f}},
        {"extensible float", extensible_fmt(3, 1, 32), bytes_of_floats({0.75f}), {0.75f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioData out;
        std::string error;
        ASSERT_TRUE(parse_wav(wav(c.fmt, c.data), out, &error)) << error;
        // Exact comparison works because the divisors are powers of two and these sample values
        // fit a float without rounding.
        EXPECT_EQ(out.samples, c.expected);
        EXPECT_EQ(out.frames * out.channels, int64_t(c.expected.size()));
    }
}

// A file with several faults must report the one checked first, so these cases also fix the order
// of the checks, not just the wording.
TEST(WavReader, RefusesWithEachMessageInOrder) {
    const std::string notWav = "this is not a WAV file (it does not start with RIFF/WAVE)";
    const std::string damaged = "the WAV file's format chunk is damaged";
    const std::string noFormat = "the WAV file has no format chunk";
    const std::string noData = "the WAV file has no sound data";
    const std::string badRate = "the WAV file's sample rate is not usable";
    const std::string badFormat =
        "this WAV format is not supported (use PCM 8/16/24/32-bit or 32-bit float)";

    Bytes shortFile = wav(fmt_data(1, 1, 48000, 16), {});
    // 43 bytes, one less than the smallest complete file, are refused as no WAV at all, even
    // though the RIFF and WAVE marks are intact.
    shortFile.pop_back();
    EXPECT_EQ(parse_error(shortFile), notWav);
    Bytes rifx = wav(fmt_data(1, 1, 48000, 16), pcm16({1}));
    rifx[3] = 'X';
    EXPECT_EQ(parse_error(rifx), notWav);
    Bytes wave = wav(fmt_data(1, 1, 48000, 16), pcm16({1}));
    wave[11] = 'X';
    EXPECT_EQ(parse_error(wave), notWav);

    {
        Bytes c;
        // Two bytes short of the 16 a format chunk needs. The ten samples after it bring the file
        // to 62 bytes, so the 44-byte minimum does not refuse it first.
        chunk(c, "fmt ", Bytes(14, 0));
        chunk(c, "data", pcm16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        EXPECT_EQ(parse_error(riff(c)), damaged);
    }
    {
        // A format chunk cut off by the end of the input.
        Bytes c;
        // Filler that lifts the file from 30 to 62 bytes, past the 44-byte minimum, so that the
        // cut-off chunk is what gets reported.
        chunk(c, "LIST", Bytes(24, 0));
        put_id(c, "fmt ");
        put32(c, 16);
        c.insert(c.end(), 10, 0);
        EXPECT_EQ(parse_error(riff(c)), damaged);
    }
    {
        Bytes c;
        // The search stops at the data chunk, so a format chunk behind it does not count.
        chunk(c, "data", pcm16({1, 2}));
        chunk(c, "fmt ", fmt_data(1, 1, 48000, 16));
        EXPECT_EQ(parse_error(riff(c)), noFormat);
    }
    {
        Bytes c;
        chunk(c, "fmt ", fmt_data(1, 1, 48000, 16));
        chunk(c, "LIST", Bytes(20, 0));
        EXPECT_EQ(parse_error(riff(c)), noData);
    }
    EXPECT_EQ(parse_error(wav(fmt_data(1, 0, 48000, 16), {})),
              "only mono and stereo WAV files are supported (this one has 0 channels)");
    EXPECT_EQ(parse_error(wav(fmt_data(1, 6, 48000, 16), {})),
              "only mono and stereo WAV files are supported (this one has 6 channels)");
    // The channel check comes before the rate and format checks.
    EXPECT_EQ(parse_error(wav(fmt_data(2, 3, 1, 12), {})),
              "only mono and stereo WAV files are supported (this one has 3 channels)");
    // The tag is unsupported too, so this also shows that the rate is checked before the format.
    EXPECT_EQ(parse_error(wav(fmt_data(7, 1, 7999, 16), {})), badRate);
    EXPECT_EQ(parse_error(wav(fmt_data(1, 1, 384001, 16), {})), badRate);
    // This case and the next three each take an accepted format and spoil one number: the tag,
    // then the bit depth as 64-bit float, 12-bit and 0-bit PCM.
    EXPECT_EQ(parse_error(wav(fmt_data(2, 1, 48000, 16), {})), badFormat);
    EXPECT_EQ(parse_error(wav(fmt_data(3, 1, 48000, 64), {})), badFormat);
    EXPECT_EQ(parse_error(wav(fmt_data(1, 1, 48000, 12), {})), badFormat);
    EXPECT_EQ(parse_error(wav(fmt_data(1, 1, 48000, 0), {})), badFormat);
    // An extensible header too short for its sub-format stays unsupported.
    Bytes shortExt = fmt_data(0xFFFE, 1, 48000, 16);
    // These three words make the chunk 22 bytes long, while the sub-format starts at byte 24. The
    // 1 written last sits at byte 20 and must not be taken for a PCM tag.
    put16(shortExt, 0);
    put16(shortExt, 16);
    put16(shortExt, 1);
    EXPECT_EQ(parse_error(wav(shortExt, pcm16({1}))), badFormat);
}

// Together with the refusals of 7999 and 384001 above, this fixes both ends of the range.
TEST(WavReader, RateLimitsAreInclusive) {
    for (uint32_t rate : {8000u, 384000u}) {
        AudioData out;
        ASSERT_TRUE(parse_wav(wav(fmt_data(1, 1, rate, 16), pcm16({1})), out, nullptr));
        EXPECT_EQ(out.sampleRate, double(rate));
    }
}

// The output starts out holding a real sound, so a parser that fills it in before its checks are
// done would show up. Callers can keep their old sound when a load fails.
TEST(WavReader, OutputIsUntouchedOnFailure) {
    AudioData out;
    out.samples = {0.5f};
    out.channels = 1;
    out.frames = 1;
    const AudioData before = out;
    EXPECT_FALSE(parse_wav(wav(fmt_data(1, 1, 100, 16), pcm16({1})), out, nullptr));
    EXPECT_EQ(out, before);
}

TEST(WavReader, OddChunksAreSkippedWithTheirPadByte) {
    Bytes c;
    // If the pad byte were not skipped, the next chunk id would be read one byte early and the
    // format chunk would be missed.
    chunk(c, "junk", Bytes(3, 0xEE)); // size 3, one pad byte follows
    chunk(c, "fmt ", fmt_data(1, 1, 48000, 16));
    chunk(c, "LIST", Bytes(5, 0xEE));
    chunk(c, "data", pcm16({16384, -16384}));
    chunk(c, "fmt ", fmt_data(3, 2, 8000, 32)); // after the data: never looked at
    AudioData out;
    std::string error;
    ASSERT_TRUE(parse_wav(riff(c), out, &error)) << error;
    EXPECT_EQ(out.channels, 1);
    EXPECT_EQ(out.samples, (std::vector<float>{0.5f, -0.5f}));
}

TEST(WavReader, LaterFormatChunkReplacesEarlier) {
    Bytes c;
    // Both formats make one frame out of the 4 data bytes, so it is the channel count and the rate
    // that show which chunk was used.
    chunk(c, "fmt ", fmt_data(3, 1, 22050, 32));
    chunk(c, "fmt ", fmt_data(1, 2, 44100, 16));
    chunk(c, "data", pcm16({1, 2}));
    AudioData out;
    ASSERT_TRUE(parse_wav(riff(c), out, nullptr));
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.sampleRate, 44100.0);
    EXPECT_EQ(out.frames, 1);
}

TEST(WavReader, TruncatedDataReadsWhatIsThere) {
    // Declares 4 stereo frames; holds 2 whole frames, one lone sample and one stray byte.
    Bytes c;
    chunk(c, "fmt ", fmt_data(1, 2, 48000, 16));
    Bytes data = pcm16({100, 200, 300, 400, 500});
    data.push_back(0x11);
    // Written by hand because chunk() would add a pad byte after the 11 bytes. A stereo 16-bit
    // frame takes 4 bytes, so 11 hold two whole frames and the 3 left over are dropped.
    put_id(c, "data");
    put32(c, 16);
    c.insert(c.end(), data.begin(), data.end());
    AudioData out;
    ASSERT_TRUE(parse_wav(riff(c), out, nullptr));
    EXPECT_EQ(out.frames, 2);
    EXPECT_EQ(out.samples.size(), 4u);
    EXPECT_FLOAT_EQ(out.samples[3], 400.0f / 32768);
}

TEST(WavReader, HugeDeclaredSizesDoNotWrapOrOverread) {
    // A chunk claiming 4 GiB - 1 bytes: 64-bit arithmetic ends the walk, no wrap-around.
    Bytes c;
    chunk(c, "fmt ", fmt_data(1, 1, 48000, 16));
    // The size is odd, so its pad byte brings the step to exactly 2^32, which is 0 in 32 bits. A
    // wrapped walk would carry on inside this chunk instead of ending.
    chunk(c, "junk", Bytes(8, 0), 0xFFFFFFFFu);
    chunk(c, "data", pcm16({1}));
    EXPECT_EQ(parse_error(riff(c)), "the WAV file has no sound data");

    Bytes d;
    chunk(d, "fmt ", fmt_data(1, 1, 48000, 16));
    // An oversized data chunk is treated differently from an oversized chunk of another kind: it
    // is cut to the bytes present, here 6 bytes or 3 frames.
    chunk(d, "data", pcm16({1, 2, 3}), 0xFFFFFFFFu);
    AudioData out;
    ASSERT_TRUE(parse_wav(riff(d), out, nullptr));
    EXPECT_EQ(out.frames, 3);
}

TEST(WavReader, RefusesSoundsAboveHalfAGibibyte) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "half a gibibyte of input is too slow under AddressSanitizer";
#endif
    // One byte more than the limit really present, and declared as such.
    Bytes b = wav(fmt_data(1, 1, 48000, 8), {});
    // 2^29 + 1. With 8-bit mono one byte is one frame, so the sound is a single byte over the
    // limit.
    const uint32_t size = 536870913;
    // Bytes 40 to 43 hold the data chunk's size in the 44-byte layout built by wav().
    b[40] = uint8_t(size);
    b[41] = uint8_t(size >> 8);
    b[42] = uint8_t(size >> 16);
    b[43] = uint8_t(size >> 24);
    b.resize(b.size() + size);
    EXPECT_EQ(parse_error(b), "the WAV file is too large to load");
}

class WavFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests of this fixture do not share a directory
        // within a run.
        dir_ = std::filesystem::temp_directory_path() /
               ("vireon_wav_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left under the same name, since a stale file
        // could change a result.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(WavFiles, LoadsAFileAndNamesAMissingOne) {
    const auto path = dir_ / "tone.wav";
    const Bytes b = wav(fmt_data(1, 1, 44100, 16), pcm16({-32768, 16384}));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    AudioData out;
    std::string error;
    ASSERT_TRUE(load_wav_file(path, out, &error)) << error;
    EXPECT_EQ(out.samples, (std::vector<float>{-1.0f, 0.5f}));

    // The message carries the file name without its directories, so "sub" must not appear in it.
    EXPECT_FALSE(load_wav_file(dir_ / "sub" / "missing.wav", out, &error));
    EXPECT_EQ(error, "the file \"missing.wav\" could not be opened");
    // A directory is not a readable sound. Searching backwards from position 0 can match only at
    // the start, so this checks how the message begins and leaves the rest open.
    EXPECT_FALSE(load_wav_file(dir_, out, &error));
    EXPECT_EQ(error.rfind("the file \"", 0), 0u);
}

// Reference conversion of one sample, straight from the format's definition.
float reference_sample(const uint8_t* p, uint32_t tag, uint32_t bits) {
    if (tag == 3) {
        float v;
        std::memcpy(&v, p, 4);
        return std::isfinite(v) ? v : 0.0f;
    }
    switch (bits) {
    case 8:
        return float(int(p[0]) - 128) / 128.0f;
    case 16:
        return float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f;
    case 24: {
        int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
        // Extends the sign by hand, as the value fills just 24 of the 32 bits: 0xFFFFFF is
        // 16777215, and minus 16777216 that is -1.
        if (v & 0x800000) v -= 0x1000000;
        return float(v) / 8388608.0f;
    }
    default:
        return float(int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                             uint32_t(p[3]) << 24)) /
               2147483648.0f;
    }
}

// Long files of every format, read from disk and from memory: the sound
// starts at an odd place, runs over several read pieces and ends with a part
// frame; one file has a chunk before the sound longer than the first read.
TEST_F(WavFiles, LongFilesOfEveryFormatMatchTheReference) {
    struct Case {
        uint32_t tag, bits, channels;
        size_t leading; // bytes of an extra chunk before the format chunk
    };
    // The small odd lengths also bring in a pad byte before the format chunk. The last case puts
    // more than 65536 bytes before the sound, which the stream treats differently below.
    const Case cases[] = {{1, 8, 1, 3},  {1, 16, 2, 5},  {1, 24, 2, 7},     {1, 24, 1, 1},
                          {1, 32, 2, 9}, {3, 32, 2, 11}, {1, 24, 2, 100001}};
    // A fixed seed makes the noise the same on each run, and it carries on from case to case. The
    // top byte is used because the low bits of such a generator repeat after short periods.
    uint32_t seed = 12345;
    for (const Case& c : cases) {
        // The odd length leaves a part frame wherever a frame is longer than a byte: 24-bit stereo
        // has 6-byte frames, so 116666 fit and 5 bytes remain.
        Bytes data(700001);
        for (auto& v : data) {
            seed = seed * 1664525u + 1013904223u;
            v = uint8_t(seed >> 24);
        }
        if (c.tag == 3) // some infinities and NaNs
            for (size_t i = 0; i + 4 <= data.size(); i += 4 * 97) {
                // Sets all eight exponent bits in every 97th float and leaves the sign and the
                // other mantissa bits random, which makes it an infinity or a NaN.
                data[i + 2] |= 0x80;
                data[i + 3] |= 0x7F;
            }
        Bytes chunks;
        chunk(chunks, "LIST", Bytes(c.leading, 7));
        chunk(chunks, "fmt ", fmt_data(c.tag, c.channels, 48000, c.bits));
        chunk(chunks, "data", data);
        const Bytes b = riff(chunks);
        const size_t frameBytes = c.bits / 8 * c.channels;
        // Divide first, then multiply, so that the part frame is dropped: 700001 / 6 * 2 is 233332
        // samples.
        const size_t count = data.size() / frameBytes * c.channels;
        std::vector<float> expected(count);
        for (size_t i = 0; i < count; ++i)
            expected[i] = reference_sample(data.data() + i * (c.bits / 8), c.tag, c.bits);

        AudioData fromMemory;
        ASSERT_TRUE(parse_wav(b, fromMemory, nullptr));
        // Whole vectors can be compared because non-finite samples are expected as 0; a NaN left
        // in either would compare unequal even to itself.
        EXPECT_EQ(fromMemory.samples, expected) << c.tag << " " << c.bits;
        const auto path = dir_ / "long.wav";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        AudioData fromFile;
        std::string error;
        ASSERT_TRUE(load_wav_file(path, fromFile, &error)) << error;
        EXPECT_EQ(fromFile.samples, expected) << c.tag << " " << c.bits << " " << c.leading;
        EXPECT_EQ(fromFile.frames, int64_t(count / c.channels));
        EXPECT_EQ(fromFile.channels, int32_t(c.channels));

        // Read a piece at a time: the same floats, wherever a piece starts.
        WavStream stream;
        bool wholeOnly = false;
        // The stream refuses this file, and the flag tells the caller that loading it whole can
        // still work, as it just did above.
        if (c.leading > 65536) {
            EXPECT_FALSE(stream.open(path, &error, &wholeOnly));
            EXPECT_TRUE(wholeOnly) << "a header longer than the first read is left to a whole read";
            continue;
        }
        ASSERT_TRUE(stream.open(path, &error, &wholeOnly)) << error;
        ASSERT_EQ(stream.frames(), fromFile.frames);
        EXPECT_EQ(stream.channels(), fromFile.channels);
        EXPECT_EQ(stream.sampleRate(), 48000.0);
        std::vector<float> pieces;
        // Mixed lengths make pieces start at uneven byte positions. 65537 frames is a large single
        // read, while 1, 7 and 3 test short ones.
        const int64_t sizes[] = {1, 7, 4099, 65537, 3};
        for (int64_t at = 0, k = 0; at < stream.frames(); ++k) {
            const int64_t n = std::min(sizes[k % 5], stream.frames() - at);
            // The filler makes frames that a read leaves unwritten show up in the comparison.
            std::vector<float> piece(size_t(n) * c.channels, -9.0f);
            ASSERT_TRUE(stream.read(at, n, piece.data()));
            pieces.insert(pieces.end(), piece.begin(), piece.end());
            at += n;
        }
        EXPECT_EQ(pieces, expected) << c.tag << " " << c.bits;
    }
}

// A file's errors are the parser's: the same bytes give the same message.
TEST_F(WavFiles, FileErrorsMatchTheParser) {
    // Five different refusals: not a WAV file, three channels, too low a rate, an unsupported tag,
    // and data ahead of the format chunk.
    const Bytes cases[] = {
        Bytes(20, 'x'),
        wav(fmt_data(1, 3, 48000, 16), pcm16({1, 2, 3})),
        wav(fmt_data(1, 1, 7999, 16), pcm16({1})),
        wav(fmt_data(2, 1, 48000, 16), pcm16({1})),
        riff([] {
            Bytes c;
            chunk(c, "data", pcm16({1, 2}));
            chunk(c, "fmt ", fmt_data(1, 1, 48000, 16));
            return c;
        }()),
    };
    for (const Bytes& b : cases) {
        const auto path = dir_ / "bad.wav";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        AudioData out;
        std::string error;
        EXPECT_FALSE(load_wav_file(path, out, &error));
        // The parser's own message is the yardstick for the loader, and the loader's is then the
        // yardstick for the stream.
        EXPECT_EQ(error, parse_error(b));
        WavStream stream;
        std::string streamError;
        EXPECT_FALSE(stream.open(path, &streamError));
        EXPECT_EQ(streamError, error);
    }
    WavStream stream;
    std::string error;
    EXPECT_FALSE(stream.open(dir_ / "missing.wav", &error));
    EXPECT_EQ(error, "the file \"missing.wav\" could not be opened");
}

// A file cut short after it was opened reads as silence and says so.
TEST_F(WavFiles, AStreamCutShortReadsSilence) {
    const auto path = dir_ / "cut.wav";
    const Bytes b = wav(fmt_data(1, 1, 48000, 16), pcm16({1000, 2000, 3000, 4000}));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    WavStream stream;
    std::string error;
    ASSERT_TRUE(stream.open(path, &error)) << error;
    // Cuts the 52-byte file to 48 after the header was read. The stream still counts 4 frames, but
    // just the first two are on disk.
    ASSERT_EQ(::truncate(path.c_str(), std::int64_t(b.size()) - 4), 0);
    std::vector<float> out(2, -1.0f);
    EXPECT_TRUE(stream.read(0, 2, out.data()));
    EXPECT_EQ(out, (std::vector<float>{1000.0f / 32768.0f, 2000.0f / 32768.0f}));
    // The buffer still holds the two samples of the first read, so the zeros below prove that a
    // failed read overwrites it.
    EXPECT_FALSE(stream.read(2, 2, out.data()));
    EXPECT_EQ(out, (std::vector<float>{0.0f, 0.0f}));
}

// A sparse file is refused by its size before a byte is read, whole or
// streamed: no 64 GiB allocation, no minute spent reading zeros.
TEST_F(WavFiles, RefusesAHugeFileBeforeReadingIt) {
    // The data chunk declares 4 bytes, so the file's size on disk is what leads to the refusal,
    // not a size in the header.
    const Bytes b = wav(fmt_data(1, 1, 44100, 16), pcm16({1, 2}));
    for (const std::int64_t size : {std::int64_t{2} << 30, std::int64_t{64} << 30}) {
        const auto path = dir_ / "sparse.wav";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), b.size());
        // Here truncate makes the file longer; the added part reads as zeros without being
        // written.
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
        AudioData out;
        std::string error;
        // Measures CPU time rather than elapsed time, so a busy machine does not fail the test.
        const auto start = vireon::testing::thread_cpu_time();
        EXPECT_FALSE(load_wav_file(path, out, &error));
        EXPECT_LT(vireon::testing::thread_cpu_time() - start, std::chrono::seconds(1));
        EXPECT_EQ(error, "the WAV file is too large to load");
        WavStream stream;
        std::string streamError;
        EXPECT_FALSE(stream.open(path, &streamError));
        EXPECT_EQ(streamError, error);
    }
}

TEST_F(WavFiles, RefusesAFifoAndADeviceAtOnce) {
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a plain open would hang the test.
    ASSERT_EQ(::mkfifo((dir_ / "fifo.wav").c_str(), 0600), 0);
    // /dev/zero has no end, so reading it whole would not finish. Going through a link means that
    // the kind of the target has to count, not that of the link.
    std::filesystem::create_symlink("/dev/zero", dir_ / "zero.wav");
    for (const char* name : {"fifo.wav", "zero.wav"}) {
        AudioData out;
        std::string error;
        EXPECT_FALSE(load_wav_file(dir_ / name, out, &error));
        EXPECT_EQ(error, "the file \"" + std::string(name) + "\" could not be opened");
        WavStream stream;
        std::string streamError;
        EXPECT_FALSE(stream.open(dir_ / name, &streamError));
        EXPECT_EQ(streamError, error);
    }
}

// Inputs that once crashed or hung the parser (kept from fuzzing) must parse or
// fail cleanly.
TEST(WavReader, ReplaysRegressionInputs) {
    const char* root = std::getenv("VIREON_TEST_DATA");
    if (!root) GTEST_SKIP() << "VIREON_TEST_DATA not set";
    const auto dir = std::filesystem::path(root) / "wav_regress";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no regression inputs";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        AudioData out;
        std::string error;
        // Which inputs parse is left open. A success must have a sample count that matches frames
        // times channels, and a failure must come with a message.
        if (parse_wav(b, out, &error)) {
            EXPECT_EQ(out.samples.size(), size_t(out.frames * out.channels)) << entry.path();
        } else {
            EXPECT_FALSE(error.empty()) << entry.path();
        }
    }
}

TEST(PeakOverview, BucketsHoldTheLargestMagnitude) {
    AudioData s;
    s.channels = 2;
    s.frames = 4;
    // Interleaved stereo, with a NaN beside -0.9 in the third frame. Two buckets cover two frames
    // each: 0.3 is the largest magnitude in the first, 0.9 in the second, and the NaN is passed
    // over.
    s.samples = {0.1f, -0.2f, 0.3f, 0.0f, std::nanf(""), -0.9f, 0.4f, 0.5f};
    EXPECT_EQ(peak_overview(s, 2), (std::vector<float>{0.3f, 0.9f}));
    EXPECT_EQ(peak_overview(s, 4), (std::vector<float>{0.2f, 0.3f, 0.9f, 0.5f}));
    // No buckets, or a negative number of them, gives an empty result rather than an error.
    EXPECT_TRUE(peak_overview(s, 0).empty());
    EXPECT_TRUE(peak_overview(s, -3).empty());
    // More buckets than frames: frame f lands in bucket 8f/4, the rest stay 0.
    EXPECT_EQ(peak_overview(s, 8),
              (std::vector<float>{0.2f, 0.0f, 0.3f, 0.0f, 0.9f, 0.0f, 0.5f, 0.0f}));
    AudioData empty;
    // An empty sound still gives the number of buckets asked for, so a caller can index them
    // without a special case.
    EXPECT_EQ(peak_overview(empty, 3), (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

// With nothing but NaNs to look at, the bucket must stay at 0 and not turn into NaN.
TEST(PeakOverview, NanNeverRaisesABucket) {
    AudioData s;
    s.channels = 1;
    s.frames = 2;
    s.samples = {std::nanf(""), std::nanf("")};
    EXPECT_EQ(peak_overview(s, 1), (std::vector<float>{0.0f}));
}

// Writes the same value to all channels of a frame. The phase is worked out from the frame number,
// so rounding does not build up over a long sound.
AudioData sine(double rate, int64_t frames, double hz, int channels) {
    AudioData s;
    s.channels = channels;
    s.sampleRate = rate;
    s.frames = frames;
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            s.samples.push_back(float(std::sin(2 * std::numbers::pi * hz * double(f) / rate)));
    return s;
}

TEST(Resample, FrameCounts) {
    // The count is frames / (from / to), rounded down: 11 / 2 gives 5. Computing frames * to /
    // from instead would turn the 44099 below into 44100.
    struct Case {
        double from, to;
        int64_t frames, expected;
    } cases[] = {
        {44100, 48000, 44100, 48000},
        {48000, 44100, 48000, 44099}, // 48000 / (48000 / 44100) falls just below 44100
        {48000, 96000, 10, 20},
        {96000, 48000, 11, 5},
    };
    for (const auto& c : cases) {
        AudioData in;
        in.channels = 1;
        in.sampleRate = c.from;
        in.frames = c.frames;
        in.samples.assign(size_t(c.frames), 0.25f);
        const AudioData out = resample(in, c.to);
        EXPECT_EQ(out.frames, c.expected) << c.from << " -> " << c.to;
        EXPECT_EQ(out.samples.size(), size_t(c.expected));
        EXPECT_EQ(out.sampleRate, c.to);
    }
}

TEST(Resample, SameRateZeroRateAndEmptyGiveCopies) {
    const AudioData in = sine(44100, 100, 440, 2);
    // A difference of half a millionth of a hertz counts as the same rate: the samples are copied
    // as they are, but the result carries the requested rate.
    AudioData same = resample(in, 44100.0000005);
    EXPECT_EQ(same.samples, in.samples);
    EXPECT_EQ(same.sampleRate, 44100.0000005);
    // A rate of zero or less cannot be converted to, so the sound comes back whole, with its old
    // rate.
    EXPECT_EQ(resample(in, 0.0), in);
    EXPECT_EQ(resample(in, -5.0), in);
    AudioData empty;
    empty.sampleRate = 44100;
    EXPECT_EQ(resample(empty, 48000).sampleRate, 48000.0);
}

TEST(Resample, InterpolatesAndHoldsTheLastFrame) {
    AudioData in;
    in.channels = 2;
    in.sampleRate = 1000;
    in.frames = 3;
    // Left runs 0, 1, 2 and right 10, 20, 30. Doubling the rate steps half a frame at a time, so
    // output frame 1 is (0.5, 15). Output frame 5 falls at 2.5, past the last input frame, and
    // repeats (2, 30).
    in.samples = {0, 10, 1, 20, 2, 30};
    const AudioData out = resample(in, 2000);
    ASSERT_EQ(out.frames, 6);
    EXPECT_EQ(out.samples, (std::vector<float>{0, 10, 0.5f, 15, 1, 20, 1.5f, 25, 2, 30, 2, 30}));
}

TEST(Resample, ASineStaysASine) {
    const double hz = 1000.0;
    const AudioData in = sine(44100, 44100, hz, 2);
    const AudioData out = resample(in, 48000);
    ASSERT_EQ(out.frames, 48000);
    // The largest error linear interpolation can make on a sine is about the square of its phase
    // step over 8. Here the step is 2 * pi * 1000 / 44100 = 0.1425, which gives about 0.0025, just
    // under the limit below.
    double err = 0;
    // The last output frame lies past the last input frame and holds it.
    for (int64_t f = 0; f + 1 < out.frames; ++f) {
        const double want = std::sin(2 * std::numbers::pi * hz * double(f) / 48000.0);
        for (int c = 0; c < 2; ++c)
            err = std::max(err, std::fabs(out.samples[size_t(f * 2 + c)] - want));
    }
    // Linear interpolation of a 1 kHz tone at 44.1 kHz stays within 0.3 % of full scale.
    EXPECT_LT(err, 3e-3);
}

// A conversion worked out a piece at a time, each piece from only the sound
// frames it reaches, gives the floats of the whole conversion: up and down,
// by odd ratios, to the held last frame.
TEST(Resample, PiecesReadOnlyTheirReachAndMatchTheWhole) {
    const AudioData in = sine(3001, 44100, 431.0, 2);
    for (const double rate : {48000.0, 96000.0, 22050.0, 47999.0, 8000.0}) {
        const AudioData whole = resample(in, rate);
        // Input frames per output frame. The piecewise functions work with this ratio rather than
        // with the two rates.
        const double step = in.sampleRate / rate;
        ASSERT_EQ(resampled_frames(in.frames, step), whole.frames);
        std::vector<float> pieces;
        const int64_t sizes[] = {1, 256, 13, 1000};
        for (int64_t at = 0, k = 0; at < whole.frames; ++k) {
            const int64_t n = std::min(sizes[k % 4], whole.frames - at);
            int64_t from = 0;
            int64_t to = 0;
            // Takes the index of the last input frame, not the count, and gives back a half-open
            // range: from is included, to is not.
            resample_reach(in.frames - 1, step, at, n, from, to);
            ASSERT_LE(to, in.frames);
            // Caps the reach, so that a version which simply asks for the whole sound fails. At a
            // step of 0.5, a piece of 256 frames may ask for at most 131.
            ASSERT_LE(to - from, int64_t(std::ceil(double(n) * step)) + 3);
            // Only the reach is handed over; anything outside would be garbage.
            const std::vector<float> reach(in.samples.begin() + from * 2,
                                           in.samples.begin() + to * 2);
            std::vector<float> piece(size_t(n) * 2);
            // The buffer begins at input frame from, while at still counts output frames from the
            // start of the sound, so both are needed to find a sample.
            resample_frames(reach.data(), from, in.frames - 1, 2, step, at, n, piece.data());
            pieces.insert(pieces.end(), piece.begin(), piece.end());
            at += n;
        }
        // Compared exactly, so rounding must not depend on where a piece starts.
        EXPECT_EQ(pieces, whole.samples) << rate;
    }
}

} // namespace
} // namespace vireon::engine
