/*
 * Drives a VoiceAllocator through scripted key, pedal and reset steps and compares the events it
 * reports, step by step, with a written expectation. run turns one step into one allocator call
 * and puts the result into a common form, a list of events plus note_off's result code. The steps
 * of a script share one allocator, so their order matters: what a step should report depends on
 * the presses, releases and pedal moves before it. Two further tests cover the polyphony limits
 * and how velocity and voice numbers come out of note_on.
 */
#include "engine/instruments/voice_allocator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireon::engine {
namespace {

// One step of a script: press (velocity > 0), release (velocity 0), the pedal
// down or up, all notes off, or reset; and what the allocator reports.
struct ScriptStep {
    enum Kind { On, Off, PedalDown, PedalUp, AllOff, Reset } kind;
    int key = 0;
    // An omitted list is still checked: the step must then report no events at all. Steps that
    // ignore the key but expect events write a 0 in the key's place to reach this field.
    std::vector<VoiceEvent> expect = {};
    int offResult = -1; // note_off's return value, checked when not -1
};

VoiceEvent start(int voice, int key, int velocity = 100) {
    return {voice, false, key, velocity};
}
VoiceEvent stop(int voice, int key) {
    return {voice, true, key, 0};
}

struct Script {
    const char* name;
    int polyphony;
    std::vector<ScriptStep> steps;
};

// Writes offResult for an Off step and leaves it alone for the other kinds, so the caller's
// starting value of -1 survives those.
std::vector<VoiceEvent> run(VoiceAllocator& a, const ScriptStep& s, int* offResult) {
    switch (s.kind) {
    case ScriptStep::On:
        return {a.note_on(s.key, 100)};
    case ScriptStep::Off: {
        VoiceEvent e;
        *offResult = a.note_off(s.key, e);
        // The event counts as output on result 2, when the voice really stops. The scripts expect
        // 1 for a release the pedal holds back and 0 for a key with nothing left to release; e is
        // then dropped.
        return *offResult == 2 ? std::vector<VoiceEvent>{e} : std::vector<VoiceEvent>{};
    }
    case ScriptStep::PedalDown:
        return a.set_sustain(true);
    case ScriptStep::PedalUp:
        return a.set_sustain(false);
    case ScriptStep::AllOff:
        return a.all_notes_off();
    case ScriptStep::Reset:
        a.reset();
        return {};
    }
    return {};
}

// What one-voice mode reports for all notes off: a stop on voice 0 for each of the 128 keys in
// ascending order, whether or not the key was pressed.
std::vector<VoiceEvent> all_keys_released() {
    std::vector<VoiceEvent> v;
    for (int k = 0; k < 128; ++k) v.push_back(stop(0, k));
    return v;
}

TEST(VoiceAllocator, Scripts) {
    // Keys 60 to 67 fill voices 0 to 7, so key 70 takes voice 0 from key 60. Releasing 60
    // afterwards must give 0 and no event, or it would cut off key 70, which now owns the voice.
    std::vector<ScriptStep> nineKeys;
    for (int k = 0; k < 8; ++k) nineKeys.push_back({ScriptStep::On, 60 + k, {start(k, 60 + k)}});
    nineKeys.push_back({ScriptStep::On, 70, {start(0, 70)}});
    nineKeys.push_back({ScriptStep::Off, 60, {}, 0});
    nineKeys.push_back({ScriptStep::Off, 70, {stop(0, 70)}, 2});

    // Order is the point of several scripts. With three voices, keys 61, 60 and 62 are released in
    // that order, so the next two presses get voices 1 and 0. Under the pedal, 60 is released
    // before 64, yet the stops come by voice: voice 0 (key 64), then voice 1 (key 60). In
    // one-voice mode they come by key instead, 60 before 64. Pressing a held key again cancels its
    // pending stop, so the later pedal lift reports nothing for it.
    const std::vector<Script> scripts = {
        {"the ninth key steals the voice started first", 8, nineKeys},
        {"released voices are reused free-longest first",
         3,
         {{ScriptStep::On, 60, {start(0, 60)}},
          {ScriptStep::On, 61, {start(1, 61)}},
          {ScriptStep::On, 62, {start(2, 62)}},
          {ScriptStep::Off, 61, {stop(1, 61)}, 2},
          {ScriptStep::Off, 60, {stop(0, 60)}, 2},
          {ScriptStep::Off, 62, {stop(2, 62)}, 2},
          {ScriptStep::On, 70, {start(1, 70)}},
          {ScriptStep::On, 71, {start(0, 71)}}}},
        {"never-used voices come before released ones",
         8,
         {{ScriptStep::On, 60, {start(0, 60)}},
          {ScriptStep::Off, 60, {stop(0, 60)}, 2},
          {ScriptStep::On, 61, {start(1, 61)}}}},
        {"a sounding key restarts its own voice, even when held by the pedal",
         8,
         {{ScriptStep::On, 60, {start(0, 60)}},
          {ScriptStep::On, 62, {start(1, 62)}},
          {ScriptStep::PedalDown},
          {ScriptStep::Off, 60, {}, 1},
          {ScriptStep::On, 60, {start(0, 60)}},
          {ScriptStep::PedalUp, 0, {}},
          {ScriptStep::Off, 60, {stop(0, 60)}, 2}}},
        {"the pedal holds releases and lets them go in voice order",
         8,
         {{ScriptStep::On, 64, {start(0, 64)}},
          {ScriptStep::On, 60, {start(1, 60)}},
          {ScriptStep::PedalDown},
          {ScriptStep::Off, 60, {}, 1},
          {ScriptStep::Off, 64, {}, 1},
          {ScriptStep::Off, 64, {}, 0},
          {ScriptStep::PedalUp, 0, {stop(0, 64), stop(1, 60)}},
          {ScriptStep::PedalDown},
          {ScriptStep::PedalUp}}},
        {"all notes off releases what sounds and lifts the pedal",
         4,
         {{ScriptStep::On, 60, {start(0, 60)}},
          {ScriptStep::On, 61, {start(1, 61)}},
          {ScriptStep::PedalDown},
          {ScriptStep::Off, 61, {}, 1},
          {ScriptStep::AllOff, 0, {stop(0, 60), stop(1, 61)}},
          {ScriptStep::Off, 60, {}, 0},
          {ScriptStep::PedalUp}}},
        {"one-voice mode names voice 0 and releases keys never pressed",
         1,
         {{ScriptStep::On, 60, {start(0, 60)}},
          {ScriptStep::On, 64, {start(0, 64)}},
          {ScriptStep::Off, 61, {stop(0, 61)}, 2},
          {ScriptStep::PedalDown},
          {ScriptStep::Off, 64, {}, 1},
          {ScriptStep::Off, 60, {}, 1},
          {ScriptStep::PedalUp, 0, {stop(0, 60), stop(0, 64)}},
          {ScriptStep::AllOff, 0, all_keys_released()}}},
        {"one-voice mode: pressing a held key again clears its hold",
         1,
         {{ScriptStep::PedalDown},
          {ScriptStep::Off, 60, {}, 1},
          {ScriptStep::On, 60, {start(0, 60)}},
          {ScriptStep::PedalUp}}},
        {"reset frees every voice and keeps the pedal down",
         8,
         {{ScriptStep::On, 60, {start(0, 60)}},
          {ScriptStep::PedalDown},
          {ScriptStep::Reset},
          {ScriptStep::Off, 60, {}, 0},
          {ScriptStep::On, 61, {start(0, 61)}},
          {ScriptStep::Off, 61, {}, 1},
          {ScriptStep::PedalUp, 0, {stop(0, 61)}}}},
    };
    for (const Script& script : scripts) {
        // A new allocator for each script keeps voices and pedal state from leaking into the next
        // one.
        VoiceAllocator a(script.polyphony);
        for (size_t i = 0; i < script.steps.size(); ++i) {
            SCOPED_TRACE(std::string(script.name) + ", step " + std::to_string(i));
            const ScriptStep& s = script.steps[i];
            int offResult = -1;
            EXPECT_EQ(run(a, s, &offResult), s.expect);
            // Steps that leave offResult at -1 make no claim about note_off's return value.
            if (s.offResult >= 0) {
                EXPECT_EQ(offResult, s.offResult);
            }
        }
    }
}

// The range is 1 to 8, and the constructor and the setter both enforce it: 12 becomes 8, while 0
// and -5 become 1.
TEST(VoiceAllocator, PolyphonyIsClamped) {
    VoiceAllocator a(12);
    EXPECT_EQ(a.polyphony(), 8);
    a.set_polyphony(0);
    EXPECT_EQ(a.polyphony(), 1);
    a.set_polyphony(3);
    EXPECT_EQ(a.polyphony(), 3);
    EXPECT_EQ(VoiceAllocator(-5).polyphony(), 1);
}

// With two voices, the third note steals voice 0 and the fourth steals voice 1, which is by then
// the one started longest ago. Voice numbers never reach 2, although the allocator could hold up
// to eight.
TEST(VoiceAllocator, VelocityPassesThroughAndStealingStaysBelowPolyphony) {
    VoiceAllocator a(2);
    EXPECT_EQ(a.note_on(60, 7), start(0, 60, 7));
    EXPECT_EQ(a.note_on(61, 127), start(1, 61, 127));
    EXPECT_EQ(a.note_on(62, 1), start(0, 62, 1));
    EXPECT_EQ(a.note_on(63, 1), start(1, 63, 1));
}

} // namespace
} // namespace vireon::engine
