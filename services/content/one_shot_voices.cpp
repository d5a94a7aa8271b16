/*
 * Builds each one-shot from formulas of time: sines, falling exponentials, short clicks and seeded
 * noise. A voice hands its length and a per-frame formula to render_voice, which calls it in frame
 * order and collects the results. Voices with noise own a local generator that the formula
 * captures by reference, so its state advances from frame to frame. Since the seeds are constants
 * and nothing outlives a call, a voice gives the same samples whenever it is called with the same
 * arguments.
 */
#include "services/content/one_shot_voices.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vireon::services::voices {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// s(f): a sine of fixed frequency; d(k): an exponential decay.
double s(double f, double t) {
    // Takes t in seconds and starts at 0 for t = 0, so a voice made of sines alone begins without
    // a step.
    return std::sin(kTwoPi * f * t);
}
double d(double k, double t) {
    // Starts at 1 and halves every 0.693 / k seconds. With k = 6.5 that is about 107 ms.
    return std::exp(-k * t);
}
// A sweep: the time-varying frequency multiplies t inside the sine.
double sweep(double frequency, double t) {
    // The pitch heard is the slope of frequency × t, not the frequency passed in. For the kick's
    // 40 + 125·exp(-22t) it starts at 165 Hz, passes 40 Hz at about 45 ms, dips to about 23 Hz
    // near 91 ms and then climbs back towards 40. Accumulating phase instead would change the
    // sound of all swept voices.
    return std::sin(kTwoPi * frequency * t);
}
// A linear attack reaching full level after 1/rate seconds.
double ramp(double rate, double t) {
    // A rate of 4000 reaches full level after 0.25 ms, a rate of 6 after about 167 ms.
    return std::min(rate * t, 1.0);
}

} // namespace

std::vector<float> render_voice(double seconds,
                                const std::function<void(int, double, double&)>& perSample,
                                int sampleRate) {
    const double product = static_cast<double>(sampleRate) * seconds;
    // Drops a fraction of a frame, and gives no frames for a zero or negative length or rate,
    // which must not reach the unsigned size below. Half a second at 44100 Hz gives 22050 frames.
    const int frames = product >= 1.0 ? static_cast<int>(product) : 0;
    std::vector<float> out(static_cast<std::size_t>(frames), 0.0f);
    for (int i = 0; i < frames; ++i) {
        // Reset for each frame, so a formula that leaves it alone yields silence and cannot carry
        // over the previous value.
        double value = 0.0;
        // Called exactly once per frame in rising order. The noise voices depend on this, because
        // each call draws the next value of their sequence.
        perSample(i, static_cast<double>(i) / sampleRate, value);
        out[static_cast<std::size_t>(i)] = static_cast<float>(value);
    }
    return out;
}

std::vector<float> kick(int rate) {
    return render_voice(
        0.5,
        [](int, double t, double& out) {
            // A one-sided pulse falling in a straight line from 0.6 to 0 over 10 ms, 0.3 at 5 ms.
            // It adds the attack on top of the sweep.
            const double click = t < 0.01 ? 0.6 * (1.0 - t / 0.01) : 0.0;
            out = 0.95 * (sweep(40.0 + 125.0 * std::exp(-22.0 * t), t) * d(6.5, t) + click);
        },
        rate);
}

std::vector<float> snare(int rate) {
    Noise noise{12648430};
    return render_voice(
        0.3,
        [&noise](int, double t, double& out) {
            // The noise fades faster than the 180 Hz body: after 100 ms their levels are about
            // 0.06 and 0.13.
            out = 0.8 * s(180, t) * d(18, t) + 0.85 * noise.next() * d(26, t);
        },
        rate);
}

std::vector<float> clap(int rate) {
    Noise noise{48879};
    return render_voice(
        0.35,
        [&noise](int, double t, double& out) {
            double bursts = 0.0;
            // Three overlapping bursts, 12 ms apart, imitate several hands. At 12 ms the first has
            // fallen to about 0.34 and the second adds 1; the cap below holds the sum of 1.34 at
            // 1.
            for (const double burst : {0.0, 0.012, 0.024})
                if (t >= burst) bursts += std::exp(-90.0 * (t - burst));
            // Stays at 1 for the first 50 ms and decays after that, so the tail carries on once
            // the bursts are gone.
            const double tail = std::exp(-22.0 * std::max(t - 0.05, 0.0));
            out = (0.4 * tail + 0.6 * std::min(bursts, 1.0)) * 0.7 * noise.next();
        },
        rate);
}

