#include "engine/clip_palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace vireon::engine {
namespace {

constexpr double kBeat = 24000.0;

// A clip whose sample k is k (left) and -k (right), or k alone when mono.
ClipSlot ramp_clip(int64_t frames, int channels = 2, bool playing = true) {
    ClipSlot s;
    s.frames = frames;
    s.channels = channels;
    s.playing = playing;
    std::vector<float> samples;
    for (int64_t k = 0; k < frames; ++k) {
        samples.push_back(static_cast<float>(k));
        if (channels > 1) samples.push_back(-static_cast<float>(k));
    }
    s.samples = std::make_shared<const std::vector<float>>(std::move(samples));
    return s;
}

// The slot with frame 0 at `value` on every channel.
ClipSlot loud_start(ClipSlot s, float value) {
    std::vector<float> samples = *s.samples;
    std::fill_n(samples.begin(), s.channels, value);
    s.samples = std::make_shared<const std::vector<float>>(std::move(samples));
    return s;
}

std::shared_ptr<ClipPalette> palette(std::vector<ClipSlot> slots) {
    auto p = std::make_shared<ClipPalette>();
    p->slotCount = static_cast<int32_t>(slots.size());
    p->slots = std::move(slots);
    return p;
}

// First song frame at which channel 0 is non-zero, or -1.
int64_t first_sound(ClipPalettePlayer& player, int64_t from, int64_t to, int block = 512) {
    AudioBuffer mix(2, block);
    for (int64_t pos = from; pos < to; pos += block) {
        mix.clear(block);
        player.render(mix, 2, block, pos, kBeat);
        for (int i = 0; i < block; ++i)
            if (mix.channel(0)[i] != 0.0f) return pos + i;
    }
    return -1;
}

TEST(ClipPalette, StartsOnTheNextBeatAndLoops) {
    struct Case {
        int64_t launch;
        int64_t start;
    };
    for (const Case c : {Case{1000, 24000}, Case{24000, 24000}, Case{0, 0}, Case{24001, 48000}}) {
        ClipPalettePlayer player;
        const ClipSlot s = loud_start(ramp_clip(48000), 7.0f); // frame 0 is audible
        player.set_palette(palette({s}));
        AudioBuffer mix(2, 1);
        player.render(mix, 2, 1, c.launch, kBeat);
        EXPECT_EQ(first_sound(player, c.launch, c.launch + 60000), c.start) << c.launch;
    }
    // A 48000-frame clip started at 24000 plays its frame 0 again at 72000.
    ClipPalettePlayer player;
    player.set_palette(palette({ramp_clip(48000)}));
    AudioBuffer mix(2, 4);
    player.render(mix, 2, 4, 24000, kBeat);
    mix.clear(4);
    player.render(mix, 2, 4, 71998, kBeat);
    EXPECT_EQ(mix.channel(0)[0], 47998.0f);
    EXPECT_EQ(mix.channel(0)[2], 0.0f);
    EXPECT_EQ(mix.channel(0)[3], 1.0f);
    EXPECT_EQ(mix.channel(1)[3], -1.0f);
}

TEST(ClipPalette, FeedsOnlyTheFirstTwoChannelsAndMonoFeedsBoth) {
    ClipPalettePlayer player;
    ClipSlot mono = ramp_clip(100, 1);
    mono.gain = 0.5f;
    player.set_palette(palette({mono}));
    AudioBuffer mix(3, 64);
    player.render(mix, 3, 64, 0, kBeat);
    EXPECT_EQ(mix.channel(0)[10], 5.0f);
    EXPECT_EQ(mix.channel(1)[10], 5.0f);
    EXPECT_EQ(mix.channel(2)[10], 0.0f);
}

TEST(ClipPalette, BrokenSlotsNeverSound) {
    std::vector<ClipSlot> slots(4);
    ClipSlot liar = ramp_clip(10);
    liar.frames = 1000; // claims more than it holds
    slots[3] = liar;
    slots[1] = ramp_clip(10);
    slots[1].channels = 0;
    ClipPalettePlayer player;
    player.set_palette(palette(slots));
    AudioBuffer mix(2, 512);
    player.render(mix, 2, 512, 0, kBeat);
    for (float v : mix.samples) EXPECT_EQ(v, 0.0f);

    // Slots beyond the declared count are not played.
    auto shortCount = palette({ramp_clip(100)});
    shortCount->slotCount = 0;
    player.set_palette(shortCount);
    player.render(mix, 2, 512, 0, kBeat);
    for (float v : mix.samples) EXPECT_EQ(v, 0.0f);
}

// A grid of 20 tracks by 14 scenes: every cell can be heard, also past 256.
TEST(ClipPalette, EverySlotOfALargePaletteSounds) {
    for (const int index : {0, 255, 256, 279}) {
        std::vector<ClipSlot> slots(280);
        slots[index] = loud_start(ramp_clip(100), 1.0f);
        ClipPalettePlayer player;
        player.set_palette(palette(slots));
        EXPECT_EQ(first_sound(player, 0, 1024), 0) << "slot " << index;
    }

    // A slot past 256 keeps its start when a larger palette replaces the one playing.
    ClipPalettePlayer player;
    std::vector<ClipSlot> slots(280);
    slots[270] = ramp_clip(48000);
    player.set_palette(palette(slots));
    AudioBuffer mix(2, 4);
    player.render(mix, 2, 4, 1000, kBeat); // starts on the beat at 24000
    slots.resize(300);
    player.set_palette(palette(slots));
    mix.clear(4);
    player.render(mix, 2, 4, 24010, kBeat);
    EXPECT_EQ(mix.channel(0)[0], 10.0f);
}

TEST(ClipPalette, JumpBackSilencesUntilStartAndRelaunchPicksANewBeat) {
    ClipPalettePlayer player;
    const ClipSlot s = loud_start(ramp_clip(1000), 9.0f);
    player.set_palette(palette({s}));
    EXPECT_EQ(first_sound(player, 30000, 60000), 48000);
    EXPECT_EQ(first_sound(player, 0, 47000), -1); // before its start: silent
    EXPECT_EQ(first_sound(player, 47000, 49000), 48000);

    ClipSlot stopped = s;
    stopped.playing = false;
    player.set_palette(palette({stopped}));
    AudioBuffer mix(2, 512);
    player.render(mix, 2, 512, 50000, kBeat);
    player.set_palette(palette({s})); // republished as playing: a new start
    EXPECT_EQ(first_sound(player, 50000, 80000), 72000);

    player.set_palette(palette({s})); // a rebuild while it plays keeps the start
    EXPECT_EQ(first_sound(player, 72512, 100000), 72512);
}

TEST(ClipPalette, SupersededPalettesAreReleased) {
    ClipPalettePlayer player;
    auto first = palette({ramp_clip(10)});
    std::weak_ptr<ClipPalette> watch = first;
    player.set_palette(first);
    player.set_palette(first); // the same palette twice
    first.reset();
    EXPECT_FALSE(watch.expired());
    player.set_palette(nullptr);
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace vireon::engine
