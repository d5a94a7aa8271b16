// links: vireon_audio_files vireon_engine pkg:sndfile pkg:flac pkg:vorbisenc pkg:vorbis pkg:ogg
// pkg:opus
#include "bench/peer_ratio.h"
#include "services/audio_files/audio_container.h"
#include "services/audio_files/audio_writers.h"
#include "services/audio_files/lame_library.h"

#include <FLAC/stream_encoder.h>
#include <ogg/ogg.h>
#include <opus/opus.h>
#include <sndfile.h>
#include <vorbis/vorbisenc.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

// Each writer against its library called directly, on three minutes of stereo
// 48 kHz audio held in memory as interleaved floats, at the same settings.
// Both sides end with the file on the disk:
// - ours: write_audio_file, which converts, encodes and streams the file into
//   a temporary file, syncs it, renames it over the target and syncs the
//   folder;
// - library: the library writes into a plain file opened on the target,
//   which is then synced (no temporary file, no rename, no folder sync).
// The float-to-integer conversion is the library's own for libsndfile and
// the same clamped rounding as ours for libFLAC (which takes integers only).
// Our lossy writers also decode what they encode, to find the peak the file
// will decode to: Opus and Vorbis the packets that could decode near full
// scale, on a second thread beside the encoder, LAME each frame it makes.
// Opus_Library encodes only and Opus_LibraryDecoding decodes every packet
// too, on the same thread; Vorbis_LibraryDecoding likewise decodes every
// packet libvorbisenc makes. Both sides use the same encoder settings (audio
// application, 128 kb/s, default complexity and VBR). The pairs are judged by
// the process's CPU time, every thread counted (the CPU ratio); the ratio of
// real time is printed beside it. The buffer peaks at 0.72 (-2.9 dBFS; -7.5
// dBFS between its pulses), as loud as a mastered song for both guards, which
// decode every packet of it. The Quiet rows encode it at a tenth (-22.9
// dBFS), where the guards decode none.

namespace {

using namespace vireon::services;
using vireon::engine::SampleFormat;

// The rate is also the one Opus counts granule positions in, so run_libopus can add frame counts
// and positions without scaling. With the length below it gives 48000 * 180 = 8,640,000 frames, or
// 17,280,000 floats, about 69 MB.
constexpr int kRate = 48000;
// Interleaved stereo is built into the code beyond this constant: the fixture writes samples 2 * f
// and 2 * f + 1, and run_libvorbis fills exactly two planes. Changing the value alone would not
// give a working mono or surround run.
constexpr int kChannels = 2;
constexpr int kSeconds = 180;

// Owns the scratch folder and the input that the benchmarks share. The audio is computed from a
// fixed seed, so each run encodes the same samples.
struct Fixture {
    std::filesystem::path dir;
    std::vector<float> audio;

