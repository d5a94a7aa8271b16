// Edits that reshape the live mix while a note sounds: effects added,
// bypassed, enabled, removed and moved on a track, a bus and the master, a
// track or the song's last clip removed, an instrument changed, an FM
// operator's level moved. Each is heard as a fade, never as a step.
#include "app/project_controller.h"

#include "app/render_worker.h"
#include "app/transport_controller.h"
#include "model/records.h"
#include "tests/app/playback_songs.h"
#include "tests/support/controller_fixture.h"

#include "services/audio_files/audio_writers.h"
#include "services/render/track_instrument.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;

double largest_bend(const std::vector<float>& frames) {
    double largest = 0.0;
    for (std::size_t i = 1; i + 1 < frames.size(); ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(frames[i + 1]) - 2.0 * frames[i] +
                                              frames[i - 1]));
    return largest;
}

// Where an edit is made.
enum class Place { Track, Bus, Master };

// What an edit did to the held note: the largest second difference over the
// 100 ms from the edit on, over that of the steady note (the larger of
// before and after the edit).
struct EditHeard {
    double ratio = 0.0;
    double before = 0.0; // steady second differences
    double after = 0.0;
};

class LiveEditTest : public ::testing::Test, protected ProjectFixture {
protected:
    LiveEditTest() {
        QObject::connect(project.get(), &ProjectController::renderResultsTaken, &listener_,
                         [this](const std::vector<RenderWorker::Outcome>& outcomes) {
                             for (const RenderWorker::Outcome& o : outcomes)
                                 if (o.kind == RenderWorker::kLiveMix) ++liveMixes_;
                         });
    }
    double rate() const { return backend->openedSettings().sampleRate; }
    // Runs the event loop until the live mix an edit scheduled is taken.
    bool rebuilt() {
        const int before = liveMixes_;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (liveMixes_ == before && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            if (liveMixes_ == before) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return liveMixes_ > before;
    }
    // The left channel of at least `frames` frames heard next, whole blocks.
    std::vector<float> heardLeft(std::size_t frames) {
        std::vector<float> left;
        while (left.size() < frames) {
            backend->renderBlocks(1);
            for (std::size_t i = 0; i < backend->lastBlock.size(); i += 2)
                left.push_back(backend->lastBlock[i]);
        }
        return left;
    }
    std::size_t ms(double milliseconds) const {
        return static_cast<std::size_t>(std::llround(rate() * milliseconds / 1000.0));
    }
    // A Sampler holding key 60 for 64 beats on a looped 1 kHz sine at `level`.
    model::Track toneTrack(float level = 0.3f) {
        const auto frames = static_cast<std::size_t>(rate());
        std::vector<float> tone(frames);
        for (std::size_t i = 0; i < frames; ++i)
            tone[i] = level * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / rate()));
        std::string error;
        EXPECT_TRUE(services::write_wav(
            QDir(project->samplesDirectory()).filePath("khz.wav").toStdString(), tone, 1,
            static_cast<int>(rate()), engine::SampleFormat::float32, &error))
            << error;
        model::Track track;
        track.id = model::generate_uuid();
        track.name = "Tone";
        track.instrumentPatch = "Sampler";
        nlohmann::json config = services::default_instrument_config("Sampler");
        config["sample"] = "khz.wav";
        config["loop"] = true;
        track.instrumentConfig = model::JsonValue(std::move(config));
        track.clips.push_back(heldClip(60));
        return track;
    }
    static model::Clip heldClip(int pitch) {
        model::Clip clip;
        clip.id = model::generate_uuid();
        clip.lengthBeats = 64.0;
        model::Note note;
        note.id = model::generate_uuid();
        note.pitch = pitch;
        note.lengthBeats = 64.0;
        clip.notes.push_back(note);
        return clip;
    }
    QString trackId(std::size_t index) const {
        return QString::fromStdString(model::to_string(project->document().tracks[index].id));
    }
    // Plays the document a while, hears the held note steady, makes `edit`
    // and hears the 100 ms from the rebuilt mix on, then the note steady again.
    EditHeard hearEdit(const std::function<void()>& edit) {
        transport->play();
        heardLeft(ms(400));
        const std::vector<float> before = heardLeft(ms(200));
        edit();
        EXPECT_TRUE(rebuilt());
        // The last frames before the edit too: a step at once is heard.
        std::vector<float> change(before.end() - 2, before.end());
        const std::vector<float> next = heardLeft(ms(100));
        change.insert(change.end(), next.begin(), next.end());
        heardLeft(ms(300));
        const std::vector<float> after = heardLeft(ms(200));
        transport->stop();
        EditHeard heard;
        heard.before = largest_bend(before);
        heard.after = largest_bend(after);
        heard.ratio = largest_bend(change) / std::max(heard.before, heard.after);
        return heard;
    }

    QObject listener_;
    int liveMixes_ = 0;
};

// The chain an edit works on: a +6 dB utility on the tone's track, on the
// group it plays into, or on the master; for a move, a distortion behind it,
// so that moving the utility past it changes the sound.
struct ChainEdit {
    const char* name;
    bool utilityOn; // the utility is enabled before the edit
    bool shaper;    // a distortion follows it
    std::function<void(ProjectController&, const QString& owner, const QString& utility)> edit;
};

