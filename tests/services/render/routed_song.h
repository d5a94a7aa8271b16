#pragma once

// A song that takes every path of the mixer: instrument and audio tracks,
// nested groups, returns fed before and after the fader, a sidechain key and a
// master chain. Its audio track plays "tone.wav" from the samples folder.

#include "render_fixture.h"

#include <string>

namespace vireon::services::testing {

inline model::Track instrument(const std::string& name, const std::string& patch, int pitch) {
    model::Track t = track(name, "midi");
    t.instrumentPatch = patch;
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.lengthBeats = 4.0;
    for (int n = 0; n < 6; ++n) {
        model::Note note;
        note.id = model::generate_uuid();
        note.pitch = pitch + (n * 3) % 7;
        note.startBeats = 0.5 * n;
        note.lengthBeats = 0.4;
        clip.notes.push_back(note);
    }
    t.clips.push_back(clip);
    return t;
}

inline model::Project routed_song() {
    model::Track outer = track("Outer", "group");
    model::Track inner = track("Inner", "group");
    inner.groupId = outer.id;
    model::Track verb = track("Verb", "return");
    verb.devices = {device("vireon.reverb")};
    model::Track echo = track("Echo", "return");
    echo.devices = {device("vireon.delay")};

    model::Track kick = instrument("Kick", "Sub Bass", 36);
    model::Track bass = instrument("Bass", "Modular Bass", 36);
    model::Device duck = device("vireon.compressor", {{"threshold_db", -30.0}, {"ratio", 8.0}});
    model::set_sidechain_source(duck, model::to_string(kick.id));
    bass.devices = {duck};
    bass.groupId = inner.id;
    model::Track lead = instrument("Lead", "Modular Lead", 60);
    lead.devices = {device("vireon.chorus")};
    lead.sends = {send_to(verb, 0.4, false), send_to(echo, 0.3, true, -0.5)};
    lead.groupId = outer.id;
    model::Track pad = instrument("Pad", "FM E-Piano", 52);
    pad.volume = 0.0; // heard only through its pre-fader send
    pad.sends = {send_to(verb, 0.5, true)};
    model::Track audio = audio_track("Tone", "tone.wav", 0.0, 4.0);
    audio.sends = {send_to(echo, 0.2, false)};
    model::Track plain = instrument("Plain", "Square Lead", 67); // read by nothing but the master
    plain.volume = 0.6;
    model::Project project =
        project_of({kick, bass, lead, pad, audio, plain, inner, outer, verb, echo});
    project.masterDevices = {device("vireon.eq"), device("vireon.limiter")};
    return project;
}

} // namespace vireon::services::testing
