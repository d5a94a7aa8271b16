/*
 * Checks the track rows a project controller gives out, as the plain list from tracks() and as the
 * item model from trackModel() with its nested clip rows. A test either loads a hand-built
 * document with resetDocument or edits through the controller, then reads the rows back and
 * compares them. The running count from trackRowsBuilt() shows how much work an edit cost, so the
 * list is read before the starting count is taken and read again before the count is compared.
 * ModelLog listens to the models' signals and is attached after the set-up edits, so that it holds
 * just what the edits under test told. Undo is used throughout to show that rows and keys come
 * back to equal values.
 */
#include "app/project_controller.h"

#include "engine/instruments/device_registry.h"
#include "engine/instruments/patch.h"
#include "model/records.h"
#include "services/render/track_instrument.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"

#include <QAbstractItemModel>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;

using vireon::testing::textOf;

// Sets just a fresh id and the name; kind, volume, group and the rest stay at the model's
// defaults, and some tests rely on that, such as the one expecting kind "midi" without setting it.
model::Track makeTrack(const std::string& name) {
    model::Track track;
    track.id = model::generate_uuid();
    track.name = name;
    return track;
}

// Builds a clip at beat 4 whose note i has pitch 60 + i and starts at 0.5 * i, so the third of
// three notes is pitch 62 at 1.0. The clip's length is left at the model's default, and a count of
// 0 gives a clip without notes.
model::Clip clipWithNotes(int count) {
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.name = "Riff";
    clip.startBeats = 4.0;
    for (int i = 0; i < count; ++i) {
        model::Note note;
        note.id = model::generate_uuid();
        note.pitch = 60 + i;
        note.startBeats = 0.5 * i;
        note.lengthBeats = 0.25;
        clip.notes.push_back(note);
    }
    return clip;
}

// Leaves name, parameters and the enabled flag at their defaults, so a test sets what it wants to
// see in the row. An unregistered type id is accepted here too, as nothing is looked up.
model::Device device(const std::string& typeId) {
    model::Device d;
    d.id = model::generate_uuid();
    d.typeId = typeId;
    return d;
}

// The project that the tests drive comes from ProjectFixture; this class adds the two starting
// points they share, a loaded document and a pair of tracks with an effect.
class TrackListTest : public ::testing::Test, protected ProjectFixture {
protected:
    // Loads the document in place of the current one and returns the row of its first track, for
    // tests that look at one track.
    QVariantMap only(const model::Project& doc) {
        project->resetDocument(doc, "");
        const QVariantList list = project->tracks();
        // EXPECT is used because the ASSERT macros return without a value and so can't stand in a
        // function that returns a map. The empty-list case is therefore handled on the next line,
        // as front() needs at least one element.
        EXPECT_EQ(list.size(), static_cast<qsizetype>(doc.tracks.size()));
        return list.isEmpty() ? QVariantMap() : list.front().toMap();
    }

    // Two tracks, an effect of `type` on the second; the list read and the
    // rows built so far, before the edit under test.
    struct TwoTracks {
        // Ids of the two tracks and of the effect. The tests unpack this struct by position with
        // structured bindings, so the order of the fields is part of its use.
        QString first, second, effect;
        QVariantList before;
        int built = 0;
    };
    // The effect goes on the second track, which leaves the first as the untouched row that must
    // compare equal after an edit.
    TwoTracks twoTracksWithAnEffect(const char* type) {
        TwoTracks t;
        t.first = project->addTrack();
        t.second = project->addTrack();
        t.effect = project->addDevice(t.second, QString::fromLatin1(type), "");
        // Reading the list builds its rows, so it has to come before the count is taken. The other
        // way round, the rows of this first read would be charged to the edit under test.
        t.before = project->tracks();
        t.built = project->trackRowsBuilt();
        return t;
    }
};

TEST_F(TrackListTest, EmptyProjectGivesAnEmptyList) {
    EXPECT_TRUE(project->tracks().isEmpty());
}

