/*
 * Checks the groove controller by building a small project, asking for a groove from a MIDI clip,
 * an audio clip or a named template, and reading the outcome back. That outcome is the returned
 * map, the project's track descriptions, its undo depth or its signals. Copied hits are expected
 * on a grid of four steps to the beat and four beats to the bar, so they start at multiples of
 * 0.25. An audition leaves the project as it was, while a successful generate adds one clip as a
 * single undo step.
 */
#include "app/pulsor_controller.h"
#include "tests/app/creative_fixture.h"
#include "tests/support/signal_log.h"

#include <QDir>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace vireon::testing {
namespace {

using app::PulsorController;

// The base fixture is built first, so the project and the instrument exist when the controller is
// bound to them. As a member of the derived class, pulsor is also destroyed before they are.
class PulsorTest : public CreativeFixture {
protected:
    PulsorTest() : pulsor(*project, *instrument) {}

    // Passes the same sixth argument, 7, on each call, so two auditions with equal arguments can
    // be compared as whole maps. The template id is the last parameter here but the fourth in the
    // controller's own call.
    QVariantMap audition(const QString& source, const QString& target, const QString& generator,
                         int bars = 1, const QString& scaleId = QString(), int root = 0,
                         const QString& templateId = QString()) {
        return pulsor.audition(source, target, generator, templateId, bars, 7, scaleId, root);
    }
    // A refused result has no events and gives an empty vector, just like a groove without hits,
    // so tests that expect no hits must check "ok" as well.
    static std::vector<int> pitches(const QVariantMap& result) {
        std::vector<int> out;
        for (const QVariant& event : result.value("events").toList())
            out.push_back(event.toMap().value("pitch").toInt());
        return out;
    }
    // Finds the track by id and returns its clip at that position in the clip list. An unknown
    // track or an index past the end gives an empty map instead of failing, which the undo test
    // uses to see that a clip is gone.
    QVariantMap clipDescription(const QString& track, int index) {
        for (const QVariant& entry : project->tracks()) {
            const QVariantMap map = entry.toMap();
            if (map.value("id").toString() == track)
                return map.value("clipList").toList().value(index).toMap();
        }
        return {};
    }
    // Searches the map from patch to category for the first key filed under "drums". It returns an
    // empty string when there is none, so callers must check before using it as an instrument.
    QString drumPatch() const {
        const QVariantMap categories = instrument->patchCategories();
        for (auto it = categories.begin(); it != categories.end(); ++it)
            if (it.value().toString() == "drums") return it.key();
        return QString();
    }

    PulsorController pulsor;
};

// The audio track is added only to be left out of the MIDI track list. The template ids are
// compared as a list, so their order is part of what is checked.
TEST_F(PulsorTest, ListsClipsMidiTracksAndTemplates) {
    const Scene scene = midiClip({{60, 0.0}});
    const QString audioTrack = project->addAudioTrack();
    const QVariantList clips = pulsor.sourceClips();
    ASSERT_EQ(clips.size(), 1);
    QString trackName;
    // The fixture chose the track's name, so it is looked up rather than written into the
    // expectation. The check that follows keeps a failed lookup from comparing against an empty
    // name.
    for (const QVariant& entry : project->tracks())
        if (entry.toMap().value("id").toString() == scene.track)
            trackName = entry.toMap().value("name").toString();
    ASSERT_FALSE(trackName.isEmpty());
    EXPECT_EQ(clips.front().toMap(), (QVariantMap{{"id", scene.clip},
                                                  {"name", "Clip"},
                                                  {"kind", "midi"},
                                                  {"trackId", scene.track},
                                                  {"trackName", trackName}}));
    const QVariantList tracks = pulsor.midiTracks();
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks.front().toMap().value("id").toString(), scene.track);
    EXPECT_NE(tracks.front().toMap().value("id").toString(), audioTrack);
    QStringList ids;
    for (const QVariant& entry : pulsor.templates()) ids << entry.toMap().value("id").toString();
    EXPECT_EQ(ids, (QStringList{"dance", "swing", "ballad", "trap"}));
}

