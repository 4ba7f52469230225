// Each stage heard through the whole processor, alone at full level, against what its formulas
// say it must do: where the first echo lands and the level feedback settles at, where the strings
// first return and to which side, where the reverb's lines first arrive and the level its loop
// holds, where the wah peaks, how the motion gates the reverb, and what the meters follow. A stage
// given the wrong argument, a constant off, a send turned into a crossfade or two stages swapped
// moves one of these.
//
// Every stage except the one under test is out of the way, and so is the drive as far as it can
// be: at amount 0 and tone 1 it is tanh followed by a one-pole low-pass at 15.5 kHz, which the
// tests apply to their input themselves. With the global mix at 1 and the output at 0 dB the
// processor's output is tanh of the chain's output, so atanh of it is compared.

#include "TestHelpers.h"
#include "dsp/Basics.h"

#include <algorithm>
#include <array>
#include <complex>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 64;

using Settings = std::vector<std::pair<const char*, float>>;
using Signal = std::vector<double>;

/** The quiet chain at 48 kHz with the settings, settled. The formula signatures hold for the
    chain built with the C library's functions. */
std::unique_ptr<SelvaneProcessor> settled (const Settings& settings)
{
    return test::settledQuietChain (settings, fs, blockSize, sv::Precision::exact);
}

juce::AudioBuffer<float> stereo (const Signal& left, const Signal& right)
{
    juce::AudioBuffer<float> b (2, static_cast<int> (left.size()));
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        b.setSample (0, i, static_cast<float> (left[static_cast<size_t> (i)]));
        b.setSample (1, i, static_cast<float> (right[static_cast<size_t> (i)]));
    }
    return b;
}

/** The chain's output before the final tanh. */
Signal preClip (const juce::AudioBuffer<float>& out, int channel)
{
    Signal y;
    for (int i = 0; i < out.getNumSamples(); ++i)
        y.push_back (std::atanh (static_cast<double> (out.getSample (channel, i))));
    return y;
}

/** What the drive at amount 0 and tone 1 makes of x. */
Signal driven (const Signal& x)
{
    const double a = std::exp (-2.0 * test::pi * 15500.0 / fs);
    Signal y;
    double state = 0.0;
    for (const double v : x)
        y.push_back (state = (1.0 - a) * std::tanh (static_cast<double> (static_cast<float> (v))) + a * state);
    return y;
}

Signal impulse (size_t length, double height, size_t at = 0)
{
    Signal x (length, 0.0);
    x[at] = height;
    return x;
}

/** Linear interpolation of x at a fractional index, x being 0 before its start (as an empty
    line is). */
double interpolate (const Signal& x, double position)
{
    const double i = std::floor (position);
    const auto sample = [&x] (double index)
    { return index >= 0.0 && index < static_cast<double> (x.size()) ? x[static_cast<size_t> (index)] : 0.0; };
    return sample (i) + (sample (i + 1.0) - sample (i)) * (position - i);
}

/** The fixed point of v = f (v), by iteration from 0. */
template <typename F> double fixedPoint (F f)
{
    double v = 0.0;
    for (int i = 0; i < 100000; ++i)
        v = f (v);
    return v;
}

void expectClose (const Signal& actual, const Signal& expected, size_t from, size_t to, double tolerance,
                  const char* what)
{
    for (size_t i = from; i < to; ++i)
        ASSERT_NEAR (actual[i], expected[i], tolerance) << what << ", sample " << i;
}
} // namespace

TEST (Signature, TheFirstEchoIsTheInputOneDelayLaterAtTheSendLevelAndTheDryStays)
{
    // 100 ms at 48 kHz is 4800 samples; without feedback the echo comes once, as a send.
    auto p = settled ({ { "delayMix", 0.5f }, { "delayTime", 100.0f }, { "delayFb", 0.0f } });
    const auto x = impulse (12000, 0.3, 100);
    const auto out = test::process (*p, stereo (x, x), blockSize);
    const auto dry = driven (x);
    Signal expected (x.size());
    for (size_t n = 0; n < x.size(); ++n)
        expected[n] = dry[n] + (n >= 4800 ? 0.5 * dry[n - 4800] : 0.0);
    for (int c = 0; c < 2; ++c)
        expectClose (preClip (out, c), expected, 0, x.size(), 1e-6, "echo");
}