TEST_F(TrackListTest, MidiTrackCountsClipsAndNotes) {
    model::Project doc;
    model::Track track = makeTrack("Keys");
    track.volume = 0.8;
    track.pan = -0.5;
    track.muted = true;
    // One clip has three notes and the other none, so the row's totals must be 2 clips and 3
    // notes: the note count is a sum over the clips, and an empty clip still counts as a clip.
    track.clips = {clipWithNotes(3), clipWithNotes(0)};
    doc.tracks.push_back(track);
    const QVariantMap map = only(doc);
    EXPECT_EQ(map["id"].toString(), textOf(track.id));
    EXPECT_EQ(map["name"].toString(), "Keys");
    EXPECT_EQ(map["index"].toInt(), 0);
    EXPECT_EQ(map["kind"].toString(), "midi");
    EXPECT_EQ(map["instrument"].toString(), "");
    EXPECT_EQ(map["volume"].toDouble(), 0.8);
    EXPECT_EQ(map["pan"].toDouble(), -0.5);
    EXPECT_TRUE(map["muted"].toBool());
    EXPECT_FALSE(map["solo"].toBool());
    EXPECT_EQ(map["groupId"].toString(), "");
    EXPECT_EQ(map["clips"].toInt(), 2);
    EXPECT_EQ(map["notes"].toInt(), 3);
    EXPECT_EQ(map["devices"].toInt(), 0);
    EXPECT_TRUE(map["fmValues"].toMap().isEmpty());
    const QVariantList clips = map["clipList"].toList();
    ASSERT_EQ(clips.size(), 2);
    const QVariantMap clip = clips[0].toMap();
    EXPECT_EQ(clip["id"].toString(), textOf(track.clips[0].id));
    EXPECT_EQ(clip["name"].toString(), "Riff");
    EXPECT_EQ(clip["start"].toDouble(), 4.0);
    // The helper sets no length, so this 4.0 is the model's default and not the start value of 4.0
    // repeated.
    EXPECT_EQ(clip["length"].toDouble(), 4.0);
    EXPECT_FALSE(clip["audio"].toBool());
    // A MIDI clip leaves these keys out altogether; an empty or zero value under one of them would
    // fail here.
    for (const char* key : {"source", "offsetSeconds", "warp", "audioSeconds", "peaks"})
        EXPECT_FALSE(clip.contains(key)) << key;
    const QVariantList notes = clip["notes"].toList();
    ASSERT_EQ(notes.size(), 3);
    // A note is listed as pitch, start and length. The third note has i = 2, which gives 60 + 2,
    // 0.5 * 2 and the fixed 0.25.
    EXPECT_EQ(notes[2].toList(), (QVariantList{62, 1.0, 0.25}));
}

TEST_F(TrackListTest, AudioClipCarriesItsSource) {
    model::Project doc;
    model::Track track = makeTrack("Loop");
    track.kind = model::TrackKind::Audio;
    model::Clip clip = clipWithNotes(0);
    // The test creates no such file: the row has to report the source, offset and warp setting
    // from the clip itself.
    clip.audioSource = "missing.wav";
    clip.audioOffsetSeconds = 1.5;
    clip.warp = true;
    track.clips.push_back(clip);
    doc.tracks.push_back(track);
    const QVariantMap map = only(doc)["clipList"].toList()[0].toMap();
    EXPECT_TRUE(map["audio"].toBool());
    EXPECT_EQ(map["source"].toString(), "missing.wav");
    EXPECT_EQ(map["offsetSeconds"].toDouble(), 1.5);
    EXPECT_TRUE(map["warp"].toBool());
}

TEST_F(TrackListTest, DeviceValuesAreTheDefaultsUnderTheStoredOnes) {
    model::Project doc;
    model::Track track = makeTrack("Vox");
    model::Device delay = device("vireon.delay");
    delay.name = "Echo";
    delay.parameters["mix"] = 0.7;
    // A stored value whose id matches no knob of the device. It must be kept in the row beside the
    // real knobs.
    delay.parameters["not_a_knob"] = 2.0;
    model::Device unknown = device("vireon.nothing");
    unknown.enabled = false;
    unknown.parameters["x"] = 1.0;
    track.devices = {delay, unknown};
    doc.tracks.push_back(track);
    const QVariantList devices = only(doc)["deviceList"].toList();
    ASSERT_EQ(devices.size(), 2);
    const QVariantMap first = devices[0].toMap();
    EXPECT_EQ(first["id"].toString(), textOf(delay.id));
    // The row's "deviceId" is the type id, while "id" names this one device on the track.
    EXPECT_EQ(first["deviceId"].toString(), "vireon.delay");
    EXPECT_EQ(first["name"].toString(), "Echo");
    EXPECT_TRUE(first["enabled"].toBool());
    const QVariantMap values = first["values"].toMap();
    const auto fresh = engine::create_device("vireon.delay");
    ASSERT_TRUE(fresh);
    // The stored "mix" replaces a default and adds no entry, while "not_a_knob" adds one, hence
    // the number of knobs plus 1.
    EXPECT_EQ(values.size(), static_cast<qsizetype>(fresh->knobs.specs().size()) + 1);
    for (const engine::KnobSpec& spec : fresh->knobs.specs()) {
        // The expected values come from a newly created device, so the test follows the registry
        // when a default changes; "mix" alone is expected at its stored 0.7.
        const double expected = std::string(spec.id) == "mix" ? 0.7 : spec.defaultValue;
        EXPECT_EQ(values[spec.id].toDouble(), expected) << spec.id;
    }
    EXPECT_EQ(values["not_a_knob"].toDouble(), 2.0);
    const QVariantMap second = devices[1].toMap();
    EXPECT_FALSE(second["enabled"].toBool());
    // An unregistered type has no defaults to lay underneath, so its values are exactly the stored
    // ones.
    EXPECT_EQ(second["values"].toMap(), (QVariantMap{{"x", 1.0}}));
}

