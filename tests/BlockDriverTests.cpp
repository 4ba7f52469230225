// The processor as a host drives it, block by block: empty buffers, the global mix, the first
// fade-in, the host tempo, the motion and the meters, mono and stereo, settings that change.

#include "AllocationCounter.h"
#include "ChainSettings.h"
#include "TestHelpers.h"

#include "dsp/MathPolicy.h"
#include "engine/ChainEngine.h"

using test::process;
using test::setParam;
using test::setParams;

namespace
{
constexpr double rate = 44100.0;
constexpr int rampLength = 1323; // floor (0.03 * 44100)

std::vector<float> channel (const juce::AudioBuffer<float>& b, int c)
{
    return { b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples() };
}
} // namespace

TEST (BlockDriver, EmptyBuffersReturnAtOnceAndPublishNothing)
{
    // A full swell on a signal below its gate keeps the published gain at 0, and the motion is
    // mid-swing: a block that went through the chain with no samples would publish a gain of 1
    // and a motion of 0.
    SelvaneProcessor p;
    setParams (p, { { "swellAmt", 1.0f }, { "motionDepth", 1.0f }, { "motionRate", 1.0f } });
    p.prepareToPlay (rate, 512);
    process (p, test::sine (2, 2048, 440.0, rate, 0.005f), 512);
    const float in = p.meterIn.load(), out = p.meterOut.load(), swell = p.meterSwell.load(),
                motion = p.meterMotion.load();
    ASSERT_EQ (swell, 0.0f);
    ASSERT_GT (std::abs (motion), 0.1f);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> noSamples (2, 0), noChannels (0, 64);
    p.processBlock (noSamples, midi);
    p.processBlock (noChannels, midi);
    EXPECT_EQ (p.meterIn.load(), in);
    EXPECT_EQ (p.meterOut.load(), out);
    EXPECT_EQ (p.meterSwell.load(), swell);
    EXPECT_EQ (p.meterMotion.load(), motion);

    // Nothing moved on: the next block is what a twin that never saw the empty blocks gives.
    SelvaneProcessor twin;
    setParams (twin, { { "swellAmt", 1.0f }, { "motionDepth", 1.0f }, { "motionRate", 1.0f } });
    twin.prepareToPlay (rate, 512);
    process (twin, test::sine (2, 2048, 440.0, rate, 0.005f), 512);
    const auto next = test::sine (2, 512, 330.0, rate, 0.5f);
    const auto a = process (p, next, 512), b = process (twin, next, 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (test::bits (a.getSample (0, i)), test::bits (b.getSample (0, i))) << i;
}

TEST (BlockDriver, MixZeroGivesTheSoftClippedGainScaledDryInput)
{
    for (const float db : { -24.0f, 0.0f, 6.0f, 12.0f })
    {
        SelvaneProcessor p (sv::Precision::exact);
        setParams (p, { { "mix", 0.0f },
                        { "outGain", db },
                        { "driveAmt", 1.0f },
                        { "chorusMix", 1.0f },
                        { "resMix", 1.0f },
                        { "revShimmer", 1.0f },
                        { "motionDepth", 1.0f } });
        p.prepareToPlay (rate, 256);
        const auto input = test::sine (2, 8192, 220.0, rate, 0.8f);
        const auto out = process (p, input, 256);
        const float gain = juce::Decibels::decibelsToGain (db);
        for (int i = rampLength; i < input.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ (out.getSample (c, i), sv::ExactMath::tanh (gain * input.getSample (c, i)))
                    << db << " dB, sample " << i;
    }
}

TEST (BlockDriver, FirstPrepareFadesTheOutputInOverThirtyMilliseconds)
{
    SelvaneProcessor p;
    setParam (p, "mix", 0.0f); // dry only: the output is tanh (G x) with G ramping from 0 to 1
    p.prepareToPlay (rate, 4096);
    const auto out = process (p, test::constant (2, 4096, 0.5f), 4096);

    EXPECT_NEAR (out.getSample (0, 0), std::tanh (0.5f / rampLength), 1e-7f);
    EXPECT_NEAR (out.getSample (0, 661), std::tanh (0.5f * 662.0f / rampLength), 1e-5f);
    EXPECT_NEAR (out.getSample (0, rampLength - 1), std::tanh (0.5f), 1e-6f);
    EXPECT_EQ (out.getSample (0, 3000), std::tanh (0.5f));

    // A second prepare does not fade in again: the smoothers jump to their targets.
    p.prepareToPlay (48000.0, 512);
    const auto again = process (p, test::constant (2, 16, 0.5f), 16);
    EXPECT_EQ (again.getSample (0, 0), std::tanh (0.5f));
}

TEST (BlockDriver, SamplesPerBeatFollowsTheHostTempo)
{
    const struct
    {
        std::optional<std::optional<double>> playHead; // none, a head without tempo, a head with one
        double expected;
    } cases[] = {
        { std::nullopt, rate / 2.0 },
        { std::optional<double> {}, rate / 2.0 },
        { 120.0, rate / 2.0 },
        { 90.0, rate * 60.0 / 90.0 },
        { 10.0, rate * 3.0 },
        { 0.0, rate * 3.0 },
        { std::numeric_limits<double>::quiet_NaN(), rate / 2.0 },
    };

    for (const auto& c : cases)
    {
        SelvaneProcessor p;
        std::unique_ptr<test::TestPlayHead> head;
        if (c.playHead)
        {
            head = std::make_unique<test::TestPlayHead> (*c.playHead);
            p.setPlayHead (head.get());
        }
        // A synced quarter-note echo of an impulse, alone: it comes back one beat later.
        setParams (p, { { "delaySync", 1.0f },
                        { "delayDiv", 3.0f },
                        { "delayMix", 1.0f },
                        { "delayFb", 0.0f },
                        { "delayReverse", 0.0f },
                        { "delayTone", 16000.0f },
                        { "revMix", 0.0f },
                        { "driveAmt", 0.0f },
                        { "driveTone", 1.0f } });
        p.prepareToPlay (rate, 512);
        process (p, test::constant (2, 4096, 0.0f), 512); // the levels settle
        juce::AudioBuffer<float> impulse (2, static_cast<int> (rate * 3.2));
        impulse.clear();
        impulse.setSample (0, 0, 0.5f);
        const auto out = process (p, impulse, 512);
        int echo = 1000; // past the dry impulse
        for (int i = 1000; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, echo)))
                echo = i;
        EXPECT_NEAR (echo, c.expected, 1.0) << "tempo case " << c.expected;
        p.setPlayHead (nullptr);
    }
}

