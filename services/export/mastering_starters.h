#pragma once

#include <map>
#include <string>
#include <vector>

namespace vireon::services {

// One device of a ready-made master chain, with the knobs it sets.
struct MasteringStep {
    std::string deviceId;
    std::map<std::string, double> parameters; // knob id -> value, in knob id order
    bool enabled = true;
};

struct MasteringStarter {
    std::string id;
    std::string name;
    std::string description;
    std::vector<MasteringStep> steps; // signal order
};

// "starter", "glue", "loud"; built once.
const std::vector<MasteringStarter>& mastering_starters();
// Exact id match; null when none.
const MasteringStarter* find_mastering_starter(const std::string& id);
MasteringStep make_mastering_step(std::string deviceId, std::map<std::string, double> parameters,
                                  bool enabled);

} // namespace vireon::services
