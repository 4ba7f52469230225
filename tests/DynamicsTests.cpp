// The auto-wah and the volume swell against their formulas: the wah's centre and resonance,
// the swell's gate, rise, hold and fall, and its meter.

#include "StageHarness.h"
#include "TestHelpers.h"
#include "stages/AutoWah.h"
#include "stages/Swell.h"

namespace
{
constexpr double rate = 44100.0;

sv::AutoWah preparedWah (double sampleRate, float sens, float res)
{
    sv::AutoWah w;
    w.prepare (sampleRate);
    w.update ({ sens, res });
    return w;
}
} // namespace

TEST (AutoWah, CentreClampsAt9000HzAndWarpsBelowHalfTheRate)
{
    // A loud sine keeps the envelope far past 3.46 (350 + 2500 x 3.46 > 9000), so the centre sits
    // at its limit; there the band-pass gives 1/k of the input, k = 2 - 1.9 x 0.6, and the warp
    // puts the centre exactly at the limit however close to half the rate it is.
    const struct
    {
        double sampleRate, limitHz;
    } cases[] = { { 44100.0, 9000.0 }, { 16000.0, 7840.0 }, { 96000.0, 9000.0 } };

    for (const auto& c : cases)
    {
        auto w = preparedWah (c.sampleRate, 1.0f, 0.6f);
        const int n = static_cast<int> (c.sampleRate);
        std::vector<float> out;
        for (int i = 0; i < n; ++i)
        {
            const auto x = 10.0f * static_cast<float> (std::sin (2 * test::pi * c.limitHz * i / c.sampleRate));
            out.push_back (test::step (w, x, x).l);
        }
        out.erase (out.begin(), out.begin() + n / 2);
        const double expected = 10.0 / (2.0 - 1.9 * 0.6);
        EXPECT_NEAR (test::toneMagnitude (out, c.limitHz, c.sampleRate), expected, expected * 0.01) << c.sampleRate;
    }
}

TEST (AutoWah, FullResonanceGivesAboutTenTimesTheInputAtTheCentre)
{
    // Sensitivity 0 keeps the centre at 350 Hz whatever the level.
    auto w = preparedWah (rate, 0.0f, 1.0f);
    std::vector<float> out;
    for (int i = 0; i < 88200; ++i)
    {
        const auto x = 0.01f * static_cast<float> (std::sin (2 * test::pi * 350.0 * i / rate));
        out.push_back (test::step (w, x, x).l);
    }
    out.erase (out.begin(), out.begin() + 44100);
    EXPECT_NEAR (test::toneMagnitude (out, 350.0, rate), 0.1, 0.1 * 0.005); // 1/k = 10
}

TEST (AutoWah, AmountZeroIsBitExactAndEqualInputsGiveEqualOutputs)
{
    auto dry = preparedWah (rate, 0.8f, 0.9f);
    auto wet = preparedWah (rate, 0.8f, 0.9f);
    juce::Random random (7);
    bool ranAllAlong = false;
    for (int i = 0; i < 20000; ++i)
    {
        const float x = random.nextFloat() * 2.0f - 1.0f;
        const float y = random.nextFloat() * 2.0f - 1.0f;
        const float m = std::sin (static_cast<float> (i) * 0.001f);
        const auto a = test::step (dry, x, y, 0.0f, m);
        ASSERT_EQ (a.l, x);
        ASSERT_EQ (a.r, y);
        ranAllAlong = ranAllAlong || a.wetL != 0.0f;
        const auto b = test::step (wet, x, x, 1.0f, m);
        ASSERT_EQ (b.l, b.r);
    }
    EXPECT_TRUE (ranAllAlong); // the filters ran all along
}

TEST (VolumeSwell, AmountZeroGivesAGainOfExactlyOne)
{
    sv::Swell s;
    s.prepare (rate);
    s.update ({ 350.0f });
    for (int i = 0; i < 10000; ++i)
    {
        const float x = (i / 1000) % 2 == 0 ? 0.5f : 0.0f;
        const auto out = test::step (s, x, x, 0.0f);
        ASSERT_EQ (out.l, x);
        ASSERT_EQ (out.r, x);
    }
}

TEST (VolumeSwell, AQuietSignalNeverOpensTheGate)
{
    sv::Swell s;
    s.prepare (rate);
    s.update ({ 350.0f });
    for (int i = 0; i < 44100; ++i)
    {
        const float x = 0.0079f * static_cast<float> (std::sin (2 * test::pi * 220.0 * i / rate));
        const auto out = test::step (s, x, x, 1.0f);
        ASSERT_EQ (out.l, 0.0f);
        ASSERT_EQ (out.r, 0.0f);
    }
}

TEST (VolumeSwell, RisesOverTheSwellTimeHoldsThenFallsOver600ms)
{
    sv::Swell s;
    s.prepare (rate);
    s.update ({ 350.0f });

    // Rise: the gate opens within a few samples of a 0.5 input (attack 2 ms), then the gain
    // climbs towards 1 with the swell time as its time constant.
    int opened = -1;
    float gain = 0.0f;
    const int riseSamples = static_cast<int> (0.35 * rate);
    for (int i = 0; opened < 0 || i < opened + riseSamples; ++i)
    {
        gain = test::step (s, 0.5f, 0.5f, 1.0f).wetL;
        if (opened < 0 && gain > 0.0f)
            opened = i;
    }
    EXPECT_LT (opened, 5);
    EXPECT_NEAR (gain, 1.0 - std::exp (-1.0), 2e-3);

    // Hold: after the input stops the gain holds until the envelope (release 60 ms) has fallen
    // from 0.5 to the 0.008 gate: ln (0.016) / ln (e^(-1 / (0.06 fs))) samples.
    for (int i = 0; i < static_cast<int> (rate); ++i) // the envelope settles at 0.5
        gain = test::step (s, 0.5f, 0.5f, 1.0f).wetL;
    int held = 0;
    for (float next = test::step (s, 0.0f, 0.0f, 1.0f).wetL; next >= gain; next = test::step (s, 0.0f, 0.0f, 1.0f).wetL)
    {
        gain = next;
        ++held;
    }
    const double releaseCoeff = std::exp (-1.0 / (rate * 0.06));
    EXPECT_NEAR (held, std::log (0.016) / std::log (releaseCoeff), 3.0);

    // Fall: about 1/e of the level after 600 ms. (The closing sample already fell once.)
    const float atClose = gain;
    float level = gain;
    for (int i = 0; i < static_cast<int> (0.6 * rate); ++i)
        level = test::step (s, 0.0f, 0.0f, 1.0f).wetL;
    EXPECT_NEAR (level / atClose, std::exp (-1.0), 1e-3);
}

TEST (VolumeSwell, GainIsPublishedAsTheSwellMeter)
{
    SelvaneProcessor p;
    test::setParam (p, "swellAmt", 1.0f);
    p.prepareToPlay (rate, 512);
    test::process (p, test::constant (2, 4096, 0.0f), 512);
    EXPECT_EQ (p.meterSwell.load(), 0.0f); // level 0 after prepare, amount settled at 1

    test::setParam (p, "swellAmt", 0.25f);
    test::process (p, test::constant (2, 4096, 0.0f), 512);
    EXPECT_FLOAT_EQ (p.meterSwell.load(), 0.75f);
}
