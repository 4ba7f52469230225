/*
 * String constants, one per parameter, each spelled the same as its C++ name. createLayout hands
 * each one to juce::ParameterID with version hint 1, and a MidiMap binding that targets a
 * parameter stores this same text.
 */
#pragma once

// The 33 parameter identifiers. They are part of the saved state and of every host session, so
// they never change.
namespace sv::id
{
inline constexpr const char* mix = "mix";
inline constexpr const char* outGain = "outGain";
inline constexpr const char* driveAmt = "driveAmt";
inline constexpr const char* driveTone = "driveTone";
inline constexpr const char* swellAmt = "swellAmt";
inline constexpr const char* swellTime = "swellTime";
inline constexpr const char* wahAmt = "wahAmt";
inline constexpr const char* wahSens = "wahSens";
inline constexpr const char* wahRes = "wahRes";
inline constexpr const char* chorusMix = "chorusMix";
inline constexpr const char* chorusRate = "chorusRate";
inline constexpr const char* chorusDepth = "chorusDepth";
inline constexpr const char* resMix = "resMix";
// resRoot and delayDiv are choice parameters whose stored index selects from rootNoteNames and
// delayDivisionNames. Apart from the two switches, every other identifier here names a float.
inline constexpr const char* resRoot = "resRoot";
inline constexpr const char* resDecay = "resDecay";
inline constexpr const char* resDamp = "resDamp";
inline constexpr const char* resSpread = "resSpread";
inline constexpr const char* delayMix = "delayMix";
inline constexpr const char* delayTime = "delayTime";
// delaySync and revFreeze are the layout's two on/off switches, and each reports only 0 or 1.
inline constexpr const char* delaySync = "delaySync";
inline constexpr const char* delayDiv = "delayDiv";
inline constexpr const char* delayFb = "delayFb";
inline constexpr const char* delayReverse = "delayReverse";
inline constexpr const char* delayGrit = "delayGrit";
inline constexpr const char* delayTone = "delayTone";
inline constexpr const char* revMix = "revMix";
inline constexpr const char* revSize = "revSize";
inline constexpr const char* revDecay = "revDecay";
inline constexpr const char* revDamp = "revDamp";
inline constexpr const char* revShimmer = "revShimmer";
inline constexpr const char* revFreeze = "revFreeze";
inline constexpr const char* motionRate = "motionRate";
inline constexpr const char* motionDepth = "motionDepth";
} // namespace sv::id
