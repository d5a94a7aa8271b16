/*
 * Encodes short signals with the audio writers and checks the files with outside programs: flac,
 * metaflac, ogginfo, oggdec, opusinfo, opusdec, ffmpeg and ffprobe. A typical test goes from chord
 * to a writer, then through decode, which runs a tool and loads the WAV it made, and ends in
 * error_db. Other tests read the container bytes themselves, through ogg_pages and
 * first_frame_bytes. The rest pin down which container takes which quality and rate, the exact
 * error texts, and that a refused export leaves no file. MP3 depends on a LAME library loaded at
 * run time, so some checks change with what is installed.
 */
#include "services/audio_files/audio_writers.h"
#include "services/audio_files/lame_library.h"

#include "engine/wav_reader.h"
#include "tests/core/temp_folder.h"
#include "tests/services/audio_files/tool_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

using core::testing::read_file;
using core::testing::TempFolder;
using core::testing::write_file;
using engine::AudioData;
using engine::load_wav_file;
using engine::SampleFormat;
using testing::quoted;
using testing::run_tool;

// Two seconds would be slow to encode in every test; a quarter second of a
// stereo chord is enough to hear a fault.
std::vector<float> chord(int frames, int channels, int rate = 48000) {
    // Channel c plays 440 + 110c Hz, so swapped or merged channels would show up as a large error.
    // The two parts add up to 0.6 at most, which leaves room for what a codec adds.
    std::vector<float> out(static_cast<std::size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f) {
        const double t = double(f) / rate;
        for (int c = 0; c < channels; ++c)
            out[std::size_t(f) * channels + c] =
                float(0.4 * std::sin(2 * std::numbers::pi * (440.0 + 110.0 * c) * t) +
                      0.2 * std::sin(2 * std::numbers::pi * 1250.0 * t));
    }
    return out;
}

// Error of a decoded copy against the original, in dB below the original's level.
double error_db(const std::vector<float>& original, const std::vector<float>& decoded) {
    // Compares by position, so a decoder that shifts the audio by a few samples scores badly even
    // when it sounds right. `decoded` must be at least as long as `original`, which callers check
    // first, and the original must not be silent, since its energy is the divisor. A result of -20
    // dB means the error holds 1% of the energy.
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        signal += double(original[i]) * original[i];
        const double d = double(original[i]) - decoded[i];
        noise += d * d;
    }
    return 10 * std::log10(noise / signal);
}

// The command must write its output to `wav`. Failures are recorded without stopping, because a
// function that returns a value cannot use ASSERT; callers stop at their own check of the frame
// count.
AudioData decode(const std::string& command, const std::filesystem::path& wav) {
    const auto run = run_tool(command);
    EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
    AudioData data;
    std::string error;
    EXPECT_TRUE(load_wav_file(wav, data, &error)) << error;
    return data;
}

TEST(Containers, RulesNamesAndRates) {
    using C = AudioContainer;
    const auto q1 = EncodingSpec::quality(1);
    const auto p24 = EncodingSpec::bit_depth(SampleFormat::pcm24);
    const auto f32 = EncodingSpec::bit_depth(SampleFormat::float32);
    EXPECT_FALSE(container_supports(C::flac, f32));
    for (auto c : {C::wav, C::aiff, C::flac}) EXPECT_TRUE(container_supports(c, p24));
    for (auto c : {C::ogg, C::opus, C::mp3}) EXPECT_FALSE(container_supports(c, p24));
    EXPECT_FALSE(container_supports(C::wav, EncodingSpec::quality(2)));
    EXPECT_TRUE(container_supports(C::ogg, EncodingSpec::quality(0)));
    EXPECT_TRUE(container_supports(C::opus, EncodingSpec::quality(0)));
    // MP3 is the one container here whose answer depends on the machine: it is supported exactly
    // when the LAME library was found with the functions it needs.
    EXPECT_EQ(container_supports(C::mp3, q1), lame_library_complete(lame_library()));
    EXPECT_FALSE(container_supports(static_cast<C>(9), p24));

    // Opus takes a short list of rates and MP3 stops short of 96 kHz, while WAV takes 1 Hz and
    // refuses 0.
    EXPECT_FALSE(container_accepts_rate(C::opus, 44100));
    EXPECT_FALSE(container_accepts_rate(C::opus, 96000));
    EXPECT_TRUE(container_accepts_rate(C::opus, 48000));
    EXPECT_FALSE(container_accepts_rate(C::mp3, 96000));
    EXPECT_FALSE(container_accepts_rate(C::wav, 0));
    EXPECT_TRUE(container_accepts_rate(C::wav, 1));
    EXPECT_FALSE(container_accepts_rate(static_cast<C>(-1), 48000));

    const char* names[] = {"wav", "aiff", "flac", "ogg", "opus", "mp3"};
    // The loop relies on the order of the enum: the numbers 0 to 5 follow the name list, and from
    // 3 on the containers are lossy.
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(container_name(C(i)), names[i]);
        EXPECT_EQ(container_extension(C(i)), "." + std::string(names[i]));
        EXPECT_EQ(container_is_lossy(C(i)), i >= 3);
    }
    // A number outside the enum falls back to the name and extension of WAV and counts as not
    // lossy. The support and rate questions above answer no for such a number, so the fallback
    // does not let an export through.
    EXPECT_STREQ(container_name(C(6)), "wav");
    EXPECT_STREQ(container_extension(C(-3)), ".wav");
    EXPECT_FALSE(container_is_lossy(C(6)));
}

