/*
 * Synthesises a short stereo piece from sines and seeded noise. makeDemoProgramme walks through
 * the bars and calls one add function per instrument; each passes a per-sample voice to
 * StereoMix::add, which sums it into two double buffers. Voices may overlap and may add up beyond
 * full scale, since the level is set only at the end: the fades are applied, the peak is measured,
 * and one gain scales everything while the channels are interleaved as floats. The noise seeds
 * follow the order of the drum calls, so moving or adding a hit changes the noise of those after
 * it.
 */
#include "DemoProgramme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace keldra::render
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double fs = DemoProgramme::sampleRate;
constexpr double beatSeconds = 0.5; // 120 BPM
constexpr int beatsPerBar = 4;
constexpr int bars = 4;             // 4 bars of 4/4 at 120 BPM fill the 8 seconds
constexpr double masterPeakDb = -1.0;

// Deterministic white noise in -1..1 (xorshift32), seeded per drum hit.
class Noise
{
public:
    // A xorshift state of zero would stay zero for good, so a zero seed becomes 1.
    explicit Noise(std::uint32_t seed) : state(seed != 0 ? seed : 1u) {}
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The state runs from 1 to 4294967295, and the divisor is half of that maximum: the
        // quotient lies above 0 and up to 2, the result above -1 and up to 1.
        return static_cast<double>(state) / 2147483647.5 - 1.0;
    }

private:
    std::uint32_t state;
};

// One-pole low-pass; the high-pass is the input minus it.
struct OnePole
{
    // The share of the distance to the input covered per sample, between 0 and 1: a cutoff of 1200
    // Hz at 48000 Hz gives about 0.145. y carries over between samples, so each voice needs
    // filters of its own.
    double a, y = 0.0;
    explicit OnePole(double cutoffHz) : a(1.0 - std::exp(-twoPi * cutoffHz / fs)) {}
    double lowPass(double x) { return y += a * (x - y); }
    // Advances the same y as lowPass, so one instance serves one of the two, once per sample.
    double highPass(double x) { return x - lowPass(x); }
};

struct StereoMix
{
    std::vector<double> left, right;
    explicit StereoMix(size_t frames) : left(frames, 0.0), right(frames, 0.0) {}

    // Adds a voice of `seconds` starting at `startSeconds`; voice(t) returns {left, right}.
    template <typename Voice>
    void add(double startSeconds, double seconds, Voice&& voice)
    {
        // The voice is called once per sample in rising order, with t counted from its own start;
        // voices that accumulate a phase or draw noise depend on that. Whatever reaches past the
        // buffer is dropped: the open hat at 7.75 s lasts 0.96 s but is cut at 8 s.
        const auto start = static_cast<size_t>(std::lround(startSeconds * fs));
        const auto length = static_cast<size_t>(std::lround(seconds * fs));
        for (size_t n = 0; n < length && start + n < left.size(); ++n)
        {
            const auto [l, r] = voice(static_cast<double>(n) / fs);
            left[start + n] += l;
            right[start + n] += r;
        }
    }
};

// Twelve notes to the octave around note 69 at 440 Hz: note 33 lies three octaves lower, at 55 Hz.
double midiToHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

void addKick(StereoMix& mix, double start, double gain, std::uint32_t seed)
{
    // The phase is summed step by step because the frequency changes: sin(2 pi f(t) t) would bend
    // the pitch by the slope of f as well.
    double phase = 0.0;
    Noise noise(seed);
    mix.add(start, 0.55, [&](double t) {
        // The pitch falls from about 170 Hz to 48 Hz, the body of the kick.
        phase += twoPi * (48.0 + 120.0 * std::exp(-t / 0.03)) / fs;
        // The ramp over the first millisecond starts the body from silence.
        const double body = std::sin(phase) * std::exp(-t / 0.22) * std::min(1.0, t / 0.001);
        const double click = 0.3 * noise.next() * std::exp(-t / 0.004);
        const double s = gain * (body + click);
        return std::pair { s, s };
    });
}

