#include "services/audio_files/audio_writers.h"

#include "core/atomic_file.h"
#include "core/fail_with.h"
#include "services/audio_files/writer_support.h"

#include <ogg/ogg.h>
#include <opus/opus.h>
#include <vorbis/vorbisenc.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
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

bool append_page(core::PendingFile& out, const ogg_page& page) {
    return out.append(std::string_view(reinterpret_cast<const char*>(page.header),
                                       static_cast<std::size_t>(page.header_len))) &&
           out.append(std::string_view(reinterpret_cast<const char*>(page.body),
                                       static_cast<std::size_t>(page.body_len)));
}

bool flush_pages(ogg_stream_state& stream, core::PendingFile& out) {
    ogg_page page;
    bool ok = true;
    while (ogg_stream_flush(&stream, &page) != 0) ok = append_page(out, page) && ok;
    return ok;
}

bool out_pages(ogg_stream_state& stream, core::PendingFile& out) {
    ogg_page page;
    bool ok = true;
    while (ogg_stream_pageout(&stream, &page) != 0) ok = append_page(out, page) && ok;
    return ok;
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

// What the decoding thread needs of one packet besides its bytes.
struct QueuedPacket {
    long bytes = 0;
    ogg_int64_t granule = -1;
    ogg_int64_t number = 0;
    bool last = false;   // it ends the stream
    bool fresh = false;  // the decoder starts anew before it
    bool counts = false; // its samples count towards the peak
};

// Packets handed to the decoding thread at a time: the threads meet once per
// batch, not once per packet.
constexpr std::size_t kBatchPackets = 16;

// Decodes the packets it is given in their order on a thread of its own,
// beside the encoder, and keeps the largest sample of those that count.
// Batches are double-buffered: the encoder fills one while the decoder works
// through the one before; it waits only when the decoder is a whole batch
// behind. Without a thread (none could start) the packets are decoded where
// they are added.
class PeakDecodingThread {
public:
    // The largest sample a packet decodes to; 0 for one that does not count.
    using Decode = std::function<float(const unsigned char* bytes, const QueuedPacket& packet)>;

    PeakDecodingThread() {
        for (Batch* batch : {&filling_, &handed_, &decoding_}) {
            batch->bytes.reserve(kBatchPackets * kOpusPacketBytes);
            batch->packets.reserve(kBatchPackets);
        }
    }
    ~PeakDecodingThread() { stop(); }
    PeakDecodingThread(const PeakDecodingThread&) = delete;
    PeakDecodingThread& operator=(const PeakDecodingThread&) = delete;

    void start(Decode decode) {
        decode_ = std::move(decode);
        try {
            thread_ = std::thread([this] { run(); });
            ::pthread_setname_np(thread_.native_handle(), "peak-decoder");
        } catch (const std::system_error&) {
        }
    }

    bool started() const { return static_cast<bool>(decode_); }

    void add(const unsigned char* bytes, const QueuedPacket& packet) {
        filling_.bytes.insert(filling_.bytes.end(), bytes, bytes + packet.bytes);
        filling_.packets.push_back(packet);
        if (filling_.packets.size() == kBatchPackets) hand_over();
    }

    // Decodes what is left; the largest sample of every packet that counts.
    float peak() {
        if (!filling_.packets.empty()) hand_over();
        stop();
        return peak_;
    }

private:
    struct Batch {
        std::vector<unsigned char> bytes;
        std::vector<QueuedPacket> packets;
    };

    void hand_over() {
        if (!thread_.joinable()) {
            decode(filling_);
            return;
        }
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !handedFull_; });
            std::swap(filling_, handed_);
            handedFull_ = true;
        }
        changed_.notify_all();
    }

    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void run() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return handedFull_ || stopping_; });
                if (!handedFull_) return;
                std::swap(handed_, decoding_);
                handedFull_ = false;
            }
            changed_.notify_all();
            decode(decoding_);
        }
    }

    void decode(Batch& batch) {
        const unsigned char* bytes = batch.bytes.data();
        for (const QueuedPacket& packet : batch.packets) {
            if (decode_) peak_ = std::max(peak_, decode_(bytes, packet));
            bytes += packet.bytes;
        }
        batch.bytes.clear();
        batch.packets.clear();
    }

    Decode decode_;
    float peak_ = 0.0f; // the decoding thread's until it stops
    Batch filling_;
    Batch handed_;
    Batch decoding_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool handedFull_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// Decodes Vorbis packets, one at a time, on the decoding thread.