TEST(Dispatch, RefusesWhatTheContainerCannotHold) {
    TempFolder dir;
    const float one[] = {0.0f, 0.0f};
    std::string error;
    EXPECT_FALSE(write_audio_file(dir / "a.wav", one, 2, 48000, AudioContainer::wav,
                                  EncodingSpec::quality(1), &error));
    EXPECT_EQ(error, "this container has no quality levels (only Ogg Vorbis does); wav stores a "
                     "bit depth instead");
    // This refusal comes from the dispatcher, before the FLAC writer is reached: write_flac has a
    // longer text of its own for the same mistake.
    EXPECT_FALSE(write_audio_file(dir / "a.flac", one, 2, 48000, AudioContainer::flac,
                                  EncodingSpec::bit_depth(SampleFormat::float32), &error));
    EXPECT_EQ(error, "this container cannot hold that quality: flac");
    EXPECT_FALSE(write_audio_file(dir / "a.ogg", one, 2, 48000, AudioContainer::ogg,
                                  EncodingSpec::bit_depth(SampleFormat::pcm16), &error));
    EXPECT_EQ(error, "this container cannot hold that quality: ogg");
    // The refusals come before a file is opened, so not even an empty one is left.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Encoders, ErrorsAreVerbatim) {
    TempFolder dir;
    // These 30 samples serve several channel counts: as stereo they are 15 frames, as mono 30, and
    // for nine channels they still hold three whole frames. The refusals are therefore about the
    // settings and not about missing audio.
    const auto audio = chord(10, 3);
    const float none[] = {0.0f};
    std::string e;
    const auto file = dir / "x";
    EXPECT_FALSE(write_flac(file, audio, 2, 48000, SampleFormat::float32, &e));
    EXPECT_EQ(e, "FLAC stores whole numbers only; 32-bit float has no FLAC form (use 16- or "
                 "24-bit, or a WAV/AIFF for float)");
    EXPECT_FALSE(write_ogg_opus(file, audio, 2, 44100, 1, &e));
    EXPECT_EQ(e, "Opus cannot encode at 44100 Hz (standard Opus accepts 8, 12, 16, 24 or 48 kHz; "
                 "export Opus at 48 kHz)");
    // The writer passes three channels on, and the refusal is the Opus library's own: its basic
    // encoder takes one or two channels.
    EXPECT_FALSE(write_ogg_opus(file, audio, 3, 48000, 1, &e));
    EXPECT_EQ(e, "the Opus encoder could not start: invalid argument");
    // FLAC holds at most eight channels, so the ninth is turned down when the encoder starts, and
    // the library's status name becomes part of the message.
    EXPECT_FALSE(write_flac(file, audio, 9, 48000, SampleFormat::pcm16, &e));
    EXPECT_EQ(e, "the FLAC encoder could not start: "
                 "FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS");
    for (int rate : {0, -1}) {
        EXPECT_FALSE(write_flac(file, audio, 1, rate, SampleFormat::pcm16, &e));
        EXPECT_EQ(e, "channels and sample rate must be positive");
        EXPECT_FALSE(write_ogg_vorbis(file, audio, 0, 48000, 1, &e));
        EXPECT_EQ(e, "channels and sample rate must be positive");
        EXPECT_FALSE(write_ogg_opus(file, audio, 1, rate, 1, &e));
        EXPECT_EQ(e, "channels and sample rate must be positive");
    }
    // Zero samples, or fewer than one whole frame.
    EXPECT_FALSE(write_flac(file, {}, 2, 48000, SampleFormat::pcm16, &e));
    EXPECT_EQ(e, "there is no audio to write");
    // One sample is half a stereo frame, which counts as no audio.
    EXPECT_FALSE(write_ogg_vorbis(file, std::span<const float>(none, 1), 2, 48000, 1, &e));
    EXPECT_EQ(e, "there is no audio to write");
    EXPECT_FALSE(write_ogg_opus(file, {}, 2, 48000, 1, &e));
    EXPECT_EQ(e, "there is no audio to write");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Flac, LosslessVerifiedAndBitExact) {
    TempFolder dir;
    const auto audio = chord(12000, 2);
    for (const auto format : {SampleFormat::pcm16, SampleFormat::pcm24}) {
        const auto flac = dir / "a.flac";
        ASSERT_TRUE(write_flac(flac, audio, 2, 48000, format, nullptr));
        // -t checks the MD5 of STREAMINFO against the decoded audio.
        const auto test = run_tool("flac -t -w " + quoted(flac.string()));
        EXPECT_EQ(test.status, 0) << test.output;
        EXPECT_EQ(test.output.find("MD5 signature unset"), std::string::npos) << test.output;
        const auto md5 =
            run_tool("metaflac --show-md5sum --show-total-samples " + quoted(flac.string()));
        // The first line is 32 hex digits and a line break, 33 characters, so the sample count
        // starts at 33. FLAC counts samples per channel: 12000, not 24000.
        EXPECT_EQ(md5.output.substr(33), "12000\n") << md5.output;
        // In FLAC, an MD5 of zeros means that none was stored.
        EXPECT_NE(md5.output.substr(0, 32), std::string(32, '0'));

        // The decoded samples are the writer's integers, byte for byte.
        const auto decoded = dir / "d.wav";
        const auto run =
            run_tool("flac -d -f -s -o " + quoted(decoded.string()) + " " + quoted(flac.string()));
        ASSERT_EQ(run.status, 0) << run.output;
        const auto reference = dir / "r.wav";
        ASSERT_TRUE(write_wav(reference, audio, 2, 48000, format, nullptr));
        const std::string a = read_file(decoded), b = read_file(reference);
        // 24000 samples take 72000 bytes at 24 bits and 48000 at 16.
        const std::size_t data = audio.size() * (format == SampleFormat::pcm24 ? 3 : 2);
        ASSERT_GE(a.size(), data);
        // The tails are compared because the two programs may write WAV headers of different
        // lengths; the sample data is taken to be the last thing in both files.
        EXPECT_TRUE(a.compare(a.size() - data, data, b, b.size() - data, data) == 0);
    }
}

