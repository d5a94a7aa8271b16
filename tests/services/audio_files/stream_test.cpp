#include "services/audio_files/audio_file_stream.h"
#include "services/audio_files/audio_writers.h"
#include "services/audio_files/lame_library.h"

#include "tests/core/temp_folder.h"
#include "tests/support/named_threads.h"
#include "tests/support/write_fault.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <opus/opus.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
using engine::SampleFormat;

std::vector<float> moving_chord(int frames, int channels, double level) {
    std::vector<float> out(static_cast<std::size_t>(frames) * channels);
    std::uint32_t seed = 3;
    for (int f = 0; f < frames; ++f) {
        const double t = f / 48000.0;
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double(seed >> 8) / 8388608.0 - 1.0) * 0.03;
            out[std::size_t(f) * channels + c] =
                float(level * (0.6 * std::sin(2 * std::numbers::pi * (300.0 + 70.0 * c) * t) +
                               0.3 * std::sin(2 * std::numbers::pi * 2100.0 * t)) +
                      noise);
        }
    }
    return out;
}

// Writes `audio` through streams of the container in pieces of odd sizes,
// making it again whenever a stream asks for that.
bool write_in_pieces(const std::filesystem::path& path, AudioContainer container,
                     const EncodingSpec& encoding, std::span<const float> audio, int channels,
                     int rate, bool announceLength, std::string* error) {
    AudioStreamOptions options;
    if (announceLength) options.totalFrames = std::int64_t(audio.size()) / channels;
    const std::size_t pieces[] = {1, 511, 7, 4608, 960, 1152, 3000};
    for (;;) {
        auto stream =
            open_audio_file_stream(path, container, encoding, channels, rate, error, options);
        if (!stream) return false;
        std::size_t at = 0;
        for (std::size_t i = 0; at < audio.size(); ++i) {
            const std::size_t n =
                std::min(pieces[i % std::size(pieces)] * channels, audio.size() - at);
            if (!stream->write(audio.subspan(at, n))) break;
            at += n;
        }
        if (stream->finish(error)) return true;
        if (!(stream->again_with_gain() > 0.0f)) return false;
        options.gain = stream->again_with_gain();
        ++options.attempt;
    }
}

struct StreamCase {
    const char* name;
    AudioContainer container;
    EncodingSpec encoding;
    int channels;
    int rate;
};

const StreamCase kStreamCases[] = {
    {"wav16", AudioContainer::wav, EncodingSpec::bit_depth(SampleFormat::pcm16), 2, 48000},
    {"wav24 mono", AudioContainer::wav, EncodingSpec::bit_depth(SampleFormat::pcm24), 1, 44100},
    {"wav float", AudioContainer::wav, EncodingSpec::bit_depth(SampleFormat::float32), 2, 96000},
    {"aiff24 mono", AudioContainer::aiff, EncodingSpec::bit_depth(SampleFormat::pcm24), 1, 48000},
    {"aiff float", AudioContainer::aiff, EncodingSpec::bit_depth(SampleFormat::float32), 2, 48000},
    {"flac16", AudioContainer::flac, EncodingSpec::bit_depth(SampleFormat::pcm16), 2, 48000},
    {"flac24", AudioContainer::flac, EncodingSpec::bit_depth(SampleFormat::pcm24), 2, 96000},
    {"vorbis", AudioContainer::ogg, EncodingSpec::quality(kQualityHigh), 2, 48000},
    {"opus", AudioContainer::opus, EncodingSpec::quality(kQualityMedium), 2, 48000},
    {"opus 16k", AudioContainer::opus, EncodingSpec::quality(kQualityLow), 1, 16000},
    {"mp3", AudioContainer::mp3, EncodingSpec::quality(kQualityMedium), 2, 44100},
};