TEST (BlockDriver, MotionAdvancesBeforeTheSineAndWraps)
{
    SelvaneProcessor p;
    setParams (p, { { "motionRate", 0.2f }, { "motionDepth", 0.0f } });
    p.prepareToPlay (48000.0, 512);
    setParam (p, "motionDepth", 1.0f);
    p.prepareToPlay (48000.0, 512);
    process (p, test::constant (2, 1, 0.0f), 1);
    // Advanced once before the first sine: m = sin (2 pi 0.2 / 48000).
    EXPECT_NEAR (p.meterMotion.load(), 2.6179939e-05f, 1e-11f);

    setParams (p, { { "motionRate", 2.0f }, { "motionDepth", 1.0f } });
    p.prepareToPlay (48000.0, 512);
    const int quarter = 6000; // 2 Hz at 48 kHz: a quarter cycle
    process (p, test::constant (2, quarter, 0.0f), 500);
    EXPECT_NEAR (p.meterMotion.load(), 1.0f, 1e-5f);
    process (p, test::constant (2, 2 * quarter, 0.0f), 500);
    EXPECT_NEAR (p.meterMotion.load(), -1.0f, 1e-5f);
    // Many cycles later the phase has wrapped each time and the motion is where the sine says.
    process (p, test::constant (2, 10 * 4 * quarter, 0.0f), 4096);
    EXPECT_NEAR (p.meterMotion.load(), -1.0f, 1e-3f);
}

TEST (BlockDriver, TheMotionMeterIsTheLastSamplesSineTimesTheDepth)
{
    // The phase by its formula: a float sum of the increment, wrapped once past 2 pi. In silence
    // (where the chain rests) and while something plays.
    for (const float input : { 0.0f, 0.01f })
        for (const float depth : { 0.0f, 0.37f, 0.5f, 0.999f, 1.0f })
            for (const int blockSize : { 1, 97, 512 })
            {
                SCOPED_TRACE (juce::String (input) + " in, depth " + juce::String (depth) + ", blocks of " +
                              juce::String (blockSize));
                SelvaneProcessor p;
                setParams (p, { { "motionRate", 1.7f }, { "motionDepth", depth } });
                p.prepareToPlay (44100.0, blockSize);
                const float increment = 1.7f * 6.2831855f / static_cast<float> (44100.0);
                float phase = 0.0f;
                for (int i = 0; i < 30011; ++i)
                {
                    phase += increment;
                    if (phase > 6.2831855f)
                        phase -= 6.2831855f;
                }
                process (p, test::constant (2, 30011, input), blockSize);
                EXPECT_EQ (p.meterMotion.load(), std::sin (phase) * depth);
            }
}

