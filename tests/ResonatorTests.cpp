#include "stages/Resonator.h"
#include "TestHelpers.h"

namespace
{
sv::SympatheticResonator prepared (double rate, float root, float decay, float damp, float spread)
{
    sv::SympatheticResonator r;
    r.prepare (rate);
    r.update (root, decay, damp, spread);
    return r;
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
        EXPECT_NEAR (e.strings[i].loopLength, expected[i], 0.006) << i;

    const auto c = prepared (44100.0, 0, 0.7f, 4000, 0.0f); // root "C", note 40: 82.41 Hz
    EXPECT_NEAR (c.strings[0].loopLength, 44100.0 / (440.0 * std::pow (2.0, -29.0 / 12.0)), 0.01);
    EXPECT_NEAR (c.strings[0].loopLength, 535.1, 0.05);

    // The lowest possible string (note 40, 1 % flat) at 96 kHz.
    const auto low = prepared (96000.0, 0, 0.7f, 4000, 1.0f);
    EXPECT_NEAR (low.strings[0].loopLength, 96000.0 / (440.0 * std::pow (2.0, -29.0 / 12.0) * 0.99), 0.05);
}

TEST (Resonator, FeedbackDampingAndPanFollowTheirFormulas)
{
    const auto r = prepared (44100.0, 4, 0.7f, 4000, 0.3f);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_NEAR (r.strings[i].feedback, 0.9693, 1e-6);
        EXPECT_NEAR (r.strings[i].damping.coefficient, 0.5656, 1e-4);
        EXPECT_NEAR (r.strings[i].gainL, std::cos ((i % 2 == 0 ? 0.15 : 0.85) * test::pi / 2), 1e-6);
        EXPECT_NEAR (r.strings[i].gainR, std::sin ((i % 2 == 0 ? 0.15 : 0.85) * test::pi / 2), 1e-6);
    }
    EXPECT_NEAR (prepared (44100.0, 4, 1, 400, 0).strings[0].damping.coefficient, 0.9446, 1e-4);
    EXPECT_NEAR (prepared (44100.0, 4, 1, 16000, 0).strings[0].damping.coefficient, 0.1023, 1e-4);
}

TEST (Resonator, LoudInputStaysWithinTheSaturationBound)
{
    auto r = prepared (44100.0, 4, 1.0f, 16000, 0.3f);
    const float bound = 0.5f * 1.4286f * 3.0f * (0.972370f + 0.233445f); // about 2.58
    float biggest = 0.0f;
    for (int i = 0; i < 88200; ++i)
    {
        const float x = (i / 50) % 2 == 0 ? 10.0f : -10.0f;
        const auto out = r.process (x, x);
        biggest = std::max ({ biggest, std::abs (out.l), std::abs (out.r) });
        ASSERT_LE (std::abs (out.l), bound);
        ASSERT_LE (std::abs (out.r), bound);
    }
    EXPECT_GT (biggest, 1.0f);
    for (const auto& s : r.strings)
        for (const float v : s.line.buffer)
            ASSERT_LE (std::abs (v), 1.4286f);
}

TEST (Resonator, ALongTailEndsInExactZerosNotDenormals)
{
    auto r = prepared (44100.0, 4, 1.0f, 16000, 0.3f);
    r.process (1.0f, 1.0f);
    auto allZero = [&r] {
        for (const auto& s : r.strings)
            for (const float v : s.line.buffer)
                if (v != 0.0f)
                    return false;
        return true;
    };
    int seconds = 0;
    for (; seconds < 900 && ! allZero(); ++seconds)
        for (int i = 0; i < 44100; ++i)
        {
            const auto out = r.process (0.0f, 0.0f);
            ASSERT_TRUE (out.l == 0.0f || std::abs (out.l) >= 1.0e-20f);
            ASSERT_TRUE (out.r == 0.0f || std::abs (out.r) >= 1.0e-20f);
        }
    EXPECT_GT (seconds, 60); // it rang for a long time
    ASSERT_TRUE (allZero());
    const auto out = r.process (0.0f, 0.0f);
    EXPECT_EQ (out.l, 0.0f);
    EXPECT_EQ (out.r, 0.0f);
}

TEST (Resonator, NonFiniteExcitationIsFlushedAndTheStringsRecover)
{
    auto r = prepared (44100.0, 4, 0.9f, 4000, 0.3f);
    r.process (std::numeric_limits<float>::quiet_NaN(), 0.0f);
    r.process (std::numeric_limits<float>::infinity(), 0.0f);
    float energy = 0.0f;
    for (int i = 0; i < 20000; ++i)
    {
        const float x = i < 500 ? 0.3f * std::sin (0.05f * static_cast<float> (i)) : 0.0f;
        const auto out = r.process (x, x);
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
        const auto out = r.process (x, x);
        difference += std::abs (out.l - out.r);
    }
    EXPECT_GT (difference, 0.1);
    const auto before = r.strings[0].line.buffer;
    r.update (9, 0.9f, 4000, 0.3f);
    EXPECT_EQ (r.strings[0].line.buffer, before);
    EXPECT_NE (r.process (0.0f, 0.0f).l, 0.0f);
}
