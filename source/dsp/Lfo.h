#pragma once

#include "Basics.h"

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

    /** n steps of advance (n at least 1), each exactly as one call; returns the last phase. */
    float advance (int n) noexcept
    {
        for (int i = 1; i < n; ++i)
            advance();
        return advance();
    }

private:
    float phase = 0.0f;
    float increment = 0.0f;
};
} // namespace sv