class VorbisPeakDecoder {
public:
    VorbisPeakDecoder() {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    ~VorbisPeakDecoder() {
        if (started_) {
            vorbis_block_clear(&block_);
            vorbis_dsp_clear(&dsp_);
        }
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }
    VorbisPeakDecoder(const VorbisPeakDecoder&) = delete;
    VorbisPeakDecoder& operator=(const VorbisPeakDecoder&) = delete;

    // The three header packets in order; false when the decoder cannot start.
    bool start(ogg_packet& header, ogg_packet& comments, ogg_packet& codebooks) {
        if (vorbis_synthesis_headerin(&info_, &comment_, &header) != 0 ||
            vorbis_synthesis_headerin(&info_, &comment_, &comments) != 0 ||
            vorbis_synthesis_headerin(&info_, &comment_, &codebooks) != 0 ||
            vorbis_synthesis_init(&dsp_, &info_) != 0)
            return false;
        vorbis_block_init(&dsp_, &block_);
        started_ = true;
        return true;
    }

    // The packet's largest sample when it counts. A fresh packet decodes as
    // the first of a stream.
    float decode(const unsigned char* bytes, const QueuedPacket& queued) {
        if (queued.fresh) vorbis_synthesis_restart(&dsp_);
        ogg_packet packet{};
        packet.packet = const_cast<unsigned char*>(bytes);
        packet.bytes = queued.bytes;
        packet.granulepos = queued.granule;
        packet.packetno = queued.number;
        packet.e_o_s = queued.last ? 1 : 0;
        float peak = 0.0f;
        if (vorbis_synthesis(&block_, &packet) != 0) return peak;
        vorbis_synthesis_blockin(&dsp_, &block_);
        float** pcm = nullptr;
        int frames = 0;
        while ((frames = vorbis_synthesis_pcmout(&dsp_, &pcm)) > 0) {
            if (queued.counts)
                for (int c = 0; c < info_.channels; ++c)
                    for (int f = 0; f < frames; ++f) peak = std::max(peak, std::fabs(pcm[c][f]));
            vorbis_synthesis_read(&dsp_, frames);
        }
        return peak;
    }

private:
    vorbis_info info_;
    vorbis_comment comment_;
    vorbis_dsp_state dsp_;
    vorbis_block block_;
    bool started_ = false;
};

// A decoded Vorbis packet's largest sample stays under this many times the
// largest input sample within a long block of the stretch it decodes to: the
// worst measured was 4.9 (clipped white noise at the lowest quality, 16 kHz),
// over squares, clipped noise, drums, sweeps and impulses at 8 to 192 kHz,
// every quality the writer offers and levels from full scale to -40 dB; the
// factor leaves 6 dB above that.
constexpr float kVorbisOvershoot = 10.0f;

// Which Vorbis packets the peak guard decodes: a packet decodes to the frames
// from the granule position of the one before to its own, made from the
// input up to a long block on either side; only a packet whose bound (above)
// over that input reaches the ceiling is decoded. Vorbis carries nothing from
// packet to packet but the overlap of their windows, so a packet that follows
// a skipped one decodes exactly as in the whole stream after that one alone,
// into a restarted decoder.
class VorbisPacketChoice {
public:
    explicit VorbisPacketChoice(PeakDecodingThread& decoding) : decoding_(decoding) {}

    void start(int longBlock) { longBlock_ = longBlock; }

    // `frames` more input frames (after the guard's gain) with this peak.
    void wrote(std::int64_t frames, float peak) {
        chunks_.push_back({written_, peak});
        written_ += frames;
    }

    // The next packet the encoder makes.
    void add(const ogg_packet& packet) {
        pending_.push_back(
            {std::vector<unsigned char>(packet.packet, packet.packet + packet.bytes), packet, 0});
        pending_.back().packet.packet = pending_.back().bytes.data();
        pending_.back().start = lastGranule_;
        lastGranule_ = packet.granulepos;
        choose(false);
    }

    // After the last packet: chooses those still waiting for input.
    void finish() { choose(true); }

private:
    struct Chunk {
        std::int64_t first;
        float peak;
    };
    struct Pending {
        std::vector<unsigned char> bytes;
        ogg_packet packet;
        std::int64_t start; // the first frame it decodes to
    };