void addSnare(StereoMix& mix, double start, double gain, std::uint32_t seed)
{
    // A second generator feeds the stereo spread. It is added on the left and subtracted on the
    // right, so it cancels when the channels are summed to mono.
    Noise noise(seed), width(seed * 7919u);
    OnePole highPass(1200.0), lowPass(7000.0);
    mix.add(start, 0.4, [&](double t) {
        const double tone = 0.55 * std::sin(twoPi * 185.0 * t) * std::exp(-t / 0.05);
        // The two filters in series leave a band of roughly 1.2 to 7 kHz of the noise.
        const double rattle = lowPass.lowPass(highPass.highPass(noise.next())) * std::exp(-t / 0.12);
        const double spread = 0.15 * width.next() * std::exp(-t / 0.08);
        const double s = gain * (tone + 1.6 * rattle);
        return std::pair { s + gain * spread, s - gain * spread };
    });
}

void addHat(StereoMix& mix, double start, double gain, double decaySeconds, double pan, std::uint32_t seed)
{
    Noise noise(seed);
    OnePole first(8000.0), second(8000.0);
    // Six decay times bring the level down to e^-6, about 0.25 percent, before the voice ends. A
    // pan of 0.25 scales left by 0.75 and right by 1.25.
    mix.add(start, 6.0 * decaySeconds, [&](double t) {
        const double s = gain * second.highPass(first.highPass(noise.next())) * std::exp(-t / decaySeconds);
        return std::pair { s * (1.0 - pan), s * (1.0 + pan) };
    });
}

void addBassNote(StereoMix& mix, double start, double seconds, int note, double gain)
{
    const double f = midiToHz(note);
    const double drive = 1.6;
    mix.add(start, seconds, [&](double t) {
        // A 4 ms attack, a 30 ms release that reaches zero at the end of the note, and a decay
        // from 1.0 towards a sustain of 0.6 between them.
        const double envelope = std::min(1.0, t / 0.004) * std::min(1.0, (seconds - t) / 0.03)
                                * (0.6 + 0.4 * std::exp(-t / 0.15));
        const double wave = std::sin(twoPi * f * t) + 0.3 * std::sin(2.0 * twoPi * f * t)
                            + 0.12 * std::sin(3.0 * twoPi * f * t);
        // Dividing by tanh(drive), about 0.92, maps a wave value of 1 back to 1, so the drive
        // changes the shape more than the level.
        const double s = gain * envelope * std::tanh(drive * wave) / std::tanh(drive);
        return std::pair { s, s };
    });
}

void addPadChord(StereoMix& mix, double start, double seconds, const std::array<int, 3>& notes, double gain)
{
    constexpr double detune = 0.004; // about 7 cents either way, one side each
    constexpr int harmonics = 6;
    constexpr double attack = 0.35, release = 0.6;
    mix.add(start, seconds + release, [&](double t) {
        // The release runs on after `seconds`, into the next bar: with 2 s of chord and 0.6 s of
        // release, the factor at 2.3 s is 0.5.
        const double envelope =
            std::min(1.0, t / attack) * (t > seconds ? std::max(0.0, 1.0 - (t - seconds) / release) : 1.0);
        // Harmonics k of a sine by sin(kx) = 2 cos(x) sin((k-1)x) - sin((k-2)x).
        const auto partials = [](double phase) {
            const double twiceCos = 2.0 * std::cos(phase);
            // Starts from sin(0) and sin(x), so the first step yields 2 cos(x) sin(x) = sin(2x).
            // One sine and one cosine per call replace six sines, and the weights 1/k lean the
            // sound towards a sawtooth.
            double previous = 0.0, current = std::sin(phase), sum = 0.0;
            for (int k = 1; k <= harmonics; ++k)
            {
                sum += current / k;
                const double next = twiceCos * current - previous;
                previous = current;
                current = next;
            }
            return sum;
        };
        double l = 0.0, r = 0.0;
        for (const int note : notes)
        {
            const double f = midiToHz(note);
            l += partials(twoPi * f * (1.0 - detune) * t);
            r += partials(twoPi * f * (1.0 + detune) * t);
        }
        return std::pair { gain * envelope * l, gain * envelope * r };
    });
}
} // namespace

