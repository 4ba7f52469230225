// Every sample rate a host may pick, every block size, mono and stereo, with every parameter at
// its minimum, its maximum, or at random values that change every block: the output is always
// finite and within the final tanh's +-1, processBlock never allocates, and preparing again at a
// new rate in the middle of the stream works.

#include "AllocationCounter.h"
#include "TestHelpers.h"

namespace
{
// How setAll places every parameter: at the bottom of its normalised range, at the top, or at a
// fresh random value; with randomEveryBlock, run also resets them all before each block.
enum class Settings
{
    minimum,
    maximum,
    randomEveryBlock
};

// Eight rates; with six block sizes, two layouts and three settings they make the 288 cases
// counted at the end of the first test.
constexpr double rates[] = { 8000, 22050, 44100, 48000, 88200, 96000, 192000, 384000 };
// With this value, run draws each block's length anew, from 1 to 4096, and the test prepares the
// processor for 512.
constexpr int varyingBlock = -1; // a different size every block
constexpr int blockSizes[] = { 1, 7, 64, 512, 4096, varyingBlock };

// Works in normalised 0..1 values, so minimum and maximum reach each parameter's range ends
// whatever its unit; random draws one value per parameter.
void setAll (SelvaneProcessor& p, Settings s, juce::Random& random)
{
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost (s == Settings::minimum   ? 0.0f
                                      : s == Settings::maximum ? 1.0f
                                                               : random.nextFloat());
}

/** Loud, varied input: chords of sines, noise bursts, full-scale square, silence. */
void fillInput (juce::AudioBuffer<float>& b, int channels, int n, juce::int64 position, double rate,
                juce::Random& random)
{
    for (int i = 0; i < n; ++i)
    {
        const auto t = static_cast<double> (position + i) / rate;
        // t * 8 counts eighths of a second, so the input cycles through four 125 ms sections: at t
        // = 0.3 s, 2.4 gives section 2, the square wave; section 3 leaves v at 0, silence.
        const int section = static_cast<int> (t * 8.0) % 4;
        float v = 0.0f;
        if (section == 0)
            v = static_cast<float> (0.5 * std::sin (2 * test::pi * 110 * t) + 0.4 * std::sin (2 * test::pi * 659 * t));
        else if (section == 1)
            v = random.nextFloat() * 2.0f - 1.0f;
        else if (section == 2)
            v = std::fmod (t * 220.0, 1.0) < 0.5 ? 1.0f : -1.0f;
        // The second channel gets the inverted signal, so stereo channels differ in sign.
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, c == 0 ? v : -v);
    }
}

// finite stays false once any output sample is NaN or infinite; worst is the largest magnitude
// seen; allocations sums what the counter saw across every processBlock call.
struct SweepResult
{
    bool finite = true;
    float worst = 0.0f;
    std::size_t allocations = 0;
};

SweepResult run (SelvaneProcessor& p, int channels, double rate, int blockSize, Settings s, juce::Random& random,
                 double seconds)
{
    SweepResult r;
    // Sized for the largest block the varying size can draw; each block is a view onto its first n
    // samples.
    juce::AudioBuffer<float> buffer (channels, 4096);
    juce::MidiBuffer midi;
    // Whole samples to process: 0.25 s at 44100 Hz gives 11025.
    const auto total = static_cast<juce::int64> (seconds * rate);
    for (juce::int64 position = 0; position < total;)
    {
        // Clamped to what is left, so the last block may be shorter than blockSize.
        const int n = static_cast<int> (std::min<juce::int64> (
            blockSize == varyingBlock ? 1 + random.nextInt (4096) : blockSize, total - position));
        if (s == Settings::randomEveryBlock)
            setAll (p, s, random);
        // Built before the counter starts, so only allocations made inside processBlock are
        // counted.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, 0, n);
        fillInput (block, channels, n, position, rate, random);
        {
            const ScopedAllocationCounter counter;
            p.processBlock (block, midi);
            r.allocations += counter.count();
        }
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float v = block.getSample (c, i);
                r.finite = r.finite && std::isfinite (v);
                r.worst = std::max (r.worst, std::abs (v));
            }
        position += n;
    }
    return r;
}
} // namespace

TEST (Sweeps, EveryRateBlockSizeLayoutAndSettingStaysFiniteBoundedAndAllocationFree)
{
    // Without a working counter, every allocation check below would pass whatever processBlock
    // did.
    ASSERT_TRUE (ScopedAllocationCounter::available());
    int cases = 0;
    for (const double rate : rates)
        for (const int blockSize : blockSizes)
            for (const int channels : { 1, 2 })
                for (const auto settings : { Settings::minimum, Settings::maximum, Settings::randomEveryBlock })
                {
                    // Seeded from the case so a failure repeats: 48000 Hz, block 64, stereo gives
                    // 48000 + 448 + 2 = 48450.
                    juce::Random random (static_cast<juce::int64> (rate) + blockSize * 7 + channels);
                    SelvaneProcessor p;
                    juce::AudioProcessor::BusesLayout layout;
                    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
                    layout.inputBuses.add (set);
                    layout.outputBuses.add (set);
                    // Fails the case if the processor rejects the mono or stereo layout.
                    ASSERT_TRUE (p.setBusesLayout (layout));
                    setAll (p, settings, random);
                    p.prepareToPlay (rate, blockSize == varyingBlock ? 512 : blockSize);

                    // Blocks of one sample cost their per-block work every sample: keep those short.
                    const double seconds = blockSize == 1 ? 0.05 : 0.25;
                    const auto r = run (p, channels, rate, blockSize, settings, random, seconds);
                    const auto label = juce::String (rate) + " Hz, block " + juce::String (blockSize) + ", " +
                                       juce::String (channels) + " ch, settings " +
                                       juce::String (static_cast<int> (settings));
                    EXPECT_TRUE (r.finite) << label;
                    EXPECT_LE (r.worst, 1.0f) << label;
                    EXPECT_EQ (r.allocations, 0u) << label;
                    ++cases;
                }
    // 8 rates × 6 block sizes × 2 layouts × 3 settings = 288, so a loop that skipped a case would
    // show here.
    EXPECT_EQ (cases, 8 * 6 * 2 * 3);
}

TEST (Sweeps, PreparingAgainAtANewRateMidStreamWorks)
{
    juce::Random random (99);
    SelvaneProcessor p;
    setAll (p, Settings::maximum, random);
    p.prepareToPlay (44100.0, 512);
    // The rate the processor is currently prepared for; each run before a new prepare generates
    // its input at it.
    double previous = 44100.0;
    for (const double rate : { 96000.0, 8000.0, 384000.0, 22050.0, 48000.0 })
    {
        // Settings change every block at the old rate, so the processor holds live state when
        // prepareToPlay is called again.
        const auto before = run (p, 2, previous, 333, Settings::randomEveryBlock, random, 0.1);
        EXPECT_TRUE (before.finite);
        p.prepareToPlay (rate, 512); // no releaseResources first, as some hosts do
        // Maximum settings at the new rate in 256-sample blocks, checked for finiteness, the ±1
        // bound and no allocation.
        const auto after = run (p, 2, rate, 256, Settings::maximum, random, 0.2);
        EXPECT_TRUE (after.finite) << rate;
        EXPECT_LE (after.worst, 1.0f) << rate;
        EXPECT_EQ (after.allocations, 0u) << rate;
        previous = rate;
    }
}
