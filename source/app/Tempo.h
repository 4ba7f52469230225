#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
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
/** MIDI clock as a tempo source: 24 clocks a quarter note, timed where they arrived (seconds on
    a steady clock). The tempo is the average over the last two beats of clocks (a clock's own
    jitter of a millisecond or two averages out), given from the first beat on. Once two beats are in,
    it is taken again only when it moves by more than `hysteresis` (so a synced echo stays put while
    the clock is steady); a change is followed at once and then averaged over two beats of the new
    tempo. Start and Continue begin a new count (a new song may have a new tempo; until it is known
    the last one stays); Stop holds the tempo; a clock that goes silent without a Stop is dropped
    after `dropAfter` seconds. A clock without a time or earlier than the one before is skipped. Clamped to the tempo
    range, so a burst of clocks or a clock far too fast or too slow gives 300 or 20 bpm. */
class MidiClock
{
public:
    static constexpr int clocksPerBeat = 24;
    static constexpr double dropAfter = 2.0;
    static constexpr double hysteresis = 0.005;

    /** One MIDI message (clock 0xF8, Start 0xFA, Continue 0xFB, Stop 0xFC) at `seconds`; other
        messages are not the clock's and are ignored. */
    void handle (std::uint8_t status, double seconds) noexcept;

    /** The tempo at `now`, if the clock gives one. */
    std::optional<double> tempo (double now) const noexcept;

    /** True for the status bytes `handle` takes. */
    static bool isClockMessage (std::uint8_t status) noexcept { return status >= 0xf8 && status <= 0xfc; }

private:
    static constexpr int window = 2 * clocksPerBeat; ///< intervals averaged
    std::array<double, window + 1> ticks {};         ///< the latest clock times, a ring
    int count = 0;                                   ///< clocks in the ring
    int newest = -1;
    std::optional<double> published;
    bool settling = true; ///< the tempo is new: every estimate is taken until two beats are in
    bool stopped = false;
    double lastClock = 0.0;
};
} // namespace sv::app
