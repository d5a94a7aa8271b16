#pragma once

// Small songs that sound when played, for the playback and metering tests.

#include "model/records.h"

#include <utility>
#include <vector>

namespace vireon::app::test_songs {

// "Lead" on a built-in instrument: one 4-beat clip at `clipStart` with four
// notes, one per beat.
inline model::Track leadTrack(double clipStart = 0.0) {
    model::Track track;
    track.id = model::generate_uuid();
    track.name = "Lead";
    track.instrumentPatch = "Modular Lead";
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.startBeats = clipStart;
    clip.lengthBeats = 4.0;
    for (int i = 0; i < 4; ++i) {
        model::Note note;
        note.id = model::generate_uuid();
        note.pitch = 60 + 2 * i;
        note.startBeats = i;
        note.lengthBeats = 0.75;
        clip.notes.push_back(note);
    }
    track.clips.push_back(clip);
    return track;
}

inline model::Project songOf(std::vector<model::Track> tracks) {
    model::Project doc;
    doc.tracks = std::move(tracks);
    return doc;
}

} // namespace vireon::app::test_songs
