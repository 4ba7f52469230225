#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace sv::app
{
/** The tempo range the application takes, typed or tapped, in beats per minute. */
constexpr double minimumTempo = 20.0;
constexpr double maximumTempo = 300.0;
constexpr double defaultTempo = 120.0;

/** A typed tempo ("96", "96.5", "96 bpm"), or nothing when it is not a number in range. */
std::optional<double> parseTempo (const juce::String& text);

/** Tap tempo: the tempo of the average interval between the last taps (up to intervalsAveraged
    of them); a pause longer than resetAfter seconds starts a new count. */
class TapTempo
{
public:
    static constexpr double resetAfter = 2.0;
    static constexpr int intervalsAveraged = 4;

    /** A tap at `seconds` on any steady clock: the tempo from the second tap on, clamped to the
        tempo range. */
    std::optional<double> tap (double seconds) noexcept;

private:
    std::array<double, intervalsAveraged + 1> times {};
    int count = 0;
};
} // namespace sv::app
