/*
 * Pins the table of mastering starters, its order, step counts and some knob values, and the
 * lookup by id that must land in that same table.
 */
#include "services/export/mastering_starters.h"

#include <gtest/gtest.h>

namespace vireon::services {
namespace {

TEST(MasteringStarters, TableAndLookup) {
    const auto& all = mastering_starters();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, "starter");
    EXPECT_EQ(all[2].name, "Mastering Loud");
    EXPECT_EQ(all[0].steps.size(), 3u);
    EXPECT_EQ(all[2].steps.size(), 2u);
    const auto* glue = find_mastering_starter("glue");
    // Addresses are compared, so the lookup has to return the table's own entry and not a copy.
    ASSERT_EQ(glue, &all[1]);
    ASSERT_EQ(glue->steps.size(), 3u);
    EXPECT_EQ(glue->steps[1].deviceId, "vireon.saturator");
    EXPECT_EQ(glue->steps[1].parameters.at("mix"), 0.5);
    // Ids match exactly: a capital letter, a trailing space or an empty id gives null.
    for (const char* id : {"Glue", "glue ", ""}) EXPECT_EQ(find_mastering_starter(id), nullptr);

    std::vector<std::string> knobs;
    for (const auto& [knob, value] : glue->steps[0].parameters) knobs.push_back(knob);
    EXPECT_EQ(knobs, (std::vector<std::string>{"attack_ms", "makeup_db", "mix", "ratio",
                                               "release_ms", "threshold_db"}));
    EXPECT_EQ(all[2].steps[1].parameters.at("ceiling_db"), -0.3);
    for (const auto& starter : all)
        for (const auto& step : starter.steps) EXPECT_TRUE(step.enabled);
}

} // namespace
} // namespace vireon::services
