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
    template <class Math>
    [[gnu::always_inline]] inline void process (const Context<Math>& context, Input in, Output out) noexcept
    {
        // On locals: the output buffers cannot alias them, so nothing is reloaded per sample.
        auto f = follower;
        float g = level;
        const float rise = riseCoeff;
        const float fall = fallCoeff;
        for (int i = 0; i < context.size; ++i)
        {
            const float envelope = f.process (std::abs ((in.left[i] + in.right[i]) * 0.5f));
            const float target = envelope > gateThreshold ? 1.0f : 0.0f;
            const float c = target > g ? rise : fall;
            g = target + c * (g - target);
            out.left[i] = out.right[i] = clampValue (g, 0.0f, 1.0f);
        }
        follower = f;
        level = g;
    }

    /** The gain curve of the last sample. */
    float curve() const noexcept { return clampValue (level, 0.0f, 1.0f); }

    /** n samples of silent input, as process would take them, without the output. Both memories
        only sink in silence. Once the level is at most 2^-25, level - 1 rounds to -1, so the gain,
        the meter and the next rise are what they would be from any lower level: it is left where
        it is. Once a step leaves the envelope as it is, every later one does too. */
    void rest (int n) noexcept
    {
        constexpr float unheardLevel = 0x1p-25f;
        for (int i = 0; i < n; ++i)
        {
            const float envelopeBefore = follower.value();
            const float envelope = follower.process (0.0f);
            const float target = envelope > gateThreshold ? 1.0f : 0.0f;
            if (target < 1.0f && level <= unheardLevel)
            {
                if (equalExactly (envelope, envelopeBefore))
                    break;
                continue;
            }
            const float c = target > level ? riseCoeff : fallCoeff;
            level = target + c * (level - target);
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
