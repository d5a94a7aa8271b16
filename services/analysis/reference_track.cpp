/*
 * Loads a WAV file as a reference to play against a mix: it is brought to the project's rate and
 * channel count, measured, then scaled towards the mix's loudness. Loudness and peak are taken
 * after the conversions, so they describe the very samples the gain is applied to. A level that
 * cannot be matched is no failure: it adds a note and leaves the samples unscaled.
 */
#include "services/analysis/reference_track.h"

#include "core/fail_with.h"
#include "engine/wav_reader.h"
#include "services/analysis/loudness.h"

#include <algorithm>
#include <cmath>

namespace vireon::services {

namespace {

// The meter reports -120 for silence and for audio too short to fill one 400 ms block, so a
// reading at or under this gives nothing to match.
constexpr double kUnmeasuredLufs = -119.0;

using core::fail_with;

float finite_peak(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float x : samples)
        if (std::isfinite(x)) peak = std::max(peak, std::fabs(x));
    return peak;
}

} // namespace

// A change of channel count goes through mono: the mean of the input channels is written to every
// output channel, so a stereo frame of 0.5 and 0.1 becomes 0.3 in each. Equal or invalid counts
// return the audio unchanged.
engine::AudioData convert_channels(const engine::AudioData& audio, int channels) {
    if (audio.channels == channels || channels < 1 || audio.channels < 1) return audio;
    const size_t from = static_cast<size_t>(audio.channels);
    const size_t to = static_cast<size_t>(channels);
    const size_t frames = std::min(static_cast<size_t>(std::max<int64_t>(audio.frames, 0)),
                                   audio.samples.size() / from);
    engine::AudioData out;
    out.channels = channels;
    out.sampleRate = audio.sampleRate;
    out.frames = audio.frames;
    // Sized by the declared frame count and zeroed, so frames that the input's buffer lacks come
    // out silent.
    out.samples.assign(static_cast<size_t>(std::max<int64_t>(audio.frames, 0)) * to, 0.0f);
    for (size_t f = 0; f < frames; ++f) {
        const float* in = audio.samples.data() + f * from;
        float value = in[0];
        if (from > 1) {
            double sum = 0.0;
            for (size_t c = 0; c < from; ++c) sum += in[c];
            value = static_cast<float>(sum / double(from));
        }
        std::fill_n(out.samples.begin() + static_cast<std::ptrdiff_t>(f * to), to, value);
    }
    return out;
}

bool load_reference_track(const std::filesystem::path& path, double projectRate, int channels,
                          double mixLufs, ReferenceTrack& out, std::string* error) {
    if (!(projectRate > 0.0)) return fail_with(error, "the project's sample rate is not known yet");

    engine::AudioData file;
    std::string readError;
    if (!engine::load_wav_file(path, file, &readError)) return fail_with(error, readError);
    if (file.frames < 1 || file.channels < 1) return fail_with(error, "the file holds no audio");

    ReferenceTrack track;
    if (file.sampleRate != projectRate) {
        const long long fileRate = std::llround(file.sampleRate);
        file = engine::resample(file, projectRate);
        track.resampled = true;
        track.notes.push_back("the reference was at " + std::to_string(fileRate) +
                              " Hz and was resampled to the project's rate");
    }
    track.audio = convert_channels(file, std::max(channels, 1));

    // Both sides of the match are the same gated BS.1770 measure.
    track.lufs = measure_loudness(track.audio.samples, static_cast<size_t>(track.audio.frames),
                                  track.audio.channels, projectRate)
                     .integratedLufs;
    track.mixLufs = mixLufs;

    // The negated test also sends a NaN mix level here.
    if (!(mixLufs > kUnmeasuredLufs)) {
        track.notes.push_back("no level match: the mix is silent (or has not been measured), so "
                              "the reference plays at its own level");
    } else if (!(track.lufs > kUnmeasuredLufs)) {
        track.notes.push_back("no level match: the reference is silent");
    } else {
        double gain = std::pow(10.0, (mixLufs - track.lufs) / 20.0);
        const float peak = finite_peak(track.audio.samples);
        // With the mix at -14 and the reference at -20 the gain wanted is about 2.0; a peak of 0.8
        // limits it to 1.25, so the reference rises by only 1.9 dB and its peak lands on full
        // scale.
        const double limit = peak > 0.0f ? 1.0 / peak : 1.0;
        if (gain > limit) {
            gain = limit;
            track.notes.push_back("the level match was reduced to keep the reference from "
                                  "clipping (the mix is louder than the reference can be)");
        }
        track.gain = gain;
        track.gainDb = 20.0 * std::log10(gain > 0.0 ? gain : 1e-12);
        track.levelMatched = true;
        for (float& x : track.audio.samples) x = static_cast<float>(double(x) * gain);
    }
    // Assigned last, so a load that returns an error leaves the caller's track as it was.
    out = std::move(track);
    return true;
}

} // namespace vireon::services
