// The reverb and its shimmer against their formulas: line distances, first arrivals, the
// motion's crossfade, freeze, decay to exact zeros, the shifter's octave.

#include "StageHarness.h"
#include "TestHelpers.h"
#include "stages/Reverb.h"

namespace
{
sv::Reverb prepared (double rate, float size = 0.7f, float decay = 0.7f, float damp = 0.5f, float shimmer = 0.0f,
                     bool freeze = false)
{
    sv::Reverb r;
    r.prepare (rate);
    r.update ({ freeze, size, decay, damp, shimmer });
    return r;
}
} // namespace

TEST (Reverb, LineDistancesFollowSizeAndRate)
{
    const struct
    {
        float size;
        double expected[4];
    } cases[] = {
        { 0.7f, { 2549.4, 1927.6, 3295.6, 3668.7 } },
        { 1.0f, { 3254.6, 2460.8, 4207.1, 4683.4 } },
        { 0.0f, { 904.05, 683.55, 1168.65, 1300.95 } },
    };
    // An impulse reaches every line at once; each line gives it back after its delay (give or
    // take the +-2.5-sample read modulation), lines 0 and 2 on the left and 1 and 3 on the right.
    // Nothing that went round a loop comes back before the longer line of each side has answered.
    for (const auto& c : cases)
    {
        auto r = prepared (44100.0, c.size);
        std::vector<float> wet[2];
        for (int i = 0; i < 5000; ++i)
        {
            const auto out = test::step (r, i == 0 ? 1.0e-3f : 0.0f, 0.0f, 1.0f, 0.0f);
            wet[0].push_back (out.wetL);
            wet[1].push_back (out.wetR);
        }
        for (size_t side = 0; side < 2; ++side)
        {
            const auto& x = wet[side];
            size_t i = 0;
            while (i < x.size() && x[i] == 0.0f) // silence, then the shorter line's answer
                ++i;
            EXPECT_NEAR (static_cast<double> (i), c.expected[side], 4.0) << c.size << " line " << side;
            while (i < x.size() && x[i] != 0.0f)
                ++i;
            while (i < x.size() && x[i] == 0.0f) // silence again, then the longer line's
                ++i;
            EXPECT_NEAR (static_cast<double> (i), c.expected[side + 2], 4.0) << c.size << " line " << side + 2;
        }
    }
}

TEST (Reverb, AnImpulseOnTheLeftFirstArrivesAtTheLineZeroAndOneDistancesAtAQuarterHeight)
{
    auto r = prepared (44100.0);
    const float height = 1.0e-3f;
    std::vector<float> left, right;
    for (int i = 0; i < 3000; ++i)
    {
        const auto out = test::step (r, i == 0 ? height : 0.0f, 0.0f, 1.0f, 0.0f);
        left.push_back (out.l);
        right.push_back (out.r);
    }
    auto firstArrival = [] (const std::vector<float>& x)
    {
        size_t i = 0;
        while (i < x.size() && x[i] == 0.0f)
            ++i;
        return i;
    };
    const auto l = firstArrival (left), r0 = firstArrival (right);
    EXPECT_NEAR (static_cast<double> (l), 2549.4, 4.0);
    EXPECT_NEAR (static_cast<double> (r0), 1927.6, 4.0);
    // Linear interpolation spreads each arrival over two neighbouring samples.
    EXPECT_NEAR (left[l] + left[l + 1], 0.25 * height * 1.00002, 0.25 * height * 1e-3);
    EXPECT_NEAR (right[r0] + right[r0 + 1], 0.25 * height * 1.00002, 0.25 * height * 1e-3);
}

TEST (Reverb, MotionMovesTheCrossfadeAmount)
{
    // On the first sample after prepare the network is empty, so the output is in x (1 - c).
    const struct
    {
        float mix, motion, c;
    } cases[] = {
        { 0.35f, 0.0f, 0.35f }, { 0.0f, 0.5f, 0.2f }, { 0.0f, -1.0f, 0.0f },
        { 1.0f, -1.0f, 0.6f },  { 1.0f, 1.0f, 1.0f }, { 0.9f, 0.5f, 1.0f },
    };
    for (const auto& c : cases)
    {
        auto r = prepared (44100.0);
        const auto out = test::step (r, 1.0f, -0.5f, c.mix, c.motion);
        EXPECT_NEAR (out.l, 1.0f - c.c, 1e-6f) << c.mix << " " << c.motion;
        EXPECT_NEAR (out.r, -0.5f * (1.0f - c.c), 1e-6f);
    }
}

