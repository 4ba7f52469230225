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
} // namespace sv::app