    // Chooses the waiting packets whose input is all written (all of them
    // at the end).
    void choose(bool all) {
        while (!pending_.empty()) {
            Pending& next = pending_.front();
            const std::int64_t end = next.packet.granulepos + longBlock_;
            if (!all && end > written_) return;
            const bool decode =
                peak_between(next.start - longBlock_, end) * kVorbisOvershoot > kDecodedCeiling;
            if (decode) {
                const bool fresh = !previousDecoded_;
                if (fresh && !previous_.bytes.empty()) {
                    queue(previous_, true, false);
                    queue(next, false, true);
                } else {
                    queue(next, fresh, true);
                }
            }
            previousDecoded_ = decode;
            previous_ = std::move(next);
            previous_.packet.packet = previous_.bytes.data();
            pending_.pop_front();
            forget_before(pending_.empty() ? lastGranule_ : pending_.front().start);
        }
    }

    void queue(const Pending& pending, bool fresh, bool counts) {
        QueuedPacket packet;
        packet.bytes = pending.packet.bytes;
        packet.granule = pending.packet.granulepos;
        packet.number = pending.packet.packetno;
        packet.last = pending.packet.e_o_s != 0;
        packet.fresh = fresh;
        packet.counts = counts;
        decoding_.add(pending.bytes.data(), packet);
    }

    // The largest input sample of the chunks that meet [from, to). Not a
    // number counts as loud.
    float peak_between(std::int64_t from, std::int64_t to) const {
        float peak = 0.0f;
        for (std::size_t i = 0; i < chunks_.size(); ++i) {
            const std::int64_t end = i + 1 < chunks_.size() ? chunks_[i + 1].first : written_;
            if (end <= from || chunks_[i].first >= to) continue;
            peak = std::isnan(chunks_[i].peak) ? HUGE_VALF : std::max(peak, chunks_[i].peak);
        }
        return peak;
    }

    // Drops the chunks that end a long block before `frame`.
    void forget_before(std::int64_t frame) {
        while (chunks_.size() > 1 && chunks_[1].first <= frame - longBlock_) chunks_.pop_front();
    }

    PeakDecodingThread& decoding_;
    std::int64_t longBlock_ = 0;
    std::deque<Chunk> chunks_;
    std::int64_t written_ = 0;
    std::deque<Pending> pending_;
    Pending previous_{};
    bool previousDecoded_ = false;
    std::int64_t lastGranule_ = 0;
};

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

    // Encodes what was written and hands each packet to the file and to
    // `choice`.
    bool drain(core::PendingFile& out, VorbisPacketChoice& choice) {
        ogg_packet packet;
        bool ok = true;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                ok = out_pages(stream, out) && ok;
                choice.add(packet);
            }
        }
        return ok;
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

namespace {

// Pages are written as the encoder makes them, and the packets that could
// decode near full scale are decoded again (VorbisPacketChoice) on a thread
// beside the encoder: a file that would decode above full scale is made
// again, turned down (DecodedPeakGuard).
class VorbisStream final : public BlockEncoderStream {
public:
    VorbisStream(int channels, const AudioStreamOptions& options)
        : BlockEncoderStream(channels, kVorbisChunkFrames), channels_(channels), guard_(options) {}

    bool start(const std::filesystem::path& path, int sampleRate, int qualityLevel,
               std::string* error) {
        if (vorbis_encode_init_vbr(&v_.info, channels_, sampleRate,
                                   static_cast<float>(vorbis_quality(qualityLevel))) != 0)
            return fail_with(error,
                             "the Ogg Vorbis encoder refused this channel count or sample rate");
        vorbis_comment_init(&v_.comment);
        vorbis_comment_add_tag(&v_.comment, "ENCODER", kVendor);
        vorbis_analysis_init(&v_.dsp, &v_.info);
        vorbis_block_init(&v_.dsp, &v_.block);
        ogg_stream_init(&v_.stream, kVorbisSerial);
        v_.started = true;
        if (!file_.open(path, error)) return false;

        ogg_packet header, comments, codebooks;
        vorbis_analysis_headerout(&v_.dsp, &v_.comment, &header, &comments, &codebooks);
        if (decoder_.start(header, comments, codebooks))
            decoding_.start([this](const unsigned char* bytes, const QueuedPacket& packet) {
                return decoder_.decode(bytes, packet);
            });
        choice_.start(vorbis_info_blocksize(&v_.info, 1));
        ogg_stream_packetin(&v_.stream, &header);
        ogg_stream_packetin(&v_.stream, &comments);
        ogg_stream_packetin(&v_.stream, &codebooks);
        ok_ = flush_pages(v_.stream, file_);
        return true;
    }

