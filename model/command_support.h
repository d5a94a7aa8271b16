#pragma once

// Small helpers shared by the command sources; not part of the model's API.

#include "model/command.h"

namespace vireon::model::detail {

// The concrete commands are final, so this cast is an exact class test.
template <class T>
const T* same_class(const Command& next) {
    return dynamic_cast<const T*>(&next);
}

inline Track& track_of(Project& project, const Uuid& trackId) {
    return project.tracks[index_of_track(project, trackId)];
}

} // namespace vireon::model::detail