std::vector<float> rim(int rate) {
    Noise noise{34421};
    return render_voice(
        0.12,
        [&noise](int, double t, double& out) {
            out = 0.5 * (0.7 * s(1900, t) + 0.5 * noise.next()) * d(40, t);
        },
        rate);
}

std::vector<float> tom(double f, int rate) {
    return render_voice(
        0.5,
        [f](int, double t, double& out) {
            // Starts 30 percent above the given pitch, at 104 Hz for 80.
            out = 0.85 * sweep(f * (1.0 + 0.3 * std::exp(-20.0 * t)), t) * d(7, t);
        },
        rate);
}

std::vector<float> hat(bool open, int rate) {
    Noise noise{659918};
    // Open and closed share seed and noise and differ in level, decay and length alone.
    const double gain = open ? 1.0 : 0.6;
    const double decay = open ? 13.0 : 95.0;
    return render_voice(
        open ? 0.6 : 0.2,
        [&noise, gain, decay](int, double t, double& out) {
            out = 0.6 * (gain * noise.next()) * d(decay, t);
        },
        rate);
}

std::vector<float> ride(int rate) {
    return render_voice(
        1.2,
        [](int, double t, double& out) {
            // At 1.2 s the envelope is still at about 0.05, so the sound is cut rather than fully
            // faded.
            out = 0.25 * (0.5 * s(540, t) + s(160, t) + 0.3 * s(1037, t)) * d(2.5, t);
        },
        rate);
}

std::vector<float> crash(int rate) {
    Noise noise{912559};
    return render_voice(
        1.5, [&noise](int, double t, double& out) { out = 0.55 * noise.next() * d(3, t); }, rate);
}

std::vector<float> cowbell(int rate) {
    return render_voice(
        0.5,
        [](int, double t, double& out) { out = 0.4 * (0.7 * s(810, t) + s(540, t)) * d(6, t); },
        rate);
}

std::vector<float> bongo(double f, int rate) {
    return render_voice(
        0.25,
        [f](int, double t, double& out) {
            // Added outside the decay and the 0.7 level, so the 6 ms click keeps its own strength.
            const double click = t < 0.006 ? 0.5 * (1.0 - t / 0.006) : 0.0;
            out = 0.7 * sweep(f * (1.0 + 0.25 * std::exp(-30.0 * t)), t) * d(22, t) + click;
        },
        rate);
}

std::vector<float> conga(double f, int rate) {
    Noise noise{49318};
    return render_voice(
        0.3,
        [&noise, f](int, double t, double& out) {
            // The overtone at 1.6 times the pitch, 400 Hz for 250, dies away sooner than the
            // fundamental.
            out = 0.7 * (0.3 * s(1.6 * f, t) * d(30, t) + s(f, t) * d(18, t)) +
                  0.25 * noise.next() * d(70, t);
        },
        rate);
}

std::vector<float> shaker(int rate) {
    Noise noise{24229};
    return render_voice(
        0.18,
        [&noise](int, double t, double& out) {
            // Drawn once and used twice, which makes the sum a·(1 + sine), noise whose strength
            // swings at 6200 Hz. Two separate draws would be unrelated noise and advance the
            // sequence twice as fast.
            const double a = 0.5 * noise.next();
            out = 0.5 * (a * s(6200, t) + a) * d(32, t) * ramp(4000, t);
        },
        rate);
}

std::vector<float> tambourine(int rate) {
    Noise noise{29099};
    return render_voice(
        0.25,
        [&noise](int, double t, double& out) {
            out = 0.35 *
                  (0.5 * (0.6 * s(5100, t) + s(3800, t) + 0.4 * s(6400, t)) + 0.6 * noise.next()) *
                  d(24, t);
        },
        rate);
}