TEST_F(TrackListTest, SidechainKeysNameTheKeyingTrack) {
    model::Project doc;
    // The empty name is deliberate: it brings out the "(unnamed track)" text that the row shows
    // for a source without a name.
    model::Track kick = makeTrack("");
    model::Track bass = makeTrack("Bass");
    model::Device keyed = device("vireon.compressor");
    model::set_sidechain_source(keyed, model::to_string(kick.id));
    model::Device orphan = device("vireon.compressor");
    // This source is a well-formed id that belongs to no track in the document, so the device must
    // appear in neither map. The delay, with no source set, is left out as well.
    model::set_sidechain_source(orphan, model::to_string(model::generate_uuid()));
    bass.devices = {keyed, orphan, device("vireon.delay")};
    doc.tracks = {kick, bass};
    project->resetDocument(doc, "");
    const QVariantMap map = project->tracks()[1].toMap();
    EXPECT_EQ(map["index"].toInt(), 1);
    EXPECT_EQ(map["sidechainKeys"].toMap(),
              (QVariantMap{{textOf(keyed.id), QStringLiteral("(unnamed track)")}}));
    EXPECT_EQ(map["sidechainKeyIds"].toMap(), (QVariantMap{{textOf(keyed.id), textOf(kick.id)}}));
}

// Keying an effect to another track changes the keyed track's row alone.
TEST_F(TrackListTest, AKeyChoiceRebuildsOnlyTheKeyedTracksRow) {
    const auto [kick, bass, squash, before, built] = twoTracksWithAnEffect("vireon.compressor");
    ASSERT_FALSE(squash.isEmpty());

    project->setDeviceSidechain(bass, squash, kick);
    // The change is recorded against the track that holds the effect, not the one chosen as its
    // source, and that decides which row is rebuilt.
    EXPECT_EQ(textOf(project->lastChange().track), bass);
    const QVariantList after = project->tracks();
    // The count is compared after tracks() has been read. One row more, with two tracks in the
    // list, means the source track's row was reused.
    EXPECT_EQ(project->trackRowsBuilt(), built + 1);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1].toMap()["sidechainKeyIds"].toMap(), (QVariantMap{{squash, kick}}));
}

TEST_F(TrackListTest, RoutingSendsAndInstrumentSettings) {
    model::Project doc;
    model::Track group = makeTrack("GROUP 1");
    group.kind = model::TrackKind::Group;
    model::Track ret = makeTrack("RETURN 1");
    ret.kind = model::TrackKind::Return;
    model::Track synth = makeTrack("Synth");
    synth.groupId = group.id;
    // The values are in the order return track, level, pre and pan, as the expected map below
    // shows. The row keys its sends by the return track's id.
    synth.sends.push_back({ret.id, 0.4, true, -0.25});
    synth.instrumentPatch = "Sampler";
    synth.instrumentConfig = nlohmann::json{{"sample", "Kick.wav"}, {"root", 60}};
    model::Track odd = makeTrack("Odd");
    // Settings that are a JSON array and not an object have no keys to show, so the row must give
    // an empty map for them.
    odd.instrumentConfig = nlohmann::json::array({1, 2});
    doc.tracks = {group, ret, synth, odd};
    project->resetDocument(doc, "");
    const QVariantList list = project->tracks();
    const QVariantMap map = list[2].toMap();
    EXPECT_EQ(map["groupId"].toString(), textOf(group.id));
    EXPECT_EQ(map["sends"].toMap(),
              (QVariantMap{
                  {textOf(ret.id), QVariantMap{{"level", 0.4}, {"pre", true}, {"pan", -0.25}}}}));
    EXPECT_EQ(map["instrument"].toString(), "Sampler");
    const QVariantMap config = map["instrumentConfig"].toMap();
    EXPECT_EQ(config["sample"].toString(), "Kick.wav");
    EXPECT_EQ(config["root"].toInt(), 60);
    EXPECT_TRUE(map["fmValues"].toMap().isEmpty());
    EXPECT_TRUE(list[3].toMap()["instrumentConfig"].toMap().isEmpty());
    EXPECT_EQ(project->trackInstrument(textOf(synth.id)), "Sampler");
    // Text that is no id and a valid id of no track both give an empty name, the same answer as
    // for a track without an instrument.
    EXPECT_EQ(project->trackInstrument("not an id"), "");
    EXPECT_EQ(project->trackInstrument(textOf(model::generate_uuid())), "");
}

TEST_F(TrackListTest, FmValuesComeFromTheBuiltInstrument) {
    model::Project doc;
    // One patch with FM values comes first, followed by four cases that must give none: two other
    // instruments, a name that matches no patch, and no instrument at all.
    for (const char* name : {"FM Bell", "Modular Lead", "Sampler", "No Such Patch", ""}) {
        model::Track track = makeTrack(name);
        track.instrumentPatch = name;
        doc.tracks.push_back(track);
    }
    project->resetDocument(doc, "");
    const QVariantList list = project->tracks();
    const QVariantMap bell = list[0].toMap()["fmValues"].toMap();
    engine::Patch patch;
    // Builds the same instrument apart from the controller, with empty settings, so that the row
    // is compared with what the engine would get and not with numbers copied into the test.
    ASSERT_TRUE(services::build_track_instrument("FM Bell", nlohmann::json::object(), {}, patch));
    const auto fm = engine::create_device("vireon.mod.fm");
    ASSERT_TRUE(fm);
    // Without this check an empty map could pass for some knobs, since a missing key reads as 0.0
    // and would equal a knob expected at 0.
    ASSERT_FALSE(bell.isEmpty());
    for (const engine::KnobSpec& spec : fm->knobs.specs()) {
        // The patch stores just some knob values, so a knob it doesn't mention is expected at the
        // default from its spec.
        const auto stored = patch.nodes[0].knobs.find(spec.id);
        const double expected =
            stored != patch.nodes[0].knobs.end() ? stored->second : spec.defaultValue;
        EXPECT_EQ(bell[spec.id].toDouble(), expected) << spec.id;
    }
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(list[i].toMap()["fmValues"].toMap().isEmpty()) << i;
}