TEST(Flac, OneFrameStreamInfo) {
    TempFolder dir;
    const float frame[] = {0.25f, -0.25f};
    // One frame is the shortest input the writer accepts, far below the block length of an
    // encoder, so the counts must come from the last, partly filled block.
    ASSERT_TRUE(write_flac(dir / "one.flac", frame, 2, 44100, SampleFormat::pcm16, nullptr));
    const auto run = run_tool("metaflac --show-total-samples --show-channels --show-bps " +
                              quoted((dir / "one.flac").string()));
    EXPECT_EQ(run.output, "1\n2\n16\n");
    EXPECT_EQ(run_tool("flac -t -s " + quoted((dir / "one.flac").string())).status, 0);
}

TEST(Vorbis, AcceptedAndDecodesClose) {
    TempFolder dir;
    const auto audio = chord(12000, 2);
    const auto ogg = dir / "a.ogg";
    ASSERT_TRUE(write_ogg_vorbis(ogg, audio, 2, 48000, kQualityMedium, nullptr));
    const auto info = run_tool("ogginfo " + quoted(ogg.string()));
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("ENCODER=Vireon Sound System"), std::string::npos) << info.output;
    const auto out =
        decode("oggdec -Q -o " + quoted((dir / "d.wav").string()) + " " + quoted(ogg.string()),
               dir / "d.wav");
    // A Vorbis block can decode to more than was put in, and the file's final position tells the
    // decoder where to stop. The exact count shows that it was set. This check has to stop the
    // test, since error_db reads as many decoded samples as there are originals.
    ASSERT_EQ(out.frames, 12000);
    EXPECT_LT(error_db(audio, out.samples), -25.0);
}

