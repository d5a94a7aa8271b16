// Every knob that instrumentParameters offers reaches the sound: stored
// through setInstrumentParameter and rendered as an export renders it, and the
// same value through an automation lane on the same key.

#include "app/project_controller.h"

#include "engine/fft.h"
#include "engine/instruments/device_registry.h"
#include "model/records.h"
#include "services/audio_files/audio_writers.h"
#include "services/render/automation.h"
#include "services/render/render_project.h"
#include "services/render/track_instrument.h"
#include "tests/support/controller_fixture.h"

#include <QDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

using nlohmann::json;
using vireon::testing::ProjectFixture;

constexpr double kRate = 24000.0;
constexpr double kSeconds = 0.8;

struct Render {
    std::vector<float> left; // channel 0 of the mix
    double peak = 0.0;
    double rms = 0.0;
};

double difference(const Render& a, const Render& b) {
    double worst = 0.0;
    for (std::size_t i = 0; i < std::min(a.left.size(), b.left.size()); ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(a.left[i] - b.left[i])));
    return worst;
}

// Frequency of the strongest bin over the held part of the note.
double strongest_hz(const Render& render) {
    constexpr std::size_t kSize = 4096;
    const auto from = static_cast<std::size_t>(0.35 * kRate); // inside the long note
    if (render.left.size() < from + kSize) return 0.0;
    std::vector<std::complex<double>> bins(kSize);
    for (std::size_t i = 0; i < kSize; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / kSize);
        bins[i] = {render.left[from + i] * hann, 0.0};
    }
    engine::fft(bins, false);
    std::size_t best = 1;
    for (std::size_t k = 1; k < kSize / 2; ++k)
        if (std::norm(bins[k]) > std::norm(bins[best])) best = k;
    return static_cast<double>(best) * kRate / kSize;
}

class InstrumentSoundTest : public ::testing::Test, protected ProjectFixture {
protected:
    InstrumentSoundTest() {
        writeSine("low.wav", 220.0, 0.2);
        writeSine("high.wav", 330.0, 0.2);
    }

