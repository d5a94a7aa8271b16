/*
 * Puts a sound of the samples folder into the song, as a clip on an audio track or in whatever way
 * suits the instrument of the track it was dropped on. Both entry points look up the track and ask
 * the shelf for the sound before anything in the document changes. From there drop_sample sends an
 * audio track through add_audio_clip, and a Drum Rack or Sampler through set_pad or
 * set_sampler_sample. A track with another instrument has it replaced by a Sampler that plays the
 * sound.
 */
#include "app/project/audio_clips.h"

#include "app/project/drums.h"
#include "engine/instruments/instrument_kind.h"
#include "model/clip_commands.h"
#include "model/tempo_map.h"
#include "model/track_commands.h"
#include "services/render/track_instrument.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace vireon::app::project {

namespace {

using nlohmann::json;

// Both ends count, so there are 51 - 36 + 1 = 16 pads; the refusal text in drop_sample names that
// number and has to change with them.
constexpr int kFirstClipPad = 36;
constexpr int kLastClipPad = 51;
constexpr double kShortestClipBeats = 0.25;

double toThousandths(double beats) {
    return std::round(beats * 1000.0) / 1000.0;
}

// The name up to its last dot.
std::string clipNameOf(const std::string& file_name) {
    // Without a dot rfind gives npos and the whole name stays; "kick.v2.wav" gives "kick.v2".
    return file_name.substr(0, file_name.rfind('.'));
}

// The first pad note 36..51 without a sound, or none.
std::optional<int> firstFreePad(const json& config) {
    // Stays null when the config has no array of pads, and then every pad counts as free and 36 is
    // the answer.
    const json* pads = nullptr;
    if (config.is_object())
        if (auto found = config.find("pads"); found != config.end() && found->is_array())
            pads = &*found;
    for (int note = kFirstClipPad; note <= kLastClipPad; ++note) {
        bool filled = false;
        if (pads != nullptr)
            for (const json& pad : *pads) {
                // Malformed entries are passed over. Notes are compared as doubles, so a stored
                // 36.0 fills pad 36 while 36.5 fills none.
                if (!pad.is_object()) continue;
                auto padNote = pad.find("note");
                if (padNote == pad.end() || !padNote->is_number() || padNote->get<double>() != note)
                    continue;
                // The first entry of the note decides, as the pad editor finds it.
                filled = !services::config_text(pad, "sample").empty();
                break;
            }
        if (!filled) return note;
    }
    return std::nullopt;
}

// The drop happened even when the instrument already played that sound.
Result<> dropped(const Result<>& placed) {
    Result<> result = done(placed.message());
    if (placed.problem()) result.flagProblem();
    return result;
}

} // namespace

Result<model::Uuid> add_audio_clip(const Editor& editor, const std::string& track_id,
                                   const std::string& file_name, double start_beats,
                                   SampleShelf& samples) {
    model::Uuid trackId;
    const model::Track* track = editor.track(track_id, &trackId);
    // An infinite start would get through the rounding and the max below and end up in the clip.
    if (track == nullptr || !std::isfinite(start_beats)) return refused();
    if (track->kind != model::TrackKind::Audio)
        return refused("Sound files go on an audio track: add one with Edit > Add audio track.");
    const Result<const SoundFile*> sound = samples.sound(file_name);
    if (!sound) return refused(sound.message());
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.name = clipNameOf(file_name);
    // Rounded, then held at 0: 1.23456 becomes 1.235 and -2 becomes 0. The length below is
    // measured from this start, not from the one passed in.
    clip.startBeats = std::max(0.0, toThousandths(start_beats));
    // The sound lasts its seconds under the tempos from the clip's start on.
    const model::Project& project = editor.document();
    const model::TempoMap tempo(project.tempoEvents, project.timeSignatureEvents);
    // At a steady 120 BPM a sound of 1.7 s gives 3.4 beats, while one of 0.1 s gives 0.2 and is
    // raised to 0.25.
    clip.lengthBeats =
        std::max(kShortestClipBeats, toThousandths(model::beats_spanning_seconds(
                                         tempo, clip.startBeats, sound.value()->seconds)));
    clip.audioSource = file_name;
    clip.audioOffsetSeconds = 0.0;
    // Copied out first, because the clip is moved into the command.
    const model::Uuid clipId = clip.id;
    if (!editor.execute(std::make_unique<model::AddClipCommand>(trackId, std::move(clip))))
        return refused();
    return clipId;
}

Result<> drop_sample(const Editor& editor, const std::string& track_id,
                     const std::string& file_name, double start_beats, SampleShelf& samples) {
    model::Uuid trackId;
    const model::Track* track = editor.track(track_id, &trackId);
    if (track == nullptr) return refused();
    if (const Result<const SoundFile*> sound = samples.sound(file_name); !sound)
        return refused(sound.message());
    if (track->kind == model::TrackKind::Audio) {
        const Result<model::Uuid> clip =
            add_audio_clip(editor, track_id, file_name, start_beats, samples);
        // The two results carry different value types, so the refusal is rebuilt from its message
        // and problem flag.
        if (!clip) return Refusal{clip.message(), clip.problem()};
        return done(clip.message());
    }
    const SoundCheck check = [&samples](const std::string& name) { return samples.check(name); };
    // From here on start_beats plays no part: an instrument takes the sound, not a position.
    const engine::InstrumentKind kind = engine::instrument_kind(track->instrumentPatch);
    if (kind == engine::InstrumentKind::DrumRack) {
        const std::optional<int> note = firstFreePad(track->instrumentConfig.get());
        if (!note)
            return refused("All 16 pads of this Drum Rack already have a sound: drop it on a pad "
                           "to replace that one.");
        return dropped(set_pad(editor, track_id, *note, file_name, check));
    }
    if (kind == engine::InstrumentKind::Sampler)
        return dropped(set_sampler_sample(editor, track_id, file_name, check));
    const std::string sampler = engine::instrument_name(engine::InstrumentKind::Sampler);
    // Starts from the Sampler's defaults, so nothing of the former instrument's config is carried
    // over.
    json config = services::default_instrument_config(sampler);
    config["sample"] = file_name;
    // One transaction joins the two commands, so the instrument and its sound are undone together.
    // The body moves `config` away and must therefore run once only.
    editor.transaction("Drop sample", [&] {
        editor.execute(std::make_unique<model::SetTrackInstrumentCommand>(trackId, sampler));
        editor.execute(
            std::make_unique<model::SetTrackInstrumentConfigCommand>(trackId, std::move(config)));
    });
    return done();
}

} // namespace vireon::app::project
