// Cost of processBlock per stereo sample at 48 kHz with 512-sample blocks (one case also at 64),
// for a few settings.
// "per_sample" is CPU seconds per stereo sample (printed with an SI prefix, n = nanoseconds);
// "realtime_x" is seconds of audio rendered per CPU second (the real-time factor).

#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <utility>
#include <vector>

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

void setParams (SelvaneProcessor& p, const Settings& settings)
{
    for (const auto& [id, v] : settings)
        if (auto* param = p.parameters.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (v));
}

void runProcessBlock (benchmark::State& state, const Settings& settings, int blockSize = 512)
{
    constexpr double rate = 48000.0;
    SelvaneProcessor processor;
    setParams (processor, settings);
    processor.prepareToPlay (rate, blockSize);

    // A plucked-string-like input, refreshed every block so the stages see real material.
    juce::AudioBuffer<float> source (2, static_cast<int> (rate));
    for (int i = 0; i < source.getNumSamples(); ++i)
    {
        const double t = std::fmod (i / rate, 0.5);
        const auto v =
            static_cast<float> (0.4 * std::exp (-4.0 * t) * std::sin (2.0 * 3.14159265358979 * 196.0 * i / rate));
        source.setSample (0, i, v);
        source.setSample (1, i, v * 0.9f);
    }
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, position, blockSize);
        position = (position + blockSize) % (source.getNumSamples() - blockSize);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0)[0]);
    }

    const auto samples = static_cast<double> (state.iterations()) * blockSize;
    state.counters["per_sample"] =
        benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (samples / rate, benchmark::Counter::kIsRate);
}

void BM_Defaults (benchmark::State& state) { runProcessBlock (state, {}); }

void BM_DriveWahSwell (benchmark::State& state)
{
    runProcessBlock (state, { { "driveAmt", 0.7f },
                              { "wahAmt", 1.0f },
                              { "wahRes", 0.9f },
                              { "swellAmt", 1.0f },
                              { "motionDepth", 0.5f } });
}

void BM_ChorusResonator (benchmark::State& state)
{
    runProcessBlock (state,
                     { { "chorusMix", 1.0f }, { "chorusDepth", 1.0f }, { "resMix", 1.0f }, { "resDecay", 0.9f } });
}

void BM_DelayFeedbackReverse (benchmark::State& state)
{
    runProcessBlock (state, { { "delayMix", 1.0f }, { "delayFb", 0.9f }, { "delayReverse", 0.5f } });
}

const Settings everythingOn { { "driveAmt", 0.5f },   { "wahAmt", 1.0f },       { "swellAmt", 1.0f },
                              { "chorusMix", 1.0f },  { "resMix", 1.0f },       { "delayMix", 0.5f },
                              { "delayFb", 0.9f },    { "delayReverse", 0.5f }, { "revMix", 0.6f },
                              { "revShimmer", 1.0f }, { "motionDepth", 1.0f } };

void BM_EverythingOn (benchmark::State& state) { runProcessBlock (state, everythingOn); }

/** The same in blocks of 64, as a host playing live asks for: what a block costs besides its
    samples shows here. */
void BM_EverythingOnBlock64 (benchmark::State& state) { runProcessBlock (state, everythingOn, 64); }

/** Silence after a loud passage at the most resonant settings: the tails must not turn into
    denormals and slow the chain down. Compare with BM_EverythingOn. */
void BM_SilenceAfterLoudTail (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    SelvaneProcessor processor;
    setParams (processor, { { "resMix", 1.0f },
                            { "resDecay", 1.0f },
                            { "delayMix", 1.0f },
                            { "delayFb", 0.9f },
                            { "revMix", 1.0f },
                            { "revDecay", 1.0f },
                            { "wahAmt", 1.0f },
                            { "wahRes", 1.0f } });
    processor.prepareToPlay (rate, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 200; ++i)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), (i % 2) != 0 ? 1.0f : -1.0f, 512);
        processor.processBlock (block, midi);
    }
    for (auto _ : state)
    {
        block.clear();
        processor.processBlock (block, midi);
    }
    const auto samples = static_cast<double> (state.iterations()) * 512;
    state.counters["per_sample"] =
        benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (samples / rate, benchmark::Counter::kIsRate);
}
/** Every stage engaged at the default decays with Shimmer 0.3: the tails die away. */
const Settings phraseSettings { { "driveAmt", 0.5f },     { "wahAmt", 1.0f }, { "swellAmt", 0.5f },
                                { "chorusMix", 1.0f },    { "resMix", 1.0f }, { "delayMix", 0.5f },
                                { "delayReverse", 0.5f }, { "revMix", 0.6f }, { "revShimmer", 0.3f },
                                { "motionDepth", 1.0f } };

/** Two seconds of loud plucks (full scale), one every half second, into a 512-sample block at a
    time from position onwards. */
void loudPhrase (juce::AudioBuffer<float>& block, long position, double rate)
{
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const double t = std::fmod (static_cast<double> (position + i) / rate, 0.5);
        const auto v = static_cast<float> (std::exp (-3.0 * t) * std::sin (2.0 * 3.14159265358979 * 146.83 * t));
        block.setSample (0, i, v);
        block.setSample (1, i, 0.9f * v);
    }
}

