// The sympathetic strings against their formulas: line lengths by root, spread and rate, the
// saturation bound, tails ending in exact zeros, recovery from non-finite input, retuning.

#include "StageHarness.h"
#include "TestHelpers.h"
#include "stages/Resonator.h"

namespace
{
sv::Resonator prepared (double rate, int root, float decay, float damp, float spread)
{
    sv::Resonator r;
    r.prepare (rate);
    r.update ({ static_cast<sv::RootNote> (root), decay, damp, spread });
    return r;
}

/** The strings' own output (the stage is a send) for one input sample. */
test::StageStep strings (sv::Resonator& r, float l, float right)
{
    const auto s = test::step (r, l, right);
    return { s.wetL, s.wetR, s.wetL, s.wetR };
}
} // namespace

TEST (Resonator, LinesAndLoopLengthsFollowRootSpreadAndRate)
{
    EXPECT_EQ (prepared (44100.0, 4, 0.7f, 4000, 0.3f).lineLength(), 1474);
    EXPECT_EQ (prepared (48000.0, 4, 0.7f, 4000, 0.3f).lineLength(), 1604);
    EXPECT_EQ (prepared (96000.0, 4, 0.7f, 4000, 0.3f).lineLength(), 3204);

    const auto e = prepared (44100.0, 4, 0.7f, 4000, 0.3f); // root "E", note 44
    const double expected[] = { 426.03, 282.98, 212.63, 168.16, 142.04, 106.03 };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR (e.loopLength (static_cast<int> (i)), expected[i], 0.006) << i;

    const auto c = prepared (44100.0, 0, 0.7f, 4000, 0.0f); // root "C", note 40: 82.41 Hz
    EXPECT_NEAR (c.loopLength (static_cast<int> (0)), 44100.0 / (440.0 * std::pow (2.0, -29.0 / 12.0)), 0.01);
    EXPECT_NEAR (c.loopLength (static_cast<int> (0)), 535.1, 0.05);

    // The lowest possible string (note 40, 1 % flat) at 96 kHz.
    const auto low = prepared (96000.0, 0, 0.7f, 4000, 1.0f);
    EXPECT_NEAR (low.loopLength (static_cast<int> (0)), 96000.0 / (440.0 * std::pow (2.0, -29.0 / 12.0) * 0.99), 0.05);
}

TEST (Resonator, LoudInputStaysWithinTheSaturationBound)
{
    auto r = prepared (44100.0, 4, 1.0f, 16000, 0.3f);
    const float bound = 0.5f * 1.4286f * 3.0f * (0.972370f + 0.233445f); // about 2.58
    float biggest = 0.0f;
    for (int i = 0; i < 88200; ++i)
    {
        const float x = (i / 50) % 2 == 0 ? 10.0f : -10.0f;
        const auto out = strings (r, x, x);
        biggest = std::max ({ biggest, std::abs (out.l), std::abs (out.r) });
        ASSERT_LE (std::abs (out.l), bound);
        ASSERT_LE (std::abs (out.r), bound);
    }
    EXPECT_GT (biggest, 1.0f);
}

TEST (Resonator, ALongTailEndsInExactZerosNotDenormals)
{
    auto r = prepared (44100.0, 4, 1.0f, 16000, 0.3f);
    strings (r, 1.0f, 1.0f);
    // Every loop is shorter than a second: a second of exact zeros out means empty lines.
    int seconds = 0;
    for (bool silent = false; seconds < 900 && ! silent; ++seconds)
    {
        silent = true;
        for (int i = 0; i < 44100; ++i)
        {
            const auto out = strings (r, 0.0f, 0.0f);
            ASSERT_TRUE (out.l == 0.0f || std::abs (out.l) >= 1.0e-20f);
            ASSERT_TRUE (out.r == 0.0f || std::abs (out.r) >= 1.0e-20f);
            silent = silent && out.l == 0.0f && out.r == 0.0f;
        }
    }
    EXPECT_GT (seconds, 60); // it rang for a long time
    EXPECT_LT (seconds, 900);
}

TEST (Resonator, NonFiniteExcitationIsFlushedAndTheStringsRecover)
{
    auto r = prepared (44100.0, 4, 0.9f, 4000, 0.3f);
    strings (r, std::numeric_limits<float>::quiet_NaN(), 0.0f);
    strings (r, std::numeric_limits<float>::infinity(), 0.0f);
    float energy = 0.0f;
    for (int i = 0; i < 20000; ++i)
    {
        const float x = i < 500 ? 0.3f * std::sin (0.05f * static_cast<float> (i)) : 0.0f;
        const auto out = strings (r, x, x);
        ASSERT_TRUE (std::isfinite (out.l) && std::isfinite (out.r));
        energy += out.l * out.l;
    }
    EXPECT_GT (energy, 0.01f);
}

TEST (Resonator, RetuningKeepsTheStringsRingingAndMonoInputLeansBothWays)
{
    auto r = prepared (44100.0, 4, 0.9f, 4000, 0.3f);
    double difference = 0.0;
    for (int i = 0; i < 4410; ++i)
    {
        const float x = i < 200 ? 0.5f : 0.0f;
        const auto out = strings (r, x, x);
        difference += std::abs (out.l - out.r);
    }
    EXPECT_GT (difference, 0.1);
    r.update ({ sv::RootNote::a, 0.9f, 4000, 0.3f });
    EXPECT_NE (strings (r, 0.0f, 0.0f).l, 0.0f); // still ringing after the retune
}
