/*
 * Turns two fixed tables of sounds into WAV files on disk. Both writers walk a table, leave alone
 * whatever already sits at a target path, and pass the row to render, which picks the matching
 * synthesis function. The kit writer renders a sound just before writing it and stores it as
 * rendered. The library writer renders and finishes its whole table first, and creates subfolders
 * as it goes. Both stop at the first failure and keep the files written until then, so a later run
 * carries on with the ones still missing.
 */
#include "services/content/one_shot_library.h"

#include "core/fail_with.h"
#include "services/audio_files/audio_writers.h"
#include "services/content/one_shot_voices.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace vireon::services {

namespace {

namespace fs = std::filesystem;

// Tags that let the tables stay plain constant data. Each tag needs a case in render, since a tag
// without one produces an empty buffer.
enum class Voice {
    kick,
    snare,
    clap,
    rim,
    tom,
    hat,
    ride,
    crash,
    cowbell,
    bongo,
    conga,
    shaker,
    tambourine,
    claves,
    wood_block,
    mute_triangle,
    snap,
    stick,
    maracas,
    cabasa,
    agogo,
    crotale,
    guiro,
    bass_808,
    bass_saw_stab,
    synth_pluck,
    synth_bell,
    synth_blip,
    foley_pop,
    foley_click,
    foley_whoosh,
    foley_water_drip,
    fx_riser,
    fx_boom,
    fx_zap,
    fx_glitch
};

// A file of the kit or the library: its name or relative path, the voice and
// the voice's argument (the pitch in Hz, or 1 for an open hat).
struct SoundRow {
    // For a kit row this is a bare file name, also handed out by default_kit_sample_names. For a
    // library row it is a relative path with forward slashes, whose folders are created on export.
    const char* file;
    Voice voice;
    // Read as a pitch by tom, bongo, conga and agogo, and by hat as a zero or non-zero switch. The
    // other voices ignore it, so their rows carry 0.
    double argument;
};

// Position matters here: the names are handed out in this order and the default pads take them by
// index. A row inserted in the middle would shift the sound of each pad after it, so new rows
// belong at the end. Renaming a file makes the next run write it again under the new name and
// leaves the old file in place.
const SoundRow kKit[] = {
    {"Kick.wav", Voice::kick, 0},
    {"Snare.wav", Voice::snare, 0},
    {"Clap.wav", Voice::clap, 0},
    {"Rim.wav", Voice::rim, 0},
    {"Low Tom.wav", Voice::tom, 95},
    {"Mid Tom.wav", Voice::tom, 130},
    {"High Tom.wav", Voice::tom, 190},
    {"Closed Hat.wav", Voice::hat, 0},
    {"Open Hat.wav", Voice::hat, 1},
    {"Ride.wav", Voice::ride, 0},
    {"Crash.wav", Voice::crash, 0},
    {"Cowbell.wav", Voice::cowbell, 0},
    {"Bongo Hi.wav", Voice::bongo, 330},
    {"Bongo Lo.wav", Voice::bongo, 220},
    {"Conga Hi.wav", Voice::conga, 250},
    {"Conga Lo.wav", Voice::conga, 170},
    {"Shaker.wav", Voice::shaker, 0},
    {"Tambourine.wav", Voice::tambourine, 0},
    {"Claves.wav", Voice::claves, 0},
    {"Wood Block.wav", Voice::wood_block, 0},
    {"Mute Triangle.wav", Voice::mute_triangle, 0},
    {"Floor Tom.wav", Voice::tom, 80},
    {"Low Conga.wav", Voice::conga, 140},
    {"Tumba.wav", Voice::conga, 115},
    {"Bongo Mid.wav", Voice::bongo, 280},
    {"Snap.wav", Voice::snap, 0},
    {"Stick.wav", Voice::stick, 0},
    {"Maracas.wav", Voice::maracas, 0},
    {"Cabasa.wav", Voice::cabasa, 0},
    {"Agogo Hi.wav", Voice::agogo, 900},
    {"Agogo Lo.wav", Voice::agogo, 650},
    {"Crotale.wav", Voice::crotale, 0},
    {"Guiro.wav", Voice::guiro, 0},
};

// Order sets nothing but the sequence of writing. Several rows share a voice and differ in the
// argument alone, such as the four toms at 80, 95, 130 and 190 Hz.
const SoundRow kLibrary[] = {
    {"drums/kicks/kick_analog_sub_a1.wav", Voice::kick, 0},
    {"drums/snares/snare_acoustic_crack.wav", Voice::snare, 0},
    {"drums/claps/clap_hand_group.wav", Voice::clap, 0},
    {"drums/hats/hat_closed_tick.wav", Voice::hat, 0},
    {"drums/hats/hat_open_ring.wav", Voice::hat, 1},
    {"drums/toms/tom_low_floor.wav", Voice::tom, 95},
    {"drums/toms/tom_mid_rack.wav", Voice::tom, 130},
    {"drums/toms/tom_high_rack.wav", Voice::tom, 190},
    {"drums/toms/tom_floor_deep.wav", Voice::tom, 80},
    {"drums/cymbals/ride_shimmer_ring.wav", Voice::ride, 0},
    {"drums/cymbals/crash_bright_wash.wav", Voice::crash, 0},
    {"drums/cymbals/crotale_glass_ping.wav", Voice::crotale, 0},
    {"drums/cymbals/triangle_muted_ping.wav", Voice::mute_triangle, 0},
    {"drums/percussion/rim_side_stick.wav", Voice::rim, 0},
    {"drums/percussion/cowbell_analog_ring.wav", Voice::cowbell, 0},
    {"drums/percussion/bongo_hi_slap.wav", Voice::bongo, 330},
    {"drums/percussion/bongo_mid_tone.wav", Voice::bongo, 280},
    {"drums/percussion/bongo_lo_warm.wav", Voice::bongo, 220},
    {"drums/percussion/conga_hi_slap.wav", Voice::conga, 250},
    {"drums/percussion/conga_lo_open.wav", Voice::conga, 170},
    {"drums/percussion/conga_low_boom.wav", Voice::conga, 140},
    {"drums/percussion/conga_tumba_deep.wav", Voice::conga, 115},
    {"drums/percussion/shaker_grain_swish.wav", Voice::shaker, 0},
    {"drums/percussion/tambourine_jingle_burst.wav", Voice::tambourine, 0},
    {"drums/percussion/claves_wood_tick.wav", Voice::claves, 0},
    {"drums/percussion/woodblock_hollow_knock.wav", Voice::wood_block, 0},
    {"drums/percussion/snap_finger_crack.wav", Voice::snap, 0},
    {"drums/percussion/stick_wood_click.wav", Voice::stick, 0},
    {"drums/percussion/maracas_shake_swell.wav", Voice::maracas, 0},
    {"drums/percussion/cabasa_scratch_buzz.wav", Voice::cabasa, 0},
    {"drums/percussion/agogo_hi_bell.wav", Voice::agogo, 900},
    {"drums/percussion/agogo_lo_bell.wav", Voice::agogo, 650},
    {"drums/percussion/guiro_rasp_scrape.wav", Voice::guiro, 0},
    {"bass/bass_808_sub_a1.wav", Voice::bass_808, 0},
    {"bass/bass_saw_stab_a2.wav", Voice::bass_saw_stab, 0},
    {"synths/synth_pluck_bright.wav", Voice::synth_pluck, 0},
    {"synths/synth_bell_fm.wav", Voice::synth_bell, 0},
    {"synths/synth_blip_ui.wav", Voice::synth_blip, 0},
    {"foley/foley_pop_bubble.wav", Voice::foley_pop, 0},
    {"foley/foley_click_pen.wav", Voice::foley_click, 0},
    {"foley/foley_whoosh_air.wav", Voice::foley_whoosh, 0},
    {"foley/foley_water_drip_plink.wav", Voice::foley_water_drip, 0},
    {"fx/fx_riser_build.wav", Voice::fx_riser, 0},
    {"fx/fx_boom_cinematic.wav", Voice::fx_boom, 0},
    {"fx/fx_zap_laser.wav", Voice::fx_zap, 0},
    {"fx/fx_glitch_stutter.wav", Voice::fx_glitch, 0},
};

// Used both to render and to label the file. The two must agree, or the sound would play back at
// the wrong pitch and length.
constexpr int kKitRate = 44100;
// Also sets the fade length in finish_one_shot: 48000 / 1000 gives 48 samples at each end.
constexpr int kLibraryRate = 48000;
// The largest absolute sample value after finishing, a little below full scale at 1.0.
constexpr double kLibraryPeak = 0.944;

// Maps a row to its synthesis function and passes on the argument where the voice takes one. The
// tables hold no function pointers because the signatures differ: some voices take a pitch, hat
// takes a flag, the rest take the rate alone.
std::vector<float> render(const SoundRow& row, int rate) {
    switch (row.voice) {
    case Voice::kick:
        return voices::kick(rate);
    case Voice::snare:
        return voices::snare(rate);
    case Voice::clap:
        return voices::clap(rate);
    case Voice::rim:
        return voices::rim(rate);
    case Voice::tom:
        return voices::tom(row.argument, rate);
    case Voice::hat:
        return voices::hat(row.argument != 0, rate);
    case Voice::ride:
        return voices::ride(rate);
    case Voice::crash:
        return voices::crash(rate);
    case Voice::cowbell:
        return voices::cowbell(rate);
    case Voice::bongo:
        return voices::bongo(row.argument, rate);
    case Voice::conga:
        return voices::conga(row.argument, rate);
    case Voice::shaker:
        return voices::shaker(rate);
    case Voice::tambourine:
        return voices::tambourine(rate);
    case Voice::claves:
        return voices::claves(rate);
    case Voice::wood_block:
        return voices::wood_block(rate);
    case Voice::mute_triangle:
        return voices::mute_triangle(rate);
    case Voice::snap:
        return voices::snap(rate);
    case Voice::stick:
        return voices::stick(rate);
    case Voice::maracas:
        return voices::maracas(rate);
    case Voice::cabasa:
        return voices::cabasa(rate);
    case Voice::agogo:
        return voices::agogo(row.argument, rate);
    case Voice::crotale:
        return voices::crotale(rate);
    case Voice::guiro:
        return voices::guiro(rate);
    case Voice::bass_808:
        return voices::bass_808(rate);
    case Voice::bass_saw_stab:
        return voices::bass_saw_stab(rate);
    case Voice::synth_pluck:
        return voices::synth_pluck(rate);
    case Voice::synth_bell:
        return voices::synth_bell(rate);
    case Voice::synth_blip:
        return voices::synth_blip(rate);
    case Voice::foley_pop:
        return voices::foley_pop(rate);
    case Voice::foley_click:
        return voices::foley_click(rate);
    case Voice::foley_whoosh:
        return voices::foley_whoosh(rate);
    case Voice::foley_water_drip:
        return voices::foley_water_drip(rate);
    case Voice::fx_riser:
        return voices::fx_riser(rate);
    case Voice::fx_boom:
        return voices::fx_boom(rate);
    case Voice::fx_zap:
        return voices::fx_zap(rate);
    case Voice::fx_glitch:
        return voices::fx_glitch(rate);
    }
    // Reached when no case matches, as the switch has no default.
    return {};
}

// One finished library sound, held in memory between the rendering pass and the writing pass.
struct Entry {
    std::string file;
    std::vector<float> samples;
};

using core::fail_with;

// Whether anything (a file, a folder, even a dangling link) is at the path,
// without throwing: an error of the test itself is reported by the caller.
bool entry_present(const fs::path& target, std::error_code& ec) {
    // symlink_status looks at the link itself and does not follow it. That is why a dangling link
    // counts as present and is not written through.
    const auto status = fs::symlink_status(target, ec);
    // The library may set the error code for a path that simply does not exist. That is the normal
    // case for a missing sound, so it is cleared here. After a false result, a code that is still
    // set therefore means the check itself failed, and callers have to look at it.
    if (ec && status.type() == fs::file_type::not_found) ec.clear();
    return !ec && status.type() != fs::file_type::not_found;
}

bool create_folder(const fs::path& folder, const std::string& what, std::string* error) {
    // An empty path means the current folder, as for a bare file name without a parent.
    // create_directories would report an error for it, so it is skipped.
    if (folder.empty()) return true;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // An existing folder sets no error, so repeated runs pass here. The caller's text is put in
    // front of the system's message as it stands and must bring its own ": ".
    return !ec || fail_with(error, what + ec.message());
}

} // namespace

