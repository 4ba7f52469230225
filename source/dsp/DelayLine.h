#pragma once

#include "Basics.h"
#include "Interpolation.h"
#include "MathPolicy.h"
#include "Runs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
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
        stretchLength = std::max (1, (n + numStretches - 1) / numStretches);
        stretchPeaks.fill (0.0f);
        currentPeak = 0.0f;
        writtenInStretch = 0;
        oldestStretch = 0;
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
        of sample j as a float: read positions are this minus a delay. In at most two straight
        stretches, so a simple visit runs on lanes. */
    template <class Visit> void forEachWritePosition (int m, Visit visit) const noexcept
    {
        int w = writeIndex;
        for (int j = 0; j < m;)
        {
            const int stretch = std::min (m - j, length - w);
            for (int k = 0; k < stretch; ++k)
                visit (j + k, static_cast<float> (w + k));
            j += stretch;
            w = 0;
        }
    }

    /** The write index j samples from now, as a float (what forEachWritePosition gives). */
    float writePosition (int j) const noexcept
    {
        return static_cast<float> ((static_cast<long> (writeIndex) + j) % length);
    }

    /** The samples at m positions in samples, wrapped into the line (readFractional of each,
        exactly). */
    void readRun (const float* positions, float* out, int m) const noexcept
    {
        const int done = avx2::available ? avx2::readRun (buffer.data(), length, positions, out, m) : 0;
        readFractionalRun (buffer.data(), length, positions, out, m, done);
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

    /** A bound on the magnitude of every sample the line holds: the largest written over the last
        eight stretches of an eighth of the line each and the one being written, which together
        cover at least the last line's worth of writes. */
    float peak() const noexcept
    {
        float p = currentPeak;
        for (const float s : stretchPeaks)
            p = std::max (p, s);
        return p;
    }

    /** Moves the write position on by n samples without writing, as n silent samples would, for a
        line whose content is negligible: what it holds stays where it is, and so does its peak. */
    void skip (int n) noexcept { writeIndex = static_cast<int> ((static_cast<long> (writeIndex) + n) % length); }

private:
    static constexpr int numStretches = 8;

    /** The largest magnitude among m values, a NaN counting as infinite. On the bits (a
        magnitude's bits order as its value does), so the loop runs on integer lanes. */
    static float peakOf (const float* x, int m) noexcept
    {
        constexpr std::int32_t infinity = 0x7f800000;
        std::int32_t p = 0;
        for (int j = 0; j < m; ++j)
        {
            std::int32_t magnitude = std::bit_cast<std::int32_t> (x[j]) & 0x7fffffff;
            magnitude = magnitude < infinity ? magnitude : infinity;
            p = p > magnitude ? p : magnitude;
        }
        return std::bit_cast<float> (p);
    }

    /** Folds the peak of m samples just written into the current stretch; a full stretch is kept
        and the oldest of the eight is dropped. */
    void notePeak (float runPeak, int m) noexcept
    {
        currentPeak = std::max (currentPeak, runPeak);
        writtenInStretch += m;
        if (writtenInStretch >= stretchLength)
        {
            stretchPeaks[static_cast<size_t> (oldestStretch)] = currentPeak;
            oldestStretch = (oldestStretch + 1) % numStretches;
            currentPeak = 0.0f;
            writtenInStretch = 0;
        }
    }

    /** m samples written as one at a time would be (each at the write index, which then moves
        on), in at most two straight stretches the compiler can vectorise: fill (out, first
        sample, count) writes each; then their peak is noted. */
    template <class Fill> void writeStretches (int m, Fill fill) noexcept
    {
        for (int done = 0; done < m;)
        {
            const int stretch = std::min (m - done, length - writeIndex);
            fill (buffer.data() + writeIndex, done, stretch);
            notePeak (peakOf (buffer.data() + writeIndex, stretch), stretch);
            done += stretch;
            writeIndex += stretch;
            if (writeIndex == length)
                writeIndex = 0;
        }
    }

    std::vector<float> buffer;
    int length = 0;
    int writeIndex = 0;

    // The peaks of what was written, for peak().
    std::array<float, numStretches> stretchPeaks {};
    float currentPeak = 0.0f;
    int stretchLength = 1;
    int writtenInStretch = 0;
    int oldestStretch = 0;
};
} // namespace sv
