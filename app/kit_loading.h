#pragma once

#include "services/content/kit_manifest.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

namespace vireon::app {

// A Drum Rack pad's configuration entry: the kit pad's settings, start and
// end included, playing `sample` (a name in the samples folder).
nlohmann::json kit_pad_config(const services::KitPad& pad, const QString& sample);

// What placing a kit's sounds in the samples folder gave.
struct PlacedKit {
    nlohmann::json pads = nlohmann::json::array(); // the Drum Rack's "pads"
    QStringList missing;                           // kit sounds not found
    QStringList renamed;                           // "<wished> as <name>"
};

// Copies each pad's sound into `samplesDir` (or finds it there already) and
// makes its pad entry; the one path both kit doors (a kit file, the Content
// Library) take. `sourceOf` gives a pad's sound file, or an empty text when
// it has none the door accepts. A sound goes under its own name, or
// "<note>_<name>" when another sound of this kit took that name (and, with
// `notePrefixFirst`, when the samples folder holds another sound of it),
// else under a free numbered name, which is noted in `renamed`.
PlacedKit place_kit_sounds(const std::vector<services::KitPad>& kitPads,
                           const std::function<QString(const services::KitPad&)>& sourceOf,
                           const QString& samplesDir, bool notePrefixFirst);

} // namespace vireon::app
