/*
 * Turns the demo switches into calls on the program's controllers and on window functions looked
 * up by name. run_demo_steps is the way in: the log, tone, instrument and transport checks come
 * first, then the scenes, then the drum patch, and the deliberate crash last because it does not
 * return. The scenes share nothing but the one open project, so with several switches their tracks
 * add up. Within a scene the order matters: the ids returned for tracks, clips and devices are the
 * handles that later calls need.
 */
#include "program/demo.h"

#include "app/app_controller.h"
#include "app/audio_controller.h"
#include "app/instrument_controller.h"
#include "app/instrument_kinds.h"
#include "app/project_controller.h"
#include "app/transport_controller.h"
#include "core/logger.h"
#include "engine/instruments/graph_document.h"
#include "program/demo_sounds.h"
#include "program/program.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QTimer>
#include <QVariant>

#include <csignal>
#include <string>

namespace vireon::app {

namespace {

// Holds the ids that addTrack returned, not the display names; the scenes address a track by its
// id from then on.
struct DemoTracks {
    QString drums, bass, lead, pad;
};

void logError(const char* text) {
    core::Logger::instance().log(core::LogLevel::Error, "app", text);
}

// Each call adds a fresh set of four. When two scenes run in one start the project holds two
// tracks called "Lead", and only the ids tell them apart.
DemoTracks addDemoTracks(ProjectController& project) {
    DemoTracks tracks;
    const auto add = [&project](const char* name) {
        const QString id = project.addTrack();
        project.renameTrack(id, QString::fromLatin1(name));
        return id;
    };
    tracks.drums = add("Drums");
    tracks.bass = add("Bass line");
    tracks.lead = add("Lead");
    tracks.pad = add("Pad");
    return tracks;
}

// The session and mixer scenes' voices: drums keep the default.
void setDemoInstruments(ProjectController& project, const DemoTracks& t) {
    project.setTrackInstrument(t.bass, QStringLiteral("Modular Bass"));
    project.setTrackInstrument(t.lead, QStringLiteral("Modular Lead"));
    project.setTrackInstrument(t.pad, QStringLiteral("Modular Pad"));
}

// The base song is built whichever switch led here; each block below adds to it when its own
// switch is set. Several blocks can run in one call, in the order they stand.
void projectScene(Program& program, QObject* window, const QCommandLineParser& parser,
                  bool renderSong) {
    ProjectController& project = program.project();
    const auto on = [&parser](const char* name) { return parser.isSet(QString::fromLatin1(name)); };

    project.renameProject(QStringLiteral("Night drive"));
    const DemoTracks t = addDemoTracks(project);
    project.setTempo(128.0);
    for (const QString& id : {t.drums, t.bass, t.lead, t.pad}) project.addPattern(id);
    // Only the pad gets an instrument here; bass and lead keep the one addTrack gave them, unlike
    // in the session and mixer scenes.
    project.setTrackInstrument(t.pad, QStringLiteral("Modular Pad"));
    project.setTrackVolume(t.pad, 0.7);
    project.addDevice(t.lead, QStringLiteral("vireon.delay"), QStringLiteral("Eighth Echo"));
    project.addDevice(t.lead, QStringLiteral("vireon.eq"), QStringLiteral("Bright"));
    // The compressor sits on the lead and takes the bass track as its sidechain. The id from
    // addDevice ties the two calls together.
    if (on("demo-sidechain")) {
        const QString compressor =
            project.addDevice(t.lead, QStringLiteral("vireon.compressor"), QString());
        project.setDeviceSidechain(t.lead, compressor, t.bass);
        call_window(window, "showFxOpenDemo");
    }
    // Made outside the switch blocks because both automation blocks below need this device's id.
    const QString reverb =
        project.addDevice(t.pad, QStringLiteral("vireon.reverb"), QStringLiteral("Big Hall"));
    if (on("demo-automation")) {
        bool written = true;
        // Pairs of beat and value: the reverb's mix starts at 0.15, reaches 0.85 at beat 4 and is
        // back down to 0.3 at beat 8.
        const std::pair<double, double> points[] = {{0.0, 0.15}, {4.0, 0.85}, {8.0, 0.3}};
        for (const auto& [beat, value] : points)
            written = project.setAutomationPoint(t.pad, reverb, QStringLiteral("mix"), beat, value,
                                                 QStringLiteral("device")) &&
                      written;
        if (!written)
            logError("--demo-automation could not write the curve; the lane will be empty");
        call_window(window, "showAutomationDemo");
    }
    if (on("demo-automation-record")) {
        // Arms the same reverb parameter that --demo-automation writes, so with both switches the
        // armed lane is the one that was just given a curve.
        project.setAutomationArmed(t.pad, reverb, QStringLiteral("mix"), true,
                                   QStringLiteral("device"));
        project.setAutomationMode(QStringLiteral("touch"));
        call_window(window, "showAutomationRecordDemo");
    }
    if (on("demo-devices")) call_window(window, "showDevicesDemo");
    if (on("demo-analysers")) {
        // The window has no such function; the song is measured on the render worker.
        project.measureMix();
        call_window(window, "showDevicesDemo");
    }
    if (on("demo-fx-open")) call_window(window, "showFxOpenDemo");
    if (on("demo-mastering")) {
        call_window(window, "showMasteringDemo");
        // Walks the master chain and keys the first device that offers more than one sidechain
        // choice to the pad track. If three devices offer 1, 1 and 3 choices, the third gets the
        // pad and the loop ends; if none offers more than one, nothing changes.
        for (const QVariant& row : project.masterChain()) {
            const QString id = row.toMap().value("id").toString();
            if (project.masterSidechainKeyChoices(id).size() > 1) {
                project.setMasterDeviceSidechain(id, t.pad);
                break;
            }
        }
    }
    // Switches that need no project edits, only one window call each. They run in table order,
    // whatever their order on the command line. A switch of this kind is added by adding a row.
    const std::pair<const char*, const char*> windowSteps[] = {
        {"demo-bank", "showBankDemo"},          {"demo-save-as", "openSaveAs"},
        {"demo-report-bug", "openReportBug"},   {"demo-sound-menu", "showSoundMenuDemo"},
        {"demo-palette", "showPaletteDemo"},    {"demo-shortcuts", "showShortcutsDemo"},
        {"demo-audition", "startAuditionDemo"}, {"demo-track-menu", "showTrackMenuDemo"},
        {"demo-step", "showStepDemo"},          {"demo-synth-grid", "showSynthGridDemo"},
    };
    for (const auto& [name, function] : windowSteps)
        if (on(name)) call_window(window, function);
    if (on("demo-fm")) {
        const QString keys = project.addTrack();
        project.renameTrack(keys, QStringLiteral("Keys"));
        project.setTrackInstrument(keys, QStringLiteral("FM E-Piano"));
        project.addPattern(keys);
        // Comes after setTrackInstrument, since the parameter is set on whatever instrument the
        // track has at that moment.
        project.setInstrumentParameter(keys, QStringLiteral("op2_level"), 0.5);
        call_window(window, "showFmDemo");
    }
    if (on("demo-sampler")) {
        // Files first, then refreshSamples, then the calls that refer to the samples by file name.
        // Were the refresh left out, the pads would name files written after the project last
        // looked at the folder.
        const QString samples = project.samplesDirectory();
        write_demo_hit(samples, QStringLiteral("Kick.wav"), DemoHit::kick);
        write_demo_hit(samples, QStringLiteral("Snare.wav"), DemoHit::snare);
        write_demo_hit(samples, QStringLiteral("Hat.wav"), DemoHit::hat);
        project.refreshSamples();
        const QString beat = project.addTrack();
        project.renameTrack(beat, QStringLiteral("Beat"));
        project.setTrackInstrument(beat, app::instrumentKindName(engine::InstrumentKind::DrumRack));
        // The numbers 36, 38 and 42 are the note numbers the loop below plays; a pad moved here
        // has to be moved there too.
        project.setPad(beat, 36, QStringLiteral("Kick.wav"));
        project.setPad(beat, 38, QStringLiteral("Snare.wav"));
        project.setPad(beat, 42, QStringLiteral("Hat.wav"));
        const QString clip = project.addEmptyClip(beat, 0.0, 4.0);
        // Sixteen steps of a quarter beat fill the four-beat clip. The kick falls on steps 0, 4, 8
        // and 12, which are beats 0, 1, 2 and 3; the snare on steps 4 and 12, beats 1 and 3; the
        // hat on the even steps, so every half beat up to 3.5.
        for (int s = 0; s < 16; ++s) {
            const double start = s * 0.25;
            if (s % 4 == 0) project.addNote(beat, clip, 36, 110, start, 0.25);
            if (s % 8 == 4) project.addNote(beat, clip, 38, 110, start, 0.25);
            if (s % 2 == 0) project.addNote(beat, clip, 42, 80, start, 0.25);
        }
        const QString chords = project.addTrack();
        project.renameTrack(chords, QStringLiteral("Chords"));
        project.dropSample(chords, QStringLiteral("Kick.wav"), 0.0);
        call_window(window, "showRackDemo");
    }
    if (on("demo-drum-grid")) call_window(window, "showDrumGridDemo");
    if (on("demo-rack")) {
        const QString layered = project.addTrack();
        project.renameTrack(layered, QStringLiteral("Layered"));
        // The rack has to be the track's instrument before addRackLayer can put a layer into it.
        project.setTrackInstrument(layered,
                                   app::instrumentKindName(engine::InstrumentKind::InstrumentRack));
        project.addRackLayer(layered, QStringLiteral("Acid Saw"));
        project.addPattern(layered);
        call_window(window, "showRackCardDemo");
    }
    if (on("demo-note-effects")) {
        const QString arp = project.addTrack();
        project.renameTrack(arp, QStringLiteral("Arp Lead"));
        project.setTrackInstrument(arp, QStringLiteral("Modular Lead"));
        project.addPattern(arp);
        // An empty id is taken as a failure. The scale effect stays in the chain but is switched
        // off, which needs its id. A failure is only logged, and the window step still runs.
        const QString arpeggiator = project.addNoteEffect(arp, QStringLiteral("vireon.note.arp"));
        project.addNoteEffect(arp, QStringLiteral("vireon.note.chord"));
        const QString scale = project.addNoteEffect(arp, QStringLiteral("vireon.note.scale"));
        project.setNoteEffectEnabled(arp, scale, false);
        if (arpeggiator.isEmpty() || scale.isEmpty())
            logError("--demo-note-effects could not build the chain; the card will be empty");
        call_window(window, "showNoteEffectsDemo");
    }
    if (on("demo-audio")) {
        write_demo_chord(project.samplesDirectory(), QStringLiteral("Demo chord.wav"));
        project.refreshSamples();
        const QString vocal = project.addAudioTrack();
        project.renameTrack(vocal, QStringLiteral("Vocal take"));
        // The generated chord lasts 2 s, at 128 beats per minute about 4.27 beats. Played at its
        // own speed, the clip at beat 0 is therefore over before the one at beat 6 begins.
        project.addAudioClip(vocal, QStringLiteral("Demo chord.wav"), 0.0);
        project.addAudioClip(vocal, QStringLiteral("Demo chord.wav"), 6.0);
        project.addDevice(vocal, QStringLiteral("vireon.reverb"), QStringLiteral("Big Hall"));
        call_window(window, "showSamplesDemo");
    }
    // Last, so that the tracks added by the blocks above belong to the song when rendering is
    // asked for.
    if (renderSong) project.renderToWav();
}

// Lays out three four-beat clips on each of the four tracks, then asks the window for its session
// view and, if wanted, for the menus on top of it.
void sessionScene(Program& program, QObject* window, const QCommandLineParser& parser) {
    ProjectController& project = program.project();
    const DemoTracks t = addDemoTracks(project);
    project.setTempo(120.0);
    setDemoInstruments(project, t);
    project.setTrackVolume(t.pad, 0.7);
    for (const QString& id : {t.drums, t.bass, t.lead, t.pad}) {
        // Clips start at beats 0, 4 and 8, while the notes in each are placed from 0 again,
        // whatever the clip's own start. The pitched tracks climb a whole tone per clip: 60 and 64
        // for n = 0, 62 and 66 for n = 1, 64 and 68 for n = 2. The drums repeat note 36 on each
        // beat.
        for (int n = 0; n < 3; ++n) {
            const QString clip = project.addEmptyClip(id, 4.0 * n, 4.0);
            if (id == t.drums) {
                for (int beat = 0; beat < 4; ++beat) project.addNote(id, clip, 36, 110, beat, 0.25);
            } else {
                project.addNote(id, clip, 60 + 2 * n, 100, 0.0, 0.5);
                project.addNote(id, clip, 64 + 2 * n, 90, 2.0, 0.5);
            }
        }
    }
    call_window(window, "showSessionDemo");
    if (parser.isSet(QStringLiteral("demo-clip-menu"))) call_window(window, "showClipMenuDemo");
    if (parser.isSet(QStringLiteral("demo-track-menu"))) call_window(window, "showTrackMenuDemo");
}

// Gives the mixer strips differing values to show: two volumes are changed, lead and pad are
// panned to opposite sides, and the lead feeds a return track. The return has to exist before the
// send, which refers to it by id.
void mixerScene(Program& program, QObject* window) {
    ProjectController& project = program.project();
    const DemoTracks t = addDemoTracks(project);
    project.setTempo(112.0);
    setDemoInstruments(project, t);
    project.setTrackVolume(t.drums, 0.8);
    project.setTrackVolume(t.pad, 0.7);
    for (const QString& id : {t.drums, t.bass, t.lead, t.pad}) project.addPattern(id);
    project.setTrackPan(t.lead, -0.5);
    project.setTrackPan(t.pad, 0.6);
    const QString reverb = project.addReturnTrack();
    project.renameTrack(reverb, QStringLiteral("Reverb"));
    project.setTrackSend(t.lead, reverb, 0.35);
    call_window(window, "showMixerDemo");
}

// Builds a three-node synth in memory, turns it into JSON and hands it to the track as the
// configuration of its custom instrument.
void nodeScene(Program& program, QObject* window, const QCommandLineParser& parser) {
    ProjectController& project = program.project();
    const QString track = project.addTrack();
    engine::GraphDocument document;
    document.patch.name = "Demo Synth";
    document.patch.category = "synth";
    document.patch.voices = 8;
    document.patch.nodes = {
        engine::make_node_spec(0, "vireon.mod.keyboard", "Pitch", {{"output", 0.0}}),
        engine::make_node_spec(1, "vireon.mod.vco", "Osc", {{"waveform", 2.0}, {"level", 0.5}}),
        engine::make_node_spec(2, "vireon.mod.vca", "Amp", {{"level", 1.0}}),
    };
    // The numbers are the node ids given above: keyboard 0 feeds oscillator 1, which feeds
    // amplifier 2, and node 2 is the patch's output. Renumbering a node means changing these lines
    // as well.
    document.patch.connect(0, 1, 0);
    document.patch.connect(1, 2, 0);
    document.patch.output = 2;
    document.ui.panel_name = "Demo Synth";
    project.setTrackInstrument(track, QStringLiteral("Custom: Demo Synth"));
    // The written text is parsed again so that the graph nests in the configuration as an object
    // rather than as a quoted string. Text that does not parse, or is not an object, yields an
    // empty object, which the check below reports.
    const QJsonObject zano =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(engine::write_graph_document_json(document)))
            .object();
    if (zano.isEmpty())
        logError(
            "the demo Node graph did not survive serialisation - the Node demo would open empty");
    const QJsonObject config{{QStringLiteral("zano"), zano}};
    project.setTrackInstrumentConfig(
        track, QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)));
    // call_window passes no arguments, so the track id travels as a window property and has to be
    // set before showNodeDemo runs. The null check is needed here because setProperty is called
    // directly; call_window does its own.
    if (window != nullptr) window->setProperty("nodeDemoTrack", track);
    call_window(window, "showNodeDemo");
    if (parser.isSet(QStringLiteral("demo-node-popover")))
        call_window(window, "showNodePopoverDemo");
}