// However the audio is cut, and whether or not its length is told first,
// every container's file is the one the whole-buffer writer makes (every
// encoder here is deterministic at the same settings).
TEST(AudioFileStream, PiecesMakeTheSameFileAsTheWholeBuffer) {
    TempFolder dir;
    const int frames = 48000 / 3 + 17;
    for (const auto& entry : kStreamCases) {
        SCOPED_TRACE(entry.name);
        if (entry.container == AudioContainer::mp3 && !lame_library_complete(lame_library()))
            continue;
        const auto audio = moving_chord(frames, entry.channels, 0.9);
        std::string error;
        const auto whole = dir / "whole";
        ASSERT_TRUE(write_audio_file(whole, audio, entry.channels, entry.rate, entry.container,
                                     entry.encoding, &error))
            << error;
        for (const bool announce : {false, true}) {
            const auto pieces = dir / "pieces";
            ASSERT_TRUE(write_in_pieces(pieces, entry.container, entry.encoding, audio,
                                        entry.channels, entry.rate, announce, &error))
                << error;
            EXPECT_TRUE(read_file(whole) == read_file(pieces)) << "announced: " << announce;
        }
    }
}

// No audio at all, told or not: a stream does what the container's whole-buffer
// writer does, an empty WAV/AIFF file with complete headers, a refusal
// ("there is no audio to write") from the encoders.
TEST(AudioFileStream, NoAudioAsTheWholeBufferWriter) {
    TempFolder dir;
    for (const auto& entry : kStreamCases) {
        SCOPED_TRACE(entry.name);
        if (entry.container == AudioContainer::mp3 && !lame_library_complete(lame_library()))
            continue;
        const bool header =
            entry.container == AudioContainer::wav || entry.container == AudioContainer::aiff;
        std::string wholeError;
        const auto whole = dir / "whole";
        EXPECT_EQ(write_audio_file(whole, {}, entry.channels, entry.rate, entry.container,
                                   entry.encoding, &wholeError),
                  header);
        for (const bool announce : {false, true}) {
            SCOPED_TRACE(announce ? "announced" : "not announced");
            std::string error;
            const auto pieces = dir / "pieces";
            EXPECT_EQ(write_in_pieces(pieces, entry.container, entry.encoding, {}, entry.channels,
                                      entry.rate, announce, &error),
                      header);
            if (header) {
                EXPECT_TRUE(read_file(whole) == read_file(pieces));
            } else {
                EXPECT_EQ(error, "there is no audio to write");
                EXPECT_EQ(error, wholeError);
                EXPECT_FALSE(std::filesystem::exists(pieces));
            }
            std::filesystem::remove(pieces);
        }
        std::filesystem::remove(whole);
    }
}

// Opus at a low rate can decode above full scale: the stream asks for the
// audio again, turned down, and a last attempt is kept whatever it decodes to.
TEST(AudioFileStream, OpusThatWouldOvershootAsksToBeMadeAgain) {
    TempFolder dir;
    std::vector<float> square(16000 / 4);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 20) % 2 ? 0.999f : -0.999f;
    std::string error = "untouched";
    for (int attempt = 0; attempt < kLossyAttempts; ++attempt) {
        AudioStreamOptions options;
        options.attempt = attempt;
        auto stream =
            open_audio_file_stream(dir / "a.opus", AudioContainer::opus,
                                   EncodingSpec::quality(kQualityLow), 1, 16000, &error, options);
        ASSERT_TRUE(stream);
        ASSERT_TRUE(stream->write(square));
        const bool last = attempt == kLossyAttempts - 1;
        EXPECT_EQ(stream->finish(&error), last);
        EXPECT_EQ(error, "untouched");
        if (!last) {
            EXPECT_GT(stream->again_with_gain(), 0.5f);
            EXPECT_LT(stream->again_with_gain(), 1.0f);
        }
        EXPECT_EQ(std::filesystem::exists(dir / "a.opus"), last);
    }
}

// Every audio packet of an Ogg Opus file decoded in order, 960 frames each,
// by libopus itself: the largest sample.
float opus_file_decoded_peak(const std::string& file, int channels, int rate) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::copy(file.begin(), file.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    ogg_stream_state stream;
    bool streamStarted = false;
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(rate, channels, &error);
    std::vector<float> out(960 * std::size_t(channels));
    float peak = 0.0f;
    ogg_page page;
    ogg_packet packet;
    int headers = 2;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!streamStarted) ogg_stream_init(&stream, ogg_page_serialno(&page));
        streamStarted = true;
        ogg_stream_pagein(&stream, &page);
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            if (headers > 0) {
                --headers;
                continue;
            }
            const int got =
                opus_decode_float(decoder, packet.packet, int(packet.bytes), out.data(), 960, 0);
            for (int i = 0; i < got * channels; ++i) peak = std::max(peak, std::fabs(out[i]));
        }
    }
    opus_decoder_destroy(decoder);
    if (streamStarted) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return peak;
}

