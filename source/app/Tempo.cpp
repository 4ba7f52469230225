#include "Tempo.h"

#include <algorithm>
#include <cmath>

namespace sv::app
{
std::optional<double> parseTempo (const juce::String& text)
{
    auto t = text.trim();
    if (t.endsWithIgnoreCase ("bpm"))
        t = t.dropLastCharacters (3).trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789."))
        return std::nullopt;
    const auto bpm = t.getDoubleValue();
    if (! std::isfinite (bpm) || bpm < minimumTempo || bpm > maximumTempo)
        return std::nullopt;
    return bpm;
}

std::optional<double> TapTempo::tap (double seconds) noexcept
{
    if (count > 0 && ! (seconds - times[static_cast<size_t> (count - 1)] <= resetAfter &&
                        seconds > times[static_cast<size_t> (count - 1)]))
        count = 0;
    if (count == static_cast<int> (times.size()))
    {
        std::rotate (times.begin(), times.begin() + 1, times.end());
        --count;
    }
    times[static_cast<size_t> (count++)] = seconds;
    if (count < 2)
        return std::nullopt;
    const double average = (times[static_cast<size_t> (count - 1)] - times[0]) / (count - 1);
    return std::clamp (60.0 / average, minimumTempo, maximumTempo);
}

void MidiClock::handle (std::uint8_t status, double seconds) noexcept
{
    switch (status)
    {
        case 0xfa: // Start
        case 0xfb: // Continue
            count = 0;
            settling = true;
            stopped = false;
            lastClock = seconds;
            return;
        case 0xfc: // Stop
            stopped = true;
            return;
        case 0xf8: break;
        default: return;
    }
    // A clock without a time, or earlier than the one before, says nothing about the tempo.
    if (! std::isfinite (seconds) || (count > 0 && seconds < ticks[static_cast<size_t> (newest)]))
        return;
    if (count > 0 && ! stopped && seconds - lastClock > dropAfter)
    {
        count = 0; // back after it was dropped: a tempo of its own, once known
        settling = true;
        published.reset();
    }
    stopped = false;
    lastClock = seconds;
    newest = (newest + 1) % static_cast<int> (ticks.size());
    ticks[static_cast<size_t> (newest)] = seconds;
    count = std::min (count + 1, static_cast<int> (ticks.size()));
    if (count <= clocksPerBeat)
        return; // not a beat of intervals yet

    const int intervals = count - 1;
    const int oldest = (newest - intervals + static_cast<int> (ticks.size())) % static_cast<int> (ticks.size());
    const double span = seconds - ticks[static_cast<size_t> (oldest)];
    const double bpm =
        span > 0.0 ? std::clamp (60.0 * intervals / (clocksPerBeat * span), minimumTempo, maximumTempo) : maximumTempo;
    if (settling)
    {
        // Every estimate until two beats are averaged; then it stays put while the clock does.
        published = bpm;
        settling = intervals < window;
    }
    else if (std::abs (bpm - *published) > hysteresis * *published)
    {
        // A real change: followed at once, then averaged afresh over the new tempo's own clocks.
        published = bpm;
        settling = true;
        count = 1;
    }
}

std::optional<double> MidiClock::tempo (double now) const noexcept
{
    if (! published || (! stopped && now - lastClock > dropAfter))
        return std::nullopt;
    return published;
}
} // namespace sv::app
