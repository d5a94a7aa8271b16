/*
 * Checks the bus effect chain (render_bus) and the fader stage (apply_fader) on plain sample
 * buffers, without a whole project. The inputs are short literals or constant signals, so each
 * expected output can be worked out by hand. Stereo buffers are interleaved left, right, and their
 * lengths are given in samples, while a job counts frames. Warnings gathered in a caller's vector
 * are part of the expected result, also where none may appear.
 */
#include "services/render/bus_chain.h"

#include "model/ids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

// The enabled flag keeps its default, and the tests count on that being on; a fresh id keeps two
// devices from clashing.
model::Device bus_device(const std::string& type, model::ParameterMap parameters = {}) {
    model::Device out;
    out.id = model::generate_uuid();
    out.typeId = type;
    out.parameters = std::move(parameters);
    return out;
}

// 1000 frames is not a multiple of 256 (three blocks make 768, 232 remain), so those renders end
// inside a block.
engine::OfflineRenderJob job_for(std::int64_t frames) {
    engine::OfflineRenderJob job;
    job.frames = frames;
    job.blockFrames = 256;
    return job;
}

// Counts samples, not frames: 1000 stereo frames need dc(2000, value).
std::vector<float> dc(std::size_t samples, float value) {
    return std::vector<float>(samples, value);
}

TEST(RenderBus, DisabledOrEmptyChainsReturnTheMixUnchanged) {
    model::Track bus;
    bus.name = "Bus";
    // A phase of 1.0 negates the signal, so a disabled device that ran by mistake would show as a
    // sign flip. The sidechain source is an id no track has, and that must not give a warning
    // either.
    model::Device flip = bus_device("vireon.utility", {{"phase", 1.0}});
    flip.enabled = false;
    model::set_sidechain_source(flip, model::to_string(model::generate_uuid()));
    bus.devices.push_back(flip);
    std::vector<std::string> warnings;
    const std::vector<float> mix = {0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(render_bus(bus, std::vector<float>(mix), job_for(2), 64, 2, &warnings, nullptr), mix);
    // From here the device is enabled and the job has zero frames instead: the input comes back as
    // it is, even a lone sample that is half a stereo frame.
    bus.devices[0].enabled = true;
    EXPECT_EQ(render_bus(bus, {0.5f}, job_for(0), 64, 2, &warnings, nullptr),
              std::vector<float>{0.5f});
    EXPECT_TRUE(render_bus(bus, {}, job_for(0), 64, 2, &warnings, nullptr).empty());
    // The same vector went through all three calls, so one stray warning from any of them fails
    // here.
    EXPECT_TRUE(warnings.empty());
}

TEST(RenderBus, UnknownEffectWarnsAndPlaysTheSource) {
    model::Track bus;
    bus.name = "Drums";
    bus.devices.push_back(bus_device("vireon.nothing"));
    std::vector<std::string> warnings;
    const auto out = render_bus(bus, dc(2000, 0.25f), job_for(1000), 256, 2, &warnings, nullptr);
    // Comparing the whole vector also proves the warning comes once, not once per block.
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "bus \"Drums\": unknown effect \"vireon.nothing\"; skipped"});
    ASSERT_EQ(out.size(), 2000u);
    EXPECT_FLOAT_EQ(out[1500], 0.25f);
}

// A mono render runs its bus at one channel per frame, the whole song long.
TEST(RenderBus, UsesTheRenderChannelCount) {
    for (const std::uint32_t channels : {1u, 2u}) {
        model::Track bus;
        bus.name = "Master";
        // The made-up parameter must be ignored without a warning, while the phase flip beside it
        // still works.
        bus.devices.push_back(bus_device("vireon.utility", {{"phase", 1.0}, {"nosuchknob", 3.0}}));
        const std::int64_t frames = 1000;
        std::vector<std::string> warnings;
        const auto out = render_bus(bus, dc(static_cast<std::size_t>(frames) * channels, 0.5f),
                                    job_for(frames), 256, channels, &warnings, nullptr);
        ASSERT_EQ(out.size(), static_cast<std::size_t>(frames) * channels) << channels;
        // The last sample and the middle one are checked, so a chain that stopped early for one of
        // the channel counts would leave +0.5 here.
        EXPECT_NEAR(out.back(), -0.5f, 1e-4f) << channels;
        EXPECT_NEAR(out[out.size() / 2], -0.5f, 1e-4f) << channels;
        EXPECT_TRUE(warnings.empty());
    }
}