// Ogg pages: granule position and the sizes of the packets that end on them.
struct OggPage {
    std::int64_t granule = 0;
    // A packet that runs on into the next page is listed there, with just the bytes it has on that
    // page.
    std::vector<std::size_t> packets;
    std::size_t bodyStart = 0;
};

std::vector<OggPage> ogg_pages(const std::string& b) {
    std::vector<OggPage> pages;
    std::size_t at = 0;
    // A page header is 27 bytes, followed by one length byte per segment. The walk ends at the
    // first place that does not start with "OggS", so damaged data yields fewer pages instead of
    // an error.
    while (at + 27 <= b.size() && b.compare(at, 4, "OggS") == 0) {
        OggPage page;
        // The position is 8 bytes at offset 6, lowest byte first, so it is put together from the
        // highest byte down.
        for (int i = 7; i >= 0; --i) page.granule = page.granule << 8 | std::uint8_t(b[at + 6 + i]);
        const int segments = std::uint8_t(b[at + 26]);
        std::size_t body = 0, packet = 0;
        for (int s = 0; s < segments; ++s) {
            const int lace = std::uint8_t(b[at + 27 + s]);
            packet += lace;
            body += lace;
            // A length of 255 means that the packet goes on. 312 bytes are stored as 255 and 57;
            // exactly 255 bytes need a closing 0.
            if (lace < 255) {
                page.packets.push_back(packet);
                packet = 0;
            }
        }
        page.bodyStart = at + 27 + segments;
        pages.push_back(page);
        at = page.bodyStart + body;
    }
    return pages;
}

TEST(Opus, HeadersPreSkipAndGranules) {
    TempFolder dir;
    const auto audio = chord(1000, 2);
    const auto opus = dir / "a.opus";
    ASSERT_TRUE(write_ogg_opus(opus, audio, 2, 48000, kQualityMedium, nullptr));
    const std::string b = read_file(opus);
    const auto pages = ogg_pages(b);
    ASSERT_GE(pages.size(), 3u);
    // Opus wants its 19-byte header alone on the first page and the tags starting on the second,
    // so the audio begins on the third at the earliest.
    ASSERT_EQ(pages[0].packets, std::vector<std::size_t>{19});
    EXPECT_EQ(b.substr(pages[0].bodyStart, 19), make_opus_head(2, 312, 48000));
    EXPECT_EQ(b.substr(pages[1].bodyStart, pages[1].packets.at(0)),
              make_opus_tags("Vireon Sound System"));
    // The final position includes the samples the decoder skips at the start: 312 + 1000 = 1312.
    // Leaving the 312 out would make players cut the end of the audio.
    EXPECT_EQ(pages.back().granule, 1312);

    // At 24 kHz the pre-skip and granules count 48 kHz samples.
    const auto low = chord(1000, 1, 24000);
    ASSERT_TRUE(write_ogg_opus(opus, low, 1, 24000, kQualityLow, nullptr));
    const std::string c = read_file(opus);
    const auto lowPages = ogg_pages(c);
    // The pre-skip is two bytes at offset 10 of the header, lowest byte first.
    const int preSkip = std::uint8_t(c[lowPages[0].bodyStart + 10]) |
                        std::uint8_t(c[lowPages[0].bodyStart + 11]) << 8;
    // One sample at 24 kHz is two at 48 kHz, so the pre-skip must be even, and the 1000 samples
    // written count as 2000.
    EXPECT_EQ(preSkip % 2, 0);
    EXPECT_EQ(lowPages.back().granule, preSkip + 2000);

    const auto info = run_tool("opusinfo " + quoted(opus.string()));
    EXPECT_EQ(info.status, 0) << info.output;
}

