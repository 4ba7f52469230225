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
    w.update (sens, res);
    return w;
}
} // namespace

TEST (AutoWah, FollowerCoefficientsMatchTheirTimeConstants)
{
    sv::AutoWah w;
    w.prepare (rate);
    sv::VolumeSwell s;
    s.prepare (rate);
    EXPECT_NEAR (s.follower.attackCoeff, 0.988726, 1e-6);
    EXPECT_NEAR (s.follower.releaseCoeff, 0.999622, 1e-6);
    EXPECT_NEAR (w.follower.attackCoeff, 0.995475, 1e-6);
    EXPECT_NEAR (w.follower.releaseCoeff, 0.999838, 1e-6);
}

TEST (AutoWah, CentreClampsAt9000HzAndWarpsBelowHalfTheRate)
{
    const struct
    {
        double sampleRate, limitHz;
    } cases[] = { { 44100.0, 9000.0 }, { 16000.0, 7840.0 }, { 96000.0, 9000.0 } };

    for (const auto& c : cases)
    {
        // A loud constant drives the envelope far past 3.46: 350 + 2500 x 3.46 > 9000.
        auto w = preparedWah (c.sampleRate, 1.0f, 0.6f);
        for (int i = 0; i < 20000; ++i)
            w.process (10.0f, 10.0f, 0.0f, 1.0f);
        const double g = std::tan (test::pi * c.limitHz / c.sampleRate);
        EXPECT_NEAR (w.filterL.g, g, 1e-5 * g) << c.sampleRate;
        EXPECT_NEAR (w.filterL.k, 2.0 - 1.9 * 0.6, 1e-6);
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
        out.push_back (w.process (x, x, 0.0f, 1.0f).l);
    }
    out.erase (out.begin(), out.begin() + 44100);
    EXPECT_NEAR (test::toneMagnitude (out, 350.0, rate), 0.1, 0.1 * 0.005); // 1/k = 10
}

TEST (AutoWah, AmountZeroIsBitExactAndEqualInputsGiveEqualOutputs)
{
    auto dry = preparedWah (rate, 0.8f, 0.9f);
    auto wet = preparedWah (rate, 0.8f, 0.9f);
    juce::Random random (7);
    for (int i = 0; i < 20000; ++i)
    {
        const float x = random.nextFloat() * 2.0f - 1.0f;
        const float y = random.nextFloat() * 2.0f - 1.0f;
        const float m = std::sin (static_cast<float> (i) * 0.001f);
        const auto a = dry.process (x, y, m, 0.0f);
        ASSERT_EQ (a.l, x);
        ASSERT_EQ (a.r, y);
        const auto b = wet.process (x, x, m, 1.0f);
        ASSERT_EQ (b.l, b.r);
    }
    EXPECT_NE (dry.filterL.ic1eq, 0.0f); // the filters ran all along
}

TEST (VolumeSwell, AmountZeroGivesAGainOfExactlyOne)
{
    sv::VolumeSwell s;
    s.prepare (rate);
    s.update (350.0f);
    for (int i = 0; i < 10000; ++i)
    {
        const float x = (i / 1000) % 2 == 0 ? 0.5f : 0.0f;
        const auto out = s.process (x, x, 0.0f);
        ASSERT_EQ (out.gain, 1.0f);
        ASSERT_EQ (out.signal.l, x);
    }
}

TEST (VolumeSwell, AQuietSignalNeverOpensTheGate)
{
    sv::VolumeSwell s;
    s.prepare (rate);
    s.update (350.0f);
    for (int i = 0; i < 44100; ++i)
    {
        const float x = 0.0079f * static_cast<float> (std::sin (2 * test::pi * 220.0 * i / rate));
        const auto out = s.process (x, x, 1.0f);
        ASSERT_EQ (out.signal.l, 0.0f);
        ASSERT_EQ (out.signal.r, 0.0f);
    }
}

TEST (VolumeSwell, RisesOverTheSwellTimeHoldsThenFallsOver600ms)
{
    sv::VolumeSwell s;
    s.prepare (rate);
    s.update (350.0f);

    // Rise: count from the sample on which the gate opened.
    int opened = -1;
    float gain = 0.0f;
    const int riseSamples = static_cast<int> (0.35 * rate);
    for (int i = 0; opened < 0 || i < opened + riseSamples; ++i)
    {
        gain = s.process (0.5f, 0.5f, 1.0f).gain;
        if (opened < 0 && s.follower.envelope > sv::VolumeSwell::gateThreshold)
            opened = i;
    }
    EXPECT_LT (opened, 5);
    EXPECT_NEAR (gain, 1.0 - std::exp (-1.0), 2e-3);
    EXPECT_EQ (gain, s.level);

    // Hold: after the input stops the level does not fall until the envelope is at 0.008.
    float held = s.level;
    while (s.follower.envelope > sv::VolumeSwell::gateThreshold)
    {
        s.process (0.0f, 0.0f, 1.0f);
        if (s.follower.envelope > sv::VolumeSwell::gateThreshold)
        {
            ASSERT_GE (s.level, held);
            held = s.level;
        }
    }
    // Fall: about 1/e of the level after 600 ms. (The closing sample already fell once.)
    const float atClose = held;
    for (int i = 1; i < static_cast<int> (0.6 * rate); ++i)
        s.process (0.0f, 0.0f, 1.0f);
    EXPECT_NEAR (s.level / atClose, std::exp (-1.0), 1e-3);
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
