// Every built-in instrument held on a note leaves no steady offset at its
// output, and the coupling that removes it leaves everything above 20 Hz as
// it was.
#include "engine/fft.h"
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

constexpr double kRate = 24000.0;
constexpr int kBlock = 256;
constexpr int kWindow = 4096;                   // about 0.17 s
constexpr int kWindowStart = 8448;              // 0.35 s into the held note
constexpr int kFrames = kWindowStart + kWindow; // whole blocks of 256

// The octave bands from 20 Hz up to the top of a spectrum of `size` bins.
std::vector<std::pair<int, int>> octave_bands(int size) {
    std::vector<std::pair<int, int>> bands;
    const double binHz = kRate / size;
    for (double low = 20.0; low < kRate / 2; low *= 2.0) {
        const int first = static_cast<int>(std::ceil(low / binHz));
        const int last = std::min(size / 2, static_cast<int>(std::ceil(2.0 * low / binHz)));
        if (first < last) bands.emplace_back(first, last);
    }
    return bands;
}

struct Measure {
    double dc = 0.0;           // Hann-weighted mean of the held part
    std::vector<double> bands; // power per octave band of the whole sound
};

// The offset through a Hann window over the held part of the note; the
// spectrum over the whole render from the key press, faded out over its last
// window so that what is left of an offset does not end in a step.
Measure measure(const std::vector<float>& audio) {
    Measure m;
    double weighted = 0.0;
    double weights = 0.0;
    for (int i = 0; i < kWindow; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kWindow);
        weights += w;
        weighted += w * audio[static_cast<size_t>(kWindowStart + i)];
    }
    m.dc = weighted / weights;

    std::vector<std::complex<double>> bins(4 * kWindow, {0.0, 0.0});
    const size_t n = std::min(audio.size(), bins.size());
    for (size_t i = 0; i < n; ++i) {
        const size_t left = n - i;
        const double fade = left >= static_cast<size_t>(kWindow)
                                ? 1.0
                                : 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(left) / kWindow);
        bins[i] = {fade * audio[i], 0.0};
    }
    engine::fft(bins, false);
    for (const auto& [first, last] : octave_bands(static_cast<int>(bins.size()))) {
        double power = 0.0;
        for (int k = first; k < last; ++k) power += std::norm(bins[static_cast<size_t>(k)]);
        m.bands.push_back(power);
    }
    return m;
}

TEST(FactoryDc, EveryInstrumentHeldOnANoteIsFreeOfOffsetAndKeepsItsSpectrum) {
    double worstBefore = 0.0;
    double worstAfter = 0.0;
    std::string worstName;
    int offsetBefore = 0;
    for (const Patch& p : shared_builtin_patches()) {
        SCOPED_TRACE(p.name);
        std::string error;
        PatchGraph g = build_patch_graph(p, kRate, kBlock, 1, &error, nullptr, {});
        ASSERT_NE(g.graph, nullptr) << error;
        // The coupling is the last step; its input holds the output as it was.
        const Step& coupling = g.graph->steps.back();
        ASSERT_EQ(std::string(static_cast<DeviceNode&>(*coupling.node).typeId()),
                  "vireon.output.coupling");
        ASSERT_FALSE(coupling.inputs.empty());

        std::vector<float> before;
        std::vector<float> after;
        AudioBuffer out(1, kBlock);
        Event on;
        on.type = EventType::NoteOn;
        on.key = static_cast<uint8_t>(p.category == "drums" ? 36 : 60);
        on.velocity = 100;
        for (int start = 0; start < kFrames; start += kBlock) {
            ProcessContext ctx;
            ctx.frames = kBlock;
            ctx.sampleRate = kRate;
            ctx.position = start;
            if (start == 0) ctx.events = std::span<const Event>(&on, 1);
            g.graph->process(ctx, out);
            const float* raw = coupling.inputs[0]->channel(0);
            before.insert(before.end(), raw, raw + kBlock);
            after.insert(after.end(), out.channel(0), out.channel(0) + kBlock);
        }

        const Measure a = measure(before);
        const Measure b = measure(after);
        EXPECT_LT(std::fabs(b.dc), 0.001) << "offset " << b.dc << ", before " << a.dc;
        if (std::fabs(a.dc) > 0.01) ++offsetBefore;
        if (std::fabs(a.dc) > std::fabs(worstBefore)) {
            worstBefore = a.dc;
            worstName = p.name;
        }
        worstAfter = std::max(worstAfter, std::fabs(b.dc));

        const double loudest = *std::max_element(a.bands.begin(), a.bands.end());
        for (size_t k = 0; k < a.bands.size(); ++k) {
            if (a.bands[k] < loudest * 1e-6) continue; // 60 dB down: nothing there
            EXPECT_NEAR(10.0 * std::log10(b.bands[k] / a.bands[k]), 0.0, 0.1)
                << "octave from " << 20 * (1 << k) << " Hz";
        }
    }
    std::cout << "offset uncoupled: " << offsetBefore << " instruments above 0.01, largest "
              << worstBefore << " (" << worstName << "); coupled: largest " << worstAfter << "\n";
}

} // namespace
} // namespace vireon::engine
