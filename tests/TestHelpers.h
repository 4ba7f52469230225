#pragma once

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test
{
/** A scratch folder of its own for each test, removed with everything in it. */
struct ScratchFolder
{
    juce::File dir =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("selvane-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    ScratchFolder() { dir.createDirectory(); }
    ~ScratchFolder() { dir.deleteRecursively(); }
    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;
    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }
};

/** Sets environment variables for one scope; child processes started in it inherit them. */
struct ScopedEnvironment
{
    explicit ScopedEnvironment (std::initializer_list<std::pair<const char*, juce::String>> values)
    {
        for (const auto& [name, value] : values)
        {
            const char* old = std::getenv (name);
            saved.push_back ({ name, old != nullptr ? std::optional<std::string> (old) : std::nullopt });
            ::setenv (name, value.toRawUTF8(), 1);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, old] : saved)
            old ? ::setenv (name, old->c_str(), 1) : ::unsetenv (name);
    }
    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

inline constexpr double pi = 3.14159265358979323846;

/** What a host program not built here (lv2apply, jalv) needs in its environment to load our
    plug-in: in the address-sanitizer build, the sanitizer's runtime preloaded (and no leak report
    of the host's own at its exit); nothing otherwise. As `NAME=value` words for env(1). */
inline juce::StringArray foreignHostEnvironment()
{
    const juce::String runtime (SELVANE_HOST_PRELOAD);
    if (runtime.isEmpty())
        return {};
    return { "LD_PRELOAD=" + runtime, "ASAN_OPTIONS=detect_leaks=0" };
}

/** Sets a parameter in its own unit, as a host or the editor would. */
inline void setParam (SelvaneProcessor& p, const char* id, float plainValue)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

inline void setParams (SelvaneProcessor& p, std::initializer_list<std::pair<const char*, float>> values)
{
    for (const auto& [id, v] : values)
        setParam (p, id, v);
}

inline float getParam (SelvaneProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

/** Every send and mix off, so the chain is drive then tanh: a quiet baseline for driver tests. */
inline void quietChain (SelvaneProcessor& p) { setParams (p, { { "delayMix", 0.0f }, { "revMix", 0.0f } }); }

/** Runs a stereo (or mono) signal through the processor in blocks; returns the processed copy. */
inline juce::AudioBuffer<float> process (SelvaneProcessor& p, const juce::AudioBuffer<float>& input, int blockSize)
{
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, out.getNumSamples() - start);
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        p.processBlock (block, midi);
    }
    return out;
}

/** A float's bit pattern: compares NaNs and the sign of zero too. */
inline std::uint32_t bits (float x)
{
    std::uint32_t b = 0;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

/** How many floats lie between a and b (0 when equal; large across zero or for a NaN). */
inline long ulpsBetween (float a, float b)
{
    if (a == b)
        return 0;
    if (! std::isfinite (a) || ! std::isfinite (b) || (a < 0.0f) != (b < 0.0f))
        return std::numeric_limits<long>::max();
    std::int32_t ia = 0, ib = 0;
    std::memcpy (&ia, &a, sizeof ia);
    std::memcpy (&ib, &b, sizeof ib);
    return std::abs (static_cast<long> (ia) - static_cast<long> (ib));
}

/** tanh correctly rounded to float: what the shipped soft clip gives, or a neighbouring float. */
inline float roundedTanh (float x) { return static_cast<float> (std::tanh (static_cast<double> (x))); }

inline juce::AudioBuffer<float> sine (int channels, int length, double frequency, double rate, float amplitude)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, amplitude * static_cast<float> (std::sin (2.0 * pi * frequency * i / rate)));
    return b;
}

inline juce::AudioBuffer<float> constant (int channels, int length, float value)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, length);
    return b;
}

/** A unit impulse on both channels. */
inline juce::AudioBuffer<float> impulse (double, int length)
{
    juce::AudioBuffer<float> b (2, length);
    b.clear();
    b.setSample (0, 0, 1.0f);
    b.setSample (1, 0, 1.0f);
    return b;
}

/** Three decaying plucks (G3, D4, B3) with a little noise in the attack, panned apart. */
inline juce::AudioBuffer<float> pluckedPhrase (double rate, int length)
{
    juce::AudioBuffer<float> b (2, length);
    juce::Random random (3);
    const double notes[] = { 196.0, 293.66, 246.94 };
    for (int i = 0; i < length; ++i)
    {
        const int note = std::min (2, i / (length / 3));
        const double t = (i - note * (length / 3)) / rate;
        const double v =
            0.6 * std::exp (-5.0 * t) *
            (std::sin (2.0 * pi * notes[note] * t) + (t < 0.004 ? 0.3 * (random.nextDouble() - 0.5) : 0.0));
        b.setSample (0, i, static_cast<float> (v));
        b.setSample (1, i, static_cast<float> (0.8 * v));
    }
    return b;
}

/** Bursts of white noise, 50 ms on and 100 ms off. */
inline juce::AudioBuffer<float> noiseBursts (double rate, int length)
{
    juce::AudioBuffer<float> b (2, length);
    juce::Random random (11);
    const int period = static_cast<int> (0.15 * rate);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, (i % period) < period / 3 ? 0.9f * (2.0f * random.nextFloat() - 1.0f) : 0.0f);
    return b;
}

/** A fresh processor with the given settings (parameter id, plain value) over a chain that is
    otherwise out of the way (drive amount 0 and tone 1, delay and reverb off, the other mixes at
    their default 0), settled: after a first prepare and one block the smoothed levels have their
    targets, and a second prepare makes them jump there and empties every stage. */
inline std::unique_ptr<SelvaneProcessor> settledQuietChain (const std::vector<std::pair<const char*, float>>& settings,
                                                            double rate, int blockSize, sv::Precision precision)
{
    auto p = std::make_unique<SelvaneProcessor> (precision);
    setParams (*p, { { "driveAmt", 0.0f }, { "driveTone", 1.0f }, { "delayMix", 0.0f }, { "revMix", 0.0f } });
    for (const auto& [id, value] : settings)
        setParam (*p, id, value);
    p->prepareToPlay (rate, blockSize);
    process (*p, constant (2, blockSize, 0.0f), blockSize);
    p->prepareToPlay (rate, blockSize);
    return p;
}

/** Magnitude of one frequency in a signal (a single DFT bin, Goertzel style), normalised so a sine
    of amplitude A reads A. */
inline double toneMagnitude (const std::vector<float>& x, double frequency, double rate)
{
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double w = 2.0 * pi * frequency * static_cast<double> (n) / rate;
        re += x[n] * std::cos (w);
        im -= x[n] * std::sin (w);
    }
    return 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (x.size());
}

inline float peak (const std::vector<float>& x, size_t from = 0)
{
    float m = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}

/** A play head reporting a fixed tempo, or a position without any tempo. */
class TestPlayHead final : public juce::AudioPlayHead
{
public:
    explicit TestPlayHead (std::optional<double> bpmToReport) : bpm (bpmToReport) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }

private:
    std::optional<double> bpm;
};
} // namespace test
