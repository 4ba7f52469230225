#pragma once

#include "stages/Settings.h"

#include <memory>

// The effect chain without its host: stages in chain order (drive, auto-wah, chorus, swell,
// resonator, delay, reverb), the motion LFO, the smoothed levels, the global mix, output gain and
// soft clip. The processor reads its parameters once per block into BlockSettings and hands the
// channels to an Engine.
namespace sv
{
/** Which transcendental functions the chain is built with: the fast kernels (what the application
    and the plug-ins run) or the C library's (the reference for the formula tests). */
enum class Precision
{
    fast,
    exact
};

/** Whether the chain may rest: skip the work of a stretch of silent input once every tail has
    fallen so low that the output cannot differ by 1e-6 from processing it. Never is for the tests
    that prove it. */
enum class Resting
{
    whenQuiet,
    never
};

/** The chain, built with one Precision. All memory is sized in prepare; process allocates
    nothing. */
class Engine
{
public:
    /** Published after each block: input and output peaks of channel 0, and the swell gain and
        motion value of the block's last sample. */
    struct Meters
    {
        float in = 0.0f;
        float out = 0.0f;
        float swell = 1.0f;
        float motion = 0.0f;
        /** The block's last stretch was silence the chain rested through. */
        bool resting = false;
    };

    virtual ~Engine() = default;

    /** Sizes every line for the rate and clears all memory. */
    virtual void prepare (double sampleRate) = 0;
    /** Runs one block in place. right may be null (mono: the left channel feeds both sides of the
        chain and only the left output is written). */
    virtual void process (float* left, float* right, int numSamples, const BlockSettings& settings) noexcept = 0;

    virtual Meters meters() const noexcept = 0;
};

std::unique_ptr<Engine> makeEngine (Precision precision, Resting resting = Resting::whenQuiet);
} // namespace sv