// The action scope and the step are noted before the fault, so both are in place when the signal
// arrives.
[[noreturn]] void crashOnPurpose() {
    static core::ActionScope scope("Demo crash requested with --demo-crash",
                                   core::Logger::instance());
    core::Logger::instance().noteStep("app", "about to crash on purpose (--demo-crash)");
    // volatile keeps the compiler from dropping a store whose result nobody reads.
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    std::raise(SIGSEGV); // when the store above was not a fault
    // Reached when raise returns, as it does if a handler for SIGSEGV returns; abort keeps the
    // [[noreturn]] promise.
    std::abort();
}

} // namespace

// Decides whether projectScene runs at all. A switch handled there but not listed, such as
// --demo-bank, takes effect only together with one that is listed. A new block that should work by
// itself needs its name added here.
bool wants_example_song(const QCommandLineParser& parser) {
    for (const char* name : {"demo-project", "demo-sampler", "demo-fm", "demo-rack",
                             "demo-note-effects", "demo-audio", "demo-sidechain"})
        if (parser.isSet(QString::fromLatin1(name))) return true;
    return false;
}

// indexOfMethod wants the full signature, "showFmDemo()", while invokeMethod wants the bare name,
// hence the two forms. Looking first avoids the warning Qt prints for an unknown method. A window
// function declared with a parameter has another signature and is not found. The result says
// whether the call was made, not what the function returned.
bool call_window(QObject* window, const char* name) {
    if (window == nullptr) return false;
    const QByteArray signature = QByteArray(name) + "()";
    if (window->metaObject()->indexOfMethod(signature.constData()) < 0) return false;
    return QMetaObject::invokeMethod(window, name);
}