// The lists' revision moves with what the lists show and with nothing else.
TEST_F(PulsorTest, ListsRevisionMovesOnlyWhenTheListsDiffer) {
    const Scene scene = midiClip({{60, 0.0}});
    struct Case {
        const char* edit;
        std::function<void()> apply;
        bool moves;
    };
    // The cases run in order on one project, each starting from what the one before left. The undo
    // has to come right after "clip added": it takes that clip back, which the lists show, whereas
    // undoing an audio track would change neither list.
    const std::vector<Case> cases = {
        {"note added", [&] { project->addNote(scene.track, scene.clip, 62, 90, 1.0, 0.5); }, false},
        {"volume", [&] { project->setTrackVolume(scene.track, 0.5); }, false},
        {"clip renamed", [&] { project->setClipName(scene.track, scene.clip, "Beat"); }, true},
        {"track renamed", [&] { project->renameTrack(scene.track, "Drums"); }, true},
        {"audio track added", [&] { project->addAudioTrack(); }, false},
        {"track added", [&] { project->addTrack(); }, true},
        {"clip added", [&] { project->addEmptyClip(scene.track, 8.0, 4.0); }, true},
        {"undo", [&] { project->undo(); }, true},
    };
    for (const Case& c : cases) {
        // The revision and both lists are captured before the edit, so each case is judged only by
        // its own change and not by the sum of the earlier ones.
        const int before = pulsor.listsRevision();
        const QVariantList clips = pulsor.sourceClips();
        const QVariantList tracks = pulsor.midiTracks();
        c.apply();
        // The lists themselves are compared first. This proves that the expected flag in the table
        // is right before the revision is held to the same flag.
        const bool differs = pulsor.sourceClips() != clips || pulsor.midiTracks() != tracks;
        EXPECT_EQ(differs, c.moves) << c.edit;
        EXPECT_EQ(pulsor.listsRevision() != before, c.moves) << c.edit;
        // Reading the revision must not move it, or a view that polls it would see a change each
        // time.
        EXPECT_EQ(pulsor.listsRevision(), pulsor.listsRevision()) << c.edit;
    }
}

// A template needs only a target, so its message is the same with and without a source clip. The
// other generator needs both, and its message names both even when just one is missing.
TEST_F(PulsorTest, RefusalsNameWhatIsMissing) {
    const Scene scene = midiClip({{60, 0.0}});
    struct Case {
        QString source, target, generator, message;
    };
    for (const Case& c : {
             Case{"", "", "template", "pick a target MIDI track first"},
             Case{scene.clip, "", "template", "pick a target MIDI track first"},
             Case{"", scene.track, "copy", "pick a source clip and a target MIDI track first"},
             Case{scene.clip, "", "copy", "pick a source clip and a target MIDI track first"},
         }) {
        const QVariantMap heard = audition(c.source, c.target, c.generator);
        EXPECT_FALSE(heard.value("ok").toBool());
        EXPECT_EQ(heard.value("message").toString(), c.message) << c.generator.toStdString();
        // A refusal leaves the events key out altogether instead of giving an empty list.
        EXPECT_FALSE(heard.contains("events"));
        // Generate has to refuse with the same words as audition, and must do so before it touches
        // the project, so the undo depth stays where it was.
        const int before = undoDepth();
        const QVariantMap made =
            pulsor.generate(c.source, c.target, c.generator, "dance", 1, 1, "", 0);
        EXPECT_EQ(made.value("message").toString(), c.message);
        EXPECT_EQ(undoDepth(), before);
    }
}

// A name that matches no generator falls back to a plain copy instead of being refused, and
// "Humanize" with a capital is such a name. Only the lower-case spelling gives a different groove.
TEST_F(PulsorTest, GeneratorNamesAreCaseSensitive) {
    const Scene scene = midiClip({{60, 0.0}, {62, 1.0}, {64, 2.5}});
    const QVariantMap copy = audition(scene.clip, scene.track, "copy");
    EXPECT_EQ(audition(scene.clip, scene.track, "Humanize"), copy);
    EXPECT_EQ(audition(scene.clip, scene.track, "anything"), copy);
    EXPECT_NE(audition(scene.clip, scene.track, "humanize"), copy);
    EXPECT_EQ(pitches(copy), (std::vector<int>{60, 62, 64}));
    const QVariantList events = copy.value("events").toList();
    EXPECT_DOUBLE_EQ(events.at(2).toMap().value("startBeats").toDouble(), 2.5);
}

