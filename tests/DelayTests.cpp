// The delay against its formulas: echo times by rate, time and tempo, feedback, fractional
// delays, the reverse heads and their windows, grit and tone, bounded at full feedback.

#include "StageHarness.h"
#include "TestHelpers.h"
#include "stages/Delay.h"

namespace
{
using DelaySettings = sv::DelaySettings;

sv::Delay prepared (double rate, const DelaySettings& s)
{
    sv::Delay d;
    d.prepare (rate);
    d.update (s);
    return d;
}

std::vector<float> impulseResponse (sv::Delay& d, int length, int at = 0)
{
    std::vector<float> out;
    for (int i = 0; i < length; ++i)
        out.push_back (test::step (d, i == at ? 1.0f : 0.0f, 0.0f, 1.0f).l);
    return out;
}
/** The delay D in samples, from the first echo of an impulse without feedback: linear
    interpolation puts 1 - f of it at sample floor (D) and f one sample later. */
double echoDelay (sv::Delay& d)
{
    const auto out = impulseResponse (d, 176500);
    size_t k = 1;
    while (k + 1 < out.size() && out[k] == 0.0f)
        ++k;
    return static_cast<double> (k) + out[k + 1] / (static_cast<double> (out[k]) + out[k + 1]);
}
} // namespace

TEST (Delay, DelayFollowsRateTimeAndTempoWithinTheFourSecondsOfMemory)
{
    const struct
    {
        const char* name;
        double rate;
        DelaySettings settings;
        float expected;
    } cases[] = {
        { "40 ms", 44100.0, { .time = 40.0f }, 1764.0f },
        { "2000 ms", 44100.0, { .time = 2000.0f }, 88200.0f },
        { "1/2 at 20 bpm is held at 4 s",
          44100.0,
          { .samplesPerBeat = 44100.0 * 3.0, .sync = true, .division = sv::DelayDivision::half },
          176400.0f },
        { "1/4 at 120 bpm, 48 kHz",
          48000.0,
          { .samplesPerBeat = 24000.0, .sync = true, .division = sv::DelayDivision::quarter },
          24000.0f },
        { "1/8T at 120 bpm",
          48000.0,
          { .samplesPerBeat = 24000.0, .sync = true, .division = sv::DelayDivision::eighthTriplet },
          8000.0f },
        { "1/8. at 120 bpm",
          48000.0,
          { .samplesPerBeat = 24000.0, .sync = true, .division = sv::DelayDivision::dottedEighth },
          18000.0f },
        { "an unknown division counts as one beat",
          48000.0,
          { .samplesPerBeat = 24000.0, .sync = true, .division = static_cast<sv::DelayDivision> (9) },
          24000.0f },
        { "never below 256 samples", 4000.0, { .time = 40.0f }, 256.0f },
        { "sync off ignores the division",
          48000.0,
          { .samplesPerBeat = 24000.0, .sync = false, .division = sv::DelayDivision::half, .time = 100.0f },
          4800.0f },
    };
    for (const auto& c : cases)
    {
        auto d = prepared (c.rate, c.settings);
        EXPECT_NEAR (echoDelay (d), c.expected, 1e-3) << c.name;
    }
    const DelaySettings tripletAt120 { .samplesPerBeat = 24000.0,
                                       .sync = true,
                                       .division = sv::DelayDivision::eighthTriplet };
    EXPECT_NEAR (prepared (48000.0, tripletAt120).timeMilliseconds (tripletAt120), 166.66667, 1e-4);
}

TEST (Delay, FeedbackZeroGivesOneExactEchoAndNeverLowersTheDry)
{
    auto d = prepared (10000.0, { .time = 100.0f, .feedback = 0.0f }); // D = 1000
    const auto out = impulseResponse (d, 4000, 5);
    for (int i = 0; i < 4000; ++i)
        EXPECT_EQ (out[static_cast<size_t> (i)], (i == 5 || i == 1005) ? 1.0f : 0.0f) << i;
}