TEST (Reverb, FreezeRingsOnBoundedAndLetsTheDryThrough)
{
    auto r = prepared (44100.0, 0.7f, 0.7f, 0.5f);
    juce::Random random (5);
    for (int i = 0; i < 44100; ++i)
    {
        const float x = random.nextFloat() - 0.5f;
        test::step (r, x, x, 1.0f, 0.0f);
    }
    r.update ({ true, 0.7f, 0.7f, 0.5f, 0.0f });
    double lastSecond = 0.0;
    for (int i = 0; i < 44100 * 20; ++i)
    {
        const auto out = test::step (r, 1.0f, 1.0f, 1.0f, 0.0f); // input is ignored while frozen
        ASSERT_LE (std::abs (out.l), 1.6667f);
        if (i >= 44100 * 19)
            lastSecond += out.l * out.l;
    }
    EXPECT_GT (std::sqrt (lastSecond / 44100), 1e-3);

    // With a crossfade below 1 the live input still reaches the output.
    auto frozenEmpty = prepared (44100.0, 0.7f, 0.7f, 0.5f, 0.0f, true);
    EXPECT_NEAR (test::step (frozenEmpty, 0.8f, 0.8f, 0.5f, 0.0f).l, 0.4f, 1e-6f);
}

TEST (Reverb, SilenceDecaysToExactZeros)
{
    auto r = prepared (44100.0, 1.0f, 1.0f, 0.0f);
    for (int i = 0; i < 4410; ++i)
        test::step (r, 0.5f, -0.3f, 1.0f, 0.0f);
    // Every line is shorter than a second and each is read all the way round: a second of exact
    // zeros out means empty lines.
    int seconds = 0;
    for (bool silent = false; seconds < 600 && ! silent; ++seconds)
    {
        silent = true;
        for (int i = 0; i < 44100; ++i)
        {
            const auto out = test::step (r, 0.0f, 0.0f, 1.0f, 0.0f);
            ASSERT_TRUE (out.l == 0.0f || std::abs (out.l) >= 1.0e-20f);
            ASSERT_TRUE (out.r == 0.0f || std::abs (out.r) >= 1.0e-20f);
            silent = silent && out.l == 0.0f && out.r == 0.0f;
        }
    }
    EXPECT_GT (seconds, 10);
    EXPECT_LT (seconds, 600);
}

TEST (Shimmer, TheFirstCallReturnsZeroAndTheWindowIsHalfTheLine)
{
    for (const auto& [rate, length] :
         { std::pair { 44100.0, 4410 }, { 48000.0, 4800 }, { 16000.0, 2048 }, { 22050.0, 2205 } })
    {
        sv::ShimmerShifter s;
        s.prepare (rate);
        EXPECT_EQ (s.window(), static_cast<float> (length) * 0.5f);
        const float first = 0.7f;
        float out = 1.0f;
        s.process (&first, &out, 1);
        EXPECT_EQ (out, 0.0f);
    }
}

TEST (Shimmer, ASteadySineComesOutAnOctaveUp)
{
    // The heads sit H/2 apart: frequencies whose period divides H/2 a whole number of times pass
    // cleanly (320 Hz at 44.1 kHz, H/2 = 1102.5; 400 Hz at 22.05 kHz, H/2 = 551.25, fractional).
    for (const auto& [rate, f] : { std::pair { 44100.0, 320.0 }, { 22050.0, 400.0 } })
    {
        sv::ShimmerShifter s;
        s.prepare (rate);
        std::vector<float> in, out (static_cast<size_t> (rate));
        for (int i = 0; i < static_cast<int> (rate); ++i)
            in.push_back (static_cast<float> (std::sin (2 * test::pi * f * i / rate)));
        for (size_t i = 0; i < in.size(); i += sv::maxRun)
            s.process (in.data() + i, out.data() + i, static_cast<int> (std::min<size_t> (sv::maxRun, in.size() - i)));
        out.erase (out.begin(), out.begin() + static_cast<long> (2.0f * s.window()));
        const double doubled = test::toneMagnitude (out, 2 * f, rate);
        EXPECT_GT (doubled, 0.5) << rate;
        EXPECT_LT (test::toneMagnitude (out, f, rate), 0.05 * doubled) << rate;
    }
}