    bool finish(std::string* error) override {
        if (!encode_last_block(error)) return false;
        if (ok_) {
            vorbis_analysis_wrote(&v_.dsp, 0);
            ok_ = v_.drain(file_, choice_) && flush_pages(v_.stream, file_);
            choice_.finish();
        }
        if (ok_ && file_.size() == 0)
            return fail_with(error, "the Ogg Vorbis encoder produced no data");
        if (ok_ && decoding_.started() && !guard_.keeps(decoding_.peak())) return false;
        return file_.close(error) && file_.commit(error);
    }

    float again_with_gain() const override { return guard_.again_with_gain(); }

private:
    bool encode(const float* in, int frames) override {
        float** planes = vorbis_analysis_buffer(&v_.dsp, frames);
        const float gain = guard_.gain();
        float peak = 0.0f;
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels_; ++c) {
                const float v = in[f * channels_ + c] * gain;
                planes[c][f] = v;
                peak = std::max(peak, std::isnan(v) ? HUGE_VALF : std::fabs(v));
            }
        choice_.wrote(frames, peak);
        vorbis_analysis_wrote(&v_.dsp, frames);
        return v_.drain(file_, choice_);
    }

    int channels_;
    VorbisState v_;
    VorbisPeakDecoder decoder_;
    VorbisPacketChoice choice_{decoding_};
    core::PendingFile file_;
    DecodedPeakGuard guard_;
    // Last: its thread stops before anything else goes.
    PeakDecodingThread decoding_;
};

} // namespace

std::unique_ptr<AudioFileStream> open_vorbis_stream(const std::filesystem::path& path, int channels,
                                                    int sampleRate, int qualityLevel,
                                                    std::string* error,
                                                    const AudioStreamOptions& options) {
    if (!encoder_accepts(channels, sampleRate, {}, options, error)) return nullptr;
    auto stream = std::make_unique<VorbisStream>(channels, options);
    if (!stream->start(path, sampleRate, qualityLevel, error)) return nullptr;
    return stream;
}

bool write_ogg_vorbis(const std::filesystem::path& path, std::span<const float> samples,
                      int channels, int sampleRate, int qualityLevel, std::string* error) {
    return write_through_stream(samples, channels, error, [&](const AudioStreamOptions& options) {
        return open_vorbis_stream(path, channels, sampleRate, qualityLevel, error, options);
    });
}

namespace {

struct OpusDecoderDeleter {
    void operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }
};

// Decodes Opus packets, one at a time, on the decoding thread.
class OpusPeakDecoder {
public:
    explicit OpusPeakDecoder(int channels)
        : channels_(channels),
          decoded_(static_cast<std::size_t>(kOpusFrame) * static_cast<std::size_t>(channels)) {}

    bool start(int sampleRate, std::string* error) {
        int code = 0;
        decoder_.reset(opus_decoder_create(sampleRate, channels_, &code));
        if (code != OPUS_OK || !decoder_)
            return fail_with(error, std::string("the Opus decoder could not start: ") +
                                        opus_strerror(code));
        return true;
    }

    // The packet's largest sample when it counts; a fresh packet resets the
    // decoder first.
    float decode(const unsigned char* bytes, const QueuedPacket& packet) {
        if (packet.fresh) opus_decoder_ctl(decoder_.get(), OPUS_RESET_STATE);
        const int got =
            opus_decode_float(decoder_.get(), bytes, static_cast<opus_int32>(packet.bytes),
                              decoded_.data(), kOpusFrame, 0);
        float peak = 0.0f;
        if (packet.counts)
            for (int i = 0; i < got * channels_; ++i)
                peak = std::max(peak, std::fabs(decoded_[static_cast<std::size_t>(i)]));
        return peak;
    }

private:
    int channels_;
    std::unique_ptr<OpusDecoder, OpusDecoderDeleter> decoder_;
    std::vector<float> decoded_;
};

// A decoded packet's largest sample stays under this many times the largest
// input sample from two packets before it to one after: the worst measured
// was 4.2 (noise of full steps, every sample at + or - its peak, at 64 kb/s
// and 48 kHz; 3.6 at 128 kb/s), over squares, clipped and sign noise, drums,
// sweeps and impulses at every rate and bitrate the writer offers and at
// levels from full scale to -60 dB; the factor leaves 5.6 dB above that.
constexpr float kOpusOvershoot = 8.0f;