TEST (Signature, DelayFeedbackSettlesWhereFeedbackAndGritPutIt)
{
    // A steady input c recirculates until the line holds b = c + feedback tanh (G b) / G, G the
    // grit drive 1 + 4 grit (the tone low-pass passes a steady level unchanged); the output is
    // c + b. Feedback 1.05 is the top of its range and stays bounded.
    const struct
    {
        float feedback, grit;
    } cases[] = { { 1.05f, 0.0f }, { 1.05f, 1.0f }, { 0.6f, 0.5f }, { 0.3f, 0.0f } };
    for (const auto& c : cases)
    {
        auto p = settled ({ { "delayMix", 1.0f },
                            { "delayTime", 40.0f },
                            { "delayFb", c.feedback },
                            { "delayGrit", c.grit },
                            { "delayTone", 1000.0f } });
        const Signal x (static_cast<size_t> (3 * fs), 0.05);
        const auto out = test::process (*p, stereo (x, x), blockSize);
        const double in = std::tanh (0.05);
        const double drive = 1.0 + 4.0 * c.grit;
        const double line = fixedPoint ([&] (double b) { return in + c.feedback * std::tanh (drive * b) / drive; });
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (preClip (out, ch).back(), in + line, 2e-5) << "feedback " << c.feedback << ", grit " << c.grit;
    }
}

TEST (Signature, TheStringsRingAtTheirLoopLengthsLeaningToTheirSides)
{
    // Root C (note 40), no spread: string i rings at 440 * 2^((40 + interval - 69) / 12) Hz, its
    // loop fs / f samples long, read before it is written. Each pass goes through the damping
    // low-pass and the 1.4286 tanh (0.7 v) saturator; what a string gives out is its low-passed
    // read, even strings mostly left and odd ones mostly right (equal-power pan at 0.15 and 0.85).
    auto p = settled ({ { "resMix", 1.0f },
                        { "resRoot", 0.0f },
                        { "resSpread", 0.0f },
                        { "resDecay", 0.0f },
                        { "resDamp", 16000.0f } });
    const size_t length = 1500; // inside the 1604-sample lines, so no read wraps to the far end
    const auto x = impulse (length, 0.2);
    const auto out = test::process (*p, stereo (x, x), blockSize);
    const auto dry = driven (x);

    const int intervals[] = { 0, 7, 12, 16, 19, 24 };
    const double damping = std::exp (-2.0 * test::pi * 16000.0 / fs);
    const double feedback = 0.9;
    Signal left = dry, right = dry;
    for (size_t s = 0; s < 6; ++s)
    {
        const double loop = fs / (440.0 * std::pow (2.0, (40 + intervals[s] - 69) / 12.0));
        const double pan = (s % 2 == 0 ? 0.15 : 0.85) * test::pi / 2.0;
        Signal written (length, 0.0);
        double lowpass = 0.0;
        for (size_t n = 0; n < length; ++n)
        {
            lowpass = (1.0 - damping) * interpolate (written, static_cast<double> (n) - loop) + damping * lowpass;
            const double excitation = 0.25 * (dry[n] + dry[n]);
            written[n] = 1.4286 * std::tanh (0.7 * (excitation + feedback * lowpass));
            left[n] += 0.5 * lowpass * std::cos (pan);
            right[n] += 0.5 * lowpass * std::sin (pan);
        }
    }
    // The tolerance covers the single-precision loop lengths and read positions (a few
    // thousandths of a sample); a loop one sample off misses by a hundred times more.
    expectClose (preClip (out, 0), left, 0, length, 5e-5, "left");
    expectClose (preClip (out, 1), right, 0, length, 5e-5, "right");
}