struct OvershootCase {
    const char* name;
    int channels;
    int rate;
    int quality;
    std::vector<float> audio;
    bool overshoots;
};

std::vector<OvershootCase> overshoot_cases() {
    const auto square = [](std::size_t samples, int period, float level) {
        std::vector<float> out(samples);
        for (std::size_t i = 0; i < samples; ++i)
            out[i] = (i / std::size_t(period)) % 2 ? level : -level;
        return out;
    };
    // Quiet but for a clipping burst in the last 30 ms: only the last
    // packets, made at finish, decode above the ceiling.
    auto burstAtEnd = moving_chord(16000, 1, 0.1);
    const auto burst = square(480, 20, 0.999f);
    std::copy(burst.begin(), burst.end(), burstAtEnd.end() - long(burst.size()));
    // The same burst in the first packet only, and a quiet rest that lets
    // the decoder's state settle.
    auto burstAtStart = moving_chord(16000, 1, 0.1);
    std::copy(burst.begin(), burst.end(), burstAtStart.begin());
    return {
        {"quiet stereo", 2, 48000, kQualityMedium, moving_chord(48000, 2, 0.1), false},
        {"loud stereo", 2, 48000, kQualityHigh, moving_chord(48000, 2, 0.9), false},
        {"clipping square", 1, 16000, kQualityLow, square(16000, 20, 0.999f), true},
        {"clipping stereo", 2, 48000, kQualityLow, square(96000, 7, 1.0f), true},
        {"burst at the end", 1, 16000, kQualityLow, burstAtEnd, true},
        {"burst at the start", 1, 16000, kQualityLow, burstAtStart, true},
    };
}

// The decision to make an Opus file again is taken on the largest sample the
// file's own packets decode to, every packet counted from the first to the
// last: turned down to exactly the ceiling when above it, kept otherwise.
TEST(AudioFileStream, OpusDecisionFollowsTheDecodedFilePeak) {
    TempFolder dir;
    for (const auto& entry : overshoot_cases()) {
        SCOPED_TRACE(entry.name);
        std::filesystem::remove(dir / "first.opus");
        const auto encoding = EncodingSpec::quality(entry.quality);
        std::string error;
        AudioStreamOptions kept;
        kept.attempt = kLossyAttempts - 1;
        auto last = open_audio_file_stream(dir / "kept.opus", AudioContainer::opus, encoding,
                                           entry.channels, entry.rate, &error, kept);
        ASSERT_TRUE(last) << error;
        ASSERT_TRUE(last->write(entry.audio));
        ASSERT_TRUE(last->finish(&error)) << error;
        const std::string keptFile = read_file(dir / "kept.opus");
        const float peak = opus_file_decoded_peak(keptFile, entry.channels, entry.rate);
        EXPECT_EQ(peak > 0.995f, entry.overshoots) << peak;

        auto first = open_audio_file_stream(dir / "first.opus", AudioContainer::opus, encoding,
                                            entry.channels, entry.rate, &error);
        ASSERT_TRUE(first) << error;
        ASSERT_TRUE(first->write(entry.audio));
        if (peak > 0.995f) {
            EXPECT_FALSE(first->finish(&error));
            EXPECT_EQ(first->again_with_gain(), 1.0f * (0.995f / peak));
            EXPECT_FALSE(std::filesystem::exists(dir / "first.opus"));
        } else {
            EXPECT_TRUE(first->finish(&error)) << error;
            EXPECT_EQ(first->again_with_gain(), 0.0f);
            EXPECT_TRUE(read_file(dir / "first.opus") == keptFile);
        }
    }
}