// Packets a decoder started mid-stream takes to decode what the continuous
// one does: after 12 the peaks still differ by 1e-3, after 32 by under 1e-6.
constexpr std::int64_t kOpusPriming = 32;

// Which packets the peak guard decodes. Only a packet whose bound (above)
// reaches the ceiling is decoded, to find its real peak; the rest cannot
// decode above it. A decoded packet follows the packets skipped since the
// last one decoded, so the decoder goes on as if it had decoded them all;
// after a longer skip a fresh decoder is primed with the kOpusPriming
// packets before it, whose own peaks do not count. Loud audio is decoded
// whole, as before; a quiet stretch costs no decoding.
class OpusPacketChoice {
public:
    explicit OpusPacketChoice(PeakDecodingThread& decoding) : decoding_(decoding), ring_(kRing) {}

    // Packet `made_` is made from audio whose largest sample is `inputPeak`;
    // the packet before it can now be chosen.
    void add(const unsigned char* packet, int bytes, float inputPeak) {
        ring_[static_cast<std::size_t>(made_ % kRing)].assign(packet, packet + bytes);
        if (inputPeak * kOpusOvershoot > kDecodedCeiling) hotUntil_ = made_ + 2;
        if (made_ > 0) choose(made_ - 1);
        ++made_;
    }

    // After the last packet: chooses it too.
    void finish() {
        if (made_ > 0) choose(made_ - 1);
    }

private:
    static constexpr std::int64_t kRing = kOpusPriming + 2;

    void choose(std::int64_t packet) {
        if (hotUntil_ < packet) return;
        const bool fresh = packet - decodedThrough_ - 1 > kOpusPriming;
        const std::int64_t first = fresh ? packet - kOpusPriming : decodedThrough_ + 1;
        for (std::int64_t i = first; i <= packet; ++i) {
            const auto& bytes = ring_[static_cast<std::size_t>(i % kRing)];
            QueuedPacket queued;
            queued.bytes = static_cast<long>(bytes.size());
            queued.fresh = fresh && i == first;
            queued.counts = !fresh || i == packet;
            decoding_.add(bytes.data(), queued);
        }
        decodedThrough_ = packet;
    }

    PeakDecodingThread& decoding_;
    std::vector<std::vector<unsigned char>> ring_;
    std::int64_t made_ = 0;
    std::int64_t hotUntil_ = -1;
    std::int64_t decodedThrough_ = -1;
};

// Ogg Opus, 960-frame packets, those that could decode near full scale
// decoded again (OpusPacketChoice) to find the largest sample the file will
// decode to. A packet waits until the next is made, as only the last carries
// the end of the stream and the exact length.
class OpusStream final : public BlockEncoderStream {
public:
    OpusStream(int channels, const AudioStreamOptions& options)
        : BlockEncoderStream(channels, kOpusFrame), channels_(channels), guard_(options),
          frame_(static_cast<std::size_t>(kOpusFrame) * static_cast<std::size_t>(channels)),
          packet_(kOpusPacketBytes), waiting_(kOpusPacketBytes), decoder_(channels) {}

    bool start(const std::filesystem::path& path, int sampleRate, int qualityLevel,
               std::string* error) {
        int code = 0;
        encoder_.reset(opus_encoder_create(sampleRate, channels_, OPUS_APPLICATION_AUDIO, &code));
        if (code != OPUS_OK || !encoder_)
            return fail_with(error, std::string("the Opus encoder could not start: ") +
                                        opus_strerror(code));
        if (!decoder_.start(sampleRate, error)) return false;
        decoding_.start([this](const unsigned char* bytes, const QueuedPacket& packet) {
            return decoder_.decode(bytes, packet);
        });
        opus_encoder_ctl(encoder_.get(), OPUS_SET_BITRATE(opus_bitrate(qualityLevel)));
        opus_encoder_ctl(encoder_.get(), OPUS_GET_LOOKAHEAD(&lookahead_));
        granuleScale_ = 48000 / sampleRate;
        if (!file_.open(path, error)) return false;

        const std::string head =
            make_opus_head(static_cast<std::uint8_t>(channels_),
                           static_cast<std::uint16_t>(lookahead_ * granuleScale_),
                           static_cast<std::uint32_t>(sampleRate));
        const std::string tags = make_opus_tags(kVendor);
        packet_in(stream_.state, reinterpret_cast<const unsigned char*>(head.data()),
                  static_cast<long>(head.size()), true, false, 0, 0);
        packet_in(stream_.state, reinterpret_cast<const unsigned char*>(tags.data()),
                  static_cast<long>(tags.size()), false, false, 0, 1);
        ok_ = flush_pages(stream_.state, file_);
        return true;
    }

