#include "stages/Drive.h"
#include "TestHelpers.h"

namespace
{
/** Runs a constant into the stage until its tone filter has settled. */
sv::Stereo settle (sv::DriveStage& d, float x)
{
    sv::Stereo y;
    for (int i = 0; i < 4000; ++i)
        y = d.process (x, -x);
    return y;
}

double expectedPole (double cutoff, double rate)
{
    return std::exp (-2.0 * test::pi * std::min (cutoff, 0.49 * rate) / rate);
}
} // namespace

TEST (Drive, ConstantInputSettlesToTheSaturatedLevel)
{
    const struct
    {
        float amount, x;
        double expected; // tanh (x (1 + 8a)) / (0.4 + 0.6 (1 + 8a))
    } cases[] = {
        { 0.0f, 1.0e-4f, 1.0e-4 },            // small signal, unity gain
        { 0.0f, 1.0f, std::tanh (1.0) },      // full scale: about 0.7616
        { 1.0f, 1.0e-4f, 9.0e-4 / 5.8 },      // small signal: about 1.55 x
        { 1.0f, 100.0f, 1.0 / 5.8 },          // large signal: the 1/5.8 ceiling
        { 0.5f, 0.3f, std::tanh (1.5) / 3.4 },
    };
    for (const auto& c : cases)
    {
        sv::DriveStage d;
        d.prepare (44100.0);
        d.update (c.amount, 0.6f);
        const auto y = settle (d, c.x);
        EXPECT_NEAR (y.l, c.expected, 1e-5 * c.expected) << c.amount << " " << c.x;
        EXPECT_NEAR (y.r, -c.expected, 1e-5 * c.expected);
    }
}

TEST (Drive, ToneCutoffFollowsToneAndIsLimitedAtLowRates)
{
    const struct
    {
        double rate;
        float tone;
        double cutoff;
    } cases[] = {
        { 44100.0, 1.0f, 15500.0 }, { 44100.0, 0.0f, 1500.0 }, { 22050.0, 1.0f, 10804.5 }, { 96000.0, 0.6f, 9900.0 },
    };
    for (const auto& c : cases)
    {
        sv::DriveStage d;
        d.prepare (c.rate);
        d.update (0.12f, c.tone);
        EXPECT_NEAR (d.toneL.coefficient, expectedPole (c.cutoff, c.rate), 2e-6) << c.rate << " " << c.tone;
        EXPECT_EQ (d.toneL.coefficient, d.toneR.coefficient);
    }
}

TEST (Drive, ToneFilterAttenuatesAboveItsCutoffLikeAOnePole)
{
    // At tone 0 (1500 Hz) a 6 kHz sine, in the small-signal range, is attenuated as a one-pole
    // low-pass: |H| = (1 - a) / |1 - a e^{-jw}|.
    const double rate = 48000.0, f = 6000.0;
    sv::DriveStage d;
    d.prepare (rate);
    d.update (0.0f, 0.0f);
    std::vector<float> out;
    for (int i = 0; i < 48000; ++i)
        out.push_back (d.process (0.001f * static_cast<float> (std::sin (2 * test::pi * f * i / rate)), 0.0f).l);
    out.erase (out.begin(), out.begin() + 4800);
    const double a = expectedPole (1500.0, rate), w = 2 * test::pi * f / rate;
    const double expected = 0.001 * (1 - a) / std::sqrt (1 - 2 * a * std::cos (w) + a * a);
    EXPECT_NEAR (test::toneMagnitude (out, f, rate), expected, expected * 1e-3);
}

TEST (Drive, PrepareClearsTheFilterMemories)
{
    sv::DriveStage d;
    d.prepare (44100.0);
    d.update (0.5f, 0.5f);
    settle (d, 0.5f);
    d.prepare (44100.0);
    EXPECT_EQ (d.toneL.state, 0.0f);
    EXPECT_EQ (d.toneR.state, 0.0f);
}
