// The samples folder (app/project/samples.h): its WAV files for the browser,
// and what each sound file is, read at most once between refreshes.
#include "app/project_controller.h"

#include "app/project/samples.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <string>

namespace vireon::app {

void ProjectController::refreshSamples() {
    QStringList names;
    for (const std::string& name : sampleShelf_.refresh())
        names.append(QString::fromStdString(name));
    // Frees the infos that sampleFile handed out, so no pointer from it may be kept across a
    // refresh. Names and cache are both renewed before samplesChanged, and a listener that asks
    // for a sound at once gets the new state.
    soundCache_.clear();
    sampleFiles_ = names;
    Q_EMIT samplesChanged();
}

void ProjectController::openSamplesFolder() {
    QDir().mkpath(samplesDir_);
    QDesktopServices::openUrl(QUrl::fromLocalFile(samplesDir_));
}

// The pointer leads into soundCache_ and holds until the next refreshSamples. `error` is written
// only on failure.
const ProjectController::SoundFileInfo* ProjectController::sampleFile(const QString& file_name,
                                                                      QString* error) {
    if (auto cached = soundCache_.find(file_name); cached != soundCache_.end())
        return &cached->second;
    const project::Result<const project::SoundFile*> sound =
        sampleShelf_.sound(file_name.toStdString());
    // A failure is not put into soundCache_, so the next call asks the shelf again.
    if (!sound) {
        if (error != nullptr) *error = QString::fromStdString(sound.message());
        return nullptr;
    }
    SoundFileInfo info;
    info.seconds = sound.value()->seconds;
    for (float peak : sound.value()->peaks) info.peaks.append(static_cast<double>(peak));
    // The info is moved into the cache, and the returned address is that of the cached entry, not
    // of the local.
    return &soundCache_.emplace(file_name, std::move(info)).first->second;
}

} // namespace vireon::app
