// Random edit sequences from every command family: undoing all restores the
// start exactly, redoing all restores the end, and a refused command changes
// nothing.
#include "model/commands.h"

#include "model_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace vireon::model {
namespace {

using Kind = AutomationTargetKind;

// Builds one random command at a time against the project as it stands. Every choice comes from
// rng_, and targets are picked by index from the lists of the project passed in, so a sequence
// depends on the seed and on what the earlier edits left behind.
class RandomEdits {
public:
    explicit RandomEdits(unsigned seed) : rng_(seed) {}

    // The five families are equally likely. The command takes its ids from p now, so it belongs to
    // this state of the project and must be drawn anew for each step. Edits to the devices and
    // note effects of a track have no case here: automationCommand passes about three in ten of
    // its calls on to them.
    std::unique_ptr<Command> next(const Project& p) {
        switch (pick(5)) {
        case 0:
            return projectCommand(p);
        case 1:
            return trackCommand(p);
        case 2:
            return clipCommand(p);
        case 3:
            return deviceCommand(p);
        default:
            return automationCommand(p);
        }
    }

    // Gives 0 to n - 1. n must be at least 1, since the distribution needs its lower bound not to
    // exceed its upper one.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    // Small sets of values, so that edits meet one another's targets.
    double value() { return pick(5) * 0.25; }
    // Whole beats from 0 to 4, against quarter steps from 0 to 1 in value().
    double beat() { return pick(5) * 1.0; }
    std::string name() { return "n" + std::to_string(pick(3)); }

private:
    // Null for an empty list, where pick(0) would be invalid. The pointer leads into the list
    // itself, so it holds only until the list changes.
    template <class T>
    const T* any(const std::vector<T>& list) {
        return list.empty() ? nullptr
                            : &list[static_cast<std::size_t>(pick(static_cast<int>(list.size())))];
    }
    // Mostly a real id, sometimes one that names nothing.
    template <class T>
    Uuid idIn(const std::vector<T>& list) {
        // An empty list always gives a fresh id, so commands on an empty chain or clip aim at
        // something that is not there.
        const T* item = any(list);
        return item && !chance(0.05) ? item->id : generate_uuid();
    }
    // Dereferences without a check: callers must have ruled out a project without tracks, which
    // random removals can bring about.
    const Track& track(const Project& p) { return *any(p.tracks); }
    std::size_t position() { return static_cast<std::size_t>(pick(5)); }

    // Needs no track, which is why the clip and automation families fall back on it when none is
    // left.
    std::unique_ptr<Command> projectCommand(const Project&) {
        switch (pick(6)) {
        case 0:
            return std::make_unique<SetProjectNameCommand>(name());
        case 1:
            return std::make_unique<SetTempoCommand>(60.0 + pick(4) * 20.0);
        case 2: {
            std::vector<TempoEvent> tempo;
            // pick(3) is drawn once, giving zero to two events. Their ticks are 0, 960 or 1920 in
            // any order, so the list may be empty, unsorted or hold one tick twice.
            for (int i = pick(3); i > 0; --i)
                tempo.push_back({pick(3) * 960, 60.0 + pick(4) * 20.0});
            std::vector<TimeSignatureEvent> signatures;
            if (chance(0.5)) signatures.push_back({0, 3 + pick(3), 4});
            return std::make_unique<SetTempoTrackCommand>(tempo, signatures);
        }
        case 3:
            // The second position lies between 4 and 8 and so never below the first. The two meet
            // when the draws are 4 and 0: 4 and 0 + 4.
            return std::make_unique<SetProjectLoopCommand>(chance(0.5), beat(), beat() + 4);
        case 4:
            return std::make_unique<SetEditorStateCommand>(beat(), beat(), value(), pick(4));
        default:
            return std::make_unique<SetMasterVolumeCommand>(value());
        }
    }

    std::unique_ptr<Command> trackCommand(const Project& p) {
        // With no tracks left an added one is the only useful edit, and it lets a run recover
        // after its last track was removed.
        if (p.tracks.empty())
            return std::make_unique<AddTrackCommand>(generate_uuid(), name(), TrackKind::Midi);
        const Uuid t = idIn(p.tracks);
        // The last track is favoured so that groups and sends often meet the same target. t may be
        // that track too, so a track can be pointed at itself.
        const Uuid target = chance(0.7) ? p.tracks.back().id : generate_uuid();
        switch (pick(13)) {
        case 0: {
            Ids unused;
            // A track with the fixture's contents, so that undo and redo carry more than an empty
            // one. Only the track's own id is replaced here.
            Track whole = make_project(unused).tracks[0];
            whole.id = generate_uuid();
            return std::make_unique<AddTrackCommand>(whole);
        }
        case 1:
            return std::make_unique<RemoveTrackCommand>(t);
        case 2:
            return std::make_unique<RenameTrackCommand>(t, name());
        case 3:
            return std::make_unique<SetTrackInstrumentCommand>(t, name());
        case 4:
            // Either an object or an array, so the stored config changes its JSON type as well as
            // its value.
            return std::make_unique<SetTrackInstrumentConfigCommand>(
                t, chance(0.5) ? nlohmann::json{{"v", pick(3)}} : nlohmann::json::array({1}));
        case 5:
            return std::make_unique<SetTrackMutedCommand>(t, chance(0.5));
        case 6:
            return std::make_unique<SetTrackSoloCommand>(t, chance(0.5));
        case 7:
            return std::make_unique<SetTrackVolumeCommand>(t, value());
        case 8:
            return std::make_unique<SetTrackPanCommand>(t, value() - 0.5);
        case 9:
            return std::make_unique<SetTrackGroupCommand>(t, chance(0.5) ? target : Uuid{});
        case 10:
            return std::make_unique<SetTrackSendCommand>(t, target, value());
        case 11:
            return std::make_unique<SetTrackSendPreCommand>(t, target, chance(0.5));
        default:
            return std::make_unique<SetTrackSendPanCommand>(t, target, value());
        }
    }