    Fixture() {
        // mkdtemp replaces the X characters in place, which is why it needs a writable string, and
        // afterwards the same string holds the name of the folder it made.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vireon-encode-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        // A chord that moves, a little noise and a pulse: work for every
        // encoder, unlike silence or a pure tone.
        audio.resize(std::size_t(kRate) * kSeconds * kChannels);
        std::uint32_t seed = 1;
        for (std::size_t f = 0; f < audio.size() / 2; ++f) {
            const double t = double(f) / kRate;
            // A linear congruential generator that relies on unsigned wrap-around. The shift below
            // drops the weaker low 8 bits and leaves 0 to 2^24 - 1; dividing by 2^23 and
            // subtracting 1 gives -1 up to just under 1, so the noise stays within 0.02 of zero.
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double(seed >> 8) / 8388608.0 - 1.0) * 0.02;
            // The pulse sounds for the first 0.02 s of each half second, so 960 of every 24,000
            // frames, and is added to the left channel only. The left peak is bounded by 0.25 +
            // 0.15 + 0.02 + 0.3 = 0.72, and by 0.42 between pulses.
            const double pulse = std::fmod(t, 0.5) < 0.02 ? 0.3 * std::sin(2e3 * t) : 0.0;
            // The phase is (220 + 20 sin t) * t, so the pitch heard is its derivative, 220 + 20
            // sin t + 20 t cos t. The sweep widens as time passes: near the end, at t = 180, it
            // swings by about 3600 Hz.
            const double base =
                0.25 * std::sin(2 * std::numbers::pi * (220 + 20 * std::sin(t)) * t);
            audio[2 * f] =
                float(base + 0.15 * std::sin(2 * std::numbers::pi * 330 * t) + noise + pulse);
            // The right channel has another second tone and the noise with its sign turned, so the
            // two channels are neither equal nor simply scaled, and a stereo encoder can't
            // collapse them into one.
            audio[2 * f + 1] =
                float(base + 0.15 * std::sin(2 * std::numbers::pi * 441 * t) - noise);
        }
    }
    ~Fixture() {
        // The error_code overload keeps a failed removal from throwing out of a destructor, which
        // would end the process.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::size_t frames() const { return audio.size() / kChannels; }
};

// Built on the first call and destroyed at exit, when the folder goes too. The run functions call
// it before their timing loop, so making the audio is not counted.
const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// Calls fixture() while it is being built, so the fixture is finished first and destroyed last.
// The copy has the same length as the original, which run_libvorbis and run_libopus rely on: they
// take the frame count from the fixture, whichever input they are given.
const std::vector<float>& quiet_audio() {
    static const std::vector<float> quiet = [] {
        std::vector<float> out = fixture().audio;
        for (float& v : out) v *= 0.1f;
        return out;
    }();
    return quiet;
}

// A plain file the library writes into, synced and closed at the end.
struct SyncedFile {
    FILE* file;
    explicit SyncedFile(const std::filesystem::path& path) : file(std::fopen(path.c_str(), "wb")) {
        if (!file) std::abort();
    }
    ~SyncedFile() {
        // The order matters: fsync only sees what the kernel has, so the stdio buffer must be
        // pushed out first, and the descriptor must still be open when it is synced.
        std::fflush(file);
        ::fsync(::fileno(file));
        std::fclose(file);
    }
    void put(const void* data, std::size_t bytes) {
        // A short write ends the process, so a full disk can't pass for a fast encoder. Zero
        // bytes, such as an empty LAME tail, are skipped without calling fwrite.
        if (bytes && std::fwrite(data, 1, bytes, file) != bytes) std::abort();
    }
};

// Each iteration writes to the same path, so from the second repetition on the target already
// exists and is replaced. The default audio argument is evaluated at the call, before the timing
// loop starts.
void run_ours(benchmark::State& state, AudioContainer container, EncodingSpec encoding,
              const std::vector<float>& audio = fixture().audio) {
    const auto& f = fixture();
    const auto out = f.dir / "ours";
    for (auto _ : state) {
        std::string error;
        if (!write_audio_file(out, audio, kChannels, kRate, container, encoding, &error))
            state.SkipWithError(error.c_str());
    }
}

void run_sndfile(benchmark::State& state, int format) {
    const auto& f = fixture();
    const auto out = f.dir / "library";
    for (auto _ : state) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = kChannels;
        info.format = format;
        // The last argument, 0, tells libsndfile not to close the descriptor in sf_close. It has
        // to stay open because the header is completed in sf_close, and only after that does fsync
        // cover the whole file.
        SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, 0);
        if (!file) std::abort();
        // Makes libsndfile clamp samples beyond full scale when it converts floats to integers,
        // where they could otherwise wrap round to the opposite sign.
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        // The writef call counts frames, not single samples, hence frames() and not audio.size().
        sf_writef_float(file, f.audio.data(), static_cast<sf_count_t>(f.frames()));
        sf_close(file);
        ::fsync(fd);
        ::close(fd);
    }
}