// The Ogg Opus file libopus and libogg make of `audio` when called directly,
// framed as the writer frames it (960-frame packets, the look-ahead made up
// with silence, a page out after every packet).
std::string plain_opus_file(const std::vector<float>& audio, int channels, int rate, int bitrate) {
    int code = 0;
    OpusEncoder* encoder = opus_encoder_create(rate, channels, OPUS_APPLICATION_AUDIO, &code);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(bitrate));
    opus_int32 lookahead = 0;
    opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&lookahead));
    const std::int64_t scale = 48000 / rate;
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1448038485);
    std::string file;
    const auto pages = [&](bool flush) {
        ogg_page page;
        while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
            file.append(reinterpret_cast<const char*>(page.header), std::size_t(page.header_len));
            file.append(reinterpret_cast<const char*>(page.body), std::size_t(page.body_len));
        }
    };
    const auto put = [&](const void* data, std::size_t bytes, bool eos, std::int64_t granule,
                         std::int64_t number) {
        ogg_packet packet{};
        packet.packet = static_cast<unsigned char*>(const_cast<void*>(data));
        packet.bytes = long(bytes);
        packet.b_o_s = number == 0;
        packet.e_o_s = eos;
        packet.granulepos = granule;
        packet.packetno = number;
        ogg_stream_packetin(&stream, &packet);
    };
    const std::string head =
        make_opus_head(std::uint8_t(channels), std::uint16_t(lookahead * scale), rate);
    const std::string tags = make_opus_tags("Vireon Sound System");
    put(head.data(), head.size(), false, 0, 0);
    put(tags.data(), tags.size(), false, 0, 1);
    pages(true);
    const std::int64_t frames = std::int64_t(audio.size()) / channels;
    const std::int64_t total = lookahead + frames;
    std::vector<float> frame(960 * std::size_t(channels));
    std::vector<unsigned char> packet(8000);
    for (std::int64_t fed = 0, number = 2; fed < total; fed += 960, ++number) {
        std::fill(frame.begin(), frame.end(), 0.0f);
        if (fed < frames)
            std::copy_n(audio.begin() + fed * channels,
                        std::min<std::int64_t>(960, frames - fed) * channels, frame.begin());
        const int bytes = opus_encode_float(encoder, frame.data(), 960, packet.data(), 8000);
        const bool last = fed + 960 >= total;
        put(packet.data(), std::size_t(bytes), last, (last ? total : fed + 960) * scale, number);
        pages(false);
    }
    pages(true);
    ogg_stream_clear(&stream);
    opus_encoder_destroy(encoder);
    return file;
}

// The peak guard decodes only what could decode near full scale, and leaves
// the file as the encoder makes it: quiet audio, and quiet audio with a loud
// passage that does not overshoot, give the bytes of a plain libopus encode.
TEST(AudioFileStream, OpusGuardLeavesTheEncodedBytesAsTheyAre) {
    TempFolder dir;
    auto loudPassage = moving_chord(3 * 48000, 2, 0.05);
    const auto loud = moving_chord(48000, 2, 0.9);
    std::copy(loud.begin(), loud.end(), loudPassage.begin() + 2 * 48000);
    for (const auto& [name, audio] : {std::pair{"quiet", moving_chord(3 * 48000, 2, 0.05)},
                                      std::pair{"quiet with a loud passage", loudPassage}}) {
        SCOPED_TRACE(name);
        std::string error;
        ASSERT_TRUE(write_audio_file(dir / "a.opus", audio, 2, 48000, AudioContainer::opus,
                                     EncodingSpec::quality(kQualityMedium), &error))
            << error;
        EXPECT_TRUE(read_file(dir / "a.opus") == plain_opus_file(audio, 2, 48000, 128000));
    }
}