TEST (BlockDriver, MetersFollowChannelZeroOnly)
{
    SelvaneProcessor p;
    p.prepareToPlay (rate, 512);
    auto input = test::constant (2, 512, 0.0f);
    input.setSample (0, 511, 0.75f);
    process (p, input, 512);
    EXPECT_FLOAT_EQ (p.meterIn.load(), 0.75f);
    EXPECT_GT (p.meterOut.load(), 0.0f);

    // Signal on the right only: the input meter decays by 0.999 per sample.
    auto rightOnly = test::constant (2, 100, 0.0f);
    juce::FloatVectorOperations::fill (rightOnly.getWritePointer (1), 0.9f, 100);
    process (p, rightOnly, 100);
    EXPECT_NEAR (p.meterIn.load(), 0.75f * std::pow (0.999f, 100.0f), 1e-5f);
}

TEST (BlockDriver, OneChannelIsProcessedAndFurtherChannelsAreLeftAlone)
{
    // Mono: the right path runs from a copy of the left input and matches a stereo run with L = R.
    SelvaneProcessor mono, stereo;
    setParams (mono, { { "chorusMix", 1.0f }, { "resMix", 0.5f } });
    setParams (stereo, { { "chorusMix", 1.0f }, { "resMix", 0.5f } });
    mono.prepareToPlay (rate, 256);
    stereo.prepareToPlay (rate, 256);
    const auto monoOut = process (mono, test::sine (1, 4096, 330.0, rate, 0.5f), 256);
    const auto stereoOut = process (stereo, test::sine (2, 4096, 330.0, rate, 0.5f), 256);
    EXPECT_EQ (channel (monoOut, 0), channel (stereoOut, 0));

    SelvaneProcessor wide;
    wide.prepareToPlay (rate, 256);
    auto input = test::sine (3, 1024, 330.0, rate, 0.5f);
    const auto out = process (wide, input, 256);
    EXPECT_EQ (channel (out, 2), channel (input, 2));
    EXPECT_NE (channel (out, 0), channel (input, 0));
}

TEST (BlockDriver, NonFiniteInputSamplesCountAsSilence)
{
    // One processor gets NaN and infinities, the other zeros in their place: identical output.
    SelvaneProcessor hostile, clean;
    for (auto* p : { &hostile, &clean })
    {
        setParams (*p, { { "resMix", 1.0f }, { "chorusMix", 1.0f }, { "wahAmt", 1.0f }, { "delayMix", 1.0f } });
        p->prepareToPlay (rate, 128);
    }
    auto bad = test::sine (2, 8192, 200.0, rate, 0.5f);
    auto good = bad;
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity() };
    for (int i = 0; i < 30; ++i)
    {
        const int at = 100 + i * 250;
        bad.setSample (i % 2, at, specials[i % 3]);
        good.setSample (i % 2, at, 0.0f);
    }
    const auto a = process (hostile, bad, 128);
    const auto b = process (clean, good, 128);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (channel (a, c), channel (b, c));
    EXPECT_TRUE (std::isfinite (hostile.meterIn.load()));
}

TEST (AllocationCounter, SeesEveryKindOfHeapCall)
{
    ASSERT_TRUE (ScopedAllocationCounter::available());
    {
        // The pointers escape through an empty asm statement, so the compiler cannot drop the
        // new/delete pairs.
        const auto escape = [] (void* p) { asm volatile("" : : "g"(p) : "memory"); };
        const ScopedAllocationCounter counter;
        auto* one = new int (1);
        escape (one);
        delete one;
        auto* many = new float[8];
        escape (many);
        delete[] many;
        EXPECT_EQ (counter.count(), 4u);
    }
    if (ScopedAllocationCounter::countsMalloc())
    {
        // Through volatile pointers, so the compiler cannot pair and drop the calls.
        void* (*volatile allocateBytes) (std::size_t) = std::malloc;
        void* (*volatile allocateZeroed) (std::size_t, std::size_t) = std::calloc;
        void* (*volatile reallocate) (void*, std::size_t) = std::realloc;
        void (*volatile release) (void*) = std::free;
        const ScopedAllocationCounter counter;
        void* a = allocateBytes (16);
        void* b = allocateZeroed (4, 4);
        a = reallocate (a, 4096);
        release (a);
        release (b);
        EXPECT_EQ (counter.count(), 5u);
    }
}

