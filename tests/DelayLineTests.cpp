// The delay line as a building block: what peak() promises about the samples the line holds.

#include "TestHelpers.h"

#include "dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
