#pragma once

// Runs one stage as the engine does: its output folded into the signal by its mixing rule, with
// a level per sample. One sample is a block of one.

#include "dsp/MathPolicy.h"
#include "stages/Reverb.h"
#include "stages/Stage.h"

#include <type_traits>
#include <vector>

namespace test
{
/** One stereo sample through a stage: the signal after mixing, and the stage's own output. */
struct StageStep
{
    float l = 0.0f, r = 0.0f;
    float wetL = 0.0f, wetR = 0.0f;
};

/** n samples in place through a stage with the given level and motion per sample (the reverb's
    level is its mix, moved by the motion as the engine moves it). The stage's own output is left
    in wetL and wetR when they are given. */
template <class Math = sv::ExactMath, class Stage>
void runStage (Stage& stage, float* l, float* r, int n, const float* level, const float* motion, float* wetL = nullptr,
               float* wetR = nullptr)
{
    std::vector<float> outL (static_cast<size_t> (n)), outR (static_cast<size_t> (n)), a (level, level + n);
    stage.process (sv::Context<Math> { n, motion }, sv::Input { l, r }, sv::Output { outL.data(), outR.data() });
    if constexpr (std::is_same_v<Stage, sv::Reverb>)
        for (int i = 0; i < n; ++i)
            a[static_cast<size_t> (i)] = sv::Reverb::mixLevel (a[static_cast<size_t> (i)], motion[i]);
    sv::mixInto<Stage::mixing> (l, outL.data(), a.data(), n);
    sv::mixInto<Stage::mixing> (r, outR.data(), a.data(), n);
    if (wetL != nullptr)
        std::copy (outL.begin(), outL.end(), wetL);
    if (wetR != nullptr)
        std::copy (outR.begin(), outR.end(), wetR);
}

/** One sample through a stage. */
template <class Math = sv::ExactMath, class Stage>
StageStep step (Stage& stage, float l, float r, float level = 1.0f, float motion = 0.0f)
{
    StageStep s { l, r };
    runStage<Math> (stage, &s.l, &s.r, 1, &level, &motion, &s.wetL, &s.wetR);
    return s;
}
} // namespace test
