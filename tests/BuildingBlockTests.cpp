// The building blocks on their own: the delay line (what peak() promises about the samples it
// holds), the fractional reads and their run form, the sanitizer of samples, and the engine's
// comparison of settings by their bits.

#include "TestHelpers.h"

#include "dsp/Basics.h"
#include "dsp/DelayLine.h"
#include "dsp/Interpolation.h"
#include "dsp/MathPolicy.h"
#include "engine/SameBits.h"
#include "stages/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>
#include <random>
#include <vector>

namespace
{
/** Every sample the line holds, read back at whole positions (a whole position reads one
    sample exactly). */
float largestHeld (const sv::DelayLine& line)
{
    std::vector<float> positions (static_cast<size_t> (line.size()));
    std::iota (positions.begin(), positions.end(), 0.0f);
    std::vector<float> held (positions.size());
    line.readRun (positions.data(), held.data(), line.size());
    float largest = 0.0f;
    for (const float x : held)
        largest = std::max (largest, std::abs (x));
    return largest;
}
} // namespace

TEST (DelayLine, PeakBoundsEverySampleHeldTheNewestIncludedAndForgetsWhatWasOverwritten)
{
    std::mt19937 random (7);
    for (const int length : { 1, 2, 7, 8, 9, 100, 1023, 4800 })
    {
        SCOPED_TRACE ("length " + std::to_string (length));
        sv::DelayLine line;
        line.prepare (length);
        EXPECT_EQ (line.peak(), 0.0f);

        // Runs of every size, quiet then loud, the loudest samples last in their run.
        std::uniform_int_distribution<int> runLength (1, std::min (length, 64));
        std::uniform_real_distribution<float> level (0.0f, 1.0f);
        for (int step = 0; step < 400; ++step)
        {
            const int m = runLength (random);
            std::vector<float> run (static_cast<size_t> (m));
            const float scale = std::pow (10.0f, 4.0f * level (random) - 3.0f);
            for (int j = 0; j < m; ++j)
                run[static_cast<size_t> (j)] = scale * level (random) * static_cast<float> (j + 1) /
                                               static_cast<float> (m) * ((j % 2) != 0 ? -1.0f : 1.0f);
            line.writeRun (run.data(), m);
            ASSERT_GE (line.peak(), largestHeld (line)) << "after step " << step;
        }

        // Silence over the eight stretches of an eighth of the line it remembers and the one being
        // written, in runs as short as the stages write: what was there is forgotten.
        const int remembered = 9 * ((length + 7) / 8);
        const float zero = 0.0f;
        for (int i = 0; i < remembered; ++i)
            line.writeRun (&zero, 1);
        EXPECT_EQ (line.peak(), 0.0f);

        // One loud sample, newest of all, is seen at once.
        const float loud = -3.5f;
        line.writeRun (&loud, 1);
        EXPECT_EQ (line.peak(), 3.5f);
    }
}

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

TEST (SameMemberBits, SeesEveryMemberToTheBitAndNoPadding)
{
    // The engine updates a stage only when this says its settings changed: a member it missed
    // would leave a stage deaf to its parameter.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const sv::DelaySettings base;
    const struct
    {
        const char* change;
        void (*apply) (sv::DelaySettings&);
        bool same;
    } cases[] = {
        { "nothing", [] (sv::DelaySettings&) {}, true },
        { "the clock", [] (sv::DelaySettings& d) { d.samplesPerBeat = std::nextafter (d.samplesPerBeat, 0.0); },
          false },
        { "the switch", [] (sv::DelaySettings& d) { d.sync = ! d.sync; }, false },
        { "the choice", [] (sv::DelaySettings& d) { d.division = sv::DelayDivision::half; }, false },
        { "the first float", [] (sv::DelaySettings& d) { d.time = std::nextafter (d.time, 0.0f); }, false },
        { "the last float", [] (sv::DelaySettings& d) { d.tone = std::nextafter (d.tone, 0.0f); }, false },
        { "-0 for +0", [] (sv::DelaySettings& d) { d.reverse = -0.0f; }, false },
    };
    for (const auto& c : cases)
    {
        auto changed = base;
        c.apply (changed);
        EXPECT_EQ (sv::sameMemberBits (base, changed), c.same) << c.change;
        EXPECT_EQ (sv::sameMemberBits (changed, base), c.same) << c.change;
    }

    // Padding beside the switch: bytes that differ there are no change.
    alignas (sv::DelaySettings) unsigned char a[sizeof (sv::DelaySettings)], b[sizeof (sv::DelaySettings)];
    std::fill (std::begin (a), std::end (a), 0x00);
    std::fill (std::begin (b), std::end (b), 0xff);
    const auto* x = new (a) sv::DelaySettings; // members set one by one: the padding keeps its bytes
    const auto* y = new (b) sv::DelaySettings;
    EXPECT_TRUE (sv::sameMemberBits (*x, *y));

    sv::ReverbSettings withNan;
    withNan.size = nan;
    EXPECT_TRUE (sv::sameMemberBits (withNan, withNan)) << "a NaN is the same bits as itself";
}