// A clipping burst after a long quiet stretch, and another soon after it:
// the guard decodes them (the first with a decoder started on the packets
// before it) and asks for the file again at the gain the whole decoded file
// calls for.
TEST(AudioFileStream, OpusGuardFindsBurstsAfterQuietStretches) {
    TempFolder dir;
    const auto square = [](std::size_t samples, int period, float level) {
        std::vector<float> out(samples);
        for (std::size_t i = 0; i < samples; ++i)
            out[i] = (i / std::size_t(period)) % 2 ? level : -level;
        return out;
    };
    struct Burst {
        double at; // seconds
        float level;
    };
    const std::vector<std::vector<Burst>> cases = {
        {{1.5, 1.0f}},
        {{1.2, 1.0f}, {1.5, 0.6f}},
        {{0.9, 0.6f}, {1.7, 1.0f}},
        {{1.97, 1.0f}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        auto audio = moving_chord(2 * 48000, 2, 0.02);
        for (const Burst& burst : cases[c]) {
            const auto loud = square(2 * 1440, 7, burst.level);
            std::copy(loud.begin(), loud.end(),
                      audio.begin() + 2 * std::ptrdiff_t(burst.at * 48000));
        }
        std::string error;
        AudioStreamOptions kept;
        kept.attempt = kLossyAttempts - 1;
        auto last =
            open_audio_file_stream(dir / "kept.opus", AudioContainer::opus,
                                   EncodingSpec::quality(kQualityLow), 2, 48000, &error, kept);
        ASSERT_TRUE(last) << error;
        ASSERT_TRUE(last->write(audio));
        ASSERT_TRUE(last->finish(&error)) << error;
        const float peak = opus_file_decoded_peak(read_file(dir / "kept.opus"), 2, 48000);
        ASSERT_GT(peak, 0.995f);

        auto first = open_audio_file_stream(dir / "first.opus", AudioContainer::opus,
                                            EncodingSpec::quality(kQualityLow), 2, 48000, &error);
        ASSERT_TRUE(first) << error;
        ASSERT_TRUE(first->write(audio));
        EXPECT_FALSE(first->finish(&error));
        EXPECT_NEAR(first->again_with_gain(), 0.995f / peak, 1e-5f);
    }
}

// Every packet of an Ogg Vorbis file decoded in order by libvorbis itself:
// the largest sample.
float vorbis_file_decoded_peak(const std::string& file) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::copy(file.begin(), file.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    ogg_stream_state stream;
    bool streamStarted = false;
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    int headers = 3;
    float peak = 0.0f;
    ogg_page page;
    ogg_packet packet;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!streamStarted) ogg_stream_init(&stream, ogg_page_serialno(&page));
        streamStarted = true;
        ogg_stream_pagein(&stream, &page);
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            if (headers > 0) {
                vorbis_synthesis_headerin(&info, &comment, &packet);
                if (--headers == 0) {
                    vorbis_synthesis_init(&dsp, &info);
                    vorbis_block_init(&dsp, &block);
                }
                continue;
            }
            if (vorbis_synthesis(&block, &packet) != 0) continue;
            vorbis_synthesis_blockin(&dsp, &block);
            float** pcm = nullptr;
            int frames = 0;
            while ((frames = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
                for (int c = 0; c < info.channels; ++c)
                    for (int f = 0; f < frames; ++f) peak = std::max(peak, std::fabs(pcm[c][f]));
                vorbis_synthesis_read(&dsp, frames);
            }
        }
    }
    if (headers == 0) {
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    if (streamStarted) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return peak;
}

// Clipping bursts in quiet audio, after long quiet stretches, close together
// and at the very end: the Vorbis guard decodes them (each after the packet
// before it) and asks for the file again at exactly the gain the whole
// decoded file calls for.
TEST(AudioFileStream, VorbisGuardFindsBurstsInQuietAudio) {
    TempFolder dir;
    struct Case {
        std::vector<double> at; // seconds
        std::size_t frames;     // of each burst
    };
    const std::vector<Case> cases = {
        {{1.5}, 1440}, {{0.3, 0.4, 1.2}, 1440}, {{1.97}, 1440}, {{0.5, 1.0, 1.5}, 96}};
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        auto audio = moving_chord(2 * 48000, 2, 0.02);
        for (const double at : cases[c].at)
            for (std::size_t i = 0; i < 2 * cases[c].frames; ++i)
                audio[2 * std::size_t(at * 48000) + i] = (i / 14) % 2 ? 1.0f : -1.0f;
        std::string error;
        AudioStreamOptions kept;
        kept.attempt = kLossyAttempts - 1;
        auto last =
            open_audio_file_stream(dir / "kept.ogg", AudioContainer::ogg,
                                   EncodingSpec::quality(kQualityLow), 2, 48000, &error, kept);
        ASSERT_TRUE(last) << error;
        ASSERT_TRUE(last->write(audio));
        ASSERT_TRUE(last->finish(&error)) << error;
        const float peak = vorbis_file_decoded_peak(read_file(dir / "kept.ogg"));
        ASSERT_GT(peak, 0.995f);

        auto first = open_audio_file_stream(dir / "first.ogg", AudioContainer::ogg,
                                            EncodingSpec::quality(kQualityLow), 2, 48000, &error);
        ASSERT_TRUE(first) << error;
        ASSERT_TRUE(first->write(audio));
        EXPECT_FALSE(first->finish(&error));
        EXPECT_EQ(first->again_with_gain(), 1.0f * (0.995f / peak));
    }
}

