#pragma once

// What each stage takes once per block, in the units of its parameters (see the parameter table),
// and all of it together for one block. Kept apart from the stages so that readers of settings
// (the processor, the tools) need none of the DSP.
namespace sv
{
/** The drive. */
struct DriveSettings
{
    float amount = 0.12f; ///< driveAmt, [0, 1]
    float tone = 0.6f;    ///< driveTone, [0, 1]
};

/** The auto-wah. */
struct WahSettings
{
    float sensitivity = 0.5f; ///< wahSens, [0, 1]
    float resonance = 0.6f;   ///< wahRes, [0, 1]
};

/** The chorus. */
struct ChorusSettings
{
    float rate = 0.6f;  ///< chorusRate, Hz (clamped to [0.01, 8])
    float depth = 0.5f; ///< chorusDepth, [0, 1]
};

/** The volume swell. */
struct SwellSettings
{
    float time = 350.0f; ///< swellTime, milliseconds; below 1 ms counts as 1 ms
};

/** The sympathetic strings. */
struct ResonatorSettings
{
    float root = 4.0f;    ///< resRoot, a choice index (0 = "C", note 40)
    float decay = 0.7f;   ///< resDecay, [0, 1]
    float damp = 4000.0f; ///< resDamp, Hz ([400, 16000])
    float spread = 0.3f;  ///< resSpread, [0, 1]
};

/** The delay. */
struct DelaySettings
{
    double samplesPerBeat = 22050.0; ///< at the host's tempo: the synced delay's clock
    float sync = 0.0f;               ///< delaySync: above 0.5, the time comes from the tempo
    float division = 3.0f;           ///< delayDiv, a choice index (used only when synced)
    float time = 420.0f;             ///< delayTime, ms (used only when not synced)
    float feedback = 0.4f;           ///< delayFb, [0, 1.05]
    float reverse = 0.0f;            ///< delayReverse, [0, 1]
    float grit = 0.2f;               ///< delayGrit, [0, 1]
    float tone = 6000.0f;            ///< delayTone, Hz
};

/** The reverb. */
struct ReverbSettings
{
    float freeze = 0.0f;  ///< revFreeze: above 0.5, frozen
    float size = 0.7f;    ///< revSize, [0, 1]
    float decay = 0.7f;   ///< revDecay, [0, 1]
    float damp = 0.5f;    ///< revDamp, [0, 1]
    float shimmer = 0.0f; ///< revShimmer, [0, 1]
};

/** The master motion LFO. */
struct MotionSettings
{
    float rate = 0.2f;  ///< motionRate, Hz
    float depth = 0.0f; ///< motionDepth, [0, 1]
};

/** The smoothed levels: each glides to its value over 30 ms. */
struct LevelSettings
{
    float mix = 1.0f;       ///< mix: global dry/wet, 0 = dry input only
    float outGainDb = 0.0f; ///< outGain, dB
    float swell = 0.0f;     ///< swellAmt
    float wah = 0.0f;       ///< wahAmt
    float chorus = 0.0f;    ///< chorusMix
    float resonator = 0.0f; ///< resMix
    float delay = 0.25f;    ///< delayMix
    float reverb = 0.35f;   ///< revMix
};

/** Every setting of one block. */
struct BlockSettings
{
    LevelSettings levels;
    DriveSettings drive;
    WahSettings wah;
    ChorusSettings chorus;
    SwellSettings swell;
    ResonatorSettings resonator;
    DelaySettings delay;
    ReverbSettings reverb;
    MotionSettings motion;
};
} // namespace sv
