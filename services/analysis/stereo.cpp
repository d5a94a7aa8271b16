#include "services/analysis/stereo.h"

#include "services/analysis/levels.h"

#include <algorithm>
#include <cmath>

namespace vireon::services {

StereoReading analyse_stereo(const std::vector<float>& samples, size_t frames, int channels) {
    StereoReading out;
    if (frames == 0 || channels < 1 || samples.size() / static_cast<size_t>(channels) < frames)
        return out;
    const size_t stride = static_cast<size_t>(channels);
    const size_t count = frames * stride;

    float peak = 0.0f;
    for (size_t i = 0; i < count; ++i)
        if (std::isfinite(samples[i])) peak = std::max(peak, std::fabs(samples[i]));
    out.peakDb = db_reading(peak);
    if (channels == 1) {
        out.mono = true;
        return out;
    }

    double ll = 0.0, rr = 0.0, lr = 0.0, mid = 0.0, side = 0.0;
    for (size_t f = 0; f < frames; ++f) {
        const double l = samples[f * stride], r = samples[f * stride + 1];
        if (!std::isfinite(l) || !std::isfinite(r)) continue;
        ll += l * l;
        rr += r * r;
        lr += l * r;
        mid += 0.25 * (l + r) * (l + r);
        side += 0.25 * (l - r) * (l - r);
    }
    const double norm = std::sqrt(ll * rr);
    if (!(norm > 1e-12)) {
        out.correlation = 0.0;
        return out;
    }
    out.correlation = std::clamp(lr / norm, -1.0, 1.0);

    // Both levels are over every frame, also those left out.
    const double midRms = std::sqrt(mid / double(frames));
    const double sideRms = std::sqrt(side / double(frames));
    out.midSideDb =
        sideRms > 1e-12 ? std::max(db_reading(midRms) - db_reading(sideRms), 0.0) : 120.0;
    return out;
}

} // namespace vireon::services
