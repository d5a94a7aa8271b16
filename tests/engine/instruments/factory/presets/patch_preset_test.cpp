#include "engine/instruments/factory/presets/patch_preset.h"
#include <gtest/gtest.h>
TEST(X, Y) { EXPECT_EQ(vireon::engine::builtin_presets().size(), 804u); }