DemoProgramme makeDemoProgramme()
{
    const auto frames = static_cast<size_t>(DemoProgramme::seconds * fs);
    StereoMix mix(frames);

    // A minor, F, C, G: bass roots and pad voicings per bar.
    constexpr std::array<int, bars> bassRoots { 33, 29, 36, 31 };
    constexpr std::array<std::array<int, 3>, bars> padChords { { { 57, 60, 64 }, { 53, 57, 60 }, { 55, 60, 64 },
                                                                 { 55, 59, 62 } } };
    // Bass line in eighths: position in the bar and interval above the root.
    constexpr std::array<std::pair<int, int>, 6> bassLine { { { 0, 0 }, { 1, 0 }, { 3, 12 }, { 4, 0 }, { 6, 7 }, { 7, 0 } } };

    // Raised after each drum hit, so no two hits start from the same seed while every run repeats
    // them.
    std::uint32_t seed = 1;
    for (int bar = 0; bar < bars; ++bar)
    {
        const double barStart = bar * beatsPerBar * beatSeconds;
        for (int beat = 0; beat < beatsPerBar; ++beat)
        {
            const double beatStart = barStart + beat * beatSeconds;
            addKick(mix, beatStart, 0.9, seed++);
            if (beat == 1 || beat == 3)
                addSnare(mix, beatStart, 0.5, seed++);
        }
        // The second and fourth bar get an extra kick between the third and fourth beat, 1.25 s
        // into the bar.
        if (bar % 2 == 1)
            addKick(mix, barStart + 2.5 * beatSeconds, 0.7, seed++);

        for (int eighth = 0; eighth < 2 * beatsPerBar; ++eighth)
        {
            const double start = barStart + eighth * 0.5 * beatSeconds;
            // The last eighth of the bar rings longer, as an open hat; the off-beat eighths are
            // louder and lean right.
            const bool open = eighth == 2 * beatsPerBar - 1;
            const double gain = eighth % 2 == 1 ? 0.16 : 0.11;
            addHat(mix, start, gain, open ? 0.16 : 0.025, eighth % 2 == 1 ? 0.25 : -0.15, seed++);
        }

        // A note of 0.21 s ends before the next eighth, 0.25 s later, so bass notes do not
        // overlap.
        for (const auto& [position, interval] : bassLine)
            addBassNote(mix, barStart + position * 0.5 * beatSeconds, 0.21, bassRoots[static_cast<size_t>(bar)] + interval,
                        0.38);

        addPadChord(mix, barStart, beatsPerBar * beatSeconds, padChords[static_cast<size_t>(bar)], 0.02);
    }

    // Short fade in, longer fade out so the cut-off tails do not click.
    const size_t fadeIn = static_cast<size_t>(0.005 * fs), fadeOut = static_cast<size_t>(0.3 * fs);
    double peak = 0.0;
    for (size_t n = 0; n < frames; ++n)
    {
        double g = 1.0;
        if (n < fadeIn)
            g = static_cast<double>(n) / fadeIn;
        // Half a cosine: the factor is 1 where the fade begins, 0.5 halfway and close to 0 at the
        // last frame.
        if (n + fadeOut > frames)
            g *= 0.5 - 0.5 * std::cos(3.141592653589793 * static_cast<double>(frames - n) / fadeOut);
        mix.left[n] *= g;
        mix.right[n] *= g;
        // Measured after the fades, so a peak they have lowered does not hold the level down.
        peak = std::max({ peak, std::abs(mix.left[n]), std::abs(mix.right[n]) });
    }

    // -1 dB is a factor of about 0.891, so a peak of 1.6 gives a gain of about 0.557. A silent mix
    // keeps a gain of 1 instead of dividing by zero.
    const double gain = peak > 0.0 ? std::pow(10.0, masterPeakDb / 20.0) / peak : 1.0;
    DemoProgramme demo;
    demo.interleaved.resize(frames * DemoProgramme::channels);
    for (size_t n = 0; n < frames; ++n)
    {
        demo.interleaved[2 * n] = static_cast<float>(mix.left[n] * gain);
        demo.interleaved[2 * n + 1] = static_cast<float>(mix.right[n] * gain);
    }
    return demo;
}

} // namespace keldra::render
