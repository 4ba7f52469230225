/*
 * Sizes the shifter's delay line from the sample rate and puts the heads back to offset zero.
 */
#include "ShimmerShifter.h"

#include <algorithm>

namespace sv
{
void ShimmerShifter::prepare (double sampleRate)
{
    // At 48 kHz this is max(4800, 2048) = 4800 samples, so the window is 2400.
    const int length = std::max (static_cast<int> (0.1 * sampleRate), 2048);
    line.prepare (length);
    windowLength = static_cast<float> (length) * 0.5f;
    headOffset = 0.0f;
}
} // namespace sv
