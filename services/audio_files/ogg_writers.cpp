#include "services/audio_files/audio_writers.h"

#include "core/atomic_file.h"
#include "core/fail_with.h"
#include "services/audio_files/writer_support.h"

#include <ogg/ogg.h>
#include <opus/opus.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace vireon::services {

namespace {

using namespace writer_detail;
using core::fail_with;

constexpr int kVorbisSerial = 1447645765;
constexpr int kOpusSerial = 1448038485;
constexpr int kVorbisChunkFrames = 1024;
constexpr int kOpusFrame = 960;
constexpr int kOpusPacketBytes = 8000;

void append_page(std::string& out, const ogg_page& page) {
    out.append(reinterpret_cast<const char*>(page.header),
               static_cast<std::size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
}

void flush_pages(ogg_stream_state& stream, std::string& out) {
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) append_page(out, page);
}

void out_pages(ogg_stream_state& stream, std::string& out) {
    ogg_page page;
    while (ogg_stream_pageout(&stream, &page) != 0) append_page(out, page);
}

double vorbis_quality(int level) {
    switch (level) {
    case kQualityLow:
        return 0.2;
    case kQualityHigh:
        return 0.8;
    default:
        return 0.5;
    }
}

std::int32_t opus_bitrate(int level) {
    switch (level) {
    case kQualityLow:
        return 64000;
    case kQualityHigh:
        return 192000;
    default:
        return 128000;
    }
}

// Every library object of one Vorbis encode, released in reverse order.
struct VorbisState {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    bool started = false;

    VorbisState() { vorbis_info_init(&info); }
    ~VorbisState() {
        if (started) {
            ogg_stream_clear(&stream);
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
            vorbis_comment_clear(&comment);
        }
        vorbis_info_clear(&info);
    }
    VorbisState(const VorbisState&) = delete;
    VorbisState& operator=(const VorbisState&) = delete;

    void drain(std::string& out) {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                out_pages(stream, out);
            }
        }
    }
};

struct OpusEncoderDeleter {
    void operator()(OpusEncoder* e) const { opus_encoder_destroy(e); }
};

struct OggStream {
    ogg_stream_state state;
    explicit OggStream(int serial) { ogg_stream_init(&state, serial); }
    ~OggStream() { ogg_stream_clear(&state); }
    OggStream(const OggStream&) = delete;
    OggStream& operator=(const OggStream&) = delete;
};

void packet_in(ogg_stream_state& stream, const unsigned char* data, long bytes, bool first,
               bool last, ogg_int64_t granule, ogg_int64_t number) {
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char*>(data);
    packet.bytes = bytes;
    packet.b_o_s = first ? 1 : 0;
    packet.e_o_s = last ? 1 : 0;
    packet.granulepos = granule;
    packet.packetno = number;
    ogg_stream_packetin(&stream, &packet);
}

} // namespace

std::string make_opus_head(std::uint8_t channels, std::uint16_t preSkip,
                           std::uint32_t inputSampleRate) {
    std::string head = "OpusHead";
    head.push_back(1);
    head.push_back(static_cast<char>(channels));
    append_le(head, preSkip, 2);
    append_le(head, inputSampleRate, 4);
    append_le(head, 0, 2);
    head.push_back(0);
    return head;
}

std::string make_opus_tags(const std::string& vendor) {
    std::string tags = "OpusTags";
    append_le(tags, vendor.size(), 4);
    tags += vendor;
    append_le(tags, 0, 4);
    return tags;
}

bool write_ogg_vorbis(const std::filesystem::path& path, std::span<const float> samples,
                      int channels, int sampleRate, int qualityLevel, std::string* error) {
    if (channels < 1 || sampleRate < 1) return fail_with(error, kNotPositive);
    const auto frames = static_cast<std::int32_t>(samples.size() / channels);
    if (frames <= 0) return fail_with(error, kNoAudio);

    VorbisState v;
    if (vorbis_encode_init_vbr(&v.info, channels, sampleRate,
                               static_cast<float>(vorbis_quality(qualityLevel))) != 0)
        return fail_with(error, "the Ogg Vorbis encoder refused this channel count or sample rate");
    vorbis_comment_init(&v.comment);
    vorbis_comment_add_tag(&v.comment, "ENCODER", kVendor);
    vorbis_analysis_init(&v.dsp, &v.info);
    vorbis_block_init(&v.dsp, &v.block);
    ogg_stream_init(&v.stream, kVorbisSerial);
    v.started = true;

    std::string out;
    out.reserve(samples.size() / 4 + 8192);
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&v.dsp, &v.comment, &header, &comments, &codebooks);
    ogg_stream_packetin(&v.stream, &header);
    ogg_stream_packetin(&v.stream, &comments);
    ogg_stream_packetin(&v.stream, &codebooks);
    flush_pages(v.stream, out);

    for (std::int32_t done = 0; done < frames;) {
        const int chunk = std::min(kVorbisChunkFrames, frames - done);
        float** planes = vorbis_analysis_buffer(&v.dsp, chunk);
        const float* in = samples.data() + static_cast<std::size_t>(done) * channels;
        for (int f = 0; f < chunk; ++f)
            for (int c = 0; c < channels; ++c) planes[c][f] = in[f * channels + c];
        vorbis_analysis_wrote(&v.dsp, chunk);
        v.drain(out);
        done += chunk;
    }
    vorbis_analysis_wrote(&v.dsp, 0);
    v.drain(out);
    flush_pages(v.stream, out);

    if (out.empty()) return fail_with(error, "the Ogg Vorbis encoder produced no data");
    return core::write_file_atomically(path, out, error);
}

