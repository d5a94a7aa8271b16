#pragma once

// The song and the project controller that the application-layer benchmarks
// share: a controller on a silent backend over a temporary data folder, and a
// song of 16 tracks and 3 minutes (120 BPM, 360 beats): 15 instrument tracks
// playing factory patches (one clip of 16 notes every 8 beats, a delay or a
// compressor on each) and one Drum Rack track; shorter songs on request.

#include "app/audio_controller.h"
#include "app/project_controller.h"
#include "app/transport_controller.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "engine/null_backend.h"
#include "model/records.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace vireon::bench {

inline constexpr double kSongBeats = 360.0;

inline model::Project songOf16Tracks(double songBeats = kSongBeats) {
    constexpr double kClipBeats = 8.0;
    static const char* const kPatches[] = {
        "Modular Lead", "Modular Bass", "Square Lead", "Soft Pluck",  "Glass Bell",
        "Acid Saw",     "Sub Bass",     "Growl Bass",  "Pulse Lead",  "Rave Stab",
        "Wide Lead",    "Dub Bass",     "Bright Stab", "Hollow Lead", "Tine E-Piano"};
    model::Project project;
    project.name = "Bench song";
    int index = 0;
    for (const char* patch : kPatches) {
        model::Track track;
        track.id = model::generate_uuid();
        track.name = patch;
        track.instrumentPatch = patch;
        model::Device device;
        device.id = model::generate_uuid();
        device.typeId = index % 2 == 0 ? "vireon.delay" : "vireon.compressor";
        track.devices.push_back(device);
        for (double start = 0.0; start < songBeats; start += kClipBeats) {
            model::Clip clip;
            clip.id = model::generate_uuid();
            clip.startBeats = start;
            clip.lengthBeats = kClipBeats;
            for (int n = 0; n < 16; ++n) {
                model::Note note;
                note.id = model::generate_uuid();
                note.pitch = 48 + (n * 5 + index) % 24;
                note.startBeats = n * 0.5;
                note.lengthBeats = 0.4;
                clip.notes.push_back(note);
            }
            track.clips.push_back(std::move(clip));
        }
        project.tracks.push_back(std::move(track));
        ++index;
    }
    model::Track drums;
    drums.id = model::generate_uuid();
    drums.name = "Drums";
    drums.instrumentPatch = "Drum Rack";
    project.tracks.push_back(std::move(drums));
    return project;
}

// The real-size song of the window, launcher and Control API benchmarks: 16
// instrument tracks of 24 four-bar clips (384 clips, one every 16 beats, 384
// beats: 3.2 minutes at 120 BPM), each track with one effect (a delay or a
// compressor), and `notes` notes dealt round the clips in turn (clip c holds
// the notes n with n % 384 == c): 26 a clip by default, 9,984 in all.
inline constexpr int kRigNotes = 9984;

inline model::Project songOf16x24(int notes = kRigNotes) {
    constexpr int kTracks = 16;
    constexpr int kClips = 24;
    constexpr double kClipBeats = 16.0;
    static const char* const kPatches[] = {
        "Modular Lead", "Modular Bass", "Square Lead",  "Soft Pluck",  "Glass Bell", "Acid Saw",
        "Sub Bass",     "Growl Bass",   "Pulse Lead",   "Rave Stab",   "Wide Lead",  "Dub Bass",
        "Bright Stab",  "Hollow Lead",  "Tine E-Piano", "Modular Lead"};
    model::Project project;
    project.name = "Bench rig";
    for (int t = 0; t < kTracks; ++t) {
        model::Track track;
        track.id = model::generate_uuid();
        track.name = std::string(kPatches[t]) + " " + std::to_string(t + 1);
        track.instrumentPatch = kPatches[t];
        model::Device device;
        device.id = model::generate_uuid();
        device.typeId = t % 2 == 0 ? "vireon.delay" : "vireon.compressor";
        track.devices.push_back(device);
        for (int c = 0; c < kClips; ++c) {
            model::Clip clip;
            clip.id = model::generate_uuid();
            clip.startBeats = c * kClipBeats;
            clip.lengthBeats = kClipBeats;
            track.clips.push_back(std::move(clip));
        }
        project.tracks.push_back(std::move(track));
    }
    for (int n = 0; n < notes; ++n) {
        const int at = n % (kTracks * kClips);
        const int t = at / kClips;
        const int c = at % kClips;
        model::Clip& clip =
            project.tracks[static_cast<std::size_t>(t)].clips[static_cast<std::size_t>(c)];
        const int inClip = static_cast<int>(clip.notes.size());
        model::Note note;
        note.id = model::generate_uuid();
        note.pitch = 48 + (inClip * 5 + t + c) % 24;
        note.startBeats = (inClip % 32) * 0.5;
        note.lengthBeats = 0.4;
        clip.notes.push_back(note);
    }
    return project;
}

// The controllers in the program's order, the project controller on the
// temporary folder's six folders with an empty song.
struct ProjectRig {
    QTemporaryDir folder;
    core::SettingsRegistry registry;
    core::Settings settings{registry};
    core::Logger logger;
    std::unique_ptr<app::AudioController> audio;
    std::unique_ptr<app::TransportController> transport;
    std::unique_ptr<app::ProjectController> project;

    ProjectRig() {
        audio = std::make_unique<app::AudioController>(std::make_unique<engine::NullAudioBackend>(),
                                                       nullptr, &logger);
        transport = std::make_unique<app::TransportController>(audio.get(), &logger, nullptr);
        const QDir root(folder.path());
        project = std::make_unique<app::ProjectController>(
            *transport, settings, logger, root.filePath("projects"), root.filePath("exports"),
            root.filePath("samples"), root.filePath("presets"), root.filePath("instruments"),
            root.filePath("content"));
    }
    ~ProjectRig() {
        project.reset();
        transport.reset();
        audio.reset();
    }
    QString firstTrack() const {
        return QString::fromStdString(model::to_string(project->document().tracks[0].id));
    }
};

} // namespace vireon::bench
