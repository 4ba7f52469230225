#pragma once

#include "Settings.h"
#include "Stage.h"
#include "dsp/Filters.h"

#include <cmath>

namespace sv
{
/** Automatic volume pedal: a gain curve that sinks towards 0 while the playing rests and fades
    back in over the swell time when it resumes. The engine applies it by the swell amount:
    gain 1 + amount (curve - 1). */
struct Swell
{
    using Settings = SwellSettings;
    static constexpr Mixing mixing = Mixing::gain;

    /** Mono level (linear, about -42 dBFS) above which the playing counts as sounding. */
    static constexpr float gateThreshold = 0.008f;

    void prepare (double newSampleRate);
    void update (const Settings& settings);

    /** The gain curve, in [0, 1], the same on both channels. */
    template <class Math> void process (const Context<Math>& context, Input in, Output out) noexcept
    {
        for (int i = 0; i < context.size; ++i)
        {
            const float envelope = follower.process (std::abs ((in.left[i] + in.right[i]) * 0.5f));
            const float target = envelope > gateThreshold ? 1.0f : 0.0f;
            const float c = target > level ? riseCoeff : fallCoeff;
            level = target + c * (level - target);
            out.left[i] = out.right[i] = clampValue (level, 0.0f, 1.0f);
        }
    }

    /** The gain curve of the last sample. */
    float curve() const noexcept { return clampValue (level, 0.0f, 1.0f); }

    /** n samples of silent input, exactly as process would take them, without the output. Both
        memories only sink in silence; once a step leaves them as they are, every later one does. */
    void rest (int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const float envelopeBefore = follower.value();
            const float levelBefore = level;
            const float envelope = follower.process (0.0f);
            const float target = envelope > gateThreshold ? 1.0f : 0.0f;
            const float c = target > level ? riseCoeff : fallCoeff;
            level = target + c * (level - target);
            if (equalExactly (envelope, envelopeBefore) && equalExactly (level, levelBefore))
                break;
        }
    }

private:
    double sampleRate = 44100.0;
    /** The mono input's level. */
    EnvelopeFollower follower;
    float level = 0.0f;
    float riseCoeff = 0.999f;
    float fallCoeff = 0.9995f;
};
} // namespace sv
