#include "AutoWah.h"

namespace sv
{
namespace
{
    /** The level follower's attack and release time constants, seconds. */
    constexpr float followerAttackSeconds = 0.005f;
    constexpr float followerReleaseSeconds = 0.14f;
} // namespace

void AutoWah::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const float fs = static_cast<float> (sampleRate);
    follower.prepare (followerAttackSeconds, followerReleaseSeconds, fs);
    for (auto* f : { &filterL, &filterR })
        f->ic1eq = f->ic2eq = 0.0f;
}

void AutoWah::update (float wahSens, float wahRes)
{
    sensitivity = clampValue (wahSens, 0.0f, 1.0f);
    resonance = clampValue (wahRes, 0.0f, 1.0f);
    damping = dampingAtZero - dampingSpan * resonance;
    baseHz = restingCentreHz;
    rangeHz = envelopeSweepHz;
}
} // namespace sv