TEST (BlockDriver, ProcessBlockAllocatesNothing)
{
    ASSERT_TRUE (ScopedAllocationCounter::available());
    SelvaneProcessor p;
    setParams (p, { { "driveAmt", 1.0f },
                    { "swellAmt", 1.0f },
                    { "wahAmt", 1.0f },
                    { "chorusMix", 1.0f },
                    { "resMix", 1.0f },
                    { "delayMix", 1.0f },
                    { "delayReverse", 0.5f },
                    { "delayFb", 0.9f },
                    { "revShimmer", 1.0f },
                    { "motionDepth", 1.0f },
                    { "delaySync", 1.0f } });
    test::TestPlayHead head (97.0);
    p.setPlayHead (&head);
    p.prepareToPlay (rate, 512);

    // Blocks larger than announced, as some hosts send them.
    auto buffer = test::sine (2, 4096, 440.0, rate, 0.7f);
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
    for (int i = 0; i < 8; ++i)
    {
        if (i == 4)
            setParams (p, { { "revFreeze", 1.0f }, { "delayTime", 80.0f }, { "resRoot", 2.0f } });
        const ScopedAllocationCounter counter;
        p.processBlock (buffer, midi);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0u);
    p.setPlayHead (nullptr);
}

// The engine works a stage's settings out again only when they change. A silent first block leaves
// every memory empty and every phase where it would be whatever these settings are, so a chain
// switched to new settings after it must then play exactly as one that had them from the start;
// a stage left on its old settings would not. Prepared again, the engine takes the same settings
// afresh (a new rate changes what they mean).
TEST (BlockDriver, ChangedStageSettingsApplyFromTheBlockTheyArriveIn)
{
    using Engine = sv::chain::ChainEngine<sv::FastMath>;
    struct Change
    {
        const char* what;
        void (*apply) (sv::BlockSettings&);
    };
    const Change changes[] = {
        { "drive amount", [] (sv::BlockSettings& s) { s.drive.amount = 0.9f; } },
        { "wah resonance", [] (sv::BlockSettings& s) { s.wah.resonance = 0.95f; } },
        { "chorus depth", [] (sv::BlockSettings& s) { s.chorus.depth = 1.0f; } },
        { "swell time", [] (sv::BlockSettings& s) { s.swell.time = 40.0f; } },
        { "string decay", [] (sv::BlockSettings& s) { s.resonator.decay = 0.2f; } },
        { "delay grit", [] (sv::BlockSettings& s) { s.delay.grit = 0.9f; } },
        { "reverb size", [] (sv::BlockSettings& s) { s.reverb.size = 0.1f; } },
    };
    constexpr int block = 256;
    const auto phrase = test::pluckedPhrase (rate, 8 * block);
    const auto play = [&] (Engine& e, const sv::BlockSettings& first, const sv::BlockSettings& rest)
    {
        std::vector<float> l (block, 0.0f), r (block, 0.0f), out;
        e.process (l.data(), r.data(), block, first);
        for (int b = 0; b < 8; ++b)
        {
            std::copy_n (phrase.getReadPointer (0, b * block), block, l.begin());
            std::copy_n (phrase.getReadPointer (1, b * block), block, r.begin());
            e.process (l.data(), r.data(), block, rest);
            out.insert (out.end(), l.begin(), l.end());
        }
        return out;
    };
    auto before = test::everythingEngaged();
    before.delay.time = 20.0f; // echoes within the take
    for (const auto& change : changes)
    {
        auto after = before;
        change.apply (after);
        Engine switched (sv::Resting::never), fromTheStart (sv::Resting::never), unchanged (sv::Resting::never);
        for (auto* e : { &switched, &fromTheStart, &unchanged })
            e->prepare (rate);
        const auto a = play (switched, before, after);
        const auto b = play (fromTheStart, after, after);
        const auto c = play (unchanged, before, before);
        EXPECT_TRUE (a == b) << change.what;
        EXPECT_FALSE (a == c) << change.what << " changed nothing";
    }

    // Prepared at another rate, the engine works the same settings out again: it plays as one
    // that had other settings for every stage before (so had to work them out in any case).
    auto other = before;
    for (const auto& change : changes)
        change.apply (other);
    Engine same (sv::Resting::never), different (sv::Resting::never);
    for (auto* e : { &same, &different })
        e->prepare (rate);
    play (same, before, before);
    play (different, other, other);
    for (auto* e : { &same, &different })
        e->prepare (96000.0);
    EXPECT_TRUE (play (same, before, before) == play (different, before, before));
}
