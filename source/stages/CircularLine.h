#pragma once

#include "DspHelpers.h"

#include <algorithm>
#include <vector>

namespace sv
{
/** A circular delay line: its memory, its length and the index the next sample is written at.
    Reads interpolate linearly between samples (readFractional). */
struct CircularLine
{
    std::vector<float> buffer;
    int length = 0;
    int writeIndex = 0;

    /** n samples of memory, cleared, writing from index 0. Allocates: call from prepare only. */
    void prepare (int n)
    {
        length = n;
        buffer.assign (static_cast<size_t> (n), 0.0f);
        writeIndex = 0;
    }

    /** The write index as a position, in samples. */
    float writePosition() const noexcept { return static_cast<float> (writeIndex); }

    /** The sample delaySamples before the write position. */
    float read (float delaySamples) const noexcept { return readAt (writePosition() - delaySamples); }

    /** The sample at a position in samples, wrapped into the line. */
    float readAt (float position) const noexcept { return readFractional (buffer.data(), length, position); }

    /** The samples at m positions (readAt of each, exactly). */
    void readRun (const float* positions, float* out, int m) const noexcept
    {
        readFractionalRun (buffer.data(), length, positions, out, m);
    }

    void write (float x) noexcept { buffer[static_cast<size_t> (writeIndex)] = x; }

    void advance() noexcept
    {
        if (++writeIndex == length)
            writeIndex = 0;
    }

    /** Writes x[j] for m samples as they are, advancing after each. */
    void copyRun (const float* x, int m) noexcept
    {
        writeStretches (m, [x] (float* out, int first, int count) { std::copy (x + first, x + first + count, out); });
    }

    /** Writes sanitize (scale * x[j]) for m samples, advancing after each. */
    void writeRun (const float* x, float scale, int m) noexcept
    {
        writeStretches (m,
                        [x, scale] (float* out, int first, int count)
                        {
                            for (int j = 0; j < count; ++j)
                                out[j] = sanitize (scale * x[first + j]);
                        });
    }

private:
    /** What write and advance give one at a time for m samples, in at most two straight
        stretches the compiler can vectorise: fill (out, first sample, count) writes each. */
    template <class Fill> void writeStretches (int m, Fill fill) noexcept
    {
        for (int done = 0; done < m;)
        {
            const int stretch = std::min (m - done, length - writeIndex);
            fill (buffer.data() + writeIndex, done, stretch);
            done += stretch;
            writeIndex += stretch;
            if (writeIndex == length)
                writeIndex = 0;
        }
    }
};
} // namespace sv
