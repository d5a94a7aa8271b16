/*
 * Finds and renames the sound files a project document refers to, and holds small checks on sound
 * file names and contents. Both document walks visit the same places: each clip's audio source,
 * the instrument configuration's "sample" and the "sample" of its pads. A new place that can name
 * a sound has to be added to both, or a renamed sound would leave an old reference behind.
 */
#include "app/project_sounds.h"

#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <set>
#include <utility>

namespace vireon::app {

// The names of the sound files the document uses, each once: clip sources,
// then a configuration's "sample" and its pads' "sample", track by track.
std::vector<std::string> document_sound_names(const model::Project& project) {
    std::vector<std::string> names;
    // The set answers whether a name was met before, while the vector keeps the order of first
    // use: kick, snare, kick gives kick, snare.
    std::set<std::string> tried;
    auto take = [&](const std::string& name) {
        if (!name.empty() && tried.insert(name).second) names.push_back(name);
    };
    auto takeJson = [&](const nlohmann::json& holder) {
        const auto it = holder.find("sample");
        if (it != holder.end() && it->is_string()) take(it->get<std::string>());
    };
    for (const model::Track& track : project.tracks) {
        for (const model::Clip& clip : track.clips) take(clip.audioSource);
        const nlohmann::json& config = track.instrumentConfig.get();
        // The track's clips are already taken by now, so a configuration that is no object only
        // skips the instrument part.
        if (!config.is_object()) continue;
        takeJson(config);
        const auto pads = config.find("pads");
        if (pads == config.end() || !pads->is_array()) continue;
        for (const nlohmann::json& pad : *pads)
            if (pad.is_object()) takeJson(pad);
    }
    return names;
}

// Points every reference to the sound `from` at `to`.
void rename_document_sound(model::Project& project, const std::string& from,
                           const std::string& to) {
    auto renameJson = [&](nlohmann::json& holder) {
        const auto it = holder.find("sample");
        // The type is checked before get(), which throws when the value is not a string.
        if (it != holder.end() && it->is_string() && it->get<std::string>() == from) *it = to;
    };
    for (model::Track& track : project.tracks) {
        for (model::Clip& clip : track.clips)
            if (clip.audioSource == from) clip.audioSource = to;
        if (!track.instrumentConfig.is_object()) continue;
        // The renaming works on a copy, which replaces the stored configuration only if something
        // in it changed.
        nlohmann::json config = track.instrumentConfig.get();
        renameJson(config);
        const auto pads = config.find("pads");
        if (pads != config.end() && pads->is_array())
            for (nlohmann::json& pad : *pads)
                if (pad.is_object()) renameJson(pad);
        if (config != track.instrumentConfig.get())
            track.instrumentConfig = model::JsonValue(std::move(config));
    }
}

bool same_file_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Comparing sizes first avoids reading a file that cannot match. A folder, a missing file or
    // one that fails to open counts as different.
    if (!QFileInfo(path).isFile() || file.size() != bytes.size()) return false;
    return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}

// "kick.wav" -> "kick (2).wav".
QString numbered_sound_name(const QString& name, int number) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // The last dot splits the name, so "loop.v1.wav" becomes "loop.v1 (2).wav". A dot in first
    // place starts no extension: ".wav" becomes ".wav (2)".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    return QStringLiteral("%1 (%2)%3").arg(stem).arg(number).arg(extension);
}

bool is_folder_entry_name(const QString& file_name) {
    // A name holding a folder part differs from its own fileName(): "a/kick.wav" gives "kick.wav".
    // The two dot entries equal theirs, so they are refused by name.
    return !file_name.isEmpty() && QFileInfo(file_name).fileName() == file_name &&
           file_name != QLatin1String(".") && file_name != QLatin1String("..");
}

} // namespace vireon::app
