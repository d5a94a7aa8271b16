#include "engine/clip_palette.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

void ClipPalettePlayer::set_palette(std::shared_ptr<ClipPalette> palette) {
    ClipPalette* raw = palette.get();
    if (palette) keepAlive_.push_back(std::move(palette));
    current_.exchange(raw);
    prune();
}

void ClipPalettePlayer::collect() {
    prune();
}

void ClipPalettePlayer::prune() {
    ClipPalette* cur = current_.load();
    ClipPalette* used = inUse_.load();
    std::erase_if(keepAlive_, [&](const auto& p) { return p.get() != cur && p.get() != used; });
    // A palette published twice is kept once.
    std::sort(keepAlive_.begin(), keepAlive_.end());
    keepAlive_.erase(std::unique(keepAlive_.begin(), keepAlive_.end()), keepAlive_.end());
}

void ClipPalettePlayer::render(AudioBuffer& mix, int channels, int frames, int64_t playhead,
                               double framesPerBeat) {
    if (frames < 1 || channels < 1 || !(framesPerBeat > 0.0) || mix.frames < frames) return;
    ClipPalette* palette = nullptr;
    do {
        palette = current_.load();
        inUse_.store(palette);
    } while (current_.load() != palette);
    if (palette == nullptr || palette->slotCount < 1) {
        inUse_.store(nullptr);
        return;
    }
    const int limit =
        std::min({palette->slotCount, kMaxSlots, static_cast<int32_t>(palette->slots.size())});
    const bool stereoOut = channels > 1 && mix.channels > 1;
    for (int i = 0; i < limit; ++i) {
        const ClipSlot& slot = palette->slots[i];
        // Never read past the samples, whatever the declared length.
        const int64_t held =
            slot.channels >= 1 ? static_cast<int64_t>(slot.samples.size()) / slot.channels : 0;
        if (!slot.playing || slot.frames < 1 || slot.channels < 1 || held < slot.frames) {
            started_[i] = false;
            continue;
        }
        if (!started_[i]) {
            const double beats = std::ceil(static_cast<double>(playhead) / framesPerBeat - 1e-9);
            start_[i] = std::llround(beats * framesPerBeat);
            started_[i] = true;
        }
        float* left = mix.channel(0);
        float* right = stereoOut ? mix.channel(1) : nullptr;
        const float* data = slot.samples.data();
        for (int f = 0; f < frames; ++f) {
            const int64_t p = playhead + f;
            if (p < start_[i]) continue;
            const int64_t k = (p - start_[i]) % slot.frames;
            const float l = data[k * slot.channels];
            const float r = slot.channels >= 2 ? data[k * slot.channels + 1] : l;
            left[f] += l * slot.gain;
            if (right != nullptr) right[f] += r * slot.gain;
        }
    }
    inUse_.store(nullptr);
}

} // namespace vireon::engine