TEST (Signature, TheReverbLinesFirstArriveAtTheirDistancesSweptByTheirModulation)
{
    // An impulse on the left only: the mono sum (half of it) goes into all four lines through the
    // 1.6667 tanh (0.6 v) saturator. Line i is read at fs * factor_i * (0.5 + 1.3 size) samples
    // plus 2.5 sin (its modulation phase) samples; left hears lines 0 and 2, right lines 1 and 3,
    // each at half. Up to the first return through the matrix (line 1 twice, 4196 samples) this is
    // all there is.
    auto p = settled ({ { "revMix", 1.0f }, { "revSize", 0.7f }, { "revDecay", 0.5f }, { "revDamp", 0.5f } });
    const size_t length = 4150;
    const auto x = impulse (length, 0.2);
    const auto out = test::process (*p, stereo (x, Signal (length, 0.0)), blockSize);
    const auto dry = driven (x);

    Signal written (length);
    for (size_t n = 0; n < length; ++n)
        written[n] = 1.6667 * std::tanh (0.6 * 0.5 * dry[n]);

    const float factors[] = { 0.041f, 0.031f, 0.053f, 0.059f };
    const float startPhases[] = { 0.0f, 1.7f, 3.4f, 5.1f };
    const float increment = 5.0265484f / static_cast<float> (fs); // 0.8 Hz
    Signal expected[2] = { Signal (length, 0.0), Signal (length, 0.0) };
    for (size_t line = 0; line < 4; ++line)
    {
        const float distance = static_cast<float> (fs) * factors[line] * (0.5f + 1.3f * 0.7f);
        float phase = startPhases[line];
        for (size_t n = 0; n < length; ++n)
        {
            // The phase and the read position are kept in single precision, as the line keeps them.
            phase += increment;
            if (phase > sv::twoPi)
                phase -= sv::twoPi;
            const float position = static_cast<float> (n) - distance - 2.5f * static_cast<float> (std::sin (phase));
            expected[line % 2][n] += 0.5 * interpolate (written, position);
        }
    }
    // As for the strings: a few thousandths of a sample of rounding in the read positions.
    expectClose (preClip (out, 0), expected[0], 0, length, 5e-5, "left");
    expectClose (preClip (out, 1), expected[1], 0, length, 5e-5, "right");
}

TEST (Signature, TheReverbHoldsTheLevelItsLoopGainShimmerAndSaturationSolveFor)
{
    // A steady input c: every line settles at l = f (g H l + c + 0.8 shimmer mean (l)), with f the
    // 1.6667 tanh (0.6 v) saturator, H the half-scaled 4x4 Hadamard matrix, g = (0.5 + 0.48 decay)
    // (1 - 0.4 shimmer) and the shimmer's octave of a steady level that level itself (its two
    // windows sum to 1). Left is (l0 + l2) / 2, right (l1 + l3) / 2.
    const struct
    {
        float decay, shimmer;
    } cases[] = { { 0.0f, 0.0f }, { 0.0f, 0.5f }, { 0.5f, 0.25f }, { 0.3f, 0.0f } };
    for (const auto& c : cases)
    {
        auto p =
            settled ({ { "revMix", 1.0f }, { "revSize", 0.3f }, { "revDecay", c.decay }, { "revShimmer", c.shimmer } });
        const Signal x (static_cast<size_t> (6 * fs), 0.05);
        const auto out = test::process (*p, stereo (x, x), blockSize);

        const double in = std::tanh (0.05);
        const double g = (0.5 + 0.48 * c.decay) * (1.0 - 0.4 * c.shimmer);
        std::array<double, 4> l {};
        for (int iteration = 0; iteration < 20000; ++iteration)
        {
            const std::array<double, 4> h { 0.5 * (l[0] + l[1] + l[2] + l[3]), 0.5 * (l[0] - l[1] + l[2] - l[3]),
                                            0.5 * (l[0] + l[1] - l[2] - l[3]), 0.5 * (l[0] - l[1] - l[2] + l[3]) };
            const double feed = in + 0.8 * c.shimmer * 0.25 * (l[0] + l[1] + l[2] + l[3]);
            for (size_t i = 0; i < 4; ++i)
                l[i] = 1.6667 * std::tanh (0.6 * (g * h[i] + feed));
        }
        EXPECT_NEAR (preClip (out, 0).back(), 0.5 * (l[0] + l[2]), 2e-5)
            << "decay " << c.decay << ", shimmer " << c.shimmer;
        EXPECT_NEAR (preClip (out, 1).back(), 0.5 * (l[1] + l[3]), 2e-5)
            << "decay " << c.decay << ", shimmer " << c.shimmer;
    }
}

