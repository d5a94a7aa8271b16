// The samples folder: its WAV files for the browser, and what each sound file
// is (length and waveform overview), read at most once between refreshes.
#include "app/project_controller.h"

#include "engine/wav_reader.h"
#include "services/content/folder_paths.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <string>

namespace vireon::app {

namespace {

constexpr int kPeakBuckets = 400;

} // namespace

void ProjectController::refreshSamples() {
    QStringList names;
    const QDir folder(samplesDir_);
    if (folder.exists()) {
        // Where the file system ignores case, both patterns find the same file.
        for (const QString& name :
             folder.entryList({"*.wav", "*.WAV"}, QDir::Files, QDir::Name | QDir::IgnoreCase))
            if (!names.contains(name)) names.append(name);
    }
    soundCache_.clear();
    failedSounds_.clear();
    sampleFiles_ = names;
    Q_EMIT samplesChanged();
}

void ProjectController::openSamplesFolder() {
    QDir().mkpath(samplesDir_);
    QDesktopServices::openUrl(QUrl::fromLocalFile(samplesDir_));
}

const ProjectController::SoundFileInfo* ProjectController::sampleFile(const QString& file_name,
                                                                      QString* error) {
    auto cached = soundCache_.find(file_name);
    if (cached != soundCache_.end()) return &cached->second;
    auto fail = [&](const QString& text) -> const SoundFileInfo* {
        failedSounds_.insert(file_name);
        if (error != nullptr) *error = text;
        return nullptr;
    };
    if (failedSounds_.count(file_name) != 0)
        return fail(tr("The sound file %1 could not be read.").arg(file_name));
    if (!services::is_plain_file_name(file_name.toStdString()))
        return fail(tr("%1 is not a plain file name.").arg(file_name));
    engine::AudioData sound;
    std::string readError;
    if (!engine::load_wav_file(QDir(samplesDir_).filePath(file_name).toStdString(), sound,
                               &readError))
        return fail(tr("The sound file %1 could not be read: %2")
                        .arg(file_name, QString::fromStdString(readError)));
    SoundFileInfo info;
    info.seconds =
        sound.sampleRate > 0.0 ? static_cast<double>(sound.frames) / sound.sampleRate : 0.0;
    for (float peak : engine::peak_overview(sound, kPeakBuckets))
        info.peaks.append(static_cast<double>(peak));
    return &soundCache_.emplace(file_name, std::move(info)).first->second;
}

} // namespace vireon::app