    void writeSine(const QString& name, double hz, double seconds) {
        std::vector<float> samples(static_cast<std::size_t>(seconds * 48000.0));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * hz * i / 48000.0));
        const std::string path = QDir(project->samplesDirectory()).filePath(name).toStdString();
        std::string error;
        ASSERT_TRUE(
            services::write_wav(path, samples, 1, 48000, engine::SampleFormat::float32, &error))
            << error;
    }

    QString trackWith(const QString& instrument, const json& config = json()) {
        const QString id = project->addTrack();
        project->setTrackInstrument(id, instrument);
        if (!config.is_null()) {
            model::Project copy = project->document();
            for (model::Track& track : copy.tracks)
                if (QString::fromStdString(model::to_string(track.id)) == id)
                    track.instrumentConfig = config;
            project->resetDocument(std::move(copy), QString());
        }
        return id;
    }

    struct Row {
        QString key;
        double min = 0.0;
        double max = 0.0;
        double defaultValue = 0.0;
    };

    std::vector<Row> rows(const QString& id) {
        const model::Track& track = *project->findTrack(id);
        engine::Patch patch;
        EXPECT_TRUE(
            services::build_track_instrument(track.instrumentPatch, track.instrumentConfig.get(),
                                             project->samplesDirectory().toStdString(), patch));
        std::vector<Row> out;
        for (const QVariant& value : project->instrumentParameters(id)) {
            const QVariantMap row = value.toMap();
            Row r;
            r.key = row.value("key").toString();
            r.min = row.value("min").toDouble();
            r.max = row.value("max").toDouble();
            r.defaultValue = tableDefault(patch, r.key.toStdString());
            out.push_back(r);
        }
        return out;
    }

    // The knob table's default; rack levels and layer gains default to 1.
    static double tableDefault(const engine::Patch& patch, const std::string& key) {
        std::string modulePart;
        std::string knobId;
        services::split_knob_key(key, &modulePart, &knobId);
        if (modulePart == "racklevel" || modulePart.starts_with("layer")) return 1.0;
        const engine::NodeSpec* module = nullptr;
        std::uint32_t index = 0;
        EXPECT_TRUE(services::find_instrument_target(patch, modulePart, knobId, &module, &index));
        if (module == nullptr) return 0.0;
        const auto device = engine::create_device(module->device);
        for (const engine::KnobSpec& knob : device->knobs.specs())
            if (knob.index == index) return knob.defaultValue;
        return 0.0;
    }

    // Renders the track's instrument playing `pitch` for most of the render,
    // optionally with a lane holding `key` at `laneValue` from the start.
    Render render(const QString& id, int pitch, const QString& laneKey = QString(),
                  double laneValue = 0.0) {
        model::Project copy = project->document();
        for (model::Track& track : copy.tracks) {
            if (QString::fromStdString(model::to_string(track.id)) != id) continue;
            model::Clip clip;
            clip.id = model::generate_uuid();
            clip.lengthBeats = 4.0;
            // A short note, ended while its sound still plays, then a long one
            // held past the end of its sound.
            for (const auto& [start, length] : {std::pair{0.0, 0.2}, std::pair{0.6, 0.7}}) {
                model::Note note;
                note.id = model::generate_uuid();
                note.pitch = pitch;
                note.startBeats = start;
                note.lengthBeats = length;
                clip.notes.push_back(note);
            }
            track.clips.push_back(clip);
            if (!laneKey.isEmpty()) {
                model::AutomationLane lane;
                lane.kind = model::AutomationTargetKind::Instrument;
                lane.key = laneKey.toStdString();
                lane.points.push_back({0.0, laneValue, {}});
                track.automation.push_back(lane);
            }
        }
        services::RenderSettings settings;
        settings.sampleRate = kRate;
        settings.lengthFrames = static_cast<std::int64_t>(kSeconds * kRate);
        settings.samplesDir = project->samplesDirectory().toStdString();
        settings.masterLimiter = false;
        services::RenderResult result;
        std::string error;
        EXPECT_TRUE(services::render_project(copy, settings, result, &error)) << error;
        Render out;
        double sum = 0.0;
        for (std::size_t i = 0; i < result.samples.size(); i += 2) {
            const float v = result.samples[i];
            out.left.push_back(v);
            out.peak = std::max(out.peak, static_cast<double>(std::fabs(v)));
            sum += static_cast<double>(v) * v;
        }
        out.rms = out.left.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(out.left.size()));
        return out;
    }

    // Stores `value` under `key` (one undo step), renders, and undoes it.
    Render renderStored(const QString& id, const QString& key, double value, int pitch) {
        project->setInstrumentParameter(id, key, value);
        Render out = render(id, pitch);
        project->undo();
        return out;
    }

    // The pitch a key's render plays: its pad's note on a drum rack.
    static int pitchFor(const QString& key, int fallback) {
        if (!key.startsWith("pad")) return fallback;
        return key.mid(3, key.indexOf(':') - 3).toInt();
    }

    // Each key at its minimum against its default (at its maximum when the
    // minimum sounds as the default does, as a clamped attack does): the render
    // changes, and the same value through a lane gives the same render. Keys in
    // `silentKeys` make silence at their minimum 0; `inaudible` names knob ids
    // that this one render cannot hear.
    void checkEveryKey(const QString& id, int pitch, const QStringList& silentKeys,
                       const QStringList& inaudible) {
        const std::vector<Row> list = rows(id);
        ASSERT_FALSE(list.empty());
        for (const Row& row : list) {
            const std::string key = row.key.toStdString();
            // The player numbers the voices of its copies itself.
            if (row.key.endsWith("voice")) continue;
            const int note = pitchFor(row.key, pitch);
            const Render atDefault = renderStored(id, row.key, row.defaultValue, note);
            ASSERT_GT(atDefault.peak, 1e-3) << key;
            double value = row.min;
            Render moved = renderStored(id, row.key, value, note);
            if (difference(atDefault, moved) <= 1e-4 * atDefault.peak &&
                row.max != row.defaultValue) {
                value = row.max;
                moved = renderStored(id, row.key, value, note);
            }
            if (!inaudible.contains(row.key.mid(row.key.indexOf(':') + 1))) {
                EXPECT_GT(difference(atDefault, moved), 1e-4 * atDefault.peak)
                    << key << " at " << row.min << " and " << row.max << " sounds as at "
                    << row.defaultValue;
            }
            if (silentKeys.contains(row.key)) {
                EXPECT_LT(moved.peak, 1e-6) << key;
            }
            // The lane moves the same knob to the same value over the default.
            project->setInstrumentParameter(id, row.key, row.defaultValue);
            const Render automated = render(id, note, row.key, value);
            project->undo();
            // A pad's note is what its key points at, fixed when the song is built.
            if (row.key.startsWith("pad") && row.key.endsWith(":note")) continue;
            EXPECT_LE(difference(automated, moved), 1e-3 * atDefault.peak)
                << key << ": the lane at " << value << " differs from the stored value";
        }
    }
};