    bool finish(std::string* error) override {
        if (!encode_last_block(error)) return false;
        // The encoder's look-ahead is made up with silence, then the last
        // packet ends the stream at the exact length.
        const std::int64_t total = std::int64_t{lookahead_} + frames_;
        while (ok_ && fed_ < total) ok_ = encode(nullptr, 0);
        if (ok_) {
            packet_in(stream_.state, waiting_.data(), waitingBytes_, false, true,
                      total * granuleScale_, number_++);
            ok_ = out_pages(stream_.state, file_) && flush_pages(stream_.state, file_);
        }
        if (!ok_ && !failure_.empty()) return fail_with(error, failure_);
        choice_.finish();
        if (ok_ && !guard_.keeps(decoding_.peak())) return false;
        return file_.close(error) && file_.commit(error);
    }

    float again_with_gain() const override { return guard_.again_with_gain(); }

private:
    // One packet of `frames` frames (the rest of the packet silent), after
    // sending the one made before it.
    bool encode(const float* in, int frames) override {
        std::fill(frame_.begin(), frame_.end(), 0.0f);
        if (in != nullptr)
            guard_.scale(in, static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_),
                         frame_.data());
        const opus_int32 bytes = opus_encode_float(encoder_.get(), frame_.data(), kOpusFrame,
                                                   packet_.data(), kOpusPacketBytes);
        if (bytes < 0) {
            failure_ = std::string("the Opus encoder failed: ") + opus_strerror(bytes);
            return false;
        }
        // Not a number counts as loud: such a packet is decoded.
        float inputPeak = 0.0f;
        for (const float v : frame_)
            inputPeak = std::max(inputPeak, std::isnan(v) ? HUGE_VALF : std::fabs(v));
        choice_.add(packet_.data(), bytes, inputPeak);
        bool ok = true;
        if (waitingBytes_ > 0) {
            packet_in(stream_.state, waiting_.data(), waitingBytes_, false, false,
                      fed_ * granuleScale_, number_++);
            ok = out_pages(stream_.state, file_);
        }
        fed_ += kOpusFrame;
        std::copy(packet_.begin(), packet_.begin() + bytes, waiting_.begin());
        waitingBytes_ = bytes;
        return ok;
    }

    int channels_;
    DecodedPeakGuard guard_;
    std::unique_ptr<OpusEncoder, OpusEncoderDeleter> encoder_;
    OggStream stream_{kOpusSerial};
    core::PendingFile file_;
    std::vector<float> frame_;
    std::vector<unsigned char> packet_;
    std::vector<unsigned char> waiting_;
    long waitingBytes_ = 0;
    opus_int32 lookahead_ = 0;
    std::int64_t granuleScale_ = 1;
    std::int64_t fed_ = 0;
    ogg_int64_t number_ = 2;
    std::string failure_;
    OpusPeakDecoder decoder_;
    OpusPacketChoice choice_{decoding_};
    // Last: its thread stops before anything else goes.
    PeakDecodingThread decoding_;
};

} // namespace

std::unique_ptr<AudioFileStream> open_opus_stream(const std::filesystem::path& path, int channels,
                                                  int sampleRate, int qualityLevel,
                                                  std::string* error,
                                                  const AudioStreamOptions& options) {
    const std::string refusal =
        container_accepts_rate(AudioContainer::opus, sampleRate)
            ? std::string()
            : "Opus cannot encode at " + std::to_string(sampleRate) +
                  " Hz (standard Opus accepts 8, 12, 16, 24 or 48 kHz; export Opus at 48 kHz)";
    if (!encoder_accepts(channels, sampleRate, refusal, options, error)) return nullptr;
    auto stream = std::make_unique<OpusStream>(channels, options);
    if (!stream->start(path, sampleRate, qualityLevel, error)) return nullptr;
    return stream;
}

// At low rates the encoded waveform can overshoot full scale where the mix
// does not: an encoding that would decode above full scale is made again
// with the mix turned down just enough.
bool write_ogg_opus(const std::filesystem::path& path, std::span<const float> samples, int channels,
                    int sampleRate, int qualityLevel, std::string* error) {
    return write_through_stream(samples, channels, error, [&](const AudioStreamOptions& options) {
        return open_opus_stream(path, channels, sampleRate, qualityLevel, error, options);
    });
}

} // namespace vireon::services