const std::vector<std::string>& default_kit_sample_names() {
    // Built once on first use, with initialisation that is thread-safe by the language rules. The
    // returned reference stays valid afterwards, so callers need not copy the list.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& row : kKit) out.emplace_back(row.file);
        return out;
    }();
    return names;
}

// Works on a copy, in an order that matters: offset first, then fades, then level. Removing the
// offset after the fades would lift the silent ends off zero again, and scaling before the fades
// could leave the peak below its target if the loudest sample lies inside a fade.
std::vector<float> finish_one_shot(const std::vector<float>& samples, int sampleRate) {
    if (samples.empty()) return {};
    std::vector<float> out = samples;
    // Summed in double, since a float total over tens of thousands of samples would lose low bits.
    double sum = 0.0;
    for (const float v : out) sum += v;
    const double mean = sum / static_cast<double>(out.size());
    for (float& v : out) v = static_cast<float>(static_cast<double>(v) - mean);

    // One millisecond in whole samples, 44 at 44100 Hz. A rate below 1000, or a negative one,
    // gives 0; both loops are then skipped and the division by fade is not reached.
    const std::size_t fade = static_cast<std::size_t>(std::max(sampleRate / 1000, 0));
    const std::size_t count = out.size();
    // The first sample is multiplied by 0 and sample 24 of a 48-sample fade by 0.5. The bound on
    // count covers clips shorter than the fade.
    for (std::size_t i = 0; i < fade && i < count; ++i)
        out[i] = static_cast<float>(out[i] * (double(i) / double(fade)));
    // The same slope mirrored from the end, so the last sample becomes 0. In a clip shorter than
    // two fades the slopes overlap and both factors apply.
    for (std::size_t i = 0; i < fade && i < count; ++i)
        out[count - 1 - i] = static_cast<float>(out[count - 1 - i] * (double(i) / double(fade)));

    float peak = 0.0f;
    for (const float v : out) peak = std::max(peak, std::abs(v));
    // Silence has no level to scale and would divide by zero, so it is returned as it is.
    // Otherwise quiet sounds are raised and loud ones lowered: a peak of 0.5 gives a gain of
    // 1.888.
    if (peak > 1e-12f) {
        const double gain = kLibraryPeak / peak;
        for (float& v : out) v = static_cast<float>(v * gain);
    }
    return out;
}

