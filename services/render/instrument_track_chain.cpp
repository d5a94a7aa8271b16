#include "services/render/instrument_track_chain.h"

#include "core/fail_with.h"

namespace vireon::services {

// Stands in until the instrument track chain is built: instrument tracks fail.
bool build_instrument_track_chain(const model::Track& track, const model::TempoMap&, double, int,
                                  int, TrackChain&, std::string* error,
                                  const std::filesystem::path&, engine::NodeCache*) {
    return core::fail_with(error, "track \"" + track.name +
                                      "\": instrument tracks cannot be rendered yet");
}

} // namespace vireon::services
