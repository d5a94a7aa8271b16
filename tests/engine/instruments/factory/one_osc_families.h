// Families of the one-oscillator instruments and the ranges their rows keep.
#pragma once

#include <array>
#include <vector>

namespace vireon::engine::factory::test {

// Holds the expected figures for the one-oscillator instruments as a constant table: groups of
// instrument names, each with the lowest and highest value of twelve settings. The families test
// looks up each name among the built patches, takes the minimum and maximum of each setting over
// the group, and compares them with lo and hi. Both ends are inclusive and must be reached by some
// member, so these are exact spans and not loose limits.
struct Range {
    double lo;
    double hi;
};

// Rows are filled by position, and the twelve ranges share one type, so reordering these fields
// would move numbers to another setting without a compile error.
struct Family {
    // The families test compares this text with its own literals, such as "Sine basses", to choose
    // the waveform check, so a rename has to be made in both places.
    const char* name;
    // Spelled exactly as the patch names. The group sizes 13, 21, 16, 15, 17, 15 and 60 add up to
    // 157, the number of rows the tests expect.
    std::vector<const char*> members;
    Range level, cutoff, resonance, amp_attack, amp_decay, amp_sustain, amp_release, env_attack,
        env_decay, env_sustain, env_release, sweep;
};

// The table is built on the first call and lives until the program ends, so callers may keep
// references into it.
inline const std::array<Family, 7>& families() {
    // The size is part of the type: an eighth group would not compile until the 7 is raised, while
    // a removed one would leave an empty Family with a null name.
    static const std::array<Family, 7> kFamilies = {{
        {"Sine basses",
         {"Sub Bass", "Dub Bass", "Clean Bass", "Boom Sub", "Sine Bass", "Deep Pluck", "Subby Bass", "Fat Sub", "Mocha Bass", "Float Bass", "Root Bass", "Dusk Bass", "Otter Bass"},
         {0.5, 0.75}, {260.0, 1000.0}, {0.05, 0.15}, {1.0, 6.0}, {120.0, 340.0}, {0.1, 1.0}, {120.0, 240.0}, {1.0, 4.0}, {90.0, 300.0}, {0.0, 1.0}, {90.0, 250.0}, {0.2, 2.0}},
        {"Square basses",
         {"Modular Bass", "Square Bass", "Snap Bass", "Pulse Bass", "Poly Bass", "Funky Slap", "Pressure", "Bass Guitar", "Digi Bass", "Punchy Sub", "Rock Bass", "Square Sub", "Buzz Bass", "Rubber Bass", "Gas Bass", "Ferro Bass", "Slinky Bass", "Lime Bass", "Toggle Bass", "Fizz Bass", "Zinc Bass"},
         {0.4, 0.55}, {200.0, 900.0}, {0.25, 0.6}, {1.0, 4.0}, {120.0, 420.0}, {0.0, 0.9}, {90.0, 200.0}, {1.0, 2.0}, {90.0, 280.0}, {0.0, 0.25}, {80.0, 200.0}, {2.0, 4.0}},
        {"Saw basses",
         {"Growl Bass", "Detune Bass", "Wobble Bass", "Reso Bass", "Sludge Bass", "Acid Bass", "Tear Bass", "Mono Bass", "Nail Bass", "Rattling Bass", "Glide Bass", "Copper Bass", "Iron Bass", "Bolt-Bass", "Torque Bass", "Flux Bass"},
         {0.4, 0.5}, {220.0, 800.0}, {0.3, 0.8}, {1.0, 25.0}, {180.0, 350.0}, {0.6, 0.9}, {90.0, 200.0}, {1.0, 15.0}, {200.0, 320.0}, {0.0, 0.3}, {100.0, 200.0}, {1.5, 5.0}},
        {"Triangle basses",
         {"Livewire", "El-Bass", "Funk Bass", "Analog Sub", "Smooth Bass", "Soul Bass", "Slap Bass", "Lace Bass", "Oak Bass", "Twin Bass", "Crisp Bass", "Cedar Bass", "Twang Bass", "Plum Bass", "Spruce Bass"},
         {0.55, 0.7}, {500.0, 1500.0}, {0.2, 0.4}, {2.0, 6.0}, {220.0, 500.0}, {0.2, 1.0}, {110.0, 200.0}, {1.0, 4.0}, {180.0, 300.0}, {0.1, 0.4}, {120.0, 200.0}, {0.8, 3.5}},
        {"Swelling leads",
         {"Rave Stab", "Brass Stack", "Horn Lead", "Flute Lead", "Whistle", "Clarinet", "String Lead", "Breath Lead", "Soprano Sax", "Tenor Sax", "Oboe", "Harmonica", "Vox", "Echo Lead", "Halo Lead", "Moonbeam", "Pearl Lead"},
         {0.45, 0.6}, {500.0, 4200.0}, {0.1, 0.8}, {15.0, 220.0}, {300.0, 500.0}, {0.3, 0.85}, {200.0, 600.0}, {10.0, 150.0}, {250.0, 450.0}, {0.2, 0.4}, {200.0, 500.0}, {0.5, 5.0}},
        {"Decaying sounds",
         {"Soft Pluck", "Glass Bell", "Bright Stab", "Tine E-Piano", "Reso Pluck", "Squirt", "Reed Piano", "Clav Keys", "Celesta", "Music Box", "Pizzicato", "E-Piano Soft", "Slap Lead", "Laser Keys", "Sputter"},
         {0.45, 0.55}, {420.0, 6000.0}, {0.1, 0.85}, {1.0, 3.0}, {140.0, 1500.0}, {0.0, 0.3}, {120.0, 900.0}, {1.0, 2.0}, {100.0, 500.0}, {0.0, 0.3}, {90.0, 300.0}, {0.5, 4.5}},
        {"Sustained leads and keys",
         {"Modular Lead", "Square Lead", "Acid Saw", "Pulse Lead", "Wide Lead", "Hollow Lead", "Arc Lead", "Thin Slice", "Bubble", "Hard Strike", "Night Saw", "Brite Key", "Mellow Key", "Dynastep", "Wubtide", "Oversaw", "Fifth", "Unison Lead", "Twelve Lead", "Plasma", "E-Ticket", "Work", "Tonewheel", "Jazz Organ", "Saw Glide", "Steel Saw", "Comet Lead", "Neon Organ", "Twin Lead", "Ice Keys", "Rush Lead", "Cream Keys", "Solar Stab", "Prism Keys", "Turbo Lead", "Nova Keys", "Sizzle Lead", "Velour Keys", "Cobalt Lead", "Verde Keys", "Paper Lead", "Static Keys", "Onyx Lead", "Kitchen Keys", "Bolt Lead", "Denim Keys", "Royal Lead", "Amber Keys", "Ember Lead", "Rain Keys", "Flora Keys", "Comet Keys", "Slate Lead", "Copper Lead", "Jade Keys", "Frost Lead", "Quartz Keys", "Twill Lead", "Basalt Keys", "Tonic Lead"},
         {0.45, 0.55}, {350.0, 4200.0}, {0.1, 0.95}, {1.0, 12.0}, {120.0, 900.0}, {0.4, 0.9}, {70.0, 400.0}, {1.0, 8.0}, {180.0, 500.0}, {0.0, 0.4}, {80.0, 400.0}, {0.5, 5.0}},
    }};
    return kFamilies;
}

} // namespace vireon::engine::factory::test