std::vector<float> claves(int rate) {
    return render_voice(
        0.15,
        [](int, double t, double& out) { out = 0.7 * (0.5 * s(1170, t) + s(780, t)) * d(65, t); },
        rate);
}

std::vector<float> wood_block(int rate) {
    return render_voice(
        0.18,
        [](int, double t, double& out) { out = 0.6 * (0.4 * s(980, t) + s(610, t)) * d(34, t); },
        rate);
}

std::vector<float> mute_triangle(int rate) {
    return render_voice(
        0.35,
        [](int, double t, double& out) {
            out = 0.3 * (0.45 * s(3750, t) + s(2100, t) + 0.2 * s(5280, t)) * d(16, t);
        },
        rate);
}

std::vector<float> snap(int rate) {
    Noise noise{23194};
    return render_voice(
        0.12,
        [&noise](int, double t, double& out) {
            out = 0.6 * (0.6 * s(1700, t) + 0.7 * noise.next()) * d(70, t);
        },
        rate);
}

std::vector<float> stick(int rate) {
    Noise noise{22300};
    return render_voice(
        0.1,
        [&noise](int, double t, double& out) {
            out = 0.4 * (0.5 * s(2400, t) + s(1200, t)) * d(55, t) + 0.5 * noise.next() * d(80, t);
        },
        rate);
}

std::vector<float> maracas(int rate) {
    Noise noise{14865};
    return render_voice(
        0.3,
        [&noise](int, double t, double& out) {
            out = 0.5 * noise.next() * d(10, t) * ramp(120, t);
        },
        rate);
}

std::vector<float> cabasa(int rate) {
    Noise noise{51850};
    return render_voice(
        0.25,
        [&noise](int, double t, double& out) {
            // The factor swings between 0.2 and 1.0, 220 times a second, which roughens the noise.
            out = (0.6 + 0.4 * s(220, t)) * 0.45 * noise.next() * d(20, t);
        },
        rate);
}

std::vector<float> agogo(double f, int rate) {
    return render_voice(
        0.5,
        [f](int, double t, double& out) { out = 0.4 * (s(f, t) + 0.6 * s(1.5 * f, t)) * d(9, t); },
        rate);
}

std::vector<float> crotale(int rate) {
    return render_voice(
        0.4,
        [](int, double t, double& out) {
            out = 0.3 * (0.5 * s(3900, t) + s(2600, t) + 0.3 * s(5600, t)) * d(14, t);
        },
        rate);
}

std::vector<float> guiro(int rate) {
    Noise noise{24594};
    return render_voice(
        0.3,
        [&noise](int, double t, double& out) {
            // The same swing at 60 Hz is slow enough for separate strokes, 18 in 0.3 s.
            out = (0.6 + 0.4 * s(60, t)) * 0.4 * noise.next() * d(6, t) * ramp(80, t);
        },
        rate);
}

std::vector<float> bass_808(int rate) {
    return render_voice(
        0.6,
        [](int, double t, double& out) {
            out = 0.9 * sweep(55.0 * (1.0 + 0.12 * std::exp(-9.0 * t)), t) * d(3, t);
        },
        rate);
}

std::vector<float> bass_saw_stab(int rate) {
    return render_voice(
        0.4,
        [](int, double t, double& out) {
            // Four harmonics of 110 Hz, each at half the level of the one before. The ramp takes
            // about 4.5 ms.
            out = 0.6 * (s(110, t) + 0.5 * s(220, t) + 0.25 * s(330, t) + 0.125 * s(440, t)) *
                  d(9, t) * ramp(220, t);
        },
        rate);
}

std::vector<float> synth_pluck(int rate) {
    return render_voice(
        0.5,
        [](int, double t, double& out) {
            out = 0.5 * (s(440, t) + 0.6 * s(880, t) + 0.35 * s(1320, t)) * d(14, t);
        },
        rate);
}

std::vector<float> synth_bell(int rate) {
    return render_voice(
        0.7,
        [](int, double t, double& out) {
            // The upper partials lie at 1.97 and 2.89 times 660 Hz, just off whole multiples,
            // which gives the metallic colour.
            out = 0.35 * (s(660, t) + 0.5 * s(1300.2, t) + 0.3 * s(1907.4, t)) * d(4, t);
        },
        rate);
}