    std::unique_ptr<Command> clipCommand(const Project& p) {
        if (p.tracks.empty()) return projectCommand(p);
        const Track& tr = track(p);
        // One time in twenty the track id is wrong while the clip id still comes from a real
        // track.
        const Uuid t = chance(0.05) ? generate_uuid() : tr.id;
        const Uuid c = idIn(tr.clips);
        // Stays null when c names nothing, and the note id is then a fresh one as well.
        const Clip* clip = nullptr;
        for (const auto& candidate : tr.clips)
            if (candidate.id == c) clip = &candidate;
        const Uuid n = clip ? idIn(clip->notes) : generate_uuid();
        switch (pick(9)) {
        case 0: {
            Clip fresh;
            fresh.id = generate_uuid();
            fresh.notes = {testing::make_note(60 + pick(12), beat())};
            return std::make_unique<AddClipCommand>(t, fresh);
        }
        case 1:
            return std::make_unique<RemoveClipCommand>(t, c);
        case 2:
            return std::make_unique<UpdateClipCommand>(t, c, beat(), beat() + 1);
        case 3:
            return std::make_unique<SetClipNameCommand>(t, c, name());
        case 4:
            return std::make_unique<SetClipWarpCommand>(t, c, chance(0.5));
        case 5:
            return std::make_unique<SetClipSwingCommand>(t, c, value());
        case 6:
            return std::make_unique<AddNoteCommand>(t, c, testing::make_note(pick(127), beat()));
        case 7:
            return std::make_unique<RemoveNoteCommand>(t, c, n);
        default: {
            // Replaces the note as a whole. Three in ten carry extras, so undo must bring back
            // that free-form field too.
            Note changed = testing::make_note(pick(127), beat());
            if (chance(0.3)) changed.extras = nlohmann::json{{"x", pick(3)}};
            return std::make_unique<UpdateNoteCommand>(t, c, n, changed);
        }
        }
    }

    std::unique_ptr<Command> deviceCommand(const Project& p) {
        // Drawn before the switch, so it uses up random numbers even in the cases that ignore it.
        const Uuid m = idIn(p.masterDevices);
        const std::string key = chance(0.5) ? "mix" : "drive";
        switch (pick(6)) {
        case 0:
            return std::make_unique<AddMasterDeviceCommand>(testing::make_device("vireon.eq"));
        case 1:
            return std::make_unique<RemoveMasterDeviceCommand>(m);
        case 2:
            // Takes two positions instead of an id. Each runs from 0 to 4 and can lie past the end
            // of a short chain.
            return std::make_unique<MoveMasterDeviceCommand>(position(), position());
        case 3:
            return std::make_unique<SetMasterDeviceEnabledCommand>(m, chance(0.5));
        case 4:
            return std::make_unique<SetMasterDeviceParameterCommand>(m, key, value());
        case 5:
            // The draw below calls track(p), which needs at least one track.
            if (p.tracks.empty()) return std::make_unique<SetMasterDeviceSidechainCommand>(m, "");
            return std::make_unique<SetMasterDeviceSidechainCommand>(
                m, chance(0.5) ? to_string(track(p).id) : "");
        }
        // Not reached, as pick(6) stays within 0 to 5 and each of those cases returns.
        return nullptr;
    }

    // Called only from automationCommand, after its check that there are tracks; track(p) relies
    // on that.
    std::unique_ptr<Command> trackDeviceCommand(const Project& p) {
        const Track& tr = track(p);
        const Uuid t = chance(0.05) ? generate_uuid() : tr.id;
        const Uuid d = idIn(tr.devices);
        const Uuid e = idIn(tr.noteEffects);
        const std::string key = chance(0.5) ? "mix" : "drive";
        switch (pick(11)) {
        case 0:
            return std::make_unique<AddDeviceCommand>(t, testing::make_device("vireon.delay"));
        case 1:
            return std::make_unique<RemoveDeviceCommand>(t, d);
        case 2:
            return std::make_unique<MoveDeviceCommand>(t, d, position());
        case 3:
            return std::make_unique<SetDeviceEnabledCommand>(t, d, chance(0.5));
        case 4:
            return std::make_unique<SetDeviceParameterCommand>(t, d, key, value());
        case 5:
            return std::make_unique<SetDeviceSidechainCommand>(t, d, chance(0.5) ? name() : "");
        case 6: {
            NoteEffect effect;
            effect.id = generate_uuid();
            effect.typeId = "vireon.note.arp";
            return std::make_unique<AddNoteEffectCommand>(t, effect);
        }
        case 7:
            return std::make_unique<RemoveNoteEffectCommand>(t, e);
        case 8:
            return std::make_unique<MoveNoteEffectCommand>(t, e, position());
        case 9:
            return std::make_unique<SetNoteEffectEnabledCommand>(t, e, chance(0.5));
        default:
            return std::make_unique<SetNoteEffectParameterCommand>(t, e, key, value());
        }
    }

