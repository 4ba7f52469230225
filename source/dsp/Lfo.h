#pragma once

#include "Basics.h"
#include "Strides.h"

namespace sv
{
/** A phase that turns at a steady rate, in radians: advanced before each use, wrapped once past
    2 pi. The caller takes the sine (with its math policy). */
class Lfo
{
public:
    void setPhase (float radians) noexcept { phase = radians; }
    /** Hz at rate fs. */
    void setRate (float hz, float fs) noexcept { increment = twoPi * hz / fs; }
    /** Radians per sample, as given. */
    void setIncrement (float radiansPerSample) noexcept { increment = radiansPerSample; }

    /** The next sample's phase. */
    float advance() noexcept
    {
        phase += increment;
        if (phase > twoPi)
            phase -= twoPi;
        return phase;
    }

    /** The phases of the next n samples into phases[0..n), exactly as n calls of advance() give
        them, a stride at a time where it can (see strideBelow): a stride's phases are x + j step,
        written at once on lanes instead of one dependent sum after another. */
    void advance (float* phases, int n) noexcept
    {
        for (int done = 0; done < n;)
        {
            const auto stride = strideBelow (phase, increment, twoPi, n - done);
            if (stride.steps == 0)
            {
                phases[done++] = advance();
                continue;
            }
            const auto x = static_cast<double> (phase);
            for (int j = 0; j < stride.steps; ++j)
                phases[done + j] = static_cast<float> (x + (j + 1) * stride.step);
            phase = stride.value;
            done += stride.steps;
        }
    }

    /** n steps of advance, exactly as n calls, in strides where it can (see strideBelow); returns
        the phase. */
    float advance (int n) noexcept
    {
        while (n > 0)
        {
            const auto stride = strideBelow (phase, increment, twoPi, n);
            if (stride.steps == 0)
            {
                advance();
                --n;
                continue;
            }
            phase = stride.value;
            n -= stride.steps;
        }
        return phase;
    }

private:
    float phase = 0.0f;
    float increment = 0.0f;
};
} // namespace sv