/** The phrase settings played without a pause: the cost of signal to compare the silences with. */
void BM_Phrase (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    SelvaneProcessor processor;
    setParams (processor, phraseSettings);
    processor.prepareToPlay (rate, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    long position = 0;
    for (auto _ : state)
    {
        loudPhrase (block, position, rate);
        position += 512;
        processor.processBlock (block, midi);
    }
    const auto samples = static_cast<double> (state.iterations()) * 512;
    state.counters["per_sample"] =
        benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** The phrase, then 30 s of silence: the cost of the last 10 s. Argument 0: the tails die away
    (the chain rests); 1: Freeze on, so the reverb rings on and nothing rests. */
void BM_SilenceAfterPhrase (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const auto blocksOf = [] (double seconds) { return static_cast<long> (seconds * rate / blockSize); };
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    double measured = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        SelvaneProcessor processor;
        auto settings = phraseSettings;
        if (state.range (0) == 1)
            settings.emplace_back ("revFreeze", 1.0f);
        setParams (processor, settings);
        processor.prepareToPlay (rate, blockSize);
        for (long b = 0; b < blocksOf (2.0); ++b)
        {
            loudPhrase (block, b * blockSize, rate);
            processor.processBlock (block, midi);
        }
        for (long b = 0; b < blocksOf (20.0); ++b)
        {
            block.clear();
            processor.processBlock (block, midi);
        }
        state.ResumeTiming();
        for (long b = 0; b < blocksOf (10.0); ++b)
        {
            block.clear();
            processor.processBlock (block, midi);
        }
        measured += static_cast<double> (blocksOf (10.0) * blockSize);
    }
    state.counters["per_sample"] =
        benchmark::Counter (measured, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** The dearest single block of a minute: argument 0 plays the phrase settings for 60 s; 1 plays
    10 s, rests through 40 s of silence and plays 10 s more, so waking up is among the blocks.
    Reports the slowest block, the 99.9th percentile and the block at the end of the silence, in
    microseconds (512 samples at 48 kHz, a real-time budget of 10.7 ms). The slowest block of a
    run on a shared machine is often a preemption: repeat and compare the medians. */
void BM_WorstBlock (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const auto blocks = static_cast<long> (60.0 * rate / blockSize);
    const auto silentFrom = static_cast<long> (10.0 * rate / blockSize);
    const auto silentTo = static_cast<long> (50.0 * rate / blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> times (static_cast<size_t> (blocks));
    for (auto _ : state)
    {
        SelvaneProcessor processor;
        setParams (processor, phraseSettings);
        processor.prepareToPlay (rate, blockSize);
        for (long b = 0; b < blocks; ++b)
        {
            if (state.range (0) == 1 && b >= silentFrom && b < silentTo)
                block.clear();
            else
                loudPhrase (block, b * blockSize, rate);
            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (block, midi);
            times[static_cast<size_t> (b)] =
                std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
        }
    }
    auto sorted = times;
    std::sort (sorted.begin(), sorted.end());
    state.counters["worst_us"] = sorted.back();
    state.counters["p999_us"] = sorted[sorted.size() * 999 / 1000];
    // The block that wakes from the silence (with argument 1; the same block of signal with 0).
    state.counters["wake_us"] = times[static_cast<size_t> (silentTo)];
}

/** Resident memory of this process in kilobytes. */
double residentKilobytes()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    return status.fromFirstOccurrenceOf ("VmRSS:", false, false).trim().getDoubleValue();
}

/** Ten minutes of varied audio at the most extreme settings, as one run: the CPU time of the
    second five minutes against the first (1.0 = no slow-down) and how much resident memory grew. */
void BM_Soak (benchmark::State& state)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 64;
    for (auto _ : state)
    {
        SelvaneProcessor processor;
        setParams (processor, { { "driveAmt", 1.0f },
                                { "wahAmt", 1.0f },
                                { "wahRes", 1.0f },
                                { "chorusMix", 1.0f },
                                { "swellAmt", 1.0f },
                                { "resMix", 1.0f },
                                { "resDecay", 1.0f },
                                { "delayMix", 1.0f },
                                { "delayFb", 1.05f },
                                { "delayReverse", 1.0f },
                                { "revMix", 1.0f },
                                { "revDecay", 1.0f },
                                { "revShimmer", 1.0f },
                                { "motionDepth", 1.0f },
                                { "outGain", 12.0f } });
        processor.prepareToPlay (rate, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (42);
        const auto blocks = static_cast<long> (600.0 * rate / blockSize);
        double halves[2] = { 0.0, 0.0 };
        const double memoryBefore = residentKilobytes();
        for (long b = 0; b < blocks; ++b)
        {
            const int section = static_cast<int> (static_cast<double> (b) * blockSize / rate / 3.7) % 4;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i,
                                     section == 0   ? random.nextFloat() - 0.5f
                                     : section == 1 ? ((i / 16) % 2 != 0 ? 1.0f : -1.0f)
                                                    : 0.0f);
            const auto start = std::clock();
            processor.processBlock (block, midi);
            halves[b < blocks / 2 ? 0 : 1] += static_cast<double> (std::clock() - start);
        }
        state.counters["second_half_vs_first"] = halves[1] / halves[0];
        state.counters["rss_growth_kB"] = residentKilobytes() - memoryBefore;
    }
}
} // namespace

BENCHMARK (BM_Soak)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (BM_Defaults);
BENCHMARK (BM_DriveWahSwell);
BENCHMARK (BM_ChorusResonator);
BENCHMARK (BM_DelayFeedbackReverse);
BENCHMARK (BM_EverythingOn);
BENCHMARK (BM_EverythingOnBlock64);
BENCHMARK (BM_SilenceAfterLoudTail);
BENCHMARK (BM_Phrase);
BENCHMARK (BM_SilenceAfterPhrase)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WorstBlock)->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kSecond);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