    std::unique_ptr<Command> automationCommand(const Project& p) {
        if (p.tracks.empty()) return projectCommand(p);
        if (chance(0.3)) return trackDeviceCommand(p);
        const Track& tr = track(p);
        const Uuid t = chance(0.05) ? generate_uuid() : tr.id;
        Kind kind = static_cast<Kind>(pick(4));
        // Device lanes name a device of the chain, or one that has gone.
        Uuid device = kind == Kind::Device ? idIn(tr.devices) : Uuid{};
        // Half the time kind and device are taken together from a lane that exists, so that edits
        // hit lanes already made, including one whose device is no longer in the chain. The kind
        // may then no longer be Device.
        if (kind == Kind::Device && !tr.automation.empty() && chance(0.5)) {
            const auto& lane = *any(tr.automation);
            kind = lane.kind;
            device = lane.deviceId;
        }
        // Chosen without regard to kind, so a device lane may ask for "track_volume" and a track
        // lane for "mix".
        const std::string key = chance(0.5) ? "mix" : "track_volume";
        switch (pick(5)) {
        case 0:
            return std::make_unique<SetAutomationPointCommand>(t, kind, device, key, beat(),
                                                               value());
        case 1:
            // The two beats are drawn separately: a point may move onto itself, onto another
            // point, or start where there is none.
            return std::make_unique<MoveAutomationPointCommand>(t, kind, device, key, beat(),
                                                                beat(), value());
        case 2:
            return std::make_unique<EraseAutomationPointCommand>(t, kind, device, key, beat());
        case 3: {
            // Zero to two points, unsorted and possibly on the same beat.
            std::vector<AutomationPoint> points;
            for (int i = pick(3); i > 0; --i) points.push_back({beat(), value(), {}});
            return std::make_unique<SetAutomationCommand>(t, kind, device, key, points);
        }
        default:
            return std::make_unique<RemoveDeviceAutomationCommand>(t, device);
        }
    }

    using Ids = testing::Ids;
    // The one source of every choice. Adding or removing a draw anywhere shifts all later edits of
    // a seed.
    std::mt19937 rng_;
};

// The parameter is the seed, and the fixture holds no state of its own.
class UndoAlgebraTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(UndoAlgebraTest, UndoAllRestoresStartAndRedoAllRestoresEnd) {
    RandomEdits edits(GetParam());
    testing::Ids ids;
    Project project = testing::make_project(ids);
    // A copy by value, as the history goes on to edit project itself.
    const Project start = project;
    History history(project, 0);
    int refused = 0;
    bool inTransaction = false;

    for (int step = 0; step < 300; ++step) {
        // The flag keeps begin and end in pairs and never nests them. With a chance of 0.2 to
        // close at each later step, a batch holds five commands on average, counting refused ones.
        if (!inTransaction && edits.chance(0.03)) {
            history.beginTransaction("batch");
            inTransaction = true;
        } else if (inTransaction && edits.chance(0.2)) {
            history.endTransaction();
            inTransaction = false;
        }
        auto command = edits.next(project);
        const Project before = project;
        try {
            history.execute(std::move(command));
        } catch (const std::logic_error&) {
            // Only a std::logic_error, or a type derived from it, counts as a refusal; any other
            // exception fails the test. Refusals inside an open transaction are checked as well.
            ++refused;
            ASSERT_EQ(project, before) << "a refused command changed the project at step " << step;
        }
        // An undo followed by a redo is no change.
        if (!inTransaction && edits.chance(0.1) && history.undoLabel()) {
            // Tried only outside a transaction and with something to undo.
            const Project current = project;
            history.undo();
            history.redo();
            ASSERT_EQ(project, current) << "undo then redo differs at step " << step;
        }
    }
    // A batch still open after the last step is closed before the end state is copied and the
    // history unwound.
    if (inTransaction) history.endTransaction();
    // Keeps the refusal check from passing without ever having run.
    EXPECT_GT(refused, 0);
    const Project end = project;

    while (history.undoLabel()) history.undo();
    // Equality needs the history to have kept every step, up to 300 of them.
    EXPECT_EQ(project, start);
    while (history.redoLabel()) history.redo();
    EXPECT_EQ(project, end);
}

// Seeds 1 to 12, as the end of the range is left out.
INSTANTIATE_TEST_SUITE_P(Seeds, UndoAlgebraTest, ::testing::Range(1u, 13u));

} // namespace
} // namespace vireon::model
