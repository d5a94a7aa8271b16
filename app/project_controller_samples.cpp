// The samples folder: its list of WAV files, opening it in the file manager,
// and the cache of each sound's length and waveform overview.
#include "app/project_controller.h"

#include "engine/audio_buffer.h"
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
    const QStringList found = QDir(samplesDir_)
                                  .entryList({QStringLiteral("*.wav"), QStringLiteral("*.WAV")},
                                             QDir::Files, QDir::Name | QDir::IgnoreCase);
    QStringList names;
    for (const QString& name : found)
        if (!names.contains(name)) names << name;
    soundCache_.clear();
    failedSounds_.clear();
    sampleFiles_ = names;
    emit samplesChanged();
}

void ProjectController::openSamplesFolder() {
    QDir().mkpath(samplesDir_);
    QDesktopServices::openUrl(QUrl::fromLocalFile(samplesDir_));
}

const ProjectController::SoundRecord* ProjectController::sampleFile(const QString& file_name,
                                                                    QString* error) {
    const auto cached = soundCache_.find(file_name);
    if (cached != soundCache_.end()) return &cached->second;
    auto fail = [&](const QString& text) -> const SoundRecord* {
        if (error != nullptr) *error = text;
        return nullptr;
    };
    if (failedSounds_.count(file_name) != 0)
        return fail(tr("The sound file %1 could not be read.").arg(file_name));
    if (!services::is_plain_file_name(file_name.toStdString())) {
        failedSounds_.insert(file_name);
        return fail(tr("%1 is not a plain file name.").arg(file_name));
    }
    engine::AudioData sound;
    std::string readError;
    if (!engine::load_wav_file(QDir(samplesDir_).filePath(file_name).toStdString(), sound,
                               &readError)) {
        failedSounds_.insert(file_name);
        return fail(tr("The sound file %1 could not be read: %2")
                        .arg(file_name, QString::fromStdString(readError)));
    }
    SoundRecord record;
    record.seconds =
        sound.sampleRate > 0.0 ? static_cast<double>(sound.frames) / sound.sampleRate : 0.0;
    for (float peak : engine::peak_overview(sound, kPeakBuckets))
        record.peaks.append(static_cast<double>(peak));
    return &soundCache_.emplace(file_name, std::move(record)).first->second;
}

} // namespace vireon::app