// With one bar there are 16 steps, 0 to 15. The hits at 0.0 and 0.1 share step 0, so 61 is
// dropped. The hit at 3.8 lands on step 15, which is beat 3.75. The hit at 7.0 lies past the bar
// and is moved to step 15 too, but 63 already holds it, so 64 is dropped.
TEST_F(PulsorTest, FirstHitOfAStepWinsAndLateHitsFallOnTheLastStep) {
    const Scene scene = midiClip({{60, 0.0}, {61, 0.1}, {62, 1.0}, {63, 3.8}, {64, 7.0}}, 8.0);
    const QVariantMap heard = audition(scene.clip, scene.track, "copy", 1);
    EXPECT_EQ(pitches(heard), (std::vector<int>{60, 62, 63}));
    const QVariantList events = heard.value("events").toList();
    EXPECT_DOUBLE_EQ(events.at(1).toMap().value("startBeats").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(events.at(2).toMap().value("startBeats").toDouble(), 3.75);
}

TEST_F(PulsorTest, BarsAreClampedForTheGrooveButTheClipAndMessageKeepTheRequest) {
    const Scene scene = midiClip({{60, 0.0}, {62, 40.0}, {64, 70.0}}, 72.0);
    // A request for 0 bars is grooved as one bar, yet the message still says 0. The clip's length
    // follows the request as well, with a floor of one beat, so it comes out as 1.0 and not 4.0.
    const QVariantMap none = pulsor.generate(scene.clip, scene.track, "copy", "", 0, 1, "", 0);
    EXPECT_TRUE(none.value("ok").toBool());
    EXPECT_EQ(none.value("message").toString(), "grooved Clip into a 0-bar clip");
    const QVariantMap small = clipDescription(scene.track, 1);
    EXPECT_DOUBLE_EQ(small.value("length").toDouble(), 1.0);
    // One bar: every hit sits in steps 0..15.
    for (const QVariant& note : small.value("notes").toList())
        EXPECT_LT(note.toList().at(1).toDouble(), 4.0);

    // The clip gets the full 20 * 4 = 80 beats, while the groove stops at 16 bars, or 64 beats.
    // Its last step is therefore 255, which starts at 255 * 0.25 = 63.75.
    const QVariantMap many = pulsor.generate(scene.clip, scene.track, "copy", "", 20, 1, "", 0);
    EXPECT_EQ(many.value("message").toString(), "grooved Clip into a 20-bar clip");
    const QVariantMap big = clipDescription(scene.track, 2);
    EXPECT_DOUBLE_EQ(big.value("length").toDouble(), 80.0);
    std::vector<double> starts;
    // Each note is a plain list here, with its start in beats at index 1.
    for (const QVariant& note : big.value("notes").toList())
        starts.push_back(note.toList().at(1).toDouble());
    // 16 bars at most: the hit at beat 70 lands on the last step, 63.75.
    EXPECT_EQ(starts, (std::vector<double>{0.0, 40.0, 63.75}));
}

TEST_F(PulsorTest, MelodicTargetsSnapToTheKeyDrumTargetsNever) {
    const Scene scene = midiClip({{61, 0.0}, {66, 1.0}});
    // Both notes lie midway between two notes of the scale: 61 between 60 and 62, and 66 between
    // 65 and 67. The results 60 and 65 show that a tie goes to the lower one.
    EXPECT_EQ(pitches(audition(scene.clip, scene.track, "copy", 1, "minor", 0)),
              (std::vector<int>{60, 65}));
    // An unknown scale leaves the pitches alone instead of refusing the groove.
    EXPECT_EQ(pitches(audition(scene.clip, scene.track, "copy", 1, "no-such-scale", 0)),
              (std::vector<int>{61, 66}));

    // A track counts as a drum target in two ways, both tried here: by the "Drum Rack" instrument,
    // and by a patch from the drums category.
    const QString drums = project->addTrack();
    project->setTrackInstrument(drums, "Drum Rack");
    EXPECT_EQ(pitches(audition(scene.clip, drums, "copy", 1, "minor", 0)),
              (std::vector<int>{61, 66}));
    const QString kit = drumPatch();
    ASSERT_FALSE(kit.isEmpty());
    const QString patchDrums = project->addTrack();
    project->setTrackInstrument(patchDrums, kit);
    // Confirms that the track took the patch. Otherwise the track would still be melodic, and the
    // failure below would wrongly point at the snapping.
    ASSERT_EQ(project->trackInstrument(patchDrums), kit);
    EXPECT_EQ(pitches(audition(scene.clip, patchDrums, "copy", 1, "minor", 0)),
              (std::vector<int>{61, 66}));
}

TEST_F(PulsorTest, GenerateWritesWhatAuditionPlaysAsOneUndoStep) {
    const Scene scene = midiClip({{60, 0.0}, {64, 0.5}, {67, 1.25}, {72, 3.0}}, 4.0);
    const QString target = project->addTrack();
    // The depth is taken after the target track is added, so that setup step is not counted with
    // the groove.
    const int before = undoDepth();
    const QVariantMap heard = pulsor.audition(scene.clip, target, "humanize", "", 4, 99, "", 0);
    EXPECT_EQ(undoDepth(), before) << "audition writes nothing";
    // The arguments match the audition's exactly, 99 included. The comparison below relies on both
    // calls arriving at the same humanized hits.
    const QVariantMap made = pulsor.generate(scene.clip, target, "humanize", "", 4, 99, "", 0);
    ASSERT_TRUE(made.value("ok").toBool());
    EXPECT_EQ(undoDepth(), before + 1);
    EXPECT_EQ(project->undoText(), "Generate groove");

    const QVariantMap clip = clipDescription(target, 0);
    const std::vector<NoteRow> written = notesOf(target, clip.value("id").toString());
    const QVariantList events = heard.value("events").toList();
    ASSERT_EQ(written.size(), static_cast<std::size_t>(events.size()));
    // Notes and events are paired by index, so the order of the written notes is checked along
    // with their values.
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QVariantMap event = events.at(i).toMap();
        const NoteRow& row = written.at(static_cast<std::size_t>(i));
        EXPECT_EQ(row.pitch, event.value("pitch").toInt());
        EXPECT_EQ(row.velocity, event.value("velocity").toInt());
        EXPECT_DOUBLE_EQ(row.start, event.value("startBeats").toDouble());
        EXPECT_DOUBLE_EQ(row.length, event.value("lengthBeats").toDouble());
    }
    project->undo();
    EXPECT_TRUE(clipDescription(target, 0).isEmpty()) << "one Ctrl+Z takes the whole groove";
}