TEST_F(InstrumentSoundTest, DrumRackPadAndKitKeys) {
    const json pads = json::array({
        {{"note", 36}, {"sample", "low.wav"}, {"gain", 1.0}, {"release_ms", 150}},
        {{"note", 38}, {"sample", "high.wav"}, {"gain", 1.0}, {"release_ms", 150}},
    });
    const QString id = trackWith("Drum Rack", {{"pads", pads}});
    // Pads play their sound once at its own pitch to its end ("end" 0 is the
    // end); one note chokes nothing; the kit mixer's inputs 2 to 4 carry no pad in a two-pad kit.
    checkEveryKey(id, 36, {"pad36:gain", "pad38:gain", "racklevel:amount"},
                  {"root_note", "release_ms", "end", "choke", "level_2", "level_3", "level_4"});
}

TEST_F(InstrumentSoundTest, InstrumentRackLevelLayerAndPlainKeys) {
    const QString id = trackWith("Instrument Rack");
    // Glide needs overlapping notes, bend range a bend, FM depth an FM cable;
    // the layers' first oscillator is no pulse and their velocity reaches no
    // level; the layer mixer's inputs 3 and 4 are free.
    checkEveryKey(id, 60, {"racklevel:amount"},
                  {"glide_ms", "bend_range", "velocity_curve", "pulse_width", "fm_depth",
                   "level_3", "level_4"});
    // One layer silenced leaves the other.
    const Render both = renderStored(id, "layer0:amount", 1.0, 60);
    const Render second = renderStored(id, "layer0:amount", 0.0, 60);
    EXPECT_GT(second.rms, 1e-4);
    EXPECT_LT(second.rms, both.rms);
}

TEST_F(InstrumentSoundTest, SamplerKeys) {
    const QString id = trackWith("Sampler");
    project->setSamplerSample(id, "low.wav");
    // "end" 0 is the end of the sound; one sampler has no one to choke.
    checkEveryKey(id, 67, {"gain"}, {"end", "choke"});
}

TEST_F(InstrumentSoundTest, BuiltInInstrumentKeysAndCoarseTune) {
    const QString id = trackWith("Square Bass");
    checkEveryKey(id, 48, {}, {"glide_ms", "bend_range", "velocity_curve", "fm_depth"});
    // Coarse tune by 12 moves the pitch an octave.
    const double base = strongest_hz(renderStored(id, "coarse", 0.0, 48));
    const double up = strongest_hz(renderStored(id, "coarse", 12.0, 48));
    EXPECT_NEAR(up, 2.0 * base, 2.0 * kRate / 4096.0); // within two bins
}

} // namespace
} // namespace vireon::app