void run_demo_steps(Program& program, QObject* window, const QCommandLineParser& parser,
                    bool renderSong) {
    const auto on = [&parser](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    // Context of the timers below, so their callbacks run in the application's thread. The
    // callbacks hold references to controllers, which therefore have to outlive any pending timer.
    QObject* context = QCoreApplication::instance();

    if (on("demo-error")) program.app().writeTestError();
    if (on("demo-tone")) program.audio().setTestTone(true);
    if (on("demo-tone-silent")) {
        // The sound card opens and the tone plays at level 0: silence.
        program.audio().setTestTone(true);
        // Comes second so that level 0 is the last setting the tone receives.
        program.audio().engine().set_test_tone(true, 0.0f);
    }
    // The level drops before the key goes down, so the silent form makes no sound at the start.
    // With both switches the silent one wins.
    if (on("demo-instrument") || on("demo-instrument-silent")) {
        InstrumentController& instrument = program.instrument();
        if (on("demo-instrument-silent")) instrument.setLevel(0.0);
        instrument.keyDown(0);
        QTimer::singleShot(1000, context, [&instrument] { instrument.releaseKey(0); });
    }
    if (on("demo-transport") || on("demo-transport-silent")) {
        TransportController& transport = program.transport();
        // The silent switch runs the transport without the metronome. Here the audible switch wins
        // when both are given.
        transport.setMetronome(on("demo-transport"));
        transport.play();
        QTimer::singleShot(1200, context, [&transport] { transport.stop(); });
    }
    if (wants_example_song(parser)) projectScene(program, window, parser, renderSong);
    // The shortcuts page needs no example song.
    if (on("demo-shortcuts") && !on("demo-project")) call_window(window, "showShortcutsDemo");
    if (on("demo-loop")) {
        program.transport().setLoopRange(4.0, 12.0);
        program.transport().setStartBeat(4.0);
    }
    // These scenes do not depend on the example song and can follow it in the same run. The last
    // one to set the tempo decides: --demo-project with --demo-mixer ends at 112, not 128.
    if (on("demo-session")) sessionScene(program, window, parser);
    if (on("demo-mixer")) mixerScene(program, window);
    if (on("demo-node")) nodeScene(program, window, parser);
    if (on("demo-drums")) program.instrument().selectPatch(QStringLiteral("Modular Drums"));
    if (on("demo-crash")) crashOnPurpose();
}

} // namespace vireon::app
