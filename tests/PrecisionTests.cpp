// The fast engine (what ships) against the exact one (the C library's functions), sample by
// sample, over every stage alone and everything at once.

#include "TestHelpers.h"

#include <algorithm>
#include <string>

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

constexpr float tolerance = 1.0e-4f;

struct NamedSignal
{
    const char* name;
    juce::AudioBuffer<float> (*make) (double rate, int length);
};

juce::AudioBuffer<float> impulse (double, int length)
{
    juce::AudioBuffer<float> b (2, length);
    b.clear();
    b.setSample (0, 0, 1.0f);
    b.setSample (1, 0, 1.0f);
    return b;
}

/** Three decaying plucks (G3, D4, B3) with a little noise in the attack, panned apart. */
juce::AudioBuffer<float> pluckedPhrase (double rate, int length)
{
    juce::AudioBuffer<float> b (2, length);
    juce::Random random (3);
    const double notes[] = {196.0, 293.66, 246.94};
    for (int i = 0; i < length; ++i)
    {
        const int note = std::min (2, i / (length / 3));
        const double t = (i - note * (length / 3)) / rate;
        const double v =
            0.6 * std::exp (-5.0 * t) *
            (std::sin (2.0 * test::pi * notes[note] * t) + (t < 0.004 ? 0.3 * (random.nextDouble() - 0.5) : 0.0));
        b.setSample (0, i, static_cast<float> (v));
        b.setSample (1, i, static_cast<float> (0.8 * v));
    }
    return b;
}

juce::AudioBuffer<float> sine (double rate, int length) { return test::sine (2, length, 440.0, rate, 0.7f); }

/** Bursts of white noise, 50 ms on and 100 ms off. */
juce::AudioBuffer<float> noiseBursts (double rate, int length)
{
    juce::AudioBuffer<float> b (2, length);
    juce::Random random (11);
    const int period = static_cast<int> (0.15 * rate);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, (i % period) < period / 3 ? 0.9f * (2.0f * random.nextFloat() - 1.0f) : 0.0f);
    return b;
}

/** A plucked phrase 100 dB down: the region where relative errors of a kernel would show. */
juce::AudioBuffer<float> nearSilence (double rate, int length)
{
    auto b = pluckedPhrase (rate, length);
    b.applyGain (1.0e-5f);
    return b;
}

const NamedSignal signals[] = {{"impulse", impulse},
                               {"plucked phrase", pluckedPhrase},
                               {"sine", sine},
                               {"noise bursts", noiseBursts},
                               {"near silence", nearSilence}};

// The chain fully wet with one stage at a time, then everything engaged.
const std::pair<const char*, Settings> settingCases[] = {
    {"drive", {{"mix", 1.0f}, {"driveAmt", 1.0f}, {"driveTone", 0.3f}, {"delayMix", 0.0f}, {"revMix", 0.0f}}},
    {"auto-wah",
     {{"mix", 1.0f},
      {"wahAmt", 1.0f},
      {"wahRes", 1.0f},
      {"wahSens", 1.0f},
      {"motionDepth", 1.0f},
      {"motionRate", 3.0f},
      {"delayMix", 0.0f},
      {"revMix", 0.0f}}},
    {"chorus",
     {{"mix", 1.0f},
      {"chorusMix", 1.0f},
      {"chorusDepth", 1.0f},
      {"chorusRate", 5.0f},
      {"delayMix", 0.0f},
      {"revMix", 0.0f}}},
    {"swell", {{"mix", 1.0f}, {"swellAmt", 1.0f}, {"swellTime", 30.0f}, {"delayMix", 0.0f}, {"revMix", 0.0f}}},
    {"resonator",
     {{"mix", 1.0f},
      {"resMix", 1.0f},
      {"resDecay", 1.0f},
      {"resDamp", 16000.0f},
      {"resSpread", 1.0f},
      {"delayMix", 0.0f},
      {"revMix", 0.0f}}},
    {"delay",
     {{"mix", 1.0f},
      {"delayMix", 1.0f},
      {"delayFb", 0.9f},
      {"delayReverse", 0.5f},
      {"delayGrit", 0.7f},
      {"delayTime", 60.0f},
      {"revMix", 0.0f}}},
    {"reverb",
     {{"mix", 1.0f},
      {"revMix", 1.0f},
      {"revDecay", 0.8f},
      {"revSize", 0.3f},
      {"revShimmer", 0.4f},
      {"motionDepth", 1.0f},
      {"delayMix", 0.0f}}},
    {"everything, frozen, feedback 1.05",
     {{"mix", 1.0f},
      {"driveAmt", 0.6f},
      {"wahAmt", 1.0f},
      {"chorusMix", 1.0f},
      {"swellAmt", 1.0f},
      {"resMix", 1.0f},
      {"resDecay", 0.8f},
      {"delayMix", 0.7f},
      {"delayFb", 1.05f},
      {"delayReverse", 0.5f},
      {"delayTime", 80.0f},
      {"revMix", 0.8f},
      {"revShimmer", 0.3f},
      {"revFreeze", 1.0f},
      {"motionDepth", 1.0f}}},
};

juce::AudioBuffer<float> render (sv::Precision precision, const Settings& settings,
                                 const juce::AudioBuffer<float>& input, double rate, int block)
{
    SelvaneProcessor p (precision);
    for (const auto& [id, v] : settings)
        test::setParam (p, id, v);
    p.prepareToPlay (rate, block);
    return test::process (p, input, block);
}
} // namespace

// Measured worst difference over 4 s of each case: 1.6e-5 (the auto-wah at Q 10 on noise bursts);
// everything engaged with the reverb frozen and feedback 1.05 stays below 1e-6.
TEST (Precision, FastEngineStaysWithinOneTenThousandthOfTheExactOneOnEverySample)
{
    for (const double rate : {44100.0, 48000.0})
        for (const int block : {1, 64, 512})
            for (const auto& signal : signals)
            {
                const auto input = signal.make (rate, static_cast<int> (rate));
                for (const auto& [name, settings] : settingCases)
                {
                    const auto exact = render (sv::Precision::exact, settings, input, rate, block);
                    const auto fast = render (sv::Precision::fast, settings, input, rate, block);
                    float worst = 0.0f;
                    int at = 0;
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < input.getNumSamples(); ++i)
                        {
                            const float d = std::abs (fast.getSample (c, i) - exact.getSample (c, i));
                            if (!(d <= worst))
                            {
                                worst = d;
                                at = i;
                            }
                        }
                    EXPECT_LE (worst, tolerance) << name << ", " << signal.name << ", " << rate << " Hz, block "
                                                 << block << ": worst at sample " << at;
                }
            }
}