TEST (Delay, FractionalDelaySplitsTheEchoOverTwoSamples)
{
    auto d = prepared (10000.0, { .time = 100.05f, .feedback = 0.0f }); // D = 1000.5
    const auto out = impulseResponse (d, 2000);
    EXPECT_NEAR (out[1000], 0.5f, 1e-3f);
    EXPECT_NEAR (out[1001], 0.5f, 1e-3f);
}

TEST (Delay, ReverseHeadsReturnTheImpulseAtTheirWindowWeights)
{
    // D = 1000. Head A's segments start at samples 999, 1999, ...; head B's half a segment later
    // than A's, at 499, 1499, .... An impulse k samples before a segment start returns k samples
    // after it with weight 1 - |2k/D - 1|.
    auto d = prepared (10000.0, { .time = 100.0f, .feedback = 0.0f, .reverse = 1.0f });
    const auto out = impulseResponse (d, 4000, 1200);
    const int bStart = 1499, aStart = 1999;
    const int kB = bStart - 1200, kA = aStart - 1200;
    const float expectedB = 1.0f - std::abs (2.0f * kB / 1000.0f - 1.0f);
    const float expectedA = 1.0f - std::abs (2.0f * kA / 1000.0f - 1.0f);

    for (int i = 0; i < 4000; ++i)
    {
        float expected = 0.0f;
        if (i == 1200)
            expected = 1.0f; // the dry impulse
        else if (i == bStart + kB)
            expected = expectedB;
        else if (i == aStart + kA)
            expected = expectedA;
        EXPECT_NEAR (out[static_cast<size_t> (i)], expected, 1e-5f) << i;
    }
}

TEST (Delay, WindowsSumToOneWhileTheTimeStaysPut)
{
    // A steady input played backwards by the two heads comes out steady, at its own level, only if
    // their windows sum to 1 at every sample. The heads reach back up to two segments (22050
    // samples), after which only the steady input is under them.
    auto d = prepared (44100.0, { .time = 250.0f, .feedback = 0.0f, .reverse = 1.0f });
    for (int i = 0; i < 60000; ++i)
    {
        const auto out = test::step (d, 0.1f, 0.1f, 1.0f);
        if (i > 22050)
        {
            ASSERT_NEAR (out.l, 0.2f, 2e-5f) << i; // single-precision windows
        }
    }
}

TEST (Delay, ShrinkingTheTimeNeverBurstsFromTheReverseHeads)
{
    // Loud material, long segments, then a much shorter time between blocks.
    DelaySettings s { .time = 2000.0f, .feedback = 0.0f, .reverse = 1.0f };
    auto d = prepared (44100.0, s);
    juce::Random random (11);
    auto run = [&] (int samples)
    {
        float worst = 0.0f;
        for (int i = 0; i < samples; ++i)
        {
            const float x = random.nextFloat() * 2.0f - 1.0f;
            const auto out = test::step (d, x, x, 1.0f);
            worst = std::max (worst, std::abs (out.l - x)); // the wet part alone
        }
        return worst;
    };
    run (80000);
    for (const float ms : { 40.0f, 1500.0f, 300.0f, 41.0f })
    {
        s.time = ms;
        d.update (s);
        // Each head's window is at most 1 and the material at most 1 in magnitude.
        EXPECT_LE (run (30000), 2.0f) << ms;
    }
}

TEST (Delay, FullFeedbackWithALoudInputStaysBounded)
{
    auto d = prepared (44100.0, { .time = 60.0f, .feedback = 1.05f, .grit = 0.0f, .tone = 16000.0f });
    for (int i = 0; i < 441000; ++i)
    {
        const float x = (i / 300) % 2 == 0 ? 1.0f : -1.0f;
        const auto out = test::step (d, x, x, 1.0f);
        ASSERT_LE (std::abs (out.l), 1.0f + 2.05f);
    }
}

TEST (Delay, NonFiniteInputNeverRecirculates)
{
    auto d = prepared (44100.0, { .time = 50.0f, .feedback = 1.05f, .reverse = 0.5f });
    test::step (d, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0f);
    for (int i = 0; i < 44100; ++i)
    {
        const auto out = test::step (d, i < 100 ? 0.5f : 0.0f, 0.0f, 1.0f);
        ASSERT_TRUE (std::isfinite (out.l) && std::isfinite (out.r)) << i;
    }
}
