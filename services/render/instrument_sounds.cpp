/*
 * Loads the sounds that instruments name and reads drum pads from their JSON objects. A lookup
 * goes first to the cache of the current build, keyed by file name, then to a process-wide table
 * of sounds still in use, and only then to the WAV reader. What it finds, or the reason it failed,
 * goes back into the build's cache for the next pad. The table is guarded by a mutex; the build's
 * cache has no lock of its own.
 */
#include "services/render/instrument_sounds.h"

#include "engine/wav_reader.h"
#include "services/render/track_instrument.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

namespace vireon::services {

namespace {

// Truncated toward zero; values beyond the 32-bit range stay beyond every
// note and choke group.
std::int32_t truncated(double value) {
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    // NaN passes through clamp unchanged and has no defined conversion to an integer, so it is
    // caught first. Both limits are exact as doubles, which keeps the cast in range: 3e9 gives
    // 2147483647 and -1.7 gives -1.
    if (std::isnan(value)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), kLow, kHigh));
}

// Sounds read before and still held by some instrument, by file: a rebuilt
// instrument gets the very sound back while its file is unchanged, so that
// the graph builder keeps its sampler nodes and the notes they play go on.
class HeldSounds {
public:
    std::shared_ptr<const engine::AudioData> find(const std::filesystem::path& file) {
        const std::optional<Stamp> stamp = stamp_of(file);
        if (!stamp) return nullptr;
        std::lock_guard lock(mutex_);
        const auto found = held_.find(file.string());
        // A different write time or size counts as a changed file, and the caller then decodes it
        // anew.
        if (found == held_.end() || !(found->second.stamp == *stamp)) return nullptr;
        // The result is null when the last owner has let go of the sound.
        return found->second.sound.lock();
    }
    void keep(const std::filesystem::path& file,
              const std::shared_ptr<const engine::AudioData>& sound) {
        const std::optional<Stamp> stamp = stamp_of(file);
        if (!stamp) return;
        std::lock_guard lock(mutex_);
        // Entries whose sound is gone are dropped on each insertion, so the table does not grow
        // with files no longer used.
        std::erase_if(held_, [](const auto& entry) { return entry.second.sound.expired(); });
        held_.insert_or_assign(file.string(), Held{*stamp, sound});
    }

private:
    struct Stamp {
        std::filesystem::file_time_type written;
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Held {
        Stamp stamp;
        // A weak reference: the table alone does not keep sample data in memory.
        std::weak_ptr<const engine::AudioData> sound;
    };
    static std::optional<Stamp> stamp_of(const std::filesystem::path& file) {
        std::error_code error;
        Stamp stamp;
        // The error_code overloads report a missing or unreadable file without throwing; it then
        // simply has no stamp and is neither found nor kept.
        stamp.written = std::filesystem::last_write_time(file, error);
        if (error) return std::nullopt;
        stamp.size = std::filesystem::file_size(file, error);
        if (error) return std::nullopt;
        return stamp;
    }

    std::mutex mutex_;
    std::map<std::string, Held> held_;
};

// One table for the whole process, built on first use, so separate instrument builds can share
// sounds.
HeldSounds& held_sounds() {
    static HeldSounds sounds;
    return sounds;
}

} // namespace

bool is_plain_file_name(const std::string& name) {
    return !name.empty() && name.find_first_of("/\\:") == std::string::npos &&
           name.find("..") == std::string::npos;
}

std::shared_ptr<const engine::AudioData>
load_instrument_sample(const std::string& fileName, const std::filesystem::path& samplesDir,
                       const std::string& place, std::vector<std::string>* warnings,
                       InstrumentSoundCache* cache) {
    if (fileName.empty()) return nullptr;
    std::string reason;
    if (cache) {
        if (const auto found = cache->byName.find(fileName); found != cache->byName.end()) {
            if (found->second.sound) return found->second.sound;
            // A remembered failure skips the file but still reaches the warning below, so each pad
            // that names the file is reported under its own place.
            reason = found->second.reason;
        }
    }
    if (!reason.empty()) {
        // Known from an earlier pad: not read again.
    } else if (!is_plain_file_name(fileName)) {
        reason = "not a plain file name";
    } else if (samplesDir.empty()) {
        reason = "no samples folder";
    } else {
        const std::filesystem::path file = samplesDir / std::filesystem::path(fileName);
        std::shared_ptr<const engine::AudioData> sound = held_sounds().find(file);
        if (!sound) {
            auto read = std::make_shared<engine::AudioData>();
            if (engine::load_wav_file(file, *read, &reason)) {
                sound = std::move(read);
                held_sounds().keep(file, sound);
            }
        }
        if (sound) {
            if (cache) cache->byName[fileName] = {sound, {}};
            return sound;
        }
    }
    // The failure is stored with its reason; the null sound is what marks the entry as failed.
    if (cache) cache->byName[fileName] = {nullptr, reason};
    if (warnings)
        warnings->push_back(place + ": the sound file \"" + fileName + "\" could not be used (" +
                            reason + "); skipped");
    return nullptr;
}

DrumPad read_drum_pad(const nlohmann::json& object, const std::filesystem::path& samplesDir,
                      std::vector<std::string>* warnings, InstrumentSoundCache* cache) {
    DrumPad pad;
    // A missing note becomes -1, and the warnings then speak of "pad -1".
    pad.note = truncated(config_number(object, "note", -1.0));
    const std::string place = "pad " + std::to_string(pad.note);
    pad.sound =
        load_instrument_sample(config_text(object, "sample"), samplesDir, place, warnings, cache);
    pad.gain = config_number(object, "gain", 1.0);
    pad.tuneCents = config_number(object, "tune_cents", 0.0);
    pad.releaseMs = config_number(object, "release_ms", 80.0);
    pad.start = config_number(object, "start", 0.0);
    pad.end = config_number(object, "end", 0.0);
    // Truncated like the note: 2.9 puts the pad in choke group 2.
    pad.choke = truncated(config_number(object, "choke", 0.0));
    return pad;
}

} // namespace vireon::services