TEST_F(LiveEditTest, EffectsChangedUnderAHeldNoteFadeOverWithoutAStep) {
    const ChainEdit edits[] = {
        {"add", true, false,
         [](ProjectController& p, const QString& owner, const QString&) {
             if (owner.isEmpty())
                 p.addMasterDevice("vireon.utility", "+6 dB");
             else
                 p.addDevice(owner, "vireon.utility", "+6 dB");
         }},
        {"bypass", true, false,
         [](ProjectController& p, const QString& owner, const QString& utility) {
             if (owner.isEmpty())
                 p.setMasterDeviceEnabled(utility, false);
             else
                 p.setDeviceEnabled(owner, utility, false);
         }},
        {"enable", false, false,
         [](ProjectController& p, const QString& owner, const QString& utility) {
             if (owner.isEmpty())
                 p.setMasterDeviceEnabled(utility, true);
             else
                 p.setDeviceEnabled(owner, utility, true);
         }},
        {"remove", true, false,
         [](ProjectController& p, const QString& owner, const QString& utility) {
             if (owner.isEmpty())
                 p.removeMasterDevice(utility);
             else
                 p.removeDevice(owner, utility);
         }},
        {"move", true, true,
         [](ProjectController& p, const QString& owner, const QString& utility) {
             if (owner.isEmpty())
                 p.moveMasterDevice(utility, 1);
             else
                 p.moveDevice(owner, utility, 1);
         }},
    };
    const std::pair<Place, const char*> places[] = {
        {Place::Track, "track"}, {Place::Bus, "bus"}, {Place::Master, "master"}};
    for (const auto& [place, placeName] : places) {
        for (const ChainEdit& c : edits) {
            SCOPED_TRACE(::testing::Message() << c.name << " on the " << placeName);
            model::Track group;
            group.id = model::generate_uuid();
            group.name = "Group";
            group.kind = model::TrackKind::Group;
            model::Track tone = toneTrack();
            tone.groupId = group.id;
            project->resetDocument(test_songs::songOf({tone, group}), "");
            const QString owner = place == Place::Track ? trackId(0)
                                  : place == Place::Bus ? trackId(1)
                                                        : QString();
            QString utility;
            if (owner.isEmpty()) {
                utility = project->addMasterDevice("vireon.utility", "+6 dB");
                if (c.shaper)
                    project->setMasterDeviceParameter(
                        project->addMasterDevice("vireon.distortion", ""), "mix", 1.0);
                if (!c.utilityOn) project->setMasterDeviceEnabled(utility, false);
            } else {
                utility = project->addDevice(owner, "vireon.utility", "+6 dB");
                if (c.shaper)
                    project->setDeviceParameter(
                        owner, project->addDevice(owner, "vireon.distortion", ""), "mix", 1.0);
                if (!c.utilityOn) project->setDeviceEnabled(owner, utility, false);
            }
            ASSERT_FALSE(utility.isEmpty());
            const EditHeard heard = hearEdit([&] { c.edit(*project, owner, utility); });
            EXPECT_GT(std::fabs(heard.after / heard.before - 1.0), 0.1) << "the edit is heard";
            EXPECT_LT(heard.ratio, 2.0) << "steady " << heard.before << " then " << heard.after;
        }
    }
}

// A sounding track removed, the song's last clip removed, or the track's
// instrument changed: what goes fades out.
TEST_F(LiveEditTest, ASoundingTrackRemovedOrChangedFadesOut) {
    struct Case {
        const char* name;
        bool second; // another track keeps the song going
        std::function<void(ProjectController&, const QString& track, const QString& clip)> edit;
    };
    const Case cases[] = {
        {"track removed", true,
         [](ProjectController& p, const QString& track, const QString&) { p.removeTrack(track); }},
        {"last clip removed", false,
         [](ProjectController& p, const QString& track, const QString& clip) {
             p.removeClip(track, clip);
         }},
        {"instrument changed", false,
         [](ProjectController& p, const QString& track, const QString&) {
             p.setTrackInstrument(track, "Modular Lead");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<model::Track> tracks{toneTrack()};
        if (c.second) {
            model::Track other = toneTrack();
            other.name = "Other";
            other.muted = true;
            tracks.push_back(other);
        }
        project->resetDocument(test_songs::songOf(tracks), "");
        const QString clip = QString::fromStdString(
            model::to_string(project->document().tracks[0].clips[0].id));
        const EditHeard heard = hearEdit([&] { c.edit(*project, trackId(0), clip); });
        EXPECT_LT(heard.after, heard.before * 0.5) << "the note is gone";
        EXPECT_LT(heard.ratio, 2.0) << "steady " << heard.before << " then " << heard.after;
    }
}

// An FM operator's level moved under a held note glides to its new value.
TEST_F(LiveEditTest, FmOperatorLevelsMovedUnderAHeldNoteGlide) {
    for (const char* knob : {"op1_level", "op2_level", "op3_level"}) {
        SCOPED_TRACE(knob);
        model::Track piano;
        piano.id = model::generate_uuid();
        piano.name = "Piano";
        piano.instrumentPatch = "FM E-Piano";
        piano.clips.push_back(heldClip(60));
        project->resetDocument(test_songs::songOf({piano}), "");
        QString key;
        for (const QVariant& row : project->instrumentParameters(trackId(0))) {
            const QString k = row.toMap().value("key").toString();
            if (k == knob || k.endsWith(QStringLiteral(":") + knob)) key = k;
        }
        ASSERT_FALSE(key.isEmpty());
        const EditHeard heard =
            hearEdit([&] { project->setInstrumentParameter(trackId(0), key, 0.25); });
        EXPECT_LT(heard.ratio, 2.0) << "steady " << heard.before << " then " << heard.after;
    }
}

} // namespace
} // namespace vireon::app
