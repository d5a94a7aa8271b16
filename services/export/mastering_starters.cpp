/*
 * Keeps the ready-made mastering chains as two flat constant tables and joins them by starter id
 * into one list. The join runs on the first request for that list, and lookup by id scans the same
 * list, so the references and pointers handed out stay valid until static objects are destroyed.
 * The order of starters follows the first table, and the order of devices within a chain follows
 * the second.
 */
#include "services/export/mastering_starters.h"

namespace vireon::services {

namespace {

struct StarterRow {
    const char* id;
    const char* name;
    const char* description;
};

// starterId has to equal a StarterRow id exactly; a row with an unmatched id joins no chain and
// raises no error.
struct StepRow {
    const char* starterId;
    const char* deviceId;
    std::map<std::string, double> parameters;
};

const StarterRow kStarters[] = {
    {"starter", "Mastering Starter",
     "Tone, then evenness, then a safety net. A safe place to begin on any mix."},
    {"glue", "Mastering Glue",
     "Ties the parts together: a slow, gentle compressor that moves the whole mix as one."},
    {"loud", "Mastering Loud",
     "Louder and more forward, at the cost of some dynamics. Listen before you commit."},
};

// Steps in chain order, each under its starter's id.
const StepRow kSteps[] = {
    {"starter", "vireon.eq", {{"low_gain", -1.5}, {"mid1_gain", 0.0}, {"high_gain", 1.5}}},
    {"starter",
     "vireon.compressor",
     {{"threshold_db", -14.0},
      {"ratio", 2.0},
      {"attack_ms", 20.0},
      {"release_ms", 200.0},
      {"makeup_db", 0.0},
      {"mix", 1.0}}},
    {"starter",
     "vireon.limiter",
     {{"threshold_db", -6.0}, {"ceiling_db", -1.0}, {"release_ms", 120.0}, {"mix", 1.0}}},
    {"glue",
     "vireon.compressor",
     {{"threshold_db", -18.0},
      {"ratio", 1.5},
      {"attack_ms", 40.0},
      {"release_ms", 400.0},
      {"makeup_db", 0.0},
      {"mix", 1.0}}},
    {"glue",
     "vireon.saturator",
     {{"drive_db", 1.5}, {"asym", 0.0}, {"mix", 0.5}, {"oversample", 1.0}}},
    {"glue",
     "vireon.limiter",
     {{"threshold_db", -6.0}, {"ceiling_db", -1.0}, {"release_ms", 150.0}, {"mix", 1.0}}},
    {"loud",
     "vireon.compressor",
     {{"threshold_db", -20.0},
      {"ratio", 4.0},
      {"attack_ms", 5.0},
      {"release_ms", 120.0},
      {"makeup_db", 3.0},
      {"mix", 1.0}}},
    {"loud",
     "vireon.limiter",
     {{"threshold_db", -3.0}, {"ceiling_db", -0.3}, {"release_ms", 80.0}, {"mix", 1.0}}},
};

// Scans the whole step table for each starter, so table order becomes signal order even if rows of
// different starters were mixed. "glue", for example, collects compressor, saturator, limiter.
std::vector<MasteringStarter> build_starters() {
    std::vector<MasteringStarter> starters;
    for (const auto& row : kStarters) {
        MasteringStarter starter{row.id, row.name, row.description, {}};
        // starter.id is a std::string, so the test below compares text rather than pointers.
        for (const auto& step : kSteps)
            if (starter.id == step.starterId)
                starter.steps.push_back(make_mastering_step(step.deviceId, step.parameters, true));
        starters.push_back(std::move(starter));
    }
    return starters;
}

} // namespace

const std::vector<MasteringStarter>& mastering_starters() {
    // Initialised once, even if several threads make the first call together.
    static const std::vector<MasteringStarter> starters = build_starters();
    return starters;
}

// The result points into the static list, so the caller must not delete it.
const MasteringStarter* find_mastering_starter(const std::string& id) {
    for (const auto& starter : mastering_starters())
        if (starter.id == id) return &starter;
    return nullptr;
}

// Takes its arguments by value and moves them on; the constant table rows are copied on the way in
// and stay intact.
MasteringStep make_mastering_step(std::string deviceId, std::map<std::string, double> parameters,
                                  bool enabled) {
    return MasteringStep{std::move(deviceId), std::move(parameters), enabled};
}

} // namespace vireon::services