TEST_F(TrackListTest, EveryReadAfterAChangeSeesIt) {
    const QString id = project->addTrack();
    EXPECT_EQ(project->tracks()[0].toMap()["volume"].toDouble(), 1.0);
    project->setTrackVolume(id, 0.5);
    EXPECT_EQ(project->tracks()[0].toMap()["volume"].toDouble(), 0.5);
    project->undo();
    EXPECT_EQ(project->tracks()[0].toMap()["volume"].toDouble(), 1.0);
    // A new document keeps the revision, and is seen all the same.
    model::Project doc;
    doc.tracks = {makeTrack("A"), makeTrack("B")};
    const int revision = project->revision();
    project->resetDocument(doc, "");
    // Pins the premise of this step: with the revision unchanged, a list kept by revision alone
    // would still show the one old track where two are expected.
    ASSERT_EQ(project->revision(), revision);
    EXPECT_EQ(project->tracks().size(), 2);
}

TEST_F(TrackListTest, AKnobEditRebuildsOneRowAndIsAValueChange) {
    const auto [drums, vox, delay, before, built] = twoTracksWithAnEffect("vireon.delay");
    ASSERT_FALSE(delay.isEmpty());

    project->setDeviceParameter(vox, delay, "mix", 0.25);
    // A knob edit has to be reported as a value change naming both track and device, in contrast
    // to the structural change that adding a track makes further down.
    EXPECT_TRUE(project->lastChange().is_value());
    EXPECT_EQ(project->lastChange().scope, model::ChangeScope::DeviceValue);
    EXPECT_EQ(textOf(project->lastChange().track), vox);
    EXPECT_EQ(textOf(project->lastChange().device), delay);
    const QVariantList after = project->tracks();
    EXPECT_EQ(project->trackRowsBuilt(), built + 1) << "the one row of the edited track";
    EXPECT_EQ(after[0], before[0]);
    const QVariantMap values = after[1].toMap()["deviceList"].toList()[0].toMap()["values"].toMap();
    EXPECT_EQ(values["mix"].toDouble(), 0.25);
    project->undo();
    // Undo must give back an equal list, and it costs one more row, for the edited track again:
    // built + 1 becomes built + 2.
    EXPECT_EQ(project->tracks(), before);
    EXPECT_EQ(project->trackRowsBuilt(), built + 2);

    project->setTempo(90.0);
    EXPECT_EQ(project->tracks(), before);
    EXPECT_EQ(project->trackRowsBuilt(), built + 2) << "no row shows the tempo";

    project->addTrack();
    EXPECT_TRUE(project->lastChange().is_structural());
    EXPECT_EQ(project->tracks().size(), 3);
    // All three rows are built anew, the two old ones and the new one, so the count goes from
    // built + 2 to built + 5.
    EXPECT_EQ(project->trackRowsBuilt(), built + 5) << "a new track rebuilds the list";
    EXPECT_EQ(project->tracks()[0].toMap()["id"].toString(), drums);
}

// A curve lives on its track: drawing it, and removing the effect it moves
// (its curve goes too), rebuild that track's row and no other.
TEST_F(TrackListTest, ACurveEditRebuildsOnlyItsTracksRow) {
    const auto [drums, vox, delay, before, built] = twoTracksWithAnEffect("vireon.delay");
    ASSERT_FALSE(delay.isEmpty());

    ASSERT_TRUE(project->setAutomationPoint(vox, delay, "mix", 0.0, 0.5));
    EXPECT_EQ(textOf(project->lastChange().track), vox);
    // This read builds the row that is counted next. A read follows each edit here, so that two
    // edits can't be served by a single rebuild.
    EXPECT_EQ(project->tracks()[0], before[0]);
    EXPECT_EQ(project->trackRowsBuilt(), built + 1) << "the row of the curve's track";
    ASSERT_TRUE(project->moveAutomationPoint(vox, delay, "mix", 0.0, 1.0, 0.25));
    // Moving the point keeps it on the same curve: there is still one lane afterwards.
    ASSERT_EQ(project->automationLanes(vox).size(), 1);
    EXPECT_EQ(project->tracks()[0], before[0]);
    EXPECT_EQ(project->trackRowsBuilt(), built + 2);

    project->removeDevice(vox, delay);
    ASSERT_TRUE(project->automationLanes(vox).isEmpty());
    const QVariantList after = project->tracks();
    // Removing the device takes its curve along in the same step, so one row is rebuilt for both,
    // and the single undo below brings both back.
    EXPECT_EQ(project->trackRowsBuilt(), built + 3) << "one step, one row";
    EXPECT_EQ(after[0], before[0]);
    EXPECT_TRUE(after[1].toMap()["deviceList"].toList().isEmpty());
    EXPECT_EQ(after[0].toMap()["id"].toString(), drums);

    project->undo();
    EXPECT_EQ(project->automationLanes(vox).size(), 1);
    EXPECT_EQ(project->tracks()[1].toMap()["deviceList"].toList().size(), 1);
    EXPECT_EQ(project->trackRowsBuilt(), built + 4);
}

