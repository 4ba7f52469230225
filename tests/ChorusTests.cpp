// The chorus against its formulas: the mix, the fixed and swept tap, the stereo spread.

#include "StageHarness.h"
#include "TestHelpers.h"

#include "dsp/Interpolation.h"
#include "dsp/MathPolicy.h"
#include "stages/Chorus.h"

TEST (Chorus, MixZeroIsBitExactWhileTheLinesKeepFilling)
{
    sv::Chorus c;
    c.prepare (44100.0);
    c.update ({ 6.0f, 1.0f });
    juce::Random random (3);
    bool tapped = false;
    for (int i = 0; i < 5000; ++i)
    {
        const float l = random.nextFloat() - 0.5f, r = random.nextFloat() - 0.5f;
        const auto out = test::step (c, l, r, 0.0f);
        ASSERT_EQ (out.l, l);
        ASSERT_EQ (out.r, r);
        tapped = tapped || out.wetL != 0.0f;
    }
    EXPECT_TRUE (tapped); // the taps read what the lines were filled with
}

TEST (Chorus, DepthZeroIsAFixed12msTapSplitOverTwoSamples)
{
    // 12 ms at 44.1 kHz is 529.2 samples: 0.8 of the input 529 samples ago, 0.2 of 530 ago.
    sv::Chorus c;
    c.prepare (44100.0);
    c.update ({ 0.6f, 0.0f });
    std::vector<float> outL, outR;
    for (int i = 0; i < 1000; ++i)
    {
        const float x = i == 10 ? 1.0f : 0.0f;
        const auto out = test::step (c, x, x, 1.0f);
        outL.push_back (out.l);
        outR.push_back (out.r);
    }
    EXPECT_EQ (outL[10], 0.0f); // no dry part at mix 1
    EXPECT_NEAR (outL[10 + 529], 0.8f, 1e-4f);
    EXPECT_NEAR (outL[10 + 530], 0.2f, 1e-4f);
    EXPECT_EQ (outR, outL);
    float rest = 0.0f;
    for (size_t i = 0; i < outL.size(); ++i)
        if (i != 539 && i != 540)
            rest += std::abs (outL[i]);
    EXPECT_EQ (rest, 0.0f);
}

namespace
{
/** The left tap's delay in samples at every sample of a run through the chorus: the input is a
    ramp, which linear interpolation reads exactly, so the delay is the ramp's value now less what
    the tap gives. */
std::vector<double> leftDelays (double rate, float chorusRate, float depth, int length)
{
    sv::Chorus c;
    c.prepare (rate);
    c.update ({ chorusRate, depth });
    constexpr double slope = 1.0 / 1024.0; // exact steps
    std::vector<double> delays;
    for (int i = 0; i < length; ++i)
    {
        const auto x = static_cast<float> (i * slope);
        delays.push_back ((static_cast<double> (x) - test::step (c, x, x, 1.0f).l) / slope);
    }
    return delays;
}
} // namespace

TEST (Chorus, TheTapSweepsTwelveMillisecondsPlusMinusEightAtTheClampedRate)
{
    // delay (n) = 12 ms + 8 ms x depth x sin (phase (n)), the phase stepping by 2 pi f / fs in
    // single precision (f clamped to [0.01, 8] Hz) and wrapping past 2 pi.
    for (const double rate : { 44100.0, 96000.0 })
    {
        const int length = static_cast<int> (rate);
        const auto d = leftDelays (rate, 8.5f, 1.0f, length);
        const float step = 6.2831855f * 8.0f / static_cast<float> (rate);
        float phase = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            phase += step;
            if (phase > 6.2831855f)
                phase -= 6.2831855f;
            const double expected = 0.012 * rate + 0.008 * rate * std::sin (static_cast<double> (phase));
            if (i >= static_cast<int> (0.021 * rate)) // once the tap is past the start
            {
                ASSERT_NEAR (d[static_cast<size_t> (i)], expected, 0.02) << rate << " Hz, sample " << i;
            }
        }
    }
    const auto slow = leftDelays (44100.0, 0.001f, 0.5f, 44100);
    EXPECT_NEAR (slow.back(), 529.2 + 176.4 * std::sin (2 * test::pi * 0.01 * 44100.0 / 44100.0), 0.1);
}

TEST (Chorus, TheSweepWidensAMonoInput)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        sv::Chorus c;
        c.prepare (rate);
        c.update ({ 8.5f, 1.0f });
        double difference = 0.0;
        for (int i = 0; i < static_cast<int> (rate); ++i)
        {
            const auto x = static_cast<float> (std::sin (2 * test::pi * 440.0 * i / rate));
            const auto out = test::step (c, x, x, 1.0f);
            difference += std::abs (out.l - out.r);
        }
        EXPECT_GT (difference / rate, 0.01);
    }
}
