#pragma once

// What each stage takes once per block, in the units of its parameters (see the parameter table),
// and all of it together for one block. Kept apart from the stages so that readers of settings
// (the processor, the tools) need none of the DSP. Every default is the parameter's own, taken from
// the table, so a stage tested alone starts where the plug-in does.
namespace sv
{
/** Each parameter's default, in its unit (a choice's index, a switch's 0 or 1). */
namespace defaults
{
#define SV_PARAMETER(identifier, name, kind, start, end, interval, skew, defaultValue, ...)                            \
    inline constexpr float identifier = defaultValue;
#include "plugin/Parameters.def"
#undef SV_PARAMETER
} // namespace defaults

/** `resRoot`, by its labels (the resonator tunes choice i to note 40 + i, whatever the label). */
enum class RootNote
{
    c,
    cSharp,
    d,
    dSharp,
    e,
    f,
    fSharp,
    g,
    gSharp,
    a,
    aSharp,
    b
};

/** `delayDiv`: the synced delay's note value (the delay maps them to beats). */
enum class DelayDivision
{
    eighth,
    dottedEighth,
    eighthTriplet,
    quarter,
    dottedQuarter,
    half
};

/** The drive. */
struct DriveSettings
{
    float amount = defaults::driveAmt; ///< driveAmt, [0, 1]
    float tone = defaults::driveTone;  ///< driveTone, [0, 1]
};

/** The auto-wah. */
struct WahSettings
{
    float sensitivity = defaults::wahSens; ///< wahSens, [0, 1]
    float resonance = defaults::wahRes;    ///< wahRes, [0, 1]
};

/** The chorus. */
struct ChorusSettings
{
    float rate = defaults::chorusRate;   ///< chorusRate, Hz (clamped to [0.01, 8])
    float depth = defaults::chorusDepth; ///< chorusDepth, [0, 1]
};

/** The volume swell. */
struct SwellSettings
{
    float time = defaults::swellTime; ///< swellTime, milliseconds; below 1 ms counts as 1 ms
};

/** The sympathetic strings. */
struct ResonatorSettings
{
    RootNote root = static_cast<RootNote> (defaults::resRoot); ///< resRoot
    float decay = defaults::resDecay;                          ///< resDecay, [0, 1]
    float damp = defaults::resDamp;                            ///< resDamp, Hz ([400, 16000])
    float spread = defaults::resSpread;                        ///< resSpread, [0, 1]
};

/** The delay. */
struct DelaySettings
{
    double samplesPerBeat = 22050.0;        ///< at the host's tempo: the synced delay's clock
    bool sync = defaults::delaySync > 0.5f; ///< delaySync: the time comes from the tempo
    DelayDivision division = static_cast<DelayDivision> (defaults::delayDiv); ///< delayDiv (used only when synced)
    float time = defaults::delayTime;       ///< delayTime, ms (used only when not synced)
    float feedback = defaults::delayFb;     ///< delayFb, [0, 1.05]
    float reverse = defaults::delayReverse; ///< delayReverse, [0, 1]
    float grit = defaults::delayGrit;       ///< delayGrit, [0, 1]
    float tone = defaults::delayTone;       ///< delayTone, Hz
};

/** The reverb. */
struct ReverbSettings
{
    bool freeze = defaults::revFreeze > 0.5f; ///< revFreeze
    float size = defaults::revSize;           ///< revSize, [0, 1]
    float decay = defaults::revDecay;         ///< revDecay, [0, 1]
    float damp = defaults::revDamp;           ///< revDamp, [0, 1]
    float shimmer = defaults::revShimmer;     ///< revShimmer, [0, 1]
};

/** The master motion LFO. */
struct MotionSettings
{
    float rate = defaults::motionRate;   ///< motionRate, Hz
    float depth = defaults::motionDepth; ///< motionDepth, [0, 1]
};

/** The smoothed levels: each glides to its value over 30 ms. */
struct LevelSettings
{
    float mix = defaults::mix;           ///< mix: global dry/wet, 0 = dry input only
    float outGainDb = defaults::outGain; ///< outGain, dB
    float swell = defaults::swellAmt;    ///< swellAmt
    float wah = defaults::wahAmt;        ///< wahAmt
    float chorus = defaults::chorusMix;  ///< chorusMix
    float resonator = defaults::resMix;  ///< resMix
    float delay = defaults::delayMix;    ///< delayMix
    float reverb = defaults::revMix;     ///< revMix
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
