#pragma once

#include "Settings.h"
#include "Stage.h"
#include "dsp/Filters.h"

#include <algorithm>

namespace sv
{
/** tanh saturator with make-up level, then a one-pole tone low-pass per channel. Always in the
    path: at amount 0 the signal still passes tanh. */
struct Drive
{
    using Settings = DriveSettings;
    static constexpr Mixing mixing = Mixing::replace;

    void prepare (double newSampleRate);
    void update (const Settings& settings);

    /** The saturators run over the whole chunk before the tone filters. The filters run as
        locals (here and in every stage): the output buffers cannot alias them, so their memories
        stay in registers through the loop. */
    template <class Math>
    [[gnu::always_inline]] inline void process (const Context<Math>& context, Input in, Output out) noexcept
    {
        const int n = context.size;
        const float pre = preGain;
        const float post = makeup;
        for (int i = 0; i < n; ++i)
        {
            out.left[i] = in.left[i] * pre;
            out.right[i] = in.right[i] * pre;
        }
        Math::tanh (out.left, n);
        Math::tanh (out.right, n);
        auto l = toneL;
        auto r = toneR;
        for (int i = 0; i < n; ++i)
        {
            out.left[i] = l.process (out.left[i] * post);
            out.right[i] = r.process (out.right[i] * post);
        }
        toneL = l;
        toneR = r;
    }

    /** The tone filters' memories. */
    float residue() const noexcept { return std::max (toneL.residue(), toneR.residue()); }
    /** Nothing moves on in silence. */
    void rest (int) noexcept {}

private:
    double sampleRate = 44100.0;
    float preGain = 1.0f;
    float makeup = 1.0f;
    OnePole toneL;
    OnePole toneR;
};
} // namespace sv
