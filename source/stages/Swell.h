#pragma once

#include "DspHelpers.h"

namespace sv
{
/** Automatic volume pedal: the gain sinks towards 1 - amount while the playing rests and fades
    back in over the swell time when it resumes. */
struct VolumeSwell
{
    /** Mono level (linear, about -42 dBFS) above which the playing counts as sounding. */
    static constexpr float gateThreshold = 0.008f;

    double sampleRate = 44100.0;
    /** The mono input's level. */
    EnvelopeFollower follower;
    float level = 0.0f;
    float riseCoeff = 0.999f;
    float fallCoeff = 0.9995f;

    struct Output
    {
        Stereo signal;
        float gain = 1.0f;
    };

    void prepare (double newSampleRate);
    /** swellTime in milliseconds; below 1 ms counts as 1 ms. */
    void update (float swellTime);

    /** amount is the smoothed swell amount: 0 gives a gain of exactly 1. */
    Output process (float cL, float cR, float amount) noexcept
    {
        const float envelope = follower.process (std::abs ((cL + cR) * 0.5f));
        const float target = envelope > gateThreshold ? 1.0f : 0.0f;
        const float c = target > level ? riseCoeff : fallCoeff;
        level = target + c * (level - target);
        const float l = clampValue (level, 0.0f, 1.0f);
        const float gain = 1.0f + amount * (l - 1.0f);
        return { { cL * gain, cR * gain }, gain };
    }
};
} // namespace sv