namespace {

struct OpusDecoderDeleter {
    void operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }
};

// The largest sample an Opus file may decode to: a hair under full scale, so
// that decoders that round differently stay within it too.
constexpr float kOpusDecodedCeiling = 0.995f;

// One Ogg Opus encoding of the mix times `gain` into `out`, each packet
// decoded again to find the largest sample the file will decode to.
bool encode_opus(std::span<const float> samples, int channels, int sampleRate, int qualityLevel,
                 float gain, std::string& out, float& decodedPeak, std::string* error) {
    const auto frames = static_cast<std::int32_t>(samples.size() / channels);
    int code = 0;
    std::unique_ptr<OpusEncoder, OpusEncoderDeleter> encoder(
        opus_encoder_create(sampleRate, channels, OPUS_APPLICATION_AUDIO, &code));
    if (code != OPUS_OK || !encoder)
        return fail_with(error,
                         std::string("the Opus encoder could not start: ") + opus_strerror(code));
    std::unique_ptr<OpusDecoder, OpusDecoderDeleter> decoder(
        opus_decoder_create(sampleRate, channels, &code));
    if (code != OPUS_OK || !decoder)
        return fail_with(error,
                         std::string("the Opus decoder could not start: ") + opus_strerror(code));
    opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(opus_bitrate(qualityLevel)));
    opus_int32 lookahead = 0;
    opus_encoder_ctl(encoder.get(), OPUS_GET_LOOKAHEAD(&lookahead));

    const std::int64_t k = 48000 / sampleRate;
    const std::int64_t total = std::int64_t{lookahead} + frames;
    OggStream stream(kOpusSerial);
    out.clear();
    out.reserve(samples.size() / 8 + 8192);
    const std::string head = make_opus_head(static_cast<std::uint8_t>(channels),
                                            static_cast<std::uint16_t>(lookahead * k),
                                            static_cast<std::uint32_t>(sampleRate));
    const std::string tags = make_opus_tags(kVendor);
    packet_in(stream.state, reinterpret_cast<const unsigned char*>(head.data()),
              static_cast<long>(head.size()), true, false, 0, 0);
    packet_in(stream.state, reinterpret_cast<const unsigned char*>(tags.data()),
              static_cast<long>(tags.size()), false, false, 0, 1);
    flush_pages(stream.state, out);

    std::vector<float> frame(static_cast<std::size_t>(kOpusFrame) * channels);
    std::vector<float> decoded(static_cast<std::size_t>(kOpusFrame) * channels);
    std::vector<unsigned char> packet(kOpusPacketBytes);
    ogg_int64_t number = 2;
    decodedPeak = 0.0f;
    for (std::int64_t fed = 0; fed < total;) {
        std::fill(frame.begin(), frame.end(), 0.0f);
        if (fed < frames) {
            const std::int64_t n = std::min<std::int64_t>(kOpusFrame, frames - fed);
            std::transform(samples.data() + fed * channels, samples.data() + (fed + n) * channels,
                           frame.begin(), [gain](float v) { return v * gain; });
        }
        const opus_int32 bytes = opus_encode_float(encoder.get(), frame.data(), kOpusFrame,
                                                   packet.data(), kOpusPacketBytes);
        if (bytes < 0)
            return fail_with(error,
                             std::string("the Opus encoder failed: ") + opus_strerror(bytes));
        const int got =
            opus_decode_float(decoder.get(), packet.data(), bytes, decoded.data(), kOpusFrame, 0);
        for (int i = 0; i < got * channels; ++i)
            decodedPeak = std::max(decodedPeak, std::fabs(decoded[static_cast<std::size_t>(i)]));
        fed += kOpusFrame;
        const bool last = fed >= total;
        packet_in(stream.state, packet.data(), bytes, false, last, (last ? total : fed) * k,
                  number++);
        out_pages(stream.state, out);
    }
    flush_pages(stream.state, out);
    return true;
}

} // namespace

bool write_ogg_opus(const std::filesystem::path& path, std::span<const float> samples, int channels,
                    int sampleRate, int qualityLevel, std::string* error) {
    if (channels < 1 || sampleRate < 1) return fail_with(error, kNotPositive);
    if (!container_accepts_rate(AudioContainer::opus, sampleRate))
        return fail_with(error,
                         "Opus cannot encode at " + std::to_string(sampleRate) +
                             " Hz (standard Opus accepts 8, 12, 16, 24 or 48 kHz; export Opus "
                             "at 48 kHz)");
    const auto frames = static_cast<std::int32_t>(samples.size() / channels);
    if (frames <= 0) return fail_with(error, kNoAudio);

    // At low rates the encoded waveform can overshoot full scale where the mix
    // does not: each encoding is decoded as it goes, and one that would decode
    // above full scale is made again with the mix turned down just enough.
    std::string out;
    float gain = 1.0f;
    for (int attempt = 0; attempt < 4; ++attempt) {
        float decodedPeak = 0.0f;
        if (!encode_opus(samples, channels, sampleRate, qualityLevel, gain, out, decodedPeak,
                         error))
            return false;
        if (decodedPeak <= kOpusDecodedCeiling) break;
        gain *= kOpusDecodedCeiling / decodedPeak;
    }
    if (out.empty()) return fail_with(error, "the Opus encoder produced no data");
    return core::write_file_atomically(path, out, error);
}

} // namespace vireon::services