struct FaderCase {
    const char* name;
    bool stereo;
    double pan;
    double volume;
    std::vector<float> expected; // of input {1, 1, 1, 1}
    // Taken after the gain and not limited to full scale: the hard left case expects 2.0.
    float peak;
};

TEST(ApplyFader, StaticGainAndBalance) {
    // Pan is a balance: it turns down the far side and leaves the near side at full gain. At pan
    // 0.5 the left gets 1 - 0.5 = 0.5 and the right stays at 1; the centre loses nothing.
    const std::vector<FaderCase> cases = {
        {"centre", true, 0.0, 0.5, {0.5f, 0.5f, 0.5f, 0.5f}, 0.5f},
        {"hard right", true, 1.0, 1.0, {0.0f, 1.0f, 0.0f, 1.0f}, 1.0f},
        {"hard left", true, -1.0, 2.0, {2.0f, 0.0f, 2.0f, 0.0f}, 2.0f},
        {"half right", true, 0.5, 1.0, {0.5f, 1.0f, 0.5f, 1.0f}, 1.0f},
        {"mono ignores pan", false, 1.0, 0.5, {0.5f, 0.5f, 0.5f, 0.5f}, 0.5f},
        {"silent", true, 0.0, 0.0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f},
    };
    for (const FaderCase& c : cases) {
        const FaderOutput out =
            apply_fader(4, c.stereo, dc(4, 1.0f), c.pan, c.volume, 0, nullptr, nullptr);
        // Exact comparison is fine because 0, 0.5, 1 and 2 have exact float values.
        EXPECT_EQ(out.samples, c.expected) << c.name;
        EXPECT_EQ(out.peak, c.peak) << c.name;
    }
}

TEST(ApplyFader, PadsAndTruncates) {
    // The first argument is the output length in samples: two in and six wanted gives four zeros
    // at the end.
    EXPECT_EQ(apply_fader(6, true, dc(2, 1.0f), 0.0, 1.0, 0, nullptr, nullptr).samples,
              (std::vector<float>{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(apply_fader(2, true, dc(8, 1.0f), 0.0, 1.0, 0, nullptr, nullptr).samples,
              (std::vector<float>{1, 1}));
    // A stereo buffer's odd last sample is half a frame: it stays silent, with
    // or without automation.
    const auto volume = std::make_shared<std::vector<engine::FaderPoint>>(
        std::vector<engine::FaderPoint>{{0, 1.0f, 0}});
    // The null pointer takes the static gain and the single point at 1.0 a constant automated one,
    // so both must give the same samples.
    for (const auto& points : {std::shared_ptr<std::vector<engine::FaderPoint>>{}, volume})
        EXPECT_EQ(apply_fader(6, true, dc(5, 1.0f), 0.0, 1.0, 0, points, nullptr).samples,
                  (std::vector<float>{1, 1, 1, 1, 0, 0}));
}

TEST(ApplyFader, AutomationFollowsPoints) {
    // Volume climbs from 0 at frame 0 to 1 at frame 100, then holds: frame 50 gives 0.5 and frame
    // 150 gives 1.
    auto volume = std::make_shared<std::vector<engine::FaderPoint>>(
        std::vector<engine::FaderPoint>{{0, 0.0f, 0}, {100, 1.0f, 100}});
    auto pan = std::make_shared<std::vector<engine::FaderPoint>>(
        std::vector<engine::FaderPoint>{{0, 1.0f, 0}});
    const FaderOutput stereo = apply_fader(400, true, dc(400, 1.0f), 0.0, 1.0, 0, volume, pan);
    EXPECT_EQ(stereo.samples[0], 0.0f);
    // The right sample of frame 50; the left one is silenced by the pan and would not show the
    // ramp.
    EXPECT_FLOAT_EQ(stereo.samples[2 * 50 + 1], 0.5f);
    // The static pan passed in is centre, so this silence can only come from the pan points.
    EXPECT_EQ(stereo.samples[2 * 150], 0.0f); // panned hard right
    EXPECT_EQ(stereo.samples[2 * 150 + 1], 1.0f);
    EXPECT_EQ(stereo.peak, 1.0f);
    // Mono: volume automation per sample, pan automation ignored.
    const FaderOutput mono = apply_fader(200, false, dc(200, 1.0f), 0.0, 1.0, 0, volume, pan);
    EXPECT_FLOAT_EQ(mono.samples[50], 0.5f);
    EXPECT_EQ(mono.samples[150], 1.0f);
}

} // namespace
} // namespace vireon::services