TEST (Signature, ShimmerAddsTheOctaveThatThePlainReverbLacks)
{
    // The saturators are odd functions and the network is linear otherwise, so without shimmer
    // nothing reaches twice the input frequency; the shimmer feeds the octave back in.
    for (const float shimmer : { 0.0f, 0.6f })
    {
        auto p = settled ({ { "revMix", 1.0f }, { "revDecay", 0.5f }, { "revShimmer", shimmer } });
        const auto in = test::sine (2, static_cast<int> (2 * fs), 440.0, fs, 0.3f);
        const auto y = preClip (test::process (*p, in, blockSize), 0);
        const std::vector<float> tail (y.end() - static_cast<long> (fs / 2), y.end());
        const double ratio = test::toneMagnitude (tail, 880.0, fs) / test::toneMagnitude (tail, 440.0, fs);
        if (shimmer > 0.0f)
        {
            EXPECT_GT (ratio, 0.1);
        }
        else
        {
            EXPECT_LT (ratio, 0.01); // what is there is the window's leakage from the 0.8 Hz sweep
        }
    }
}

TEST (Signature, MotionOpensTheReverbOnlyOnItsPositiveHalf)
{
    // Reverb mix 0 with motion depth 1: the crossfade is clamp (0.4 m, 0, 1), so while the motion
    // sine is negative the output is exactly what it is without motion, and while it is positive
    // the wet signal comes in.
    const auto noise = []
    {
        juce::Random random (7);
        juce::AudioBuffer<float> b (2, static_cast<int> (fs));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (c, i, 0.4f * (random.nextFloat() * 2.0f - 1.0f));
        return b;
    }();
    auto still = settled ({ { "revDecay", 0.8f }, { "motionRate", 2.0f }, { "motionDepth", 0.0f } });
    auto moving = settled ({ { "revDecay", 0.8f }, { "motionRate", 2.0f }, { "motionDepth", 1.0f } });
    const auto a = test::process (*still, noise, blockSize);
    const auto b = test::process (*moving, noise, blockSize);

    int positive = 0, differing = 0;
    for (int i = 0; i < noise.getNumSamples(); ++i)
    {
        const double m = std::sin (2.0 * test::pi * 2.0 * (i + 1) / fs);
        if (std::abs (m) < 0.05) // near a zero crossing, where the phase's rounding decides the sign
            continue;
        if (m < 0.0)
        {
            ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << "sample " << i;
        }
        else
        {
            ++positive;
            differing += a.getSample (0, i) != b.getSample (0, i) ? 1 : 0;
        }
    }
    EXPECT_GT (differing, positive * 9 / 10);
}

TEST (Signature, TheWahPeaksWhereItsSensitivityPutsTheCentre)
{
    // A steady sine: the detector (5 ms attack, 140 ms release, on the drive's output) settles a
    // little below the crest, the centre at 350 + 2500 sens envelope Hz, and at full resonance
    // (k = 0.1) the band-pass gives Omega / sqrt ((1 - Omega^2)^2 + k^2 Omega^2) of the input, Omega
    // the input frequency against the centre after the bilinear warp. The centre ripples by a
    // fraction of a hertz over each cycle, far inside the 60 Hz bandwidth, so its mean is used.
    const double amplitude = 0.1, frequency = 520.0, k = 0.1;
    auto p = settled ({ { "wahAmt", 1.0f }, { "wahSens", 1.0f }, { "wahRes", 1.0f } });
    const auto in = test::sine (2, static_cast<int> (2 * fs), frequency, fs, static_cast<float> (amplitude));
    const auto y = preClip (test::process (*p, in, blockSize), 0);

    Signal x;
    for (int i = 0; i < in.getNumSamples(); ++i)
        x.push_back (in.getSample (0, i));
    const auto detected = driven (x);
    const double attack = std::exp (-1.0 / (0.005 * fs)), release = std::exp (-1.0 / (0.14 * fs));
    double envelope = 0.0, envelopeSum = 0.0;
    for (size_t n = 0; n < detected.size(); ++n)
    {
        const double v = std::abs (detected[n]);
        envelope = v + (v > envelope ? attack : release) * (envelope - v);
        if (n >= detected.size() - static_cast<size_t> (fs))
            envelopeSum += envelope;
    }
    const double centre = 350.0 + 2500.0 * envelopeSum / fs;

    const double a = std::exp (-2.0 * test::pi * 15500.0 / fs);
    const double w = 2.0 * test::pi * frequency / fs;
    const double lowpass = (1.0 - a) / std::abs (std::complex<double> (1.0, 0.0) - a * std::polar (1.0, -w));
    const double omega = std::tan (test::pi * frequency / fs) / std::tan (test::pi * centre / fs);
    const double bandPass = omega / std::sqrt ((1.0 - omega * omega) * (1.0 - omega * omega) + k * k * omega * omega);
    const double fundamental = amplitude - amplitude * amplitude * amplitude / 4.0; // of tanh (A sin)
    const std::vector<float> lastSecond (y.end() - static_cast<long> (fs), y.end());
    EXPECT_NEAR (test::toneMagnitude (lastSecond, frequency, fs), fundamental * lowpass * bandPass,
                 0.01 * fundamental * bandPass);
}