TEST(Opus, OpusHeadBytes) {
    // After the version and channel count come 0x0138 = 312 and 0xBB80 = 48000, lowest byte first,
    // the rate filling four bytes. The last zeros are the output gain and the channel mapping. The
    // length 19 is passed because the string would otherwise end at its first zero byte.
    EXPECT_EQ(make_opus_head(2, 312, 48000),
              std::string("OpusHead\x01\x02\x38\x01\x80\xBB\0\0\0\0\0", 19));
    // 8 bytes of name, a 4-byte length, the 2 letters and a 4-byte comment count of zero make 18.
    EXPECT_EQ(make_opus_tags("ab"), std::string("OpusTags\x02\0\0\0ab\0\0\0\0", 18));
}

TEST(Opus, AcceptedAndDecodesToTheSameLength) {
    TempFolder dir;
    const auto audio = chord(12000, 2);
    const auto opus = dir / "a.opus";
    ASSERT_TRUE(write_ogg_opus(opus, audio, 2, 48000, kQualityHigh, nullptr));
    const auto info = run_tool("opusinfo " + quoted(opus.string()));
    EXPECT_EQ(info.status, 0) << info.output;
    const auto out = decode("opusdec --quiet --rate 48000 " + quoted(opus.string()) + " " +
                                quoted((dir / "d.wav").string()),
                            dir / "d.wav");
    // Opus works in fixed packets and adds a delay, so 12000 frames come back just when both the
    // pre-skip and the final position are right.
    ASSERT_EQ(out.frames, 12000);
    EXPECT_LT(error_db(audio, out.samples), -20.0);
}

// A hot mix: hard-clipped tones at full scale with a bright partial, whose
// square edges every lossy codec rebuilds with overshoots.
std::vector<float> hot_mix(int frames, int rate) {
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    for (int f = 0; f < frames; ++f) {
        const double t = double(f) / rate;
        for (int c = 0; c < 2; ++c) {
            const double v = 1.6 * std::sin(2 * std::numbers::pi * (997.0 - 666.0 * c) * t) +
                             0.6 * std::sin(2 * std::numbers::pi * 11025.3 * t) +
                             0.3 * std::sin(2 * std::numbers::pi * 58.0 * t);
            // The three parts can add up to 2.5, so large stretches are cut flat at full scale.
            // Channel 0 carries 997 Hz and channel 1 carries 331 Hz.
            out[std::size_t(f) * 2 + c] = static_cast<float>(std::clamp(v, -1.0, 1.0));
        }
    }
    return out;
}