// What the row model told its views: rows changed, inserted, removed, resets.
struct ModelLog {
    // Holds one entry for each row told, not for each signal: a change of rows 0 to 2 adds three
    // entries.
    std::vector<int> changed;
    // Holds one entry for each signal, so its length matches that of the changed rows only while
    // signals cover a single row.
    std::vector<QList<int>> roles; // of each change told
    std::vector<int> inserted;
    std::vector<int> removed;
    int resets = 0;

    // The connections hold the log's address and last as long as the model, so a log has to stay
    // where it was built while the model can still signal.
    explicit ModelLog(QAbstractItemModel* model) {
        QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                         [this](const QModelIndex& from, const QModelIndex& to,
                                const QList<int>& told) {
                             // Qt gives the last row as part of the range, hence <= here and in
                             // the two handlers below.
                             for (int row = from.row(); row <= to.row(); ++row)
                                 changed.push_back(row);
                             roles.push_back(told);
                         });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                         [this](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row) inserted.push_back(row);
                         });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, model,
                         [this](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row) removed.push_back(row);
                         });
        QObject::connect(model, &QAbstractItemModel::modelReset, model, [this] { ++resets; });
    }
};

TEST_F(TrackListTest, OneNoteEditRereadsOnlyItsOwnRow) {
    const QString a = project->addTrack();
    const QString b = project->addTrack();
    const QString c = project->addTrack();
    // Two clips are added, the later one in time first, so that the test can tell the edited
    // clip's row from its neighbour's.
    const QString other = project->addEmptyClip(b, 8.0, 4.0);
    const QString clip = project->addEmptyClip(b, 0.0, 4.0);
    ASSERT_FALSE(clip.isEmpty());
    TrackListModel* model = project->trackModel();
    ASSERT_EQ(model->rowCount(), 3);
    auto* clips = qobject_cast<ClipListModel*>(model->clipRows(1));
    ASSERT_NE(clips, nullptr);
    ASSERT_EQ(clips->rowCount(), 2);
    // The order of the clip rows is not assumed but looked up. With two rows, the other clip is
    // then at 1 - at.
    const int at = clips->get(0)["id"].toString() == clip ? 0 : 1;
    const QVariantList before{model->get(0), model->get(1), model->get(2)};
    const QVariantList listed = project->tracks();
    // Taken after both the model's rows and the plain list have been read, so both are up to date
    // and the next edit is charged for its own rows alone.
    const int built = project->trackRowsBuilt();
    ModelLog log(model);
    ModelLog clipLog(clips);

    const QString note = project->addNote(b, clip, 60, 100, 0.0, 1.0);
    ASSERT_FALSE(note.isEmpty());
    EXPECT_TRUE(log.changed.empty()) << "the track's own part is untold";
    EXPECT_EQ(clipLog.changed, std::vector<int>{at}) << "the edited clip only";
    // No read comes between the edit and this count. With the row model in use, one edited track
    // costs two rows, one for each form, where the tests on the plain list alone see one.
    EXPECT_EQ(project->trackRowsBuilt(), built + 2)
        << "the row of the list and of the model, no other row";
    // The whole row shows the new note count although the track's part was not told as changed,
    // because the count is kept out of that part.
    EXPECT_EQ(model->get(1)["notes"].toInt(), 1);
    EXPECT_EQ(model->get(0), before[0].toMap());
    EXPECT_EQ(model->get(2), before[2].toMap());
    // The same object must stay in place, since views and the log above are connected to it and
    // would hear nothing from a replacement.
    EXPECT_EQ(model->clipRows(1), clips) << "the track keeps its clip rows";

    // A note moved keeps the track's own values: its clip alone is told.
    project->editNote(b, clip, note, 62, 100, 0.0, 1.0);
    EXPECT_TRUE(log.changed.empty());
    EXPECT_EQ(clipLog.changed, (std::vector<int>{at, at}));
    project->undo();
    // The two undos take back the move and then the added note, and each tells the clip once: two
    // edits and two undos make the four entries below.
    project->undo();
    EXPECT_TRUE(log.changed.empty());
    EXPECT_EQ(clipLog.changed, (std::vector<int>{at, at, at, at}));
    EXPECT_EQ(model->get(1), before[1].toMap());

    // A track's own value leaves its clips untold.
    project->setTrackVolume(b, 0.25);
    EXPECT_EQ(log.changed, std::vector<int>{1});
    EXPECT_EQ(clipLog.changed.size(), 4u);
    EXPECT_EQ(model->data(model->index(1), TrackListModel::TrackRole).toMap()["volume"].toDouble(),
              0.25);
    EXPECT_FALSE(
        model->data(model->index(1), TrackListModel::TrackRole).toMap().contains("clipList"))
        << "the track's role carries no clips";
    EXPECT_FALSE(model->data(model->index(1), TrackListModel::TrackRole).toMap().contains("notes"))
        << "nor a note count, which changes with each note added";
    EXPECT_EQ(model->trackPart(1),
              model->data(model->index(1), TrackListModel::TrackRole).toMap());

    project->setTempo(90.0);
    EXPECT_EQ(log.changed.size(), 1u) << "no row shows the tempo";
    EXPECT_EQ(clipLog.changed.size(), 4u);
    EXPECT_TRUE(log.inserted.empty());
    EXPECT_TRUE(log.removed.empty());
    EXPECT_EQ(log.resets, 0);
    EXPECT_EQ(clipLog.resets, 0);

    // A clip removed or added is a removal or an insertion among the clip rows.
    project->removeClip(b, other);
    ASSERT_EQ(clips->rowCount(), 1);
    EXPECT_EQ(clips->get(0)["id"].toString(), clip);
    // The removed row is the other clip's, at 1 - at, and the undo must put it back in that same
    // place without a reset.
    EXPECT_EQ(clipLog.removed, std::vector<int>{1 - at});
    project->undo();
    EXPECT_EQ(clipLog.inserted, std::vector<int>{1 - at});
    EXPECT_EQ(clipLog.resets, 0);

    EXPECT_EQ(project->trackAt(project->trackIndex(a)), model->get(0));
    EXPECT_EQ(model->get(0)["name"], listed[0].toMap()["name"]);
    EXPECT_EQ(project->trackIndex(c), 2);
    // Lookups that find nothing have fixed answers: -1 for an unknown id, an empty map for a row
    // past the end and null for its clip rows.
    EXPECT_EQ(project->trackIndex("no such track"), -1);
    EXPECT_TRUE(project->trackAt(3).isEmpty());
    EXPECT_EQ(model->clipRows(3), nullptr);
}