TEST (Signature, MetersFollowTheSwellAfterTheChorusAndChannelZeroBeforeAndAfterTheChain)
{
    // The chorus at depth 0 delays by exactly 12 ms (576 samples); the swell sits after it, so its
    // gate cannot open before the delayed signal arrives, and the published gain is the one of the
    // block's last sample. The peak meters follow channel 0's input and final output.
    auto p = settled ({ { "swellAmt", 1.0f }, { "swellTime", 20.0f }, { "chorusMix", 1.0f }, { "chorusDepth", 0.0f } });
    const size_t length = 1600;
    Signal left (length), right (length);
    for (size_t n = 0; n < length; ++n)
    {
        left[n] = 0.5 * std::sin (2.0 * test::pi * 300.0 * static_cast<double> (n) / fs);
        right[n] = 0.9 * std::sin (2.0 * test::pi * 170.0 * static_cast<double> (n) / fs);
    }
    const auto dryL = driven (left), dryR = driven (right);

    const auto coefficient = [] (double seconds) { return std::exp (-1.0 / (fs * seconds)); };
    double envelope = 0.0, level = 0.0, gain = 0.0, inPeak = 0.0, outPeak = 0.0;
    juce::MidiBuffer midi;
    for (size_t start = 0; start < length; start += blockSize)
    {
        auto block = stereo (
            Signal (left.begin() + static_cast<long> (start), left.begin() + static_cast<long> (start) + blockSize),
            Signal (right.begin() + static_cast<long> (start), right.begin() + static_cast<long> (start) + blockSize));
        p->processBlock (block, midi);
        for (size_t n = start; n < start + blockSize; ++n)
        {
            const double chorused = n >= 576 ? 0.5 * (dryL[n - 576] + dryR[n - 576]) : 0.0;
            const double x = std::abs (chorused);
            envelope = x + (x > envelope ? coefficient (0.002) : coefficient (0.06)) * (envelope - x);
            const double target = envelope > 0.008 ? 1.0 : 0.0;
            level = target + (target > level ? coefficient (0.02) : coefficient (0.6)) * (level - target);
            gain = std::clamp (level, 0.0, 1.0);
            inPeak = std::max (0.999 * inPeak, std::abs (static_cast<double> (static_cast<float> (left[n]))));
            outPeak = std::max (0.999 * outPeak,
                                std::abs (static_cast<double> (block.getSample (0, static_cast<int> (n - start)))));
        }
        EXPECT_NEAR (p->meterSwell.load(), gain, 1e-5) << "block at " << start;
        if (start + blockSize <= 576)
        {
            EXPECT_EQ (p->meterSwell.load(), 0.0f) << "block at " << start;
        }
        EXPECT_NEAR (p->meterIn.load(), inPeak, 1e-6) << "block at " << start;
        EXPECT_NEAR (p->meterOut.load(), outPeak, 1e-6) << "block at " << start;
    }
    EXPECT_GT (p->meterSwell.load(), 0.5f);
}
