#include "StageHarness.h"
#include "TestHelpers.h"

#include "dsp/Interpolation.h"
#include "dsp/MathPolicy.h"
#include "stages/Chorus.h"

TEST (ReadFractional, InterpolatesAndWrapsEveryPosition)
{
    const std::vector<float> line { 10.0f, 20.0f, 30.0f, 40.0f };
    const struct
    {
        float position, expected;
    } cases[] = {
        { 0.0f, 10.0f },
        { 2.0f, 30.0f },
        { 1.25f, 22.5f },
        { 3.5f, 25.0f }, // between the last and the first
        { -1.0f, 40.0f },
        { -0.5f, 25.0f },
        { -4.0f, 10.0f },
        { 4.0f, 10.0f }, // negative and beyond n
        { 9.5f, 25.0f },
        { -6.75f, 22.5f },
        { -1.0e-7f, 10.0f }, // wraps to exactly n in single precision: reads position 0
        { std::numeric_limits<float>::quiet_NaN(), 10.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (sv::readFractional (line.data(), static_cast<int> (line.size()), c.position), c.expected)
            << c.position;
}

TEST (ReadFractional, ARunReadsExactlyWhatOneReadAtATimeGives)
{
    constexpr int n = 37;
    std::vector<float> line (n);
    for (int i = 0; i < n; ++i)
        line[static_cast<size_t> (i)] = std::sin (0.7f * static_cast<float> (i) + 0.3f) * 1000.0f;

    // Runs as the stages make them (fixed delays across the wrap, slowly moving, backwards) and
    // groups with one odd lane (the wrap to exactly n, NaN, infinity, far outside the line).
    std::vector<std::vector<float>> runs;
    for (const float delay : { 0.25f, 3.0f, 17.3f, 36.99f })
        for (int start = 0; start < n; start += 3)
        {
            std::vector<float> r;
            for (int j = 0; j < 23; ++j)
                r.push_back (static_cast<float> ((start + j) % n) - delay - 0.011f * static_cast<float> (j * j % 7));
            runs.push_back (r);
        }
    for (int start = n - 8; start < n; ++start) // four in a row up to the last sample, then the first
    {
        std::vector<float> r;
        for (int j = 0; j < 8; ++j)
            r.push_back (static_cast<float> ((start + j) % n) + 0.5f);
        runs.push_back (r);
    }
    for (int start = n - 4; start < n + 4; ++start) // backwards from the last sample, and down to the first
    {
        std::vector<float> r;
        for (int j = 0; j < 8; ++j)
            r.push_back (static_cast<float> ((start - j + n) % n) + 0.6f);
        runs.push_back (r);
    }
    for (int start = 0; start < n; start += 3) // an octave-up head, two samples a step, across the wrap
    {
        std::vector<float> r;
        for (int j = 0; j < 23; ++j)
            r.push_back (static_cast<float> ((start + 2 * j) % n) + (j % 2 == 0 ? 0.5f : 0.0f));
        runs.push_back (r);
    }
    // Groups within sixteen samples: a tap that repeats and skips, twice as fast backwards, and
    // groups spanning 15 samples (the most one window load takes) and 16 (one too many), also
    // against the line's end.
    runs.push_back ({ 5.2f, 5.9f, 6.1f, 7.3f, 7.9f, 8.2f, 10.0f, 10.5f });
    runs.push_back ({ 20.5f, 18.5f, 16.5f, 14.5f, 12.5f, 10.5f, 8.5f, 6.5f });
    runs.push_back ({ 3.5f, 5.5f, 7.5f, 9.5f, 11.5f, 13.5f, 15.5f, 17.5f });
    runs.push_back ({ 3.5f, 5.5f, 7.5f, 9.5f, 11.5f, 13.5f, 15.5f, 18.5f });
    runs.push_back ({ 21.5f, 23.5f, 25.5f, 27.5f, 29.5f, 31.5f, 33.5f, 35.5f });
    runs.push_back ({ 22.5f, 24.5f, 26.5f, 28.5f, 30.5f, 32.5f, 34.5f, 36.5f });
    std::vector<float> backwards, sweep;
    for (int j = 0; j < 40; ++j)
        backwards.push_back (30.6f - static_cast<float> (j));
    for (float x = -2.0f * n; x < 2.0f * n; x += 0.37f)
        sweep.push_back (x);
    runs.push_back (backwards);
    runs.push_back (sweep);
    const float odd[] = { -1.0e-7f,
                          std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -1.0e9f,
                          36.9999f,
                          -37.0f,
                          37.0f,
                          -0.0f };
    for (const float o : odd)
        for (int lane = 0; lane < 8; ++lane)
        {
            std::vector<float> r { 5.5f, 6.5f, 7.5f, 8.5f, 9.5f, 10.5f, 11.5f, 12.5f, 13.5f };
            r[static_cast<size_t> (lane)] = o;
            runs.push_back (r);
        }

    // The baseline's four lanes, and the eight of AVX2 (the baseline finishing what they leave)
    // where the processor has it.
    for (const auto& positions : runs)
        for (const bool avx2 : { false, true })
        {
            if (avx2 && ! sv::avx2::available)
                continue;
            const auto m = static_cast<int> (positions.size());
            std::vector<float> out (positions.size());
            const int done = avx2 ? sv::avx2::readRun (line.data(), n, positions.data(), out.data(), m) : 0;
            sv::readFractionalRun (line.data(), n, positions.data(), out.data(), m, done);
            for (size_t j = 0; j < positions.size(); ++j)
                EXPECT_EQ (test::bits (out[j]), test::bits (sv::readFractional (line.data(), n, positions[j])))
                    << positions[j] << (avx2 ? " (AVX2)" : "");
        }
}

TEST (Sanitize, FlushesNonFiniteAndTinyValues)
{
    const std::pair<float, float> cases[] = {
        { 0.5f, 0.5f },
        { -1.0e-20f, -1.0e-20f },
        { 9.9e-21f, 0.0f },
        { 1.0e-30f, 0.0f },
        { std::numeric_limits<float>::denorm_min(), 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { std::numeric_limits<float>::infinity(), 0.0f },
        { -std::numeric_limits<float>::infinity(), 0.0f },
        { std::numeric_limits<float>::max(), std::numeric_limits<float>::max() },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (sv::sanitize (in), out) << in;
}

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