TEST_F(TrackListTest, TheRowModelKeysEachClipsNotesWhichAreReadByTheClip) {
    const QString a = project->addTrack();
    const QString b = project->addTrack();
    const QString clip = project->addEmptyClip(b, 0.0, 4.0);
    ASSERT_FALSE(clip.isEmpty());
    const QString note = project->addNote(b, clip, 60, 100, 0.5, 1.0);
    TrackListModel* model = project->trackModel();
    ModelLog log(model);
    auto* clipRows = qobject_cast<ClipListModel*>(model->clipRows(1));
    ASSERT_NE(clipRows, nullptr);
    ModelLog clipLog(clipRows);
    // Reads the clip from the model again at each call, so comparing two calls compares the state
    // before and after an edit.
    const auto shown = [&] {
        const QVariantList clips = model->get(1)["clipList"].toList();
        return clips.isEmpty() ? QVariantMap() : clips.at(0).toMap();
    };
    // The starting state, with the one note in place, which the undo loop at the end works back
    // to.
    const QVariantMap first = shown();
    EXPECT_FALSE(first.contains("notes")) << "the model's rows carry no notes";
    EXPECT_EQ(clipRows->get(0), first);
    // The clip reads the notes the plain list gives, as numbers.
    const QVariantList listed =
        project->tracks()[1].toMap()["clipList"].toList()[0].toMap()["notes"].toList();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.at(0).toList(), (QVariantList{60, 0.5, 1.0}));
    // The notes are a flat run of five numbers each. The first four are 60, 100, 0.5 and 1.0 as
    // passed to addNote; the plain list above leaves out the 100.
    EXPECT_EQ(project->clipNoteValues(b, clip), (QList<double>{60, 100, 0.5, 1.0, 1.0}));

    struct Edit {
        const char* what;
        std::function<void()> run;
        // Whether "notesKey" must differ after the edit. A rename tells the clip but keeps the
        // key, so notes already read remain valid.
        bool notesChange;
        bool trackTold; // the track's own values changed
        bool clipTold;
    };
    // The edits build on one another, so their order matters. Each note edit changes one value of
    // the note: start 0.5 to 1.0, then pitch 60 to 61, then length 1.0 to 2.0. The last adds a
    // second note with the same values as the first, which must change the key as well.
    const std::vector<Edit> edits = {
        {"volume", [&] { project->setTrackVolume(b, 0.5); }, false, true, false},
        {"rename", [&] { project->setClipName(b, clip, "Other"); }, false, false, true},
        {"move a note", [&] { project->editNote(b, clip, note, 60, 100, 1.0, 1.0); }, true, false,
         true},
        {"change a pitch", [&] { project->editNote(b, clip, note, 61, 100, 1.0, 1.0); }, true,
         false, true},
        {"lengthen a note", [&] { project->editNote(b, clip, note, 61, 100, 1.0, 2.0); }, true,
         false, true},
        {"add a note", [&] { project->addNote(b, clip, 61, 100, 1.0, 2.0); }, true, false, true},
    };
    for (const Edit& edit : edits) {
        // The key and both signal counts are taken anew before each edit, so an expectation covers
        // that edit alone.
        const QVariant key = shown()["notesKey"];
        const std::size_t told = log.changed.size();
        const std::size_t clipTold = clipLog.changed.size();
        edit.run();
        EXPECT_EQ(log.changed.size(), told + (edit.trackTold ? 1 : 0)) << edit.what;
        EXPECT_EQ(clipLog.changed.size(), clipTold + (edit.clipTold ? 1 : 0)) << edit.what;
        EXPECT_EQ(shown()["notesKey"] != key, edit.notesChange) << edit.what;
        EXPECT_EQ(clipRows->get(0), shown()) << edit.what;
    }
    // Note edits in a row may merge into one step.
    for (std::size_t i = 0; i < edits.size() && shown() != first; ++i) project->undo();
    EXPECT_EQ(shown(), first) << "the same notes give the same key";
    EXPECT_TRUE(project->clipNoteValues(b, "no such clip").isEmpty());
    // The clip exists but on the other track, so the lookup must match track and clip together.
    EXPECT_TRUE(project->clipNoteValues(a, clip).isEmpty());
}