// The three callbacks get the SyncedFile back through the client data pointer given to
// init_stream. This one can report success without a check because put() does not return after a
// failed write.
FLAC__StreamEncoderWriteStatus flac_put(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                        size_t bytes, uint32_t, uint32_t, void* data) {
    static_cast<SyncedFile*>(data)->put(buffer, bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}
// Being able to seek lets libFLAC return to the start in finish() and fill in the stream header
// values known only at the end, such as the checksum of the audio and the frame size limits.
FLAC__StreamEncoderSeekStatus flac_seek(const FLAC__StreamEncoder*, FLAC__uint64 at, void* data) {
    return std::fseek(static_cast<SyncedFile*>(data)->file, static_cast<long>(at), SEEK_SET) == 0
               ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
               : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}
FLAC__StreamEncoderTellStatus flac_tell(const FLAC__StreamEncoder*, FLAC__uint64* at, void* data) {
    *at = static_cast<FLAC__uint64>(std::ftell(static_cast<SyncedFile*>(data)->file));
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// Converts and encodes block by block, so the integer buffer stays at 4608 * 2 = 9216 values
// however long the audio is. The conversion is inside the timed loop because libFLAC takes no
// floats and our writer has to convert too.
void run_libflac(benchmark::State& state, SampleFormat format) {
    const auto& f = fixture();
    constexpr std::size_t kBlock = 4608;
    std::vector<FLAC__int32> ints(kBlock * kChannels);
    for (auto _ : state) {
        SyncedFile file(f.dir / "library");
        FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels(e, kChannels);
        // The depth declared here must agree with the range pcm_sample_values produces for the
        // same format. Whatever is not pcm24 is declared as 16 bits, so only the two integer
        // formats used below fit.
        FLAC__stream_encoder_set_bits_per_sample(e, format == SampleFormat::pcm24 ? 24 : 16);
        FLAC__stream_encoder_set_sample_rate(e, kRate);
        FLAC__stream_encoder_set_compression_level(e, 5);
        FLAC__stream_encoder_set_total_samples_estimate(e, f.frames());
        FLAC__stream_encoder_init_stream(e, flac_put, flac_seek, flac_tell, nullptr, &file);
        for (std::size_t done = 0; done < f.frames(); done += kBlock) {
            // The present length divides evenly, 8,640,000 / 4608 = 1875 blocks, so min() only
            // matters if the length or block size changes. Then it keeps the last subspan inside
            // the audio.
            const std::size_t n = std::min(kBlock, f.frames() - done);
            pcm_sample_values(
                std::span<const float>(f.audio).subspan(done * kChannels, n * kChannels),
                ints.data(), format);
            FLAC__stream_encoder_process_interleaved(e, ints.data(), static_cast<uint32_t>(n));
        }
        // finish() encodes the samples still buffered and goes back to the header through the
        // callbacks, so it must come before delete and while the file is open.
        FLAC__stream_encoder_finish(e);
        FLAC__stream_encoder_delete(e);
    }
}

// With flush false, only pages libogg considers full are written and the rest waits for more
// packets; with flush true, whatever is left is forced out. The page points into memory owned by
// the stream, so it is written before the next call can change it.
void put_pages(ogg_stream_state& stream, SyncedFile& file, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        file.put(page.header, static_cast<std::size_t>(page.header_len));
        file.put(page.body, static_cast<std::size_t>(page.body_len));
    }
}

// A libvorbis decoder that reads back every packet the library makes and
// keeps the largest sample it decodes to.
struct VorbisPeakReader {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    float peak = 0.0f;

    // A Vorbis decoder can't start without the three headers in this order: identification,
    // comments, codebooks. They come straight from the encoder, so nothing has to be read back
    // from the file.
    VorbisPeakReader(ogg_packet& header, ogg_packet& comments, ogg_packet& codebooks) {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
        if (vorbis_synthesis_headerin(&info, &comment, &header) != 0 ||
            vorbis_synthesis_headerin(&info, &comment, &comments) != 0 ||
            vorbis_synthesis_headerin(&info, &comment, &codebooks) != 0 ||
            vorbis_synthesis_init(&dsp, &info) != 0)
            std::abort();
        vorbis_block_init(&dsp, &block);
    }
    ~VorbisPeakReader() {
        // Taken down in the reverse order of setup, since the block refers to the dsp state and
        // the dsp state to info. Those inner pointers are also why copying is disabled below.
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    VorbisPeakReader(const VorbisPeakReader&) = delete;
    VorbisPeakReader& operator=(const VorbisPeakReader&) = delete;

    // Vorbis blocks overlap, so the first audio packet gives no samples and later ones give what
    // the overlap completes. The samples are floats and may pass 1.0, which the peak keeps. A
    // packet that can't be decoded is skipped.
    void read(ogg_packet& packet) {
        if (vorbis_synthesis(&block, &packet) != 0) return;
        vorbis_synthesis_blockin(&dsp, &block);
        float** pcm = nullptr;
        int frames = 0;
        while ((frames = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
            for (int c = 0; c < info.channels; ++c)
                for (int i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(pcm[c][i]));
            // Tells libvorbis the samples are used up. Without this call pcmout would keep
            // offering the same ones and the loop would not end.
            vorbis_synthesis_read(&dsp, frames);
        }
    }
};

void run_libvorbis(benchmark::State& state, bool decoding,
                   const std::vector<float>& input = fixture().audio) {
    const auto& f = fixture();
    float peak = 0.0f;
    for (auto _ : state) {
        SyncedFile file(f.dir / "library");
        vorbis_info info;
        vorbis_comment comment;
        vorbis_dsp_state dsp;
        vorbis_block block;
        ogg_stream_state stream;
        vorbis_info_init(&info);
        vorbis_encode_init_vbr(&info, kChannels, kRate, 0.5f);
        vorbis_comment_init(&comment);
        vorbis_analysis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        ogg_stream_init(&stream, 1);
        ogg_packet header, comments, codebooks;
        vorbis_analysis_headerout(&dsp, &comment, &header, &comments, &codebooks);
        std::optional<VorbisPeakReader> reader;
        // Built in place after headerout, which fills the three packets, and only when decoding is
        // asked for. The plain encoding run pays just for testing an empty optional.
        if (decoding) reader.emplace(header, comments, codebooks);
        ogg_stream_packetin(&stream, &header);
        ogg_stream_packetin(&stream, &comments);
        ogg_stream_packetin(&stream, &codebooks);
        // Flushing here ends the header pages, so the first audio packet starts on a fresh page as
        // Ogg Vorbis requires.
        put_pages(stream, file, true);
        // Takes out each block the encoder has completed, which may be none or several per call.
        // The packet goes through the bitrate stage, which is why vorbis_analysis gets no packet
        // of its own. The packet's memory belongs to the encoder, so it is decoded here, before
        // the next one replaces it.
        const auto drain = [&] {
            ogg_packet packet;
            while (vorbis_analysis_blockout(&dsp, &block) == 1) {
                vorbis_analysis(&block, nullptr);
                vorbis_bitrate_addblock(&block);
                while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                    ogg_stream_packetin(&stream, &packet);
                    put_pages(stream, file, false);
                    if (reader) reader->read(packet);
                }
            }
        };
        constexpr std::size_t kBlock = 1024;
        for (std::size_t done = 0; done < f.frames(); done += kBlock) {
            // The last round is shorter: 8437 blocks of 1024 leave 512 frames.
            // vorbis_analysis_wrote must get the count really filled in, and never 0 in this loop,
            // since 0 means the end of the stream.
            const int n = static_cast<int>(std::min(kBlock, f.frames() - done));
            float** planes = vorbis_analysis_buffer(&dsp, n);
            const float* in = input.data() + done * kChannels;
            for (int i = 0; i < n; ++i) {
                planes[0][i] = in[2 * i];
                planes[1][i] = in[2 * i + 1];
            }
            vorbis_analysis_wrote(&dsp, n);
            drain();
        }
        // Zero frames marks the end of the input. Only then does the encoder release its last
        // blocks and mark the final packet, so it needs one more drain and a flush.
        vorbis_analysis_wrote(&dsp, 0);
        drain();
        put_pages(stream, file, true);
        if (reader) peak = std::max(peak, reader->peak);
        reader.reset();
        ogg_stream_clear(&stream);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    // Keeps the peak in use, so the compiler can't drop the search for it and make the decoding
    // run look cheaper.
    benchmark::DoNotOptimize(peak);
}

void run_libopus(benchmark::State& state, bool decoding,
                 const std::vector<float>& input = fixture().audio) {
    const auto& f = fixture();
    // 960 frames are 20 ms at 48 kHz, one of the frame lengths Opus accepts. Each encode call must
    // get a whole frame.
    constexpr int kFrame = 960;
    std::vector<float> frame(kFrame * kChannels);
    std::vector<float> decoded(kFrame * kChannels);
    std::vector<unsigned char> packet(8000);
    float peak = 0.0f;
    for (auto _ : state) {
        SyncedFile file(f.dir / "library");
        int code = 0;
        OpusEncoder* encoder = opus_encoder_create(kRate, kChannels, OPUS_APPLICATION_AUDIO, &code);
        OpusDecoder* decoder = opus_decoder_create(kRate, kChannels, &code);
        opus_encoder_ctl(encoder, OPUS_SET_BITRATE(128000));
        opus_int32 lookahead = 0;
        opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&lookahead));
        ogg_stream_state stream;
        ogg_stream_init(&stream, 1);
        // The encoder's delay goes into the header as the count of samples a player drops at the
        // start. It must be the same lookahead that is added to the total below, or the decoded
        // audio would be shifted or cut.
        const std::string head =
            make_opus_head(kChannels, static_cast<std::uint16_t>(lookahead), kRate);
        const std::string tags = make_opus_tags("bench");
        ogg_packet p{};
        // ogg_packet has no const pointer, but packetin only reads the bytes and copies them into
        // the stream. That copy also lets the loop below reuse one packet buffer for each frame.
        p.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(head.data()));
        p.bytes = static_cast<long>(head.size());
        p.b_o_s = 1;
        ogg_stream_packetin(&stream, &p);
        p.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(tags.data()));
        p.bytes = static_cast<long>(tags.size());
        p.b_o_s = 0;
        p.packetno = 1;
        ogg_stream_packetin(&stream, &p);
        put_pages(stream, file, true);
        // The delay pushes the last real samples past the input's end, so extra silence is fed
        // until they are out. With a lookahead of 312, total is 8,640,312: 9000 packets cover the
        // input, packet 9001 is all silence, and its position is cut from 8,640,960 to 8,640,312
        // so players drop the padding.
        const std::int64_t total = lookahead + static_cast<std::int64_t>(f.frames());
        for (std::int64_t fed = 0, number = 2; fed < total; ++number) {
            // Clearing the frame first pads a partly filled last frame with silence and makes the
            // frames after the input wholly silent.
            std::fill(frame.begin(), frame.end(), 0.0f);
            if (fed < static_cast<std::int64_t>(f.frames())) {
                const auto n = std::min<std::int64_t>(kFrame, f.frames() - fed);
                std::copy_n(input.data() + fed * kChannels, n * kChannels, frame.begin());
            }
            const int bytes = opus_encode_float(encoder, frame.data(), kFrame, packet.data(), 8000);
            if (decoding) {
                const int got =
                    opus_decode_float(decoder, packet.data(), bytes, decoded.data(), kFrame, 0);
                // The decoder returns frames per channel, so the count is multiplied by the
                // channels. A negative error code makes the loop run zero times.
                for (int i = 0; i < got * kChannels; ++i)
                    peak = std::max(peak, std::fabs(decoded[i]));
            }
            fed += kFrame;
            ogg_packet audio{};
            audio.packet = packet.data();
            audio.bytes = bytes;
            // fed has already moved past this frame, so the flag is set on exactly the packet that
            // reaches total, and the position is that of the frame's end. Numbering starts at 2
            // because the two headers took 0 and 1.
            audio.e_o_s = fed >= total;
            audio.granulepos = std::min(fed, total);
            audio.packetno = number;
            ogg_stream_packetin(&stream, &audio);
            put_pages(stream, file, false);
        }
        put_pages(stream, file, true);
        ogg_stream_clear(&stream);
        opus_decoder_destroy(decoder);
        opus_encoder_destroy(encoder);
    }
    benchmark::DoNotOptimize(peak);
}

