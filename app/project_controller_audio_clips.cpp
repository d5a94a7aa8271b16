// Sounds of the samples folder put into the song (app/project/audio_clips.h):
// audio clips, and sounds dropped on any kind of track.
#include "app/project_controller.h"

#include "app/project/audio_clips.h"
#include "app/qt_texts.h"

namespace vireon::app {

QString ProjectController::addAudioClip(const QString& track_id, const QString& file_name,
                                        double start_beats) {
    return newIdText(report(project::add_audio_clip(
        editor(), track_id.toStdString(), file_name.toStdString(), start_beats, sampleShelf_)));
}

bool ProjectController::dropSample(const QString& track_id, const QString& file_name,
                                   double start_beats) {
    return report(project::drop_sample(editor(), track_id.toStdString(), file_name.toStdString(),
                                       start_beats, sampleShelf_))
        .ok();
}

} // namespace vireon::app