TEST_F(TrackListTest, BusTracksAreTheGroupAndReturnRowsInTrackOrder) {
    project->addTrack();
    const QString ret = project->addReturnTrack();
    project->addAudioTrack();
    const QString group = project->addGroupTrack();
    const QVariantList buses = project->trackModel()->busRows();
    ASSERT_EQ(buses.size(), 2);
    EXPECT_EQ(buses[0].toMap()["id"].toString(), ret);
    EXPECT_EQ(buses[0].toMap()["kind"].toString(), "return");
    EXPECT_EQ(buses[1].toMap()["id"].toString(), group);
    EXPECT_EQ(buses[1].toMap()["kind"].toString(), "group");
    // The group was the fourth track added, so its bus row must equal the row at 3 of the full
    // list, including its index there.
    EXPECT_EQ(buses[1], project->tracks()[3]);
    EXPECT_EQ(project->trackModel()->kindOf(group), "group");
    EXPECT_EQ(project->trackModel()->kindOf(ret), "return");
    EXPECT_EQ(project->trackModel()->kindOf("nope"), "");
}

// The same value, kind for kind, down to the leaves (QVariant's own
// comparison takes 2 and 2.0 as equal).
void expectSameKinds(const QVariant& got, const QVariant& want, const QString& at) {
    // Types are compared before contents, so 2 against 2.0 fails here. An ASSERT leaves just the
    // current call, and the callers go on to the neighbouring values.
    ASSERT_EQ(got.typeId(), want.typeId()) << at.toStdString();
    if (want.typeId() == QMetaType::QVariantMap) {
        const QVariantMap a = got.toMap();
        const QVariantMap b = want.toMap();
        // Comparing the keys and, below, the sizes first means that each lookup by key or position
        // has a value to find. The path grows on the way down, as in "config.list[6][0].deep.er",
        // so a failure names its leaf.
        ASSERT_EQ(a.keys(), b.keys()) << at.toStdString();
        for (auto it = b.begin(); it != b.end(); ++it)
            expectSameKinds(a.value(it.key()), it.value(), at + "." + it.key());
    } else if (want.typeId() == QMetaType::QVariantList) {
        const QVariantList a = got.toList();
        const QVariantList b = want.toList();
        ASSERT_EQ(a.size(), b.size()) << at.toStdString();
        for (qsizetype i = 0; i < b.size(); ++i)
            expectSameKinds(a[i], b[i], at + "[" + QString::number(i) + "]");
    } else {
        EXPECT_EQ(got, want) << at.toStdString();
    }
}

// The settings read as the JSON text read by Qt would be.
TEST_F(TrackListTest, InstrumentSettingsReadAsTheirJsonText) {
    const QString b = project->addTrack();
    project->setTrackInstrument(b, QStringLiteral("Sampler"));
    // The numbers sit at the edges of the number kinds: the least signed 64-bit value, 2^53 + 1,
    // which a double can't hold exactly, 2^64 - 1, which is past the signed range, and reals with
    // whole values such as 2.0.
    const QString text = QStringLiteral(
        R"({"whole":3,"negative":-9223372036854775808,"past_double":9007199254740993,)"
        R"("past_signed":18446744073709551615,"real":0.25,"whole_real":2.0,"huge":1e300,)"
        R"("big_real":1e18,"two_63":9223372036854775808.0,"minus_zero":-0.0,)"
        R"("text":"Grüße ♪ \"q\"","on":true,"off":false,"none":null,)"
        R"("list":[1,2.5,"s",[],{},null,[{"deep":{"er":-1}}]],"empty":{}})");
    project->setTrackInstrumentConfig(b, text);
    // Qt's own reading of the text is the reference, so no kind of value is spelled out by hand.
    const QVariant want = QJsonDocument::fromJson(text.toUtf8()).toVariant();
    // Text that failed to parse would give an empty map, which could then match an equally empty
    // result. All 16 keys must be there first.
    ASSERT_EQ(want.toMap().size(), 16) << "the text is read";
    TrackListModel* model = project->trackModel();
    expectSameKinds(model->instrumentConfig(0), want, QStringLiteral("config"));
    expectSameKinds(project->tracks()[0].toMap().value("instrumentConfig"), want,
                    QStringLiteral("tracks"));
}