// However many notes a groove has, the views and the live mix hear of it once.
TEST_F(PulsorTest, AGrooveIsOneNoticeOfChange) {
    // Four source notes make the counts telling: one notice for each note would show up as four or
    // more instead of one.
    const Scene scene = midiClip({{60, 0.0}, {64, 0.5}, {67, 1.25}, {72, 3.0}}, 4.0);
    const QString target = project->addTrack();
    const int revision = project->revision();
    // The log is attached after the setup edits, so it holds only what generate sends out.
    SignalLog log(project.get());
    ASSERT_TRUE(
        pulsor.generate(scene.clip, target, "humanize", "", 4, 99, "", 0).value("ok").toBool());
    ASSERT_GE(notesOf(target, clipDescription(target, 0).value("id").toString()).size(), 4u);
    EXPECT_EQ(log.count("projectChanged"), 1);
    EXPECT_EQ(log.count("historyChanged"), 1);
    EXPECT_EQ(project->revision(), revision + 1);
}

// A new groove goes after the target track's last clip, never over it.
TEST_F(PulsorTest, AGrooveFollowsTheLastClipOfItsTrack) {
    const Scene scene = midiClip({{60, 0.0}}, 8.0);
    ASSERT_TRUE(
        pulsor.generate(scene.clip, scene.track, "copy", "", 1, 1, "", 0).value("ok").toBool());
    ASSERT_TRUE(
        pulsor.generate(scene.clip, scene.track, "copy", "", 2, 1, "", 0).value("ok").toBool());
    // The source clip fills beats 0 to 8, so the one-bar groove starts at 8. That groove ends at 8
    // + 4 = 12, where the second one begins.
    EXPECT_DOUBLE_EQ(clipDescription(scene.track, 0).value("start").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(clipDescription(scene.track, 1).value("start").toDouble(), 8.0);
    EXPECT_DOUBLE_EQ(clipDescription(scene.track, 2).value("start").toDouble(), 12.0);
    // With no clip to follow, the groove starts at beat 0.
    const QString empty = project->addTrack();
    ASSERT_TRUE(pulsor.generate("", empty, "template", "dance", 1, 1, "", 0).value("ok").toBool());
    EXPECT_DOUBLE_EQ(clipDescription(empty, 0).value("start").toDouble(), 0.0);
}

TEST_F(PulsorTest, TemplateNeedsNoSourceAndAClipRefusalIsReported) {
    const QString target = project->addTrack();
    const QVariantMap made = pulsor.generate("", target, "template", "dance", 2, 1, "", 0);
    EXPECT_TRUE(made.value("ok").toBool());
    EXPECT_EQ(made.value("message").toString(), "added a dance 2-bar groove to the track");
    EXPECT_FALSE(clipDescription(target, 0).value("notes").toList().isEmpty());

    // A template passes the check for a missing target because an id is given. The refusal comes
    // later, when no clip can be created on a track that does not exist.
    const QVariantMap refused =
        pulsor.generate("", "no-such-track", "template", "dance", 2, 1, "", 0);
    EXPECT_FALSE(refused.value("ok").toBool());
    EXPECT_EQ(refused.value("message").toString(), "could not create a clip on that track");
}

// An audio track whose one clip plays `source` (as stored, unchecked).
QString audioClipOf(app::ProjectController& project, const std::string& source) {
    // Works on a copy of the document and hands it back whole, so the tracks already in the
    // project are kept and the source path is stored exactly as given.
    model::Project doc = project.document();
    model::Track track;
    track.id = model::generate_uuid();
    track.name = "Beat";
    track.kind = model::TrackKind::Audio;
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.name = "Loop";
    clip.lengthBeats = 8.0;
    clip.audioSource = source;
    track.clips.push_back(clip);
    doc.tracks.push_back(track);
    project.resetDocument(doc, "");
    return QString::fromStdString(model::to_string(clip.id));
}

// Clicks at the given seconds in two seconds of 48 kHz silence.
std::vector<float> clicks(const std::vector<double>& seconds) {
    std::vector<float> samples(96000, 0.0f);
    for (const double at : seconds) {
        // Each click lasts 480 samples, or 10 ms. It flips sign at each sample and fades from 0.9
        // to almost nothing, which gives a sharp start. The second bound cuts off a click that
        // would run past the buffer.
        const auto from = static_cast<std::size_t>(at * 48000.0);
        for (std::size_t i = from; i < from + 480 && i < samples.size(); ++i)
            samples[i] = (i % 2 == 0 ? 0.9f : -0.9f) * (1.0f - float(i - from) / 480.0f);
    }
    return samples;
}

TEST_F(PulsorTest, AudioSourcesGiveTheirHitsInBeats) {
    // Just after each beat: a hit is found up to a few milliseconds early.
    writeWav("hits.wav", clicks({0.01, 0.51, 1.01, 1.51}), 48000);
    const QString clip = audioClipOf(*project, "hits.wav");
    // At 120 beats a minute a beat lasts 0.5 s, so the clicks fall at beats 0.02, 1.02, 2.02 and
    // 3.02, on steps 0, 4, 8 and 12.
    project->setTempo(120.0);
    const QString target = project->addTrack();
    const QVariantMap heard = audition(clip, target, "copy", 1);
    ASSERT_TRUE(heard.value("ok").toBool());
    std::vector<double> starts;
    for (const QVariant& event : heard.value("events").toList())
        starts.push_back(event.toMap().value("startBeats").toDouble());
    EXPECT_EQ(starts, (std::vector<double>{0.0, 1.0, 2.0, 3.0}));
    // Audio hits have no pitch of their own; these four are numbered upwards from 36 in the order
    // they occur.
    EXPECT_EQ(pitches(heard), (std::vector<int>{36, 37, 38, 39}));
}

// The file exists and holds four clicks, so an empty result cannot come from a missing or silent
// recording. The stored path climbs out with "..", and the audition still answers ok, only without
// hits.
TEST_F(PulsorTest, AnAudioSourceOutsideTheSamplesFolderIsNotRead) {
    QDir(data.path()).mkpath("private");
    writeWav(data.folder("private/hits.wav"), clicks({0.0, 0.5, 1.0, 1.5}), 48000);
    const QString clip = audioClipOf(*project, "../private/hits.wav");
    const QString target = project->addTrack();
    const QVariantMap heard = audition(clip, target, "copy", 1);
    ASSERT_TRUE(heard.value("ok").toBool());
    EXPECT_TRUE(heard.value("events").toList().isEmpty());
}

} // namespace
} // namespace vireon::testing
