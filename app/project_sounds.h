#pragma once

// The sound files a document names, shared by the project controller's file,
// bundle and recording code.

#include "model/records.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace vireon::app {

// The names of the sound files the document uses, each once: clip sources,
// then a configuration's "sample" and its pads' "sample", track by track.
std::vector<std::string> document_sound_names(const model::Project& project);
// Points every reference to the sound `from` at `to`.
void rename_document_sound(model::Project& project, const std::string& from, const std::string& to);
// The file at `path` holds exactly `bytes`.
bool same_file_bytes(const QString& path, const QByteArray& bytes);
// A name of a file right inside a folder: not empty, no folder part, not "."
// or "..".
bool is_folder_entry_name(const QString& file_name);
// "kick.wav" -> "kick (2).wav".
QString numbered_sound_name(const QString& name, int number);

} // namespace vireon::app