// LAME as loaded for our writer, fed the interleaved buffer in one call.
void run_lame(benchmark::State& state) {
    const auto& f = fixture();
    const LameLibrary& lib = lame_library();
    // LAME is loaded at run time and may be absent. The row is then reported as skipped before any
    // of the library's function pointers is called.
    if (!lame_library_complete(lib)) {
        state.SkipWithError("libmp3lame is not installed");
        return;
    }
    const int frames = static_cast<int>(f.frames());
    // LAME's worst case for one call, 1.25 bytes per frame plus 7200, here 10,807,200 bytes,
    // because the whole input goes in at once. The flush and the tag reuse the buffer after its
    // contents have been written out.
    std::vector<unsigned char> out(static_cast<std::size_t>(1.25 * frames + 7200));
    for (auto _ : state) {
        SyncedFile file(f.dir / "library");
        void* h = lib.lame_init();
        lib.lame_set_in_samplerate(h, kRate);
        lib.lame_set_out_samplerate(h, kRate);
        lib.lame_set_num_channels(h, kChannels);
        lib.lame_set_mode(h, 1);
        lib.lame_set_quality(h, 2);
        lib.lame_set_VBR(h, 4);
        lib.lame_set_VBR_q(h, 4);
        // Keeps LAME from putting an ID3 tag at the front by itself, so the file starts with the
        // frame that is overwritten at offset 0 below.
        lib.lame_set_write_id3tag_automatic(h, 0);
        lib.lame_init_params(h);
        const int bytes = lib.lame_encode_buffer_interleaved_ieee_float(
            h, f.audio.data(), frames, out.data(), static_cast<int>(out.size()));
        file.put(out.data(), static_cast<std::size_t>(bytes));
        const int tail = lib.lame_encode_flush(h, out.data(), static_cast<int>(out.size()));
        file.put(out.data(), static_cast<std::size_t>(tail));
        // The tag frame describes the whole stream, so it can only be fetched after the flush. The
        // encoder reserved a frame of that size at the start, and the seek writes the finished one
        // over it.
        const std::size_t tag = lib.lame_get_lametag_frame(h, out.data(), out.size());
        std::fseek(file.file, 0, SEEK_SET);
        file.put(out.data(), tag);
        lib.lame_close(h);
    }
}

