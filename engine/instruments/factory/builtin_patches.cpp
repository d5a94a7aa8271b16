/*
 * Turns the constant rows of the factory tables into patches. builtin_patches walks kEntries in
 * order; the kind of an entry picks the builder and, where there is one, the table its row number
 * indexes. Each entry appends exactly one patch, so positions in the list match those in kEntries.
 * The rack is made from patches already in the list, which makes the order of entries matter.
 */
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/instrument_kind.h"

#include "engine/instruments/factory/factory_tables.h"
#include "engine/instruments/patch_builders.h"

#include <cmath>
#include <string>
#include <utility>

namespace vireon::engine {

namespace {

using factory::Kind;

// Adds a knob only if the row sets it. kNotSet is a NaN, which compares unequal even to itself,
// hence isnan and not ==.
void put(KnobMap& knobs, const std::string& key, double value) {
    if (!std::isnan(value)) {
        knobs.emplace(key, value);
    }
}

KnobMap envelope_knobs(const factory::Envelope& env) {
    return {{"attack_ms", env.attack_ms},
            {"decay_ms", env.decay_ms},
            {"sustain", env.sustain},
            {"release_ms", env.release_ms}};
}

// Coarse, fine and pulse width may be left out of a row; the other knobs are always written.
Patch make_synth(const factory::SynthRow& row) {
    KnobMap osc{{"waveform", static_cast<double>(row.waveform)}, {"level", row.level}};
    put(osc, "coarse", row.coarse);
    put(osc, "fine", row.fine);
    put(osc, "pulse_width", row.pulse_width);
    KnobMap filter{{"mode", 0.0}, {"cutoff_hz", row.cutoff_hz}, {"resonance", row.resonance}};
    return build_synth_patch(row.name, std::move(osc), std::move(filter), envelope_knobs(row.amp),
                             envelope_knobs(row.filter), row.sweep);
}

Patch make_pad(const factory::PadRow& row) {
    return build_two_osc_synth_patch(row.name, row.waveform, row.detune_cents, row.cutoff_hz,
                                     row.resonance, row.attack_ms, row.release_ms, row.lfo_rate_hz,
                                     row.cv_amount);
}

Patch make_fm(const factory::FmRow& row) {
    KnobMap knobs{{"algorithm", static_cast<double>(row.algorithm)},
                  {"release_ms", row.release_ms}};
    put(knobs, "feedback", row.feedback);
    for (size_t i = 0; i < row.ops.size(); ++i) {
        // Operators count from 0 in the row but from 1 in the knob names, so ops[0] fills
        // op1_ratio, op1_level and so on.
        const std::string op = "op" + std::to_string(i + 1) + "_";
        knobs.emplace(op + "ratio", row.ops[i].ratio);
        knobs.emplace(op + "level", row.ops[i].level);
        put(knobs, op + "decay_ms", row.ops[i].decay_ms);
        knobs.emplace(op + "sustain", row.ops[i].sustain);
        put(knobs, op + "attack_ms", row.attack_ms[i]);
    }
    return make_fm_patch(row.name, std::move(knobs));
}

void add_drum_kit(std::vector<Patch>& list, const std::string& name,
                  const std::vector<DrumPadSpec>& pads, double level) {
    list.push_back(build_modular_drum_kit(name, pads, level));
}

void add_kit(std::vector<Patch>& list, const factory::KitRow& row) {
    std::vector<DrumPadSpec> pads;
    pads.reserve(row.pads.size());
    for (const factory::KitPad& pad : row.pads) {
        DrumPadSpec spec;
        spec.name = pad.name;
        spec.note = pad.note;
        // The array has two slots whatever the pad uses, so only the first voice_count are copied.
        // A count above 2 would read past its end.
        spec.voices.assign(pad.voices.begin(), pad.voices.begin() + pad.voice_count);
        pads.push_back(std::move(spec));
    }
    add_drum_kit(list, row.name, pads, row.level);
}

Patch make_modular_pad() {
    Patch patch;
    patch.name = factory::kModularPadName;
    patch.category = "pad";
    for (const factory::ModuleRow& m : factory::kModularPadModules) {
        KnobMap knobs;
        for (int k = 0; k < m.knob_count; ++k) {
            knobs.emplace(m.knobs[k].first, m.knobs[k].second);
        }
        patch.nodes.push_back(make_node_spec(m.id, m.device, m.label, std::move(knobs)));
    }
    patch.cables.assign(factory::kModularPadCables.begin(), factory::kModularPadCables.end());
    // The output is given by number here, not taken from the table, so renumbering
    // kModularPadModules means checking this line too.
    patch.output = 10;
    return patch;
}

// Finds its two layers by name among the patches built so far and copies them. A name that is not
// there yet simply leaves its layer out, so renaming either patch, or moving the rack's entry
// ahead of them, changes the rack without an error.
Patch make_rack(const std::vector<Patch>& list) {
    const Patch* lead = nullptr;
    const Patch* pad = nullptr;
    for (const Patch& p : list) {
        if (p.name == "Modular Lead") {
            lead = &p;
        } else if (p.name == factory::kModularPadName) {
            pad = &p;
        }
    }
    std::vector<RackPatchLayer> layers;
    if (lead != nullptr) {
        layers.push_back({*lead, 0.85});
    }
    if (pad != nullptr) {
        layers.push_back({*pad, 0.6});
    }
    return build_instrument_rack(layers, instrument_name(InstrumentKind::InstrumentRack), 1.0);
}

} // namespace

Patch with_category(std::string category, Patch patch) {
    patch.category = std::move(category);
    return patch;
}

Patch make_fm_patch(const char* name, KnobMap knobs) {
    Patch patch;
    patch.name = name;
    patch.category = "fm";
    NodeSpec node;
    node.id = 0;
    node.device = "vireon.mod.fm";
    node.label = "FM synth";
    node.knobs = std::move(knobs);
    patch.nodes.push_back(std::move(node));
    // Must equal the node's id above; a single module needs no cables.
    patch.output = 0;
    return patch;
}

std::vector<Patch> builtin_patches() {
    std::vector<Patch> list;
    list.reserve(factory::kEntries.size());
    for (const factory::Entry& entry : factory::kEntries) {
        switch (entry.kind) {
        case Kind::Synth:
            list.push_back(make_synth(factory::kSynthRows[entry.row]));
            break;
        case Kind::Bass:
            // Basses share the synth table and differ only in the category put on afterwards.
            list.push_back(with_category("bass", make_synth(factory::kSynthRows[entry.row])));
            break;
        case Kind::Pad:
            list.push_back(make_pad(factory::kPadRows[entry.row]));
            break;
        case Kind::Fm:
            list.push_back(make_fm(factory::kFmRows[entry.row]));
            break;
        case Kind::Kit:
            add_kit(list, factory::kKitRows[entry.row]);
            break;
        case Kind::ModularPad:
            list.push_back(make_modular_pad());
            break;
        case Kind::Rack:
            // make_rack finishes reading the list before push_back changes it.
            list.push_back(make_rack(list));
            break;
        }
    }
    return list;
}

const std::vector<Patch>& shared_builtin_patches() {
    // Built by the first caller and kept, so references into it stay valid until the program shuts
    // down.
    static const std::vector<Patch> kList = builtin_patches();
    return kList;
}

namespace factory {

// Has to agree with the names builtin_patches gives: a new kind needs a case in both switches.
const char* entry_name(const Entry& entry) {
    switch (entry.kind) {
    case Kind::Synth:
    case Kind::Bass:
        return kSynthRows[entry.row].name;
    case Kind::Pad:
        return kPadRows[entry.row].name;
    case Kind::Fm:
        return kFmRows[entry.row].name;
    case Kind::Kit:
        return kKitRows[entry.row].name;
    case Kind::ModularPad:
        return kModularPadName;
    case Kind::Rack:
        return kInstrumentRackName.data();
    }
    // Reached only by a kind outside the enumeration.
    return "";
}

} // namespace factory

} // namespace vireon::engine
