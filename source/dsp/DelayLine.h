#pragma once

#include "Basics.h"
#include "Interpolation.h"
#include "Runs.h"

#include <algorithm>
#include <vector>

namespace sv
{
/** A saturator in front of a line: what is written is restore * tanh (drive * x). restore is
    given, not derived: a loop's small-signal gain is drive * restore. */
struct Saturator
{
    float drive = 1.0f;
    float restore = 1.0f;
};

/** A circular delay line: memory, length and the index the next sample is written at, all its own.
    Reads interpolate linearly between samples (readFractional). A run of samples is read first
    (at positions from forEachWritePosition), then written; safeRun says how long such a run may be
    before a read would see a sample the same run writes. */
class DelayLine
{
public:
    /** n samples of memory, cleared, writing from index 0. Allocates: call from prepare only. */
    void prepare (int n)
    {
        length = n;
        buffer.assign (static_cast<size_t> (n), 0.0f);
        writeIndex = 0;
    }

    int size() const noexcept { return length; }

    /** The longest run (1 to maxRun) for reads at least shortestDelay samples back, with margin
        samples to spare for interpolation and modulation. */
    static int safeRun (float shortestDelay, int margin) noexcept
    {
        return std::clamp (static_cast<int> (shortestDelay) - margin, 1, maxRun);
    }

    /** The longest run (1 to maxRun) when a run is written before it is read: reads at most
        longestDelay samples back, with margin samples to spare, stay clear of the run's writes. */
    int safeRunWritingFirst (int longestDelay, int margin) const noexcept
    {
        return std::clamp (length - longestDelay - margin, 1, maxRun);
    }

    /** visit (j, position) for the next m samples to be written, position being the write index
        of sample j as a float: read positions are this minus a delay. */
    template <class Visit> void forEachWritePosition (int m, Visit visit) const noexcept
    {
        int w = writeIndex;
        for (int j = 0; j < m; ++j)
        {
            visit (j, static_cast<float> (w));
            if (++w == length)
                w = 0;
        }
    }

    /** The sample delaySamples before the write position. */
    float read (float delaySamples) const noexcept { return readAt (static_cast<float> (writeIndex) - delaySamples); }

    /** The sample at a position in samples, wrapped into the line. */
    float readAt (float position) const noexcept { return readFractional (buffer.data(), length, position); }

    /** The samples at m positions (readAt of each, exactly). */
    void readRun (const float* positions, float* out, int m) const noexcept
    {
        readFractionalRun (buffer.data(), length, positions, out, m);
    }

    /** Writes one sample at the write index; advance moves on. */
    void write (float x) noexcept { buffer[static_cast<size_t> (writeIndex)] = x; }

    void advance() noexcept
    {
        if (++writeIndex == length)
            writeIndex = 0;
    }

    /** Writes x[j] for m samples as they are, advancing after each. */
    void writeRun (const float* x, int m) noexcept
    {
        writeStretches (m, [x] (float* out, int first, int count) { std::copy (x + first, x + first + count, out); });
    }

    /** Writes sanitize (restore * tanh (drive * x[j])) for m samples, advancing after each. x is
        scratch: it is left holding the tanh values. */
    template <class Math> void writeSaturatedRun (float* x, int m, Saturator s) noexcept
    {
        for (int j = 0; j < m; ++j)
            x[j] = s.drive * x[j];
        Math::tanh (x, m);
        writeStretches (m,
                        [x, restore = s.restore] (float* out, int first, int count)
                        {
                            for (int j = 0; j < count; ++j)
                                out[j] = sanitize (restore * x[first + j]);
                        });
    }

    /** Writes sanitize (x[j]) for m samples, advancing after each. */
    void writeSanitizedRun (const float* x, int m) noexcept
    {
        writeStretches (m,
                        [x] (float* out, int first, int count)
                        {
                            for (int j = 0; j < count; ++j)
                                out[j] = sanitize (x[first + j]);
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

    std::vector<float> buffer;
    int length = 0;
    int writeIndex = 0;
};
} // namespace sv