// Every lossy file of a hot mix decodes at or under full scale, as ffmpeg
// decodes it to float: a file that would go over is made again, turned down.
TEST(LossyGuard, HotMixDecodesWithinFullScaleInEveryLossyFile) {
    TempFolder dir;
    struct File {
        std::string name;
        std::filesystem::path path;
    };
    // A file's place in this list is also its ffmpeg input number and the name of its decoded WAV,
    // so entries must be added in the order of the -i options.
    std::vector<File> files;
    std::string inputs, outputs;
    for (const int rate : {44100, 48000}) {
        const auto audio = hot_mix(rate / 2, rate);
        for (const auto& [name, container] :
             {std::pair{"ogg", AudioContainer::ogg}, std::pair{"opus", AudioContainer::opus},
              std::pair{"mp3", AudioContainer::mp3}}) {
            // Opus refuses 44.1 kHz, so this pair would fail for a reason that has nothing to do
            // with the peak.
            if (container == AudioContainer::opus && rate != 48000) continue;
            if (container == AudioContainer::mp3 && !lame_library_complete(lame_library()))
                continue;
            for (const int quality : {kQualityLow, kQualityMedium, kQualityHigh}) {
                const std::string label =
                    std::string(name) + " " + std::to_string(rate) + " q" + std::to_string(quality);
                const auto path = dir / (std::to_string(files.size()) + "." + name);
                std::string error;
                ASSERT_TRUE(write_audio_file(path, audio, 2, rate, container,
                                             EncodingSpec::quality(quality), &error))
                    << label << ": " << error;
                inputs += " -i " + quoted(path.string());
                // Decoding to float keeps values above 1.0; a decoder writing whole numbers would
                // clip them and hide an overshoot. One ffmpeg run handles the lot: the inputs come
                // first, then a -map and an output for each.
                outputs += " -map " + std::to_string(files.size()) + " -c:a pcm_f32le " +
                           quoted((dir / (std::to_string(files.size()) + ".wav")).string());
                files.push_back({label, path});
            }
        }
    }
    const auto run = run_tool("ffmpeg -v error -y" + inputs + outputs);
    ASSERT_EQ(run.status, 0) << run.output;
    for (std::size_t i = 0; i < files.size(); ++i) {
        AudioData back;
        std::string error;
        ASSERT_TRUE(load_wav_file(dir / (std::to_string(i) + ".wav"), back, &error)) << error;
        float peak = 0.0f;
        for (const float v : back.samples) peak = std::max(peak, std::fabs(v));
        EXPECT_LE(peak, 1.0f) << files[i].name;
        EXPECT_GT(peak, 0.9f) << files[i].name; // turned down no further than needed
    }
}

// The length of the MPEG-1 Layer III frame that starts `mp3` (LAME's tag
// frame, in a file LAME wrote).
std::size_t first_frame_bytes(const std::string& mp3) {
    // Index 0 stands for a free bit rate and 15 is not allowed, so the formula below holds just
    // for indexes 1 to 14. The rate index 3 is reserved and has no entry either.
    static const int kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kRates[] = {44100, 48000, 32000};
    // Byte 2 holds the bit rate index in its top four bits, then two bits of sample rate and one
    // padding bit. The file must begin with the frame itself, with no tag in front.
    const auto byte2 = static_cast<unsigned char>(mp3.at(2));
    // For 128 kbit/s at 48 kHz this is 144 * 128000 / 48000 = 384 bytes, and one more with the
    // padding bit set.
    return std::size_t(144 * 1000 * kKbps[byte2 >> 4] / kRates[(byte2 >> 2) & 3] +
                       ((byte2 >> 1) & 1));
}

// LAME decoding the frames it makes, for its peak, leaves every audio frame
// as it was: a quiet mix's MP3 differs from one made without the guard only
// in the tag frame, which now records the peak amplitude.
TEST(LossyGuard, Mp3GuardLeavesTheAudioFramesAsTheyWere) {
    const LameLibrary& loaded = lame_library();
    if (!lame_library_complete(loaded)) GTEST_SKIP() << "libmp3lame is not installed";
    ASSERT_TRUE(loaded.lame_set_decode_on_the_fly && loaded.lame_get_PeakSample);
    // A copy of the function table with one entry cleared. The writer treats that function as
    // optional, so it encodes without decoding alongside, and the shared library table stays as it
    // was.
    LameLibrary unguarded = loaded;
    unguarded.lame_set_decode_on_the_fly = nullptr;
    TempFolder dir;
    const auto audio = chord(12000, 2);
    std::string error;
    ASSERT_TRUE(write_mp3(loaded, dir / "guarded.mp3", audio, 2, 48000, kQualityMedium, &error))
        << error;
    ASSERT_TRUE(write_mp3(unguarded, dir / "plain.mp3", audio, 2, 48000, kQualityMedium, &error))
        << error;
    const std::string guarded = read_file(dir / "guarded.mp3"),
                      plain = read_file(dir / "plain.mp3");
    ASSERT_EQ(guarded.size(), plain.size());
    const std::size_t tag = first_frame_bytes(plain);
    // Rough bounds on the computed length: a misread header would give a boundary too small or
    // past the end, and the comparison from there would prove little.
    ASSERT_GT(tag, 100u);
    ASSERT_LT(tag, plain.size());
    EXPECT_EQ(first_frame_bytes(guarded), tag);
    EXPECT_TRUE(guarded.compare(tag, std::string::npos, plain, tag) == 0);
}