std::vector<float> synth_blip(int rate) {
    return render_voice(
        0.25,
        [](int, double t, double& out) {
            // The lower of a rising line and a falling curve. They cross near 9.4 ms at a level of
            // about 0.85, so the attack joins the decay without a jump.
            out = 0.5 * (s(880, t) + 0.3 * s(1320, t)) * std::min(std::exp(-18.0 * t), 90.0 * t);
        },
        rate);
}

std::vector<float> foley_pop(int rate) {
    Noise noise{53532};
    return render_voice(
        0.15,
        [&noise](int, double t, double& out) {
            // Here frequency × t peaks at about 3.7 cycles near 17 ms and then runs back towards
            // 0, so the tone slows, turns and dies out.
            out = 0.6 * sweep(600.0 * std::exp(-60.0 * t), t) * d(30, t) +
                  0.25 * noise.next() * d(90, t);
        },
        rate);
}

std::vector<float> foley_click(int rate) {
    Noise noise{49436};
    return render_voice(
        0.06, [&noise](int, double t, double& out) { out = 0.8 * noise.next() * d(160, t); }, rate);
}

std::vector<float> foley_whoosh(int rate) {
    Noise noise{39427};
    return render_voice(
        0.7,
        [&noise](int, double t, double& out) {
            // Rise and decay together peak at about 0.43 after 167 ms; the last factor adds a 40
            // Hz flutter between 0.4 and 1.0.
            out = 0.7 * noise.next() * d(5, t) * ramp(6, t) * (0.7 + 0.3 * s(40, t));
        },
        rate);
}

std::vector<float> foley_water_drip(int rate) {
    return render_voice(
        0.4,
        [](int, double t, double& out) {
            // Starts at 1800 Hz, undershoots to about 97 Hz near 29 ms, then settles towards 300.
            out = 0.45 * sweep(300.0 + 1500.0 * std::exp(-70.0 * t), t) * d(18, t);
        },
        rate);
}

std::vector<float> fx_riser(int rate) {
    Noise noise{33118};
    return render_voice(
        1.2,
        [&noise](int, double t, double& out) {
            // The 1.2 here and in the sweep below repeats the length passed above; change all
            // three together. The level grows with the square, a quarter at half time, and is
            // highest at the end. The swept pitch reaches 480 Hz there, not 260, because the slope
            // counts.
            const double rise = t / 1.2;
            out = rise * rise * 0.7 * noise.next() * (0.5 + 0.5 * sweep(40.0 + 220.0 * t / 1.2, t));
        },
        rate);
}

std::vector<float> fx_boom(int rate) {
    Noise noise{32778};
    return render_voice(
        0.8,
        [&noise](int, double t, double& out) {
            // The noise decays twelve times as fast as the sweep and colours just the attack.
            out = 0.9 * sweep(30.0 + 110.0 * std::exp(-20.0 * t), t) * d(5, t) +
                  0.35 * noise.next() * d(60, t);
        },
        rate);
}

std::vector<float> fx_zap(int rate) {
    Noise noise{10911};
    return render_voice(
        0.3,
        [&noise](int, double t, double& out) {
            out = 0.5 * sweep(120.0 + 2000.0 * std::exp(-30.0 * t), t) * d(25, t) +
                  0.3 * noise.next() * d(45, t);
        },
        rate);
}

std::vector<float> fx_glitch(int rate) {
    Noise noise{27427};
    return render_voice(
        0.35,
        [&noise](int, double t, double& out) {
            const double cycles = 220.0 * t;
            // A 220 Hz square wave taken from the fractional part of the cycle count. At 1 ms that
            // is 0.22 and the gate is 1; at 3 ms it is 0.66, and the signal is inverted and
            // reduced to 0.3.
            const double gate = cycles - std::floor(cycles) < 0.5 ? 1.0 : -0.3;
            out = 0.4 * (0.6 * s(800, t) + 0.4 * noise.next()) * gate * d(12, t);
        },
        rate);
}

} // namespace vireon::services::voices
