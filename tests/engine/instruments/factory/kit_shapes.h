// Expected shape of each factory drum kit: list index, name, level, modules, cables.
#pragma once

#include <array>

namespace vireon::engine::factory::test {

// `name` points at a string literal, so the rows own nothing and the table can be constexpr.
struct KitShape {
    int index;
    const char* name;
    double level;
    int modules;
    int cables;
};

// List indices run from 3 to 26 without a gap, so row i describes index i + 3: row 0 is 3, row 23
// is 26. Keep the array size in step with the rows: one row too many does not compile, while a
// missing one leaves a zeroed last entry with a null name.
inline constexpr std::array<KitShape, 24> kKitShapes = {{
    {3, "Modular Drums", 0.85, 70, 75},     {4, "Boom Kit", 0.9, 93, 100},
    {5, "Punch Kit", 1.0, 77, 82},          {6, "Tick Kit", 0.95, 70, 75},
    {7, "Deep House Kit", 0.85, 47, 47},    {8, "Techno Kit", 0.9, 53, 56},
    {9, "Acid Kit", 0.9, 62, 67},           {10, "Hip-Hop Kit", 0.85, 61, 65},
    {11, "Trap Kit", 0.85, 53, 56},         {12, "Jungle Kit", 0.9, 70, 75},
    {13, "Drum and Bass Kit", 0.9, 62, 67}, {14, "Electro Kit", 1.0, 60, 63},
    {15, "Breaks Kit", 1.0, 70, 75},        {16, "Garage Kit", 1.0, 62, 67},
    {17, "Trance Kit", 1.0, 47, 47},        {18, "Rock Kit", 1.0, 62, 67},
    {19, "Funk Kit", 1.0, 70, 75},          {20, "Latin Kit", 1.0, 87, 95},
    {21, "Jazz Kit", 1.0, 62, 67},          {22, "Reggae Kit", 1.0, 70, 75},
    {23, "Cinematic Kit", 0.9, 57, 60},     {24, "Minimal Kit", 1.0, 47, 47},
    {25, "Orchestral Kit", 1.0, 55, 60},    {26, "Percussion Kit", 0.9, 87, 95},
}};

} // namespace vireon::engine::factory::test