// The Vorbis guard decoded on the encoding thread, which made an encode a
// quarter dearer in wall time; both guards decode on a thread of their own
// beside the encoder, and only audio that could decode near full scale: a
// quiet mix gives that thread nothing to do. It is handed no batch, so it
// sleeps until the stream ends: once, or a few times where the allocator or a
// sanitizer puts it to sleep, never once a batch as a loud mix's does (about
// 30 here). Its processor time is only its start's, a small part of the loud
// mix's (the share depends on the thread start's cost, which varies, so the
// margin is wide).
TEST(AudioFileStream, LossyGuardsDecodeBesideTheEncoderAndOnlyLoudAudio) {
    TempFolder dir;
    for (const auto& [name, container] :
         {std::pair{"a.ogg", AudioContainer::ogg}, std::pair{"a.opus", AudioContainer::opus}}) {
        SCOPED_TRACE(name);
        std::chrono::nanoseconds decoding[2];
        long quietWakeups = -1;
        for (const bool loud : {false, true}) {
            std::string error;
            auto stream = open_audio_file_stream(
                dir / name, container, EncodingSpec::quality(kQualityMedium), 2, 48000, &error);
            ASSERT_TRUE(stream) << error;
            ASSERT_TRUE(stream->write(moving_chord(10 * 48000, 2, loud ? 0.7 : 0.02)));
            // Read while the stream, and so its decoding thread, is open.
            decoding[loud] = vireon::testing::named_thread_cpu_time("peak-decoder");
            if (!loud) quietWakeups = vireon::testing::named_thread_wakeups("peak-decoder");
            EXPECT_TRUE(stream->finish(&error)) << error;
            ASSERT_GE(decoding[loud].count(), 0) << "no decoding thread";
        }
        EXPECT_GE(quietWakeups, 0);
        EXPECT_LE(quietWakeups, 4) << "the quiet mix's decoding thread was handed work";
        EXPECT_LT(decoding[false] * 5, decoding[true])
            << "quiet " << decoding[false].count() << " ns, loud " << decoding[true].count()
            << " ns";
    }
}

// What the guards' bounds rest on: audio whose peak is just where a guard
// starts decoding (an eighth of the ceiling for Opus, a tenth for Vorbis)
// decodes well under the ceiling even when it is the hardest for the codec,
// at its lowest bitrate or quality: noise of full steps (sign noise, the worst
// for Opus at 48 kHz) and squares near 7 kHz (the worst at 16 and 24 kHz)
// among them.
TEST(AudioFileStream, LossyOvershootStaysWithinTheGuardsBounds) {
    TempFolder dir;
    struct Codec {
        const char* name;
        AudioContainer container;
        int rate;
        float level;
    };
    for (const Codec& codec : {Codec{"opus", AudioContainer::opus, 48000, 0.995f / 8.0f},
                               Codec{"opus", AudioContainer::opus, 24000, 0.995f / 8.0f},
                               Codec{"opus", AudioContainer::opus, 16000, 0.995f / 8.0f},
                               Codec{"ogg", AudioContainer::ogg, 16000, 0.995f / 10.0f}}) {
        const float level = codec.level;
        const std::size_t samples = 2 * std::size_t(codec.rate);
        std::vector<float> clippedNoise(samples), signNoise(samples), square(samples),
            square7k(samples), sweep(samples);
        std::uint32_t seed = 7;
        for (std::size_t i = 0; i < samples; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = 3.0f * (float(seed >> 8) / 8388608.0f - 1.0f);
            clippedNoise[i] = level * std::clamp(noise, -1.0f, 1.0f);
            signNoise[i] = noise >= 0.0f ? level : -level;
            const double t = double(i / 2) / codec.rate;
            square[i] = (i / 2 / 20) % 2 ? level : -level;
            square7k[i] =
                std::sin(2 * std::numbers::pi * 7000 * t + double(i % 2)) >= 0 ? level : -level;
            sweep[i] =
                std::sin(2 * std::numbers::pi * (50 * t + 4000 * t * t)) > 0 ? level : -level;
        }
        for (const auto& [name, audio] :
             {std::pair{"clipped noise", clippedNoise}, std::pair{"sign noise", signNoise},
              std::pair{"square", square}, std::pair{"square near 7 kHz", square7k},
              std::pair{"square sweep", sweep}}) {
            SCOPED_TRACE(std::string(codec.name) + " " + std::to_string(codec.rate) + " " + name);
            const auto path = dir / (std::string("a.") + codec.name);
            std::string error;
            ASSERT_TRUE(write_audio_file(path, audio, 2, codec.rate, codec.container,
                                         EncodingSpec::quality(kQualityLow), &error))
                << error;
            const std::string file = read_file(path);
            const float peak = codec.container == AudioContainer::opus
                                   ? opus_file_decoded_peak(file, 2, codec.rate)
                                   : vorbis_file_decoded_peak(file);
            EXPECT_LT(peak, 0.6f * 0.995f);
        }
    }
}