bool write_default_kit_samples(const fs::path& samplesFolder, std::string* error) {
    if (!create_folder(samplesFolder, "cannot create the samples folder: ", error)) return false;
    // Only a missing sound is rendered: every start of the program comes here.
    for (const auto& row : kKit) {
        const std::string file = row.file;
        const fs::path target = samplesFolder / file;
        std::error_code ec;
        // Presence alone decides; the content is not compared. A sound the user has replaced is
        // kept, and a deleted one comes back on the next call.
        if (entry_present(target, ec)) continue;
        if (ec) return fail_with(error, "cannot check " + file + ": " + ec.message());
        // The rendered samples go out without finish_one_shot, unlike those of the library.
        if (!services::write_wav(target, render(row, kKitRate), 1, kKitRate,
                                 engine::SampleFormat::pcm16, nullptr))
            return fail_with(error, "cannot write " + file);
    }
    return true;
}

bool export_one_shot_library(const fs::path& folder, std::string* error) {
    if (!create_folder(folder, "cannot create the one-shot bundle folder: ", error)) return false;
    std::vector<Entry> entries;
    // Rows whose file already exists are rendered too, because the presence check comes in the
    // next loop. All buffers are in memory together before the first file is written.
    for (const auto& row : kLibrary)
        entries.push_back({row.file, finish_one_shot(render(row, kLibraryRate), kLibraryRate)});
    for (const auto& entry : entries) {
        const fs::path target = folder / fs::path(entry.file);
        std::error_code ec;
        if (entry_present(target, ec)) continue;
        if (ec) return fail_with(error, "cannot check " + entry.file + ": " + ec.message());
        const fs::path parent = target.parent_path();
        // Runs for each missing file, so a new subfolder in the table needs no other change.
        // Sounds already present create no folder.
        if (!create_folder(parent, "cannot create the subfolder " + parent.string() + ": ", error))
            return false;
        if (!services::write_wav(target, entry.samples, 1, kLibraryRate,
                                 engine::SampleFormat::pcm24, nullptr))
            return fail_with(error, "cannot write " + entry.file);
    }
    return true;
}

} // namespace vireon::services
