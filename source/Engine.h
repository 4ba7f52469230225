#pragma once

#include <memory>

// The effect chain without its host: stages in chain order (drive, auto-wah, chorus, swell,
// resonator, delay, reverb), the motion LFO, the smoothed mixes, the global mix, output gain and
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

/** Plain parameter values for one block, in the units of the parameter layout. */
struct BlockSettings
{
    float mix = 0.5f;
    float outGainDb = 0.0f;
    float driveAmt = 0.0f, driveTone = 0.0f;
    float swellAmt = 0.0f, swellTime = 0.0f;
    float wahAmt = 0.0f, wahSens = 0.0f, wahRes = 0.0f;
    float chorusMix = 0.0f, chorusRate = 0.0f, chorusDepth = 0.0f;
    float resMix = 0.0f, resRoot = 0.0f, resDecay = 0.0f, resDamp = 0.0f, resSpread = 0.0f;
    float delayMix = 0.0f, delayTime = 0.0f, delaySync = 0.0f, delayDiv = 0.0f, delayFb = 0.0f;
    float delayReverse = 0.0f, delayGrit = 0.0f, delayTone = 0.0f;
    float revMix = 0.0f, revSize = 0.0f, revDecay = 0.0f, revDamp = 0.0f, revShimmer = 0.0f, revFreeze = 0.0f;
    float motionRate = 0.0f, motionDepth = 0.0f;
    /** Samples per beat at the host's tempo (the synced delay's clock). */
    double samplesPerBeat = 22050.0;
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
    };

    virtual ~Engine() = default;

    /** Sizes every line for the rate and clears all memory. */
    virtual void prepare (double sampleRate) = 0;
    /** Runs one block in place. right may be null (mono: the left channel feeds both sides of the
        chain and only the left output is written). */
    virtual void process (float* left, float* right, int numSamples, const BlockSettings& settings) noexcept = 0;

    virtual Meters meters() const noexcept = 0;
    /** The motion LFO's phase (radians, advanced before each sample's sine) and its step. */
    virtual float motionPhase() const noexcept = 0;
    virtual float motionIncrement() const noexcept = 0;
    /** samplesPerBeat of the last block. */
    virtual double lastSamplesPerBeat() const noexcept = 0;
};

std::unique_ptr<Engine> makeEngine (Precision precision);
} // namespace sv