// A stream given up before finish, or whose disk fails part-way, leaves no
// file and the old one as it was; the disk's failure is the reason given.
TEST(AudioFileStream, AbandonedOrFailedStreamsLeaveNoFile) {
    TempFolder dir;
    const auto target = dir / "song";
    const auto audio = moving_chord(48000, 2, 0.5);
    for (const auto& entry : kStreamCases) {
        SCOPED_TRACE(entry.name);
        if (entry.container == AudioContainer::mp3 && !lame_library_complete(lame_library()))
            continue;
        const std::span<const float> input(audio.data(),
                                           audio.size() / 2 * std::size_t(entry.channels));
        write_file(target, "old");
        std::string error;
        {
            auto stream = open_audio_file_stream(target, entry.container, entry.encoding,
                                                 entry.channels, entry.rate, &error);
            ASSERT_TRUE(stream) << error;
            EXPECT_TRUE(stream->write(input));
        }
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

        auto stream = open_audio_file_stream(target, entry.container, entry.encoding,
                                             entry.channels, entry.rate, &error);
        ASSERT_TRUE(stream) << error;
        ::vireon::testing::fail_nth_write(1, ENOSPC);
        for (int i = 0; i < 4; ++i) stream->write(input);
        EXPECT_FALSE(stream->finish(&error));
        ::vireon::testing::clear_write_faults();
        EXPECT_EQ(error.rfind("cannot write " + target.string() + ".tmp-", 0), 0u) << error;
        EXPECT_NE(error.find(": No space left on device"), std::string::npos) << error;
        stream.reset();
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

// Refusals come before any file is made, in the words of the whole-buffer
// writers; a stream that ends without a frame writes nothing.
TEST(AudioFileStream, RefusalsAndEmptyStreams) {
    TempFolder dir;
    std::string error;
    AudioStreamOptions none;
    none.totalFrames = 0;
    EXPECT_FALSE(open_audio_file_stream(dir / "a", AudioContainer::flac,
                                        EncodingSpec::bit_depth(SampleFormat::pcm16), 2, 48000,
                                        &error, none));
    EXPECT_EQ(error, "there is no audio to write");
    EXPECT_FALSE(open_audio_file_stream(dir / "a", AudioContainer::wav, EncodingSpec::quality(1), 2,
                                        48000, &error));
    EXPECT_EQ(error, "this container has no quality levels (only Ogg Vorbis does); wav stores a "
                     "bit depth instead");
    EXPECT_FALSE(open_audio_file_stream(dir / "a", AudioContainer::opus, EncodingSpec::quality(1),
                                        2, 44100, &error));
    EXPECT_EQ(error.rfind("Opus cannot encode at 44100 Hz", 0), 0u);
    for (auto container : {AudioContainer::flac, AudioContainer::ogg, AudioContainer::opus}) {
        const auto encoding = container == AudioContainer::flac
                                  ? EncodingSpec::bit_depth(SampleFormat::pcm16)
                                  : EncodingSpec::quality(1);
        auto stream = open_audio_file_stream(dir / "a", container, encoding, 2, 48000, &error);
        ASSERT_TRUE(stream) << error;
        EXPECT_FALSE(stream->finish(&error));
        EXPECT_EQ(error, "there is no audio to write");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
} // namespace vireon::services
