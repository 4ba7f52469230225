/*
 * Prepares the auto-wah's level follower and filters for a sample rate and turns its settings into
 * clamped sensitivity and damping.
 */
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
    filterL.reset();
    filterR.reset();
}

void AutoWah::update (const Settings& settings)
{
    sensitivity = clampValue (settings.sensitivity, 0.0f, 1.0f);
    // Resonance 0.6 gives 2 − 1.9 × 0.6 = 0.86.
    damping = dampingAtZero - dampingSpan * clampValue (settings.resonance, 0.0f, 1.0f);
}
} // namespace sv
