#include "services/render/render_files.h"

#include "core/fail_with.h"
#include "engine/sample_format.h"
#include "services/audio_files/audio_writers.h"
#include "services/render/render_project.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace vireon::services {

namespace {

constexpr std::size_t kStemNameBytes = 60;

bool stem_name_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '-' || c == '_';
}

void trim_spaces(std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
}

// The writers take whole hertz; a rate that is no number or beyond an int
// becomes 0, which every writer refuses with its own sentence.
int whole_rate(double sampleRate) {
    if (!std::isfinite(sampleRate)) return 0;
    const double rounded = std::round(sampleRate);
    if (rounded < 0.0 || rounded > static_cast<double>(std::numeric_limits<int>::max())) return 0;
    return static_cast<int>(rounded);
}

} // namespace

bool render_clip(const model::Project& project, std::size_t trackIndex, const model::Uuid& clipId,
                 const RenderSettings& settings, RenderResult& result, std::string* error) {
    if (trackIndex >= project.tracks.size()) {
        return core::fail_with(error, "render_clip: the track does not exist");
    }
    const model::Track& source = project.tracks[trackIndex];
    const auto clip = std::find_if(source.clips.begin(), source.clips.end(),
                                   [&](const model::Clip& c) { return c.id == clipId; });
    if (clip == source.clips.end()) {
        return core::fail_with(error, "render_clip: the clip does not exist on the track");
    }

    // The track alone with that clip moved to beat 0. It leaves its group:
    // the one-track project has no group track to carry it.
    model::Track track = source;
    track.clips.assign(1, *clip);
    track.clips.front().startBeats = 0.0;
    track.groupId = model::Uuid{};

    model::Project single;
    single.name = project.name;
    single.tempoBpm = project.tempoBpm;
    single.tempoEvents = {model::TempoEvent{0, project.tempoBpm}};
    single.timeSignatureEvents = {model::TimeSignatureEvent{0, 4, 4}};
    single.loopEnabled = false;
    single.loopStartBeats = 0.0;
    single.loopEndBeats = 16.0;
    single.masterVolume = 1.0;
    single.masterDevices.clear();
    single.tracks.push_back(std::move(track));
    return render_project(single, settings, result, error, nullptr, nullptr, {});
}

std::string stem_file_name(const std::string& trackName, std::size_t trackIndex) {
    std::string name = trackName;
    for (char& c : name) {
        if (!stem_name_byte(static_cast<unsigned char>(c))) c = '_';
    }
    trim_spaces(name);
    if (name.size() > kStemNameBytes) {
        name.resize(kStemNameBytes);
        trim_spaces(name);
    }
    if (name.empty()) name = "Track " + std::to_string(trackIndex + 1);
    return name;
}

bool render_is_silent(const RenderResult& render) {
    if (render.frames <= 0) return true;
    float peak = 0.0f;
    for (const float s : render.samples) peak = std::max(peak, std::fabs(s));
    return peak < 1e-6f;
}

bool write_render_to_file(const RenderResult& render, const std::filesystem::path& path,
                          services::AudioContainer container, const services::EncodingSpec& spec,
                          std::string* error, const engine::ExportAudioOptions* options,
                          std::vector<std::string>* warnings) {
    std::vector<float> samples = render.samples;
    const auto format = services::container_is_lossy(container)
                            ? engine::SampleFormat::float32
                            : static_cast<engine::SampleFormat>(spec.sampleFormat);
    const engine::ExportAudioOptions processing = options ? *options : engine::ExportAudioOptions{};
    auto notes = engine::apply_export_processing(samples, render.channels, processing, format);
    if (warnings) {
        for (auto& note : notes) warnings->push_back(std::move(note));
    }
    return services::write_audio_file(path, std::span<const float>(samples), render.channels,
                                      whole_rate(render.sampleRate), container, spec, error);
}

} // namespace vireon::services