TEST(Mp3, LoaderExaminesOnlyTheFirstModuleThatLoads) {
    const std::vector<std::string> none{"libvireon-no-such-module.so"};
    EXPECT_FALSE(lame_library_complete(load_lame_library(none)));
    // libm loads and has none of the names; libmp3lame after it is not tried.
    const std::vector<std::string> wrongFirst{"libm.so.6", "libmp3lame.so.0"};
    const LameLibrary partial = load_lame_library(wrongFirst);
    // The module did load, so it is the missing functions and not a missing file that make the
    // table incomplete.
    EXPECT_NE(partial.module, nullptr);
    EXPECT_FALSE(lame_library_complete(partial));

    TempFolder dir;
    const auto audio = chord(100, 2);
    std::string e;
    for (const auto* lib : {&partial}) {
        EXPECT_FALSE(write_mp3(*lib, dir / "a.mp3", audio, 2, 48000, 1, &e));
        EXPECT_EQ(e, "the MP3 encoder is not installed (libmp3lame was not found next to the "
                     "program; MP3 export needs it)");
    }
    // The library is checked before the file is created.
    EXPECT_FALSE(std::filesystem::exists(dir / "a.mp3"));

    const std::vector<std::string> installed{"libmp3lame.so.0"};
    const LameLibrary lame = load_lame_library(installed);
    ASSERT_TRUE(lame_library_complete(lame)) << "libmp3lame0 is a test dependency";
    LameLibrary missingOne = lame;
    // One missing function is enough to make the table incomplete, even when the others were
    // found.
    missingOne.get_lame_version = nullptr;
    EXPECT_FALSE(lame_library_complete(missingOne));
}

TEST(Mp3, ErrorsAreVerbatim) {
    TempFolder dir;
    // 300 samples, so the mono call further down has audio to encode and its refusal is about the
    // rate.
    const auto audio = chord(100, 3);
    std::string e;
    EXPECT_FALSE(write_mp3(dir / "a.mp3", audio, 3, 48000, 1, &e));
    EXPECT_EQ(e, "MP3 carries at most 2 channels (3 were given); export a surround mix as WAV or "
                 "FLAC instead");
    EXPECT_FALSE(write_mp3(dir / "a.mp3", audio, 1, 96000, 1, &e));
    EXPECT_EQ(e, "MP3 cannot encode at 96000 Hz without resampling it (MP3 is written at 44.1 or "
                 "48 kHz; export MP3 at 48 kHz)");
    // Zero channels must be caught before the samples are divided into frames.
    EXPECT_FALSE(write_mp3(dir / "a.mp3", audio, 0, 48000, 1, &e));
    EXPECT_EQ(e, "channels and sample rate must be positive");
    EXPECT_FALSE(write_mp3(dir / "a.mp3", {}, 2, 48000, 1, &e));
    EXPECT_EQ(e, "there is no audio to write");
}

TEST(Mp3, AcceptedGaplessAndDecodesClose) {
    TempFolder dir;
    for (const int channels : {1, 2}) {
        const auto audio = chord(12000, channels);
        const auto mp3 = dir / "a.mp3";
        std::string e;
        ASSERT_TRUE(write_audio_file(mp3, audio, channels, 48000, AudioContainer::mp3,
                                     EncodingSpec::quality(kQualityHigh), &e))
            << e;
        const auto probe = run_tool("ffprobe -v error -show_entries stream=codec_name,channels "
                                    "-of csv=p=0 " +
                                    quoted(mp3.string()));
        EXPECT_EQ(probe.output, "mp3," + std::to_string(channels) + "\n");
        // The gapless tag gives back exactly the written length.
        const auto out = decode("ffmpeg -v error -y -i " + quoted(mp3.string()) +
                                    " -c:a pcm_s16le " + quoted((dir / "d.wav").string()),
                                dir / "d.wav");
        // MP3 frames hold 1152 samples, so 12000 need at least 11 of them, or 12672 samples. The
        // exact length comes back just when the tag records how much to trim at both ends.
        ASSERT_EQ(out.frames, 12000);
        EXPECT_LT(error_db(audio, out.samples), -20.0) << channels;
    }
}

} // namespace
} // namespace vireon::services