const auto pcm = [](SampleFormat format) { return EncodingSpec::bit_depth(format); };

void Wav16_Ours(benchmark::State& s) {
    run_ours(s, AudioContainer::wav, pcm(SampleFormat::pcm16));
}
void Wav16_Library(benchmark::State& s) {
    run_sndfile(s, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}
void Wav24_Ours(benchmark::State& s) {
    run_ours(s, AudioContainer::wav, pcm(SampleFormat::pcm24));
}
void Wav24_Library(benchmark::State& s) {
    run_sndfile(s, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
}
void WavFloat_Ours(benchmark::State& s) {
    run_ours(s, AudioContainer::wav, pcm(SampleFormat::float32));
}
void WavFloat_Library(benchmark::State& s) {
    run_sndfile(s, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}
void Aiff24_Ours(benchmark::State& s) {
    run_ours(s, AudioContainer::aiff, pcm(SampleFormat::pcm24));
}
void Aiff24_Library(benchmark::State& s) {
    run_sndfile(s, SF_FORMAT_AIFF | SF_FORMAT_PCM_24);
}
void Flac16_Ours(benchmark::State& s) {
    run_ours(s, AudioContainer::flac, pcm(SampleFormat::pcm16));
}
void Flac16_Library(benchmark::State& s) {
    run_libflac(s, SampleFormat::pcm16);
}
void Flac24_Ours(benchmark::State& s) {
    run_ours(s, AudioContainer::flac, pcm(SampleFormat::pcm24));
}
void Flac24_Library(benchmark::State& s) {
    run_libflac(s, SampleFormat::pcm24);
}
// The medium quality has to stay in step with the settings written by hand in run_libvorbis,
// run_libopus and run_lame. If it changes alone, the pairs compare different work.
void Vorbis_Ours(benchmark::State& s) {
    run_ours(s, AudioContainer::ogg, EncodingSpec::quality(kQualityMedium));
}
void Vorbis_Library(benchmark::State& s) {
    run_libvorbis(s, false);
}
void Vorbis_LibraryDecoding(benchmark::State& s) {
    run_libvorbis(s, true);
}
void Vorbis_OursQuiet(benchmark::State& s) {
    run_ours(s, AudioContainer::ogg, EncodingSpec::quality(kQualityMedium), quiet_audio());
}
void Vorbis_LibraryQuiet(benchmark::State& s) {
    run_libvorbis(s, false, quiet_audio());
}
void Opus_Ours(benchmark::State& s) {
    run_ours(s, AudioContainer::opus, EncodingSpec::quality(kQualityMedium));
}
void Opus_Library(benchmark::State& s) {
    run_libopus(s, false);
}
void Opus_LibraryDecoding(benchmark::State& s) {
    run_libopus(s, true);
}
void Opus_OursQuiet(benchmark::State& s) {
    run_ours(s, AudioContainer::opus, EncodingSpec::quality(kQualityMedium), quiet_audio());
}
void Opus_LibraryQuiet(benchmark::State& s) {
    run_libopus(s, false, quiet_audio());
}
void Opus_LibraryDecodingQuiet(benchmark::State& s) {
    run_libopus(s, true, quiet_audio());
}
void Mp3_Ours(benchmark::State& s) {
    run_ours(s, AudioContainer::mp3, EncodingSpec::quality(kQualityMedium));
}
void Mp3_Library(benchmark::State& s) {
    run_lame(s);
}

// One iteration is one complete file, repeated three times. The options also become part of the
// benchmark's registered name, so a change here must be made to the suffix in main as well.
#define ENCODE_BENCH(name)                                                                         \
    BENCHMARK(name)                                                                                \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->MeasureProcessCPUTime()                                                                  \
        ->UseRealTime()                                                                            \
        ->Iterations(1)                                                                            \
        ->Repetitions(3)

ENCODE_BENCH(Wav16_Ours);
ENCODE_BENCH(Wav16_Library);
ENCODE_BENCH(Wav24_Ours);
ENCODE_BENCH(Wav24_Library);
ENCODE_BENCH(WavFloat_Ours);
ENCODE_BENCH(WavFloat_Library);
ENCODE_BENCH(Aiff24_Ours);
ENCODE_BENCH(Aiff24_Library);
ENCODE_BENCH(Flac16_Ours);
ENCODE_BENCH(Flac16_Library);
ENCODE_BENCH(Flac24_Ours);
ENCODE_BENCH(Flac24_Library);
ENCODE_BENCH(Vorbis_Ours);
ENCODE_BENCH(Vorbis_Library);
ENCODE_BENCH(Vorbis_LibraryDecoding);
ENCODE_BENCH(Vorbis_OursQuiet);
ENCODE_BENCH(Vorbis_LibraryQuiet);
ENCODE_BENCH(Opus_Ours);
ENCODE_BENCH(Opus_Library);
ENCODE_BENCH(Opus_LibraryDecoding);
ENCODE_BENCH(Opus_OursQuiet);
ENCODE_BENCH(Opus_LibraryQuiet);
ENCODE_BENCH(Opus_LibraryDecodingQuiet);
ENCODE_BENCH(Mp3_Ours);
ENCODE_BENCH(Mp3_Library);

} // namespace

int main(int argc, char** argv) {
    // Adds the suffix Google Benchmark builds from the options in ENCODE_BENCH, so Wav16_Ours is
    // looked up as Wav16_Ours/iterations:1/repeats:3/process_time/real_time. The text must match
    // exactly for a pair to be found.
    const auto pair = [](const char* ours, const char* peer) {
        const std::string run = "/iterations:1/repeats:3/process_time/real_time";
        return vireon::bench::PeerPair{ours + run, peer + run, 1.1, true};
    };
    // The lossy rows of ours appear in two pairs where a decoding peer exists, once against
    // encoding alone and once against encoding plus decoding, so the cost of the peak guard can be
    // seen from both sides.
    return vireon::bench::run_with_ratios(
        argc, argv,
        {pair("Wav16_Ours", "Wav16_Library"), pair("Wav24_Ours", "Wav24_Library"),
         pair("WavFloat_Ours", "WavFloat_Library"), pair("Aiff24_Ours", "Aiff24_Library"),
         pair("Flac16_Ours", "Flac16_Library"), pair("Flac24_Ours", "Flac24_Library"),
         pair("Vorbis_Ours", "Vorbis_Library"), pair("Vorbis_Ours", "Vorbis_LibraryDecoding"),
         pair("Vorbis_OursQuiet", "Vorbis_LibraryQuiet"),
         pair("Opus_Ours", "Opus_Library"), pair("Opus_Ours", "Opus_LibraryDecoding"),
         pair("Opus_OursQuiet", "Opus_LibraryQuiet"),
         pair("Opus_OursQuiet", "Opus_LibraryDecodingQuiet"), pair("Mp3_Ours", "Mp3_Library")});
}