// A custom instrument's settings are its whole graph: a module edit tells
// the settings' role alone, and the track's own part stays as it was.
TEST_F(TrackListTest, AnInstrumentSettingsEditTellsTheSettingsAlone) {
    // A track placed in front, so that the edited row is 1 and can't be mistaken for a default of
    // 0.
    project->addTrack();
    const QString b = project->addTrack();
    project->setTrackInstrument(b, QStringLiteral("Sampler"));
    TrackListModel* model = project->trackModel();
    const QModelIndex row = model->index(1);
    const QVariantMap part = model->trackPart(1);
    const QString key = project->trackInstrumentConfigKey(b);
    ModelLog log(model);

    project->setTrackInstrumentConfig(b, QStringLiteral(R"({"sample":"Kick.wav","root_note":60})"));
    EXPECT_EQ(log.changed, std::vector<int>{1});
    ASSERT_EQ(log.roles.size(), 1u);
    // A view bound to the track's part is not woken by a settings edit, as the signal names the
    // settings' role alone.
    EXPECT_EQ(log.roles[0], QList<int>{TrackListModel::ConfigRole});
    EXPECT_EQ(model->trackPart(1), part);
    EXPECT_FALSE(model->data(row, TrackListModel::TrackRole).toMap().contains("instrumentConfig"));
    const QVariantMap config = model->data(row, TrackListModel::ConfigRole).toMap();
    EXPECT_EQ(config.value("sample").toString(), "Kick.wav");
    EXPECT_EQ(model->instrumentConfig(1), config);
    EXPECT_EQ(model->get(1).value("instrumentConfig").toMap(), config) << "the whole row keeps it";
    EXPECT_EQ(model->roleNames().value(TrackListModel::ConfigRole), "instrumentConfig");
    // A row past the end and a negative row both give an empty map.
    EXPECT_TRUE(model->instrumentConfig(2).isEmpty());
    EXPECT_TRUE(model->instrumentConfig(-1).isEmpty());

    // The key of the settings follows them and only them.
    const QString changedKey = project->trackInstrumentConfigKey(b);
    EXPECT_NE(changedKey, key);
    // An empty key is the answer for an unknown track, so a real track with settings needs a key
    // that differs from it.
    EXPECT_FALSE(changedKey.isEmpty());
    project->setTrackVolume(b, 0.5);
    EXPECT_EQ(project->trackInstrumentConfigKey(b), changedKey);
    EXPECT_EQ(log.roles.back(), QList<int>{TrackListModel::TrackRole});
    project->undo();
    project->undo();
    // The first undo takes back the volume and the second the settings, so the last signal is
    // about the settings. The key is then equal to the one read at the start: it depends on the
    // settings, not on how many edits were made.
    EXPECT_EQ(log.roles.back(), QList<int>{TrackListModel::ConfigRole});
    EXPECT_EQ(project->trackInstrumentConfigKey(b), key);
    EXPECT_EQ(project->trackInstrumentConfigKey(QStringLiteral("no such track")), "");

    // An instrument chosen changes both.
    project->setTrackInstrument(b, QStringLiteral("Drum Rack"));
    // One signal carries both roles, so the log's last entry lists the two together.
    EXPECT_EQ(log.roles.back(), (QList<int>{TrackListModel::TrackRole, TrackListModel::ConfigRole}));
    EXPECT_EQ(log.resets, 0);
}

TEST_F(TrackListTest, TheRowModelInsertsAndRemovesTracksInPlace) {
    const QString a = project->addTrack();
    const QString b = project->addTrack();
    TrackListModel* model = project->trackModel();
    ModelLog log(model);

    const QString c = project->addTrack();
    EXPECT_EQ(log.inserted, std::vector<int>{2});
    project->removeTrack(a);
    EXPECT_EQ(log.removed, std::vector<int>{0});
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->get(0)["id"].toString(), b);
    EXPECT_EQ(model->get(1)["id"].toString(), c);
    project->undo();
    // Undo puts the removed track back at row 0, where it was, and not at the end, hence 2 from
    // the added track followed by 0.
    EXPECT_EQ(log.inserted, (std::vector<int>{2, 0}));
    EXPECT_EQ(log.resets, 0);
    // Every row reads its place again where a track came or went.
    const QVariantList rows = project->tracks();
    ASSERT_EQ(model->rowCount(), rows.size());
    // Removing the first track moves the others up and the undo moves them down again, so the
    // index in rows that weren't edited has to be right too. The tracks have no clips, so the
    // model's rows and the plain list can be equal here.
    for (int row = 0; row < model->rowCount(); ++row) EXPECT_EQ(model->get(row), rows[row].toMap());

    // A document of other tracks replaces every row.
    model::Project doc;
    doc.tracks = {makeTrack("X")};
    project->resetDocument(doc, "");
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->get(0)["name"].toString(), "X");
    // Replacing the whole document is told as a single reset, unlike the edits above, which left
    // the count at 0.
    EXPECT_EQ(log.resets, 1);
}

} // namespace
} // namespace vireon::app
