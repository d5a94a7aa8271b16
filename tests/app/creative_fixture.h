#pragma once

#include "app/instrument_controller.h"
#include "app/project_controller.h"
#include "services/audio_files/audio_writers.h"
#include "tests/app/qt_printers.h"
#include "tests/support/controller_fixture.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace vireon::testing {

// The project controller with the live instrument, as the creative tools'
// controllers are built on them, and small scenes to work on.
class CreativeFixture : public ::testing::Test, public ProjectFixture {
protected:
    CreativeFixture() {
        instrument = std::make_unique<app::InstrumentController>(*audio, logger, bridge.get());
    }

    // A MIDI track holding one clip of `beats` with notes {pitch, start} at length 0.5.
    struct Scene {
        QString track;
        QString clip;
    };
    Scene midiClip(const std::vector<std::pair<int, double>>& notes, double beats = 4.0) {
        Scene scene;
        scene.track = project->addTrack();
        scene.clip = project->addEmptyClip(scene.track, 0.0, beats);
        for (const auto& [pitch, start] : notes)
            project->addNote(scene.track, scene.clip, pitch, 100, start, 0.5);
        return scene;
    }
    // Pitches of the clip's notes, in stored order.
    std::vector<int> pitchesOf(const Scene& scene) const {
        std::vector<int> pitches;
        const QStringList fields = project->clipNotes(scene.track, scene.clip);
        for (qsizetype i = 1; i < fields.size(); i += 5) pitches.push_back(fields.at(i).toInt());
        return pitches;
    }
    // {pitch, velocity, start, length} of the clip's notes, in stored order.
    struct NoteRow {
        int pitch;
        int velocity;
        double start;
        double length;
    };
    std::vector<NoteRow> notesOf(const QString& track, const QString& clip) const {
        std::vector<NoteRow> rows;
        for (const model::Track& t : project->document().tracks) {
            if (QString::fromStdString(model::to_string(t.id)) != track) continue;
            for (const model::Clip& c : t.clips) {
                if (QString::fromStdString(model::to_string(c.id)) != clip) continue;
                for (const model::Note& note : c.notes)
                    rows.push_back({note.pitch, note.velocity, note.startBeats, note.lengthBeats});
            }
        }
        return rows;
    }
    int undoDepth() {
        int depth = 0;
        while (project->canUndo()) {
            project->undo();
            ++depth;
        }
        for (int i = 0; i < depth; ++i) project->redo();
        return depth;
    }
    // Writes a mono float WAV into `path` (a name: into the samples folder).
    QString writeWav(const QString& name, const std::vector<float>& samples, int rate) {
        const QString path = QDir::isAbsolutePath(name)
                                 ? name
                                 : QDir(project->samplesDirectory()).filePath(name);
        std::string error;
        EXPECT_TRUE(services::write_wav(QFile::encodeName(path).toStdString(), samples, 1, rate,
                                        engine::SampleFormat::float32, &error))
            << error;
        return path;
    }

    std::unique_ptr<app::InstrumentController> instrument;
};

// A sung line: each entry {MIDI pitch, first sample, end sample} is a sine at
// 0.4 of full scale; silence between.
inline std::vector<float> sungLine(const std::vector<std::array<int, 3>>& notes, int rate,
                                   std::size_t total) {
    std::vector<float> samples(total, 0.0f);
    for (const auto& [pitch, from, to] : notes) {
        const double hz = 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
        for (int i = from; i < to && i < static_cast<int>(total); ++i)
            samples[static_cast<std::size_t>(i)] =
                0.4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    }
    return samples;
}

} // namespace vireon::testing
