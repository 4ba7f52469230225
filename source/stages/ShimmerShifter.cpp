#include "ShimmerShifter.h"

#include <algorithm>

namespace sv
{
void ShimmerShifter::prepare (double sampleRate)
{
    shimmerLength = std::max (static_cast<int> (0.1 * sampleRate), 2048);
    windowLength = static_cast<float> (shimmerLength) * 0.5f;
    shimmerBuffer.assign (static_cast<size_t> (shimmerLength), 0.0f);
    shimmerWrite = 0;
    headOffset = 0.0f;
    feedSample = 0.0f;
    pitchRatio = 2.0f;
}
} // namespace sv
