// The Instrument Rack, Sampler and Drum Rack methods; the track is "id".
#include "api_server/api_methods.h"

#include "app/project/drums.h"
#include "app/project/racks.h"
#include "app/project_controller.h"
#include "services/render/track_instrument.h"

namespace vireon::api_server::api_methods {

namespace {
namespace racks_calls {

// Both bounds are inclusive, which gives 51 - 36 + 1 = 16 pads. The error text in set_pad spells
// the range out and has to be changed along with them.
constexpr int kFirstPad = 36;
constexpr int kLastPad = 51;

namespace project = app::project;

// Rack layers name instruments the way tracks.setInstrument does.
std::string layer_instrument(const json& params) {
    // An empty name gets its own message below, since a layer must have an instrument.
    // tracks.setInstrument differs here: it lets an empty patch through.
    const std::string instrument = require_text_param(params, "instrument");
    if (instrument.empty())
        throw_invalid_params(
            "the rack layer's instrument must not be empty (instruments.list shows the names)");
    if (!services::is_known_instrument(instrument))
        throw_invalid_params("unknown instrument \"" + instrument +
                             "\" (instruments.list shows the names)");
    return instrument;
}

int note_param(const json& params) {
    const int note = truncated(require_number_param(params, "note"));
    if (note < 0 || note > 127) throw_invalid_params("note must be 0..127");
    return note;
}

// The id text of the track named by "id", which must hold an Instrument Rack.
std::string rack_track(ApiContext& context, const json& params) {
    const model::Track& track = require_track(context, params, "id");
    // Every layer edit below gets its track through this function, so the rack check stands in one
    // place and runs before the edit's other parameters are read.
    require_instrument_rack(track);
    return id_text(track.id);
}

// Returns a reference into the project model. Callers read the configuration or copy the id at
// once and do not hold the reference across an edit.
const model::Track& sampler_track(ApiContext& context, const json& params) {
    const model::Track& track = require_track(context, params, "id");
    require_sampler(track);
    return track;
}

// Works as sampler_track does, for a Drum Rack, and the reference has the same limit: use it
// before the edit, not after.
const model::Track& drum_track(ApiContext& context, const json& params) {
    const model::Track& track = require_track(context, params, "id");
    require_drum_rack(track);
    return track;
}

// Unlike the edits, this asks for no Instrument Rack, so a request may name any track and
// rack_json settles what is sent for it.
json rack_layers(ApiContext& context, const json& params) {
    return json{{"rack", rack_json(context, require_track(context, params, "id"))}};
}

// The instrument name is checked while the arguments are being built, so a refused name ends the
// request before the edit is called.
json add_rack_layer(ApiContext& context, const json& params) {
    const std::string track = rack_track(context, params);
    context.project->report(
        project::add_rack_layer(context.project->editor(), track, layer_instrument(params)));
    return ok();
}

// The index is only cut to a whole number here. It is not compared with the number of layers
// before it goes to the edit.
json remove_rack_layer(ApiContext& context, const json& params) {
    const std::string track = rack_track(context, params);
    context.project->report(project::remove_rack_layer(
        context.project->editor(), track, truncated(require_number_param(params, "index"))));
    return ok();
}

// Both positions are read before the edit, "to" first, so a request that lacks both is told about
// "to". The edit takes them the other way round, from and then to.
json move_rack_layer(ApiContext& context, const json& params) {
    const std::string track = rack_track(context, params);
    const int to = truncated(require_number_param(params, "to"));
    const int from = truncated(require_number_param(params, "from"));
    context.project->report(project::move_rack_layer(context.project->editor(), track, from, to));
    return ok();
}

// The gain keeps its fraction and is passed on without a range check here; only the index is made
// whole.
json set_rack_layer_gain(ApiContext& context, const json& params) {
    const std::string track = rack_track(context, params);
    const double gain = require_number_param(params, "gain");
    const int index = truncated(require_number_param(params, "index"));
    context.project->report(
        project::set_rack_layer_gain(context.project->editor(), track, index, gain));
    return ok();
}

// Follows the same name rule as adding a layer, so an empty name cannot be used to clear one.
json set_rack_layer_instrument(ApiContext& context, const json& params) {
    const std::string track = rack_track(context, params);
    const int index = truncated(require_number_param(params, "index"));
    context.project->report(project::set_rack_layer_instrument(context.project->editor(), track,
                                                               index, layer_instrument(params)));
    return ok();
}

// Applies to the rack as a whole, which is why no layer index is read.
json set_rack_level(ApiContext& context, const json& params) {
    const std::string track = rack_track(context, params);
    context.project->report(project::set_rack_level(context.project->editor(), track,
                                                    require_number_param(params, "level")));
    return ok();
}

json sampler(ApiContext& context, const json& params) {
    return json{{"sampler", config_json(sampler_track(context, params))}};
}

json set_sampler_sample(ApiContext& context, const json& params) {
    // Only the id text is kept, as the track reference should not be relied on once the controller
    // changes the project.
    const std::string track = id_text(sampler_track(context, params).id);
    const std::string file = require_text_param(params, "file");
    // The file has to be checked before the controller call, because this method gets no result
    // from that call to base an error on.
    require_sample_file(*context.project, file);
    context.project->setSamplerSample(qs(track), qs(file));
    return ok();
}

// Neither key nor value is compared with a list or range here; both go to the project edit as they
// came.
json set_sampler_parameter(ApiContext& context, const json& params) {
    const std::string track = id_text(sampler_track(context, params).id);
    const double value = require_number_param(params, "value");
    const std::string key = require_text_param(params, "key");
    context.project->report(
        project::set_sampler_parameter(context.project->editor(), track, key, value));
    return ok();
}

json drum_pads(ApiContext& context, const json& params) {
    // The copy is const, and reading a missing key of a const json object with [] is undefined
    // behaviour. That is why contains is asked first below.
    const json config = config_json(drum_track(context, params));
    // A configuration without pads reads as "".
    return json{{"pads", config.contains("pads") ? config["pads"] : json("")}};
}

json set_pad(ApiContext& context, const json& params) {
    const std::string track = id_text(drum_track(context, params).id);
    // The note passes two tests: 60 is a valid MIDI note and gets through here, but is then
    // refused because no pad has it.
    const int note = note_param(params);
    // The Drum Rack keeps pads only on these notes; any other would be ignored.
    if (note < kFirstPad || note > kLastPad)
        throw_invalid_params("note must be 36..51 (the Drum Rack's pads)");
    const std::string file = require_text_param(params, "file");
    // Done before the pad is set, for the same reason as in set_sampler_sample: the controller
    // call leaves nothing here to test.
    require_sample_file(*context.project, file);
    context.project->setPad(qs(track), note, qs(file));
    return ok();
}

// Takes any note from 0 to 127. The narrower pad range is tested only in set_pad, so a note such
// as 60 reaches the project edit.
json clear_pad(ApiContext& context, const json& params) {
    const std::string track = id_text(drum_track(context, params).id);
    context.project->report(
        project::clear_pad(context.project->editor(), track, note_param(params)));
    return ok();
}

// The note is held to 0..127 only, as in clear_pad, and key and value go on to the edit unchecked
// here.
json set_pad_parameter(ApiContext& context, const json& params) {
    const std::string track = id_text(drum_track(context, params).id);
    const int note = note_param(params);
    const double value = require_number_param(params, "value");
    const std::string key = require_text_param(params, "key");
    context.project->report(
        project::set_pad_parameter(context.project->editor(), track, note, key, value));
    return ok();
}

} // namespace racks_calls
} // namespace

// These rows share the "tracks." prefix with the rows of track_rows, so a new name must not repeat
// one from there.
const Rows& rack_rows() {
    using namespace racks_calls;
    static const Rows rows = {
        {"tracks.rackLayers", rack_layers},
        {"tracks.addRackLayer", add_rack_layer},
        {"tracks.removeRackLayer", remove_rack_layer},
        {"tracks.moveRackLayer", move_rack_layer},
        {"tracks.setRackLayerGain", set_rack_layer_gain},
        {"tracks.setRackLayerInstrument", set_rack_layer_instrument},
        {"tracks.setRackLevel", set_rack_level},
        {"tracks.sampler", sampler},
        {"tracks.setSamplerSample", set_sampler_sample},
        {"tracks.setSamplerParameter", set_sampler_parameter},
        {"tracks.drumPads", drum_pads},
        {"tracks.setPad", set_pad},
        {"tracks.clearPad", clear_pad},
        {"tracks.setPadParameter", set_pad_parameter},
    };
    return rows;
}

} // namespace vireon::api_server::api_methods
