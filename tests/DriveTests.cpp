// The drive against its formulas: the saturated level, the tone filter, a cleared memory.

#include "StageHarness.h"
#include "TestHelpers.h"
#include "stages/Drive.h"

namespace
{
/** Runs a constant into the stage until its tone filter has settled. */
test::StageStep settle (sv::Drive& d, float x)
{
    test::StageStep y;
    for (int i = 0; i < 4000; ++i)
        y = test::step (d, x, -x);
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
        { 0.0f, 1.0e-4f, 1.0e-4 },       // small signal, unity gain
        { 0.0f, 1.0f, std::tanh (1.0) }, // full scale: about 0.7616
        { 1.0f, 1.0e-4f, 9.0e-4 / 5.8 }, // small signal: about 1.55 x
        { 1.0f, 100.0f, 1.0 / 5.8 },     // large signal: the 1/5.8 ceiling
        { 0.5f, 0.3f, std::tanh (1.5) / 3.4 },
    };
    for (const auto& c : cases)
    {
        sv::Drive d;
        d.prepare (44100.0);
        d.update ({ c.amount, 0.6f });
        const auto y = settle (d, c.x);
        EXPECT_NEAR (y.l, c.expected, 1e-5 * c.expected) << c.amount << " " << c.x;
        EXPECT_NEAR (y.r, -c.expected, 1e-5 * c.expected);
    }
}

TEST (Drive, ToneIsAOnePoleLowPassAtItsCutoffLimitedAtLowRates)
{
    // In the small-signal range the stage is its tone filter: a sine comes out attenuated as a
    // one-pole low-pass, |H| = (1 - a) / |1 - a e^{-jw}|, a = e^{-2 pi fc / fs}, fc = 1500 + 14000
    // tone, at most 0.49 fs.
    const struct
    {
        double rate;
        float tone;
        double cutoff, frequency;
    } cases[] = {
        { 48000.0, 0.0f, 1500.0, 6000.0 },
        { 44100.0, 1.0f, 15500.0, 15500.0 },
        { 22050.0, 1.0f, 10804.5, 8000.0 },
        { 96000.0, 0.6f, 9900.0, 2000.0 },
    };
    for (const auto& c : cases)
    {
        sv::Drive d;
        d.prepare (c.rate);
        d.update ({ 0.0f, c.tone });
        std::vector<float> out;
        for (int i = 0; i < static_cast<int> (c.rate); ++i)
            out.push_back (
                test::step (d, 0.001f * static_cast<float> (std::sin (2 * test::pi * c.frequency * i / c.rate)), 0.0f)
                    .l);
        out.erase (out.begin(), out.begin() + static_cast<long> (c.rate / 10));
        const double a = expectedPole (c.cutoff, c.rate), w = 2 * test::pi * c.frequency / c.rate;
        const double expected = 0.001 * (1 - a) / std::sqrt (1 - 2 * a * std::cos (w) + a * a);
        EXPECT_NEAR (test::toneMagnitude (out, c.frequency, c.rate), expected, expected * 1e-3)
            << c.rate << " Hz, tone " << c.tone;
    }
}

TEST (Drive, PrepareClearsTheFilterMemories)
{
    sv::Drive d;
    d.prepare (44100.0);
    d.update ({ 0.5f, 0.5f });
    settle (d, 0.5f);
    d.prepare (44100.0);
    d.update ({ 0.5f, 0.5f });
    const auto y = test::step (d, 0.0f, 0.0f); // tanh (0) through empty filters
    EXPECT_EQ (y.l, 0.0f);
    EXPECT_EQ (y.r, 0.0f);
}
