#include "Swell.h"

namespace sv
{
namespace
{
    /** The level follower's attack and release time constants, seconds. */
    constexpr float followerAttackSeconds = 0.002f;
    constexpr float followerReleaseSeconds = 0.06f;
    /** Time constant of the fade down while the playing rests, seconds. */
    constexpr float fallSeconds = 0.6f;
    /** The shortest swell time, milliseconds. */
    constexpr float shortestSwellMs = 1.0f;
} // namespace

void Swell::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const float fs = static_cast<float> (sampleRate);
    follower.prepare (followerAttackSeconds, followerReleaseSeconds, fs);
    level = 0.0f;
}

void Swell::update (const Settings& settings)
{
    const float fs = static_cast<float> (sampleRate);
    const float seconds = (settings.time >= shortestSwellMs ? settings.time : shortestSwellMs) * 0.001f;
    riseCoeff = timeConstantCoefficient (seconds, fs);
    fallCoeff = timeConstantCoefficient (fallSeconds, fs);
}
} // namespace sv
