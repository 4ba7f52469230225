// What the application adds around the processor for a stage: the bypass switches and the tempo
// of LiveProcessor, tap and typed tempo, the preset library, the MIDI map and queue, and the
// stage control that ties them to the application's settings.

#include "AllocationCounter.h"
#include "CommandLine.h"
#include "FootControl.h"
#include "LiveControl.h"
#include "LiveProcessor.h"
#include "MidiQueue.h"
#include "PresetLibrary.h"
#include "Tempo.h"
#include "TestHelpers.h"
#include "presets/Presets.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <thread>

using sv::app::Action;
using sv::app::Bypass;

namespace
{
// The sample rate every test in this file prepares at. With the stated 0.01 s ramp it gives a gain
// step of 1 / 480 per sample, so a full swing from 1 to 0 takes 480 samples, a little under two
// blocks.
constexpr double rate = 48000.0;
// Block length for every prepareToPlay and block loop here. The settled checks further down wait
// two blocks, which is 512 samples and so longer than a 480-sample ramp.
constexpr int block = 256;

/** A guitar-like phrase: plucked notes, stereo. */
juce::AudioBuffer<float> phrase (int length)
{
    // Two channels with the right one at 0.9 of the left, so the channels differ and a swapped or
    // shared channel would show up.
    juce::AudioBuffer<float> b (2, length);
    // Four pitches. Each note starts 0.3 s after the one before, so the phrase has fresh attacks
    // as well as decaying tails.
    const double notes[] = { 196.0, 293.7, 246.9, 392.0 };
    for (int i = 0; i < length; ++i)
    {
        double v = 0.0;
        for (int n = 0; n < 4; ++n)
        {
            // Seconds since note n began. Note 3 begins at 0.9 s, which is sample 43200, and
            // before that t is negative, so the note adds nothing.
            const double t = (i - n * 0.3 * rate) / rate;
            if (t >= 0.0)
                v += 0.25 * std::exp (-4.0 * t) * std::sin (2.0 * test::pi * notes[n] * t);
        }
        // The left sample is the sum of every note that has started, each decaying by exp(-4 t)
        // from an amplitude of 0.25.
        b.setSample (0, i, static_cast<float> (v));
        b.setSample (1, i, static_cast<float> (0.9 * v));
    }
    return b;
}

/** The gains a switch ramps, by the stated rule: towards the new value by 1 / (0.01 s * rate) per
    sample, from the first sample of the block after the switch. */
struct Ramp
{
    // a scales the input into the effect, and 1 - a is the dry share added beside it. b scales the
    // effect's output. Both start at 1, which is plain playing with no dry path.
    float a = 1.0f, b = 1.0f;
    // Per-sample change of either gain, taken from the processor's own ramp length so the model
    // and the stage share one figure.
    float step = static_cast<float> (1.0 / (sv::app::LiveProcessor::rampSeconds * rate));
    static float towards (float v, float target, float s)
    {
        // Moves v by at most s and never past the target. When v already equals the target, the
        // min or max returns the target unchanged.
        return v < target ? std::min (v + s, target) : std::max (v - s, target);
    }
    void advance (Bypass mode)
    {
        // Targets per mode. Off is a = 1 and b = 1, giving pure effect. Trails is a = 0 and b = 1,
        // so the input is cut, the effect's tail stays and the dry input is added. Dry only is a =
        // 0 and b = 0, leaving the input alone.
        const float ta = mode == Bypass::off ? 1.0f : 0.0f;
        const float tb = mode == Bypass::dryOnly ? 0.0f : 1.0f;
        // Called before each sample is used, so the first sample of a switching block already
        // carries one step: in trails, a = 1 - 1/480 there.
        a = towards (a, ta, step);
        b = towards (b, tb, step);
    }
};

/** The plain processor, set up like the stage's, for references. */
void engageEverything (SelvaneProcessor& p)
{
    // Every mix is set above zero, so the effect's output differs clearly from its input and the
    // exact comparison with the reference cannot pass trivially.
    test::setParams (p, { { "mix", 0.7f },
                          { "delayMix", 0.5f },
                          { "delayFb", 0.5f },
                          { "delayTime", 250.0f },
                          { "revMix", 0.6f },
                          { "revDecay", 0.8f },
                          { "resMix", 0.4f },
                          { "chorusMix", 0.3f } });
}
} // namespace

TEST (LiveProcessor, PlaysExactlyAsTheProcessorAndBypassesWithRampsTrailsAndDryOnly)
{
    // The stage and a plain processor get the same parameters, rate and block size, so their
    // internal state moves in lockstep and the reference can predict the stage sample for sample.
    sv::app::LiveProcessor stage;
    SelvaneProcessor reference;
    engageEverything (stage);
    engageEverything (reference);
    stage.prepareToPlay (rate, block);
    reference.prepareToPlay (rate, block);

    // Playing, trails bypass, playing again, dry only, playing: a switch every 24 blocks.
    const Bypass modes[] = { Bypass::off, Bypass::trails, Bypass::off, Bypass::dryOnly, Bypass::off };
    // 24 blocks of 256 samples is 6144 samples, or 0.128 s per mode, and 120 blocks in all.
    constexpr int blocksEach = 24;
    const auto input = phrase (block * blocksEach * 5);
    // JUCE's AudioBuffer copy constructor copies the samples. out is processed in place by the
    // stage. effectIn is overwritten with the scaled input and then processed by the reference. x
    // keeps the untouched input.
    juce::AudioBuffer<float> out (input), effectIn (input), x (input);
    juce::MidiBuffer midi;
    Ramp ramp;
    size_t allocations = 0;
    double worstStep = 0.0;
    // Last sample of each channel for the output, input and effect output, so the slope bound can
    // compare neighbouring samples across block edges.
    float previousOut[2] = { 0.0f, 0.0f }, previousX[2] = { 0.0f, 0.0f }, previousY[2] = { 0.0f, 0.0f };

    for (int blockIndex = 0; blockIndex < blocksEach * 5; ++blockIndex)
    {
        // Blocks 0 to 23 are off, 24 to 47 trails, 48 to 71 off, 72 to 95 dry only and 96 to 119
        // off again.
        const auto mode = modes[blockIndex / blocksEach];
        // The bypass is set only at the first block of each section, before that block is
        // processed, just as the ramp model assumes.
        if (blockIndex % blocksEach == 0)
            stage.setBypass (mode);
        const int start = blockIndex * block;
        // This AudioBuffer constructor refers to out's memory starting at sample start and copies
        // nothing, so processBlock writes straight into out.
        juce::AudioBuffer<float> stageBlock (out.getArrayOfWritePointers(), 2, start, block);
        {
            // The counter covers only the stage's processBlock, so the reference's vector growth
            // below is not counted.
            const ScopedAllocationCounter counter;
            stage.processBlock (stageBlock, midi);
            allocations += counter.count();
        }

        // The reference: the plain processor on the input scaled by a, then b * y + (1 - a) * x.
        std::vector<float> as, bs;
        // Records the per-sample gains and feeds the reference a * x. Once a has reached 0, an
        // exact zero is written instead of the product.
        for (int i = 0; i < block; ++i)
        {
            ramp.advance (mode);
            as.push_back (ramp.a);
            bs.push_back (ramp.b);
            for (int c = 0; c < 2; ++c)
                effectIn.setSample (c, start + i, ramp.a <= 0.0f ? 0.0f : ramp.a * x.getSample (c, start + i));
        }
        juce::AudioBuffer<float> refBlock (effectIn.getArrayOfWritePointers(), 2, start, block);
        // The reference processes effectIn in place, so afterwards effectIn holds the effect's
        // output y for these samples.
        reference.processBlock (refBlock, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                const float y = effectIn.getSample (c, start + i);
                const float xi = x.getSample (c, start + i);
                // The stage's output as the model predicts it. In settled trails, a = 0 and b = 1
                // give y + x. In settled dry only, a = 0 and b = 0 give x.
                const float expected = bs[static_cast<size_t> (i)] * y + (1.0f - as[static_cast<size_t> (i)]) * xi;
                const float got = out.getSample (c, start + i);
                // Exact float equality, so the stage must reach the same value the model does.
                // ASSERT stops at the first mismatch and reports where it happened.
                ASSERT_EQ (got, expected) << "block " << blockIndex << ", sample " << i << ", channel " << c;

                // A ramped switch moves the output no faster than its parts and the gains allow.
                const double step = std::abs (got - previousOut[c]);
                // |b| and |1 - a| are at most 1 and each moves by at most one step a sample.
                const double bound = std::abs (y - previousY[c]) + std::abs (xi - previousX[c]) +
                                     ramp.step * (std::abs (previousY[c]) + std::abs (previousX[c])) + 1e-6;
                // The change from one sample to the next, split as b_n Δy + Δb y_{n-1} plus the
                // matching dry terms, is at most |Δy| + |Δx| + step (|y_{n-1}| + |x_{n-1}|). The
                // 1e-6 keeps the division away from zero. A ratio over 1 means a jump larger than
                // the ramped gains allow.
                worstStep = std::max (worstStep, step / bound);
                previousOut[c] = got;
                previousX[c] = xi;
                previousY[c] = y;
            }
    }
    // No allocation across all 120 blocks, the five switches included.
    EXPECT_EQ (allocations, 0u);
    EXPECT_LE (worstStep, 1.0);

    // Settled in trails bypass, the dry part is the input itself and the rest is the effect's own
    // tail with its input cut; settled dry only, the output is the input, bit for bit.
    const int settledTrails = blocksEach * block + block * 2;
    // settledTrails is 24·256 + 512 = 6656 and settledDry is 72·256 + 512 = 18944: two blocks into
    // each section, past the ramp.
    const int settledDry = 3 * blocksEach * block + block * 2;
    for (int i = 0; i < block; ++i)
    {
        // Once the ramp has settled in trails, the output is the reference's tail plus the raw
        // input with no gain applied.
        EXPECT_EQ (out.getSample (0, settledTrails + i),
                   effectIn.getSample (0, settledTrails + i) + x.getSample (0, settledTrails + i));
        // Compared through test::bits on the right channel rather than as floats, so dry only must
        // give back the input itself.
        EXPECT_EQ (test::bits (out.getSample (1, settledDry + i)), test::bits (x.getSample (1, settledDry + i)));
    }
    // The tails ring on in trails bypass: the cut input leaves the delay and reverb sounding.
    float tail = 0.0f;
    // Scans from the settled trails point to the end of the trails section at sample 12288, taking
    // away the dry input to leave the tail alone.
    for (int i = settledTrails; i < 2 * blocksEach * block; ++i)
        tail = std::max (tail, std::abs (out.getSample (0, i) - x.getSample (0, i)));
    // 1e-3 is about -60 dB. The delay and reverb must still be sounding after their input has been
    // cut.
    EXPECT_GT (tail, 1e-3f);
}

TEST (LiveProcessor, TheSyncedDelayFollowsTheStagesTempo)
{
    for (const double bpm : { 90.0, 100.0, 137.0 })
    {
        sv::app::LiveProcessor stage;
        // Drive, reverb, feedback and motion are off and the mix is full, so after the first 0.05
        // s the loudest sample is the single synced echo.
        test::setParams (stage, { { "driveAmt", 0.0f },
                                  { "driveTone", 1.0f },
                                  { "revMix", 0.0f },
                                  { "mix", 1.0f },
                                  { "delayMix", 1.0f },
                                  { "delayFb", 0.0f },
                                  { "delaySync", 1.0f },
                                  { "delayDiv", 3.0f /* 1/4 */ },
                                  { "motionDepth", 0.0f } });
        stage.setTempo (bpm);
        // A NaN and a negative tempo leave the tempo set just before untouched.
        stage.setTempo (std::numeric_limits<double>::quiet_NaN()); // ignored
        stage.setTempo (-5.0);                                     // ignored
        EXPECT_EQ (stage.getTempo(), bpm);
        // The tempo is set before prepareToPlay, so the delay is prepared knowing it.
        stage.prepareToPlay (rate, block);
        // 1.5 s is 72000 samples. A quarter at 90 bpm is 0.667 s, or 32000 samples, so every echo
        // lands inside the buffer.
        const int length = static_cast<int> (rate * 1.5);
        juce::AudioBuffer<float> impulse (2, length);
        impulse.clear();
        impulse.setSample (0, 0, 0.5f);
        impulse.setSample (1, 0, 0.5f);
        const auto out = test::process (stage, impulse, block);
        int loudest = 0;
        // The search starts at 0.05 s (2400 samples), so it does not look at the impulse's own
        // first moments.
        for (int i = static_cast<int> (rate * 0.05); i < length; ++i)
            if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, loudest)))
                loudest = i;
        // A quarter note lasts 60 / bpm seconds. At 137 bpm that is 0.43796 s, or about 21021.9
        // samples, and the echo must fall within 2 samples of it.
        EXPECT_NEAR (loudest, rate * 60.0 / bpm, 2.0) << bpm << " bpm";
    }
}

namespace
{
/** MIDI clock at `bpm` from `start`: the times of `clocks` ticks, each moved by up to `jitter`
    seconds either way. */
std::vector<double> clockTicks (double bpm, int clocks, double start = 10.0, double jitter = 0.0, unsigned seed = 1)
{
    std::mt19937 random (seed);
    // The seeded generator makes each jittered run repeatable. Each tick moves by up to ±jitter,
    // uniformly.
    std::uniform_real_distribution<double> wobble (-jitter, jitter);
    std::vector<double> t;
    for (int i = 0; i < clocks; ++i)
        t.push_back (start + i * 60.0 / (bpm * 24.0) + (jitter > 0.0 ? wobble (random) : 0.0));
    return t;
}
} // namespace

TEST (Tempo, MidiClockAveragesTwoBeatsHoldsOnStopDropsWhenSilentAndClampsGarbage)
{
    using sv::app::MidiClock;
    // MIDI real-time status bytes for timing clock, start and stop.
    constexpr std::uint8_t clock = 0xf8, start = 0xfa, stop = 0xfc;

    // Steady clocks: nothing before a beat of intervals, the exact tempo from then on.
    for (const double bpm : { 20.0, 90.0, 137.0, 300.0 })
    {
        MidiClock c;
        const auto ticks = clockTicks (bpm, 60);
        for (int i = 0; i < 60; ++i)
        {
            c.handle (clock, ticks[static_cast<size_t> (i)]);
            const auto tempo = c.tempo (ticks[static_cast<size_t> (i)]);
            // A tempo appears only from the 25th clock (i = 24), which is the first one with 24
            // intervals, a full beat, behind it.
            ASSERT_EQ (tempo.has_value(), i >= 24) << bpm << " bpm, clock " << i;
            if (tempo)
            {
                EXPECT_NEAR (*tempo, bpm, bpm * 1e-9) << bpm << " bpm, clock " << i;
            }
        }
    }

    // A millisecond of jitter either way: within 1 % after two beats, and then it stays put.
    for (const double bpm : { 90.0, 137.0 })
        for (unsigned seed = 1; seed <= 5; ++seed)
        {
            MidiClock c;
            // 768 clocks is 32 beats with up to 1 ms of jitter on each tick.
            const auto ticks = clockTicks (bpm, 24 * 32, 10.0, 0.001, seed);
            std::set<double> heard;
            for (size_t i = 0; i < ticks.size(); ++i)
            {
                c.handle (clock, ticks[i]);
                // From i = 48 the clock has two beats of intervals, and each reading must be
                // within 1 %.
                if (i >= 48)
                {
                    ASSERT_TRUE (c.tempo (ticks[i]));
                    EXPECT_NEAR (*c.tempo (ticks[i]), bpm, bpm * 0.01);
                    heard.insert (*c.tempo (ticks[i]));
                }
            }
            // One distinct value across every reading from clock 48 to 767: jitter does not make
            // the reported tempo wander.
            EXPECT_EQ (heard.size(), 1u) << bpm << " bpm, seed " << seed;
        }

    // A real change of tempo is followed.
    {
        MidiClock c;
        for (const double t : clockTicks (120.0, 72))
            c.handle (clock, t);
        // The 126 bpm ticks begin one 126 bpm interval after the last 120 bpm tick: 10 + 71 ·
        // 60/2880 + 60/3024 s.
        const auto faster = clockTicks (126.0, 72, 10.0 + 71 * 60.0 / (120.0 * 24.0) + 60.0 / (126.0 * 24.0));
        for (const double t : faster)
            c.handle (clock, t);
        // 71 intervals at the new tempo fill the two-beat window, so the result is 126 within
        // 1e-6.
        EXPECT_NEAR (*c.tempo (faster.back()), 126.0, 1e-6);
    }

    // Stop holds the tempo however long; a clock that just goes silent is dropped after 2 s.
    {
        MidiClock c;
        const auto ticks = clockTicks (100.0, 50);
        for (const double t : ticks)
            c.handle (clock, t);
        // Silence is measured from the last clock. 1.99 s still gives a tempo and 2.01 s gives
        // none.
        EXPECT_TRUE (c.tempo (ticks.back() + 1.99));
        EXPECT_FALSE (c.tempo (ticks.back() + 2.01));
        // Stop arrives 0.1 s after the last clock, well before the 2 s drop, and holds the tempo.
        c.handle (stop, ticks.back() + 0.1);
        ASSERT_TRUE (c.tempo (ticks.back() + 600.0));
        // Ten minutes later the held tempo is still exactly 100.
        EXPECT_NEAR (*c.tempo (ticks.back() + 600.0), 100.0, 1e-9);

        // Start: the held tempo stays until a beat of the new one is known.
        const double restart = ticks.back() + 700.0;
        // After Start, the first 24 clocks at 75 bpm still report the held 100. From the 25th
        // clock, the new 75 is reported.
        c.handle (start, restart);
        const auto again = clockTicks (75.0, 30, restart);
        for (size_t i = 0; i < again.size(); ++i)
        {
            c.handle (clock, again[i]);
            EXPECT_NEAR (*c.tempo (again[i]), i < 24 ? 100.0 : 75.0, 1e-9) << "clock " << i;
        }
    }

    // Garbage: a burst at one instant, far too fast, far too slow, a clock going back, no time.
    struct Garbage
    {
        const char* what;
        std::vector<double> ticks;
        double bpm;
    };
    // 5000 clocks all at t = 3.0, so every interval is zero. The tempo is expected to be clamped
    // to 300.
    std::vector<double> burst (5000, 3.0);
    std::vector<double> backwards = clockTicks (110.0, 40);
    // A time of 1.0 is put at index 30, before every other tick, which start at 10 s. It must be
    // skipped.
    backwards.insert (backwards.begin() + 30, 1.0);
    // A skipped clock is a lost one: the tempo is right again once it has left the two beats.
    std::vector<double> nans = clockTicks (110.0, 100);
    // A NaN time at clock 10. By clock 99 that gap has passed out of the two beats, so 110 is
    // expected.
    nans[10] = std::numeric_limits<double>::quiet_NaN();
    // 1000 bpm clamps to 300. 5 bpm clamps to 20, and its 30 clocks give 29 intervals, more than
    // one beat.
    const Garbage garbage[] = {
        { "5000 clocks at once", burst, 300.0 },
        { "1000 bpm", clockTicks (1000.0, 100), 300.0 },
        { "5 bpm", clockTicks (5.0, 30), 20.0 },
        { "a clock that went back is skipped", backwards, 110.0 },
        { "a clock without a time is skipped", nans, 110.0 },
    };
    for (const auto& g : garbage)
    {
        MidiClock c;
        for (const double t : g.ticks)
            c.handle (clock, t);
        // The comparator treats a NaN as smaller than anything, so last is the latest real time,
        // and the tempo is read there before any 2 s drop.
        const auto last = *std::max_element (g.ticks.begin(), g.ticks.end(),
                                             [] (double a, double b) { return std::isnan (a) || a < b; });
        ASSERT_TRUE (c.tempo (last)) << g.what;
        EXPECT_NEAR (*c.tempo (last), g.bpm, 1e-6) << g.what;
    }
}

TEST (LiveControl, TheTempoComesFromJackThenMidiClockThenTappedOrTyped)
{
    sv::app::LiveProcessor processor;
    juce::PropertySet settings;
    test::ScratchFolder scratch;
    sv::app::LiveControl control (processor, settings, scratch.dir.getChildFile ("presets"));
    double now = 50.0;
    // The injected clock puts time under the test's control, so poll judges freshness against now.
    control.clock = [&now] { return now; };
    // The own tempo is set before any clock, so it is the source at the start.
    control.setOwnTempo (96.0);
    control.poll();
    EXPECT_EQ (control.tempoSource(), sv::app::LiveControl::TempoSource::own);
    EXPECT_EQ (processor.getTempo(), 96.0);

    // Clock through the queue as the JACK port and the MIDI inputs deliver it.
    for (const double t : clockTicks (90.0, 30, 50.0))
    {
        const std::uint8_t tick = 0xf8;
        // Clocks go in through the same queue as the JACK port and MIDI inputs. poll drains them:
        // 30 ticks, 29 intervals, a beat's worth.
        control.midiQueue().push (&tick, 1, t);
        // now follows the last tick, so the clock is fresh when poll runs.
        now = t;
    }
    control.poll();
    EXPECT_EQ (control.tempoSource(), sv::app::LiveControl::TempoSource::midiClock);
    EXPECT_NEAR (processor.getTempo(), 90.0, 1e-9);
    // The own tempo is kept while the clock is in charge.
    EXPECT_EQ (control.ownTempo(), 96.0);

    // A tap does not take over while the clock runs; once the clock has gone quiet, the own tempo
    // is back.
    now += 2.5;
    control.poll();
    EXPECT_EQ (control.tempoSource(), sv::app::LiveControl::TempoSource::own);
    EXPECT_EQ (processor.getTempo(), 96.0);
}

TEST (Tempo, TapsAverageTheLastIntervalsAndAPauseStartsAgain)
{
    // Traced cases. For 0, 0.5, 1.2 the intervals 0.5 and 0.7 average 0.6 s, which is 100 bpm. For
    // 0 to 3.0 only the last four intervals, each 0.5 s, count, giving 120. A gap of 2.5 s before
    // 4.5 starts a new count, and then 0.75 s gives 80. An interval of 0.1 s would be 600 bpm and
    // clamps to 300.
    struct Case
    {
        const char* what;
        std::vector<double> taps;
        std::optional<double> bpm;
    } cases[] = {
        { "one tap", { 1.0 }, std::nullopt },
        { "two taps 0.6 s apart", { 1.0, 1.6 }, 100.0 },
        { "uneven taps average", { 0.0, 0.5, 1.2 }, 60.0 / 0.6 },
        { "the last four intervals only", { 0.0, 1.0, 1.5, 2.0, 2.5, 3.0 }, 120.0 },
        { "a pause over 2 s starts again", { 0.0, 0.5, 3.0 }, std::nullopt },
        { "and counts from there", { 0.0, 0.5, 3.0, 3.75 }, 80.0 },
        { "too fast is 300", { 0.0, 0.1 }, 300.0 },
        { "a clock that went back starts again", { 5.0, 4.0 }, std::nullopt },
        // The pause is measured from the tap before, not from the first of the count.
        { "steady taps 1.5 s apart go on past 2 s", { 0.0, 1.5, 3.0, 4.5 }, 40.0 },
        { "1.9 s apart", { 0.0, 1.9, 3.8 }, 60.0 / 1.9 },
        { "a pause of exactly 2 s still counts", { 0.0, 2.0 }, 30.0 },
        { "just over 2 s starts again", { 0.0, 2.0 + 1e-9 }, std::nullopt },
        { "a long pause after steady taps starts again", { 0.0, 1.0, 2.0, 4.5, 5.25 }, 80.0 },
    };
    for (const auto& c : cases)
    {
        sv::app::TapTempo tapper;
        std::optional<double> last;
        for (const auto t : c.taps)
            last = tapper.tap (t);
        ASSERT_EQ (last.has_value(), c.bpm.has_value()) << c.what;
        if (c.bpm)
        {
            EXPECT_NEAR (*last, *c.bpm, 1e-9) << c.what;
        }
    }

    // Typed tempo from 20 to 300 inclusive is accepted, with leading spaces and a trailing " bpm"
    // allowed. Exponents, negatives, empty text and words give nothing.
    const std::pair<const char*, std::optional<double>> typed[] = {
        { "96", 96.0 },           { " 96.5 bpm", 96.5 },   { "20", 20.0 },       { "300", 300.0 },
        { "19.9", std::nullopt }, { "301", std::nullopt }, { "", std::nullopt }, { "fast", std::nullopt },
        { "1e2", std::nullopt },  { "-90", std::nullopt },
    };
    for (const auto& [text, bpm] : typed)
        EXPECT_EQ (sv::app::parseTempo (text), bpm) << "'" << text << "'";
}

namespace
{

// Every parameter's normalised value in parameter order, so comparing two of these compares the
// whole set of parameter values.
std::vector<float> valuesOf (juce::AudioProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (param->getValue());
    return v;
}
} // namespace

TEST (PresetLibrary, FactoryThenTheUsersOwnSavedLoadedCheckedAndDeleted)
{
    test::ScratchFolder scratch;
    const auto folder = scratch.dir.getChildFile ("presets");
    sv::app::PresetLibrary library (folder);
    // A fresh, empty folder lists the factory presets only.
    const auto factoryCount = sv::presets::factory().size();
    ASSERT_EQ (library.entries().size(), factoryCount);

    SelvaneProcessor p;
    test::setParams (p, { { "mix", 0.3f }, { "resRoot", 9.0f }, { "revFreeze", 1.0f } });
    // save, load and remove return an empty optional on success and a message otherwise, so
    // ASSERT_FALSE means success.
    ASSERT_FALSE (library.save ("My Pad", p));
    ASSERT_TRUE (folder.getChildFile ("My Pad.state").existsAsFile());
    // An installed copy of a factory preset in the same folder is not listed twice.
    ASSERT_TRUE (folder.getChildFile ("Shimmer Pad.state").replaceWithText ("copy"));
    library.rescan();
    ASSERT_EQ (library.entries().size(), factoryCount + 1);
    EXPECT_EQ (library.entries().back().name, "My Pad");
    // Names match without regard to case, and the user's presets follow the factory ones.
    EXPECT_EQ (library.indexOf ("my pad"), static_cast<int> (factoryCount));

    SelvaneProcessor loaded;
    ASSERT_FALSE (library.load (library.indexOf ("My Pad"), loaded));
    EXPECT_EQ (valuesOf (loaded), valuesOf (p));
    // Loading a factory preset gives the same values as applying it directly.
    ASSERT_FALSE (library.load (library.indexOf ("Strings in D"), loaded));
    SelvaneProcessor factory;
    sv::presets::apply (*sv::presets::find ("Strings in D"), factory);
    EXPECT_EQ (valuesOf (loaded), valuesOf (factory));

    // Neighbours wrap round; from no preset the first or the last.
    const int n = static_cast<int> (library.entries().size());
    // Stepping wraps at both ends. With no preset (-1), going forward gives the first entry and
    // going back gives the last.
    EXPECT_EQ (library.neighbour (n - 1, 1), 0);
    EXPECT_EQ (library.neighbour (0, -1), n - 1);
    EXPECT_EQ (library.neighbour (-1, 1), 0);
    EXPECT_EQ (library.neighbour (-1, -1), n - 1);

    // A file that went bad, or went away, is a message and changes nothing.
    ASSERT_TRUE (folder.getChildFile ("Broken.state").replaceWithText ("<not a state>"));
    library.rescan();
    const auto before = valuesOf (loaded);
    // A file that is not a state file gives a message and leaves the processor's values as they
    // were.
    const auto broken = library.load (library.indexOf ("Broken"), loaded);
    ASSERT_TRUE (broken);
    EXPECT_TRUE (broken->contains ("not a Selvane state file")) << *broken;
    ASSERT_TRUE (folder.getChildFile ("My Pad.state").deleteFile());
    // The entry is still listed because there was no rescan, but its file is gone, so the load
    // fails and changes nothing.
    EXPECT_TRUE (library.load (library.indexOf ("My Pad"), loaded));
    EXPECT_EQ (valuesOf (loaded), before);

    // Surrounding spaces are allowed. Empty names, slashes, "..", a leading dot, a factory name in
    // any case and tabs are not. 64 characters pass and 65 fail.
    const std::pair<const char*, bool> names[] = {
        { "Stage Wash", true },
        { "  Padded  ", true },
        { "", false },
        { "a/b", false },
        { "..", false },
        { ".hidden", false },
        { "shimmer pad", false },
        { "tab\there", false },
        { "0123456789012345678901234567890123456789012345678901234567890123", true },
        { "01234567890123456789012345678901234567890123456789012345678901234", false },
    };
    for (const auto& [name, ok] : names)
        EXPECT_EQ (! sv::app::PresetLibrary::checkName (name).has_value(), ok) << "'" << name << "'";
    // Saving under a factory name fails with a message.
    EXPECT_TRUE (library.save ("shimmer pad", p));

    ASSERT_FALSE (library.save ("Gone Soon", p));
    // remove matches names without regard to case and deletes the file.
    ASSERT_FALSE (library.remove ("gone soon"));
    EXPECT_EQ (library.indexOf ("Gone Soon"), -1);
    EXPECT_FALSE (folder.getChildFile ("Gone Soon.state").exists());
    EXPECT_TRUE (library.remove ("Init")); // a factory preset is not the user's to delete
}

TEST (MidiMap, LearnsControlsDrivesParametersSwitchesActionsAndSelectsPresets)
{
    sv::app::MidiMap map;
    bool learned = false;
    map.learn (juce::String ("mix"));
    // The learning message binds but gives no command of its own. learned reports the binding.
    EXPECT_FALSE (map.handle (juce::MidiMessage::controllerEvent (1, 20, 40), &learned));
    EXPECT_TRUE (learned);
    map.learn (Action::freezeMomentary);
    // The footswitch controller is learned at value 0, so the first 127 below counts as a press.
    map.handle (juce::MidiMessage::controllerEvent (2, 64, 0), &learned);
    map.learn (Action::nextPreset);
    map.handle (juce::MidiMessage::programChange (1, 5), &learned);
    ASSERT_EQ (map.bindings().size(), 3u);

    using Kind = sv::app::Command::Kind;
    struct Step
    {
        juce::MidiMessage message;
        std::optional<Kind> kind;
        float normalised = 0.0f;
        // For a held control, a press is a rise to 64 or above and a release is a fall below 64.
        // Repeats on the same side give nothing. CC 64 gives 64/127 ≈ 0.504.
        int program = 0;
    } steps[] = {
        { juce::MidiMessage::controllerEvent (1, 20, 127), Kind::parameter, 1.0f },
        { juce::MidiMessage::controllerEvent (1, 20, 0), Kind::parameter, 0.0f },
        { juce::MidiMessage::controllerEvent (1, 20, 64), Kind::parameter, 64.0f / 127.0f },
        { juce::MidiMessage::controllerEvent (3, 20, 64), std::nullopt },  // learned on channel 1
        { juce::MidiMessage::controllerEvent (2, 64, 127), Kind::action }, // pressed
        { juce::MidiMessage::controllerEvent (2, 64, 100), std::nullopt }, // still down
        { juce::MidiMessage::controllerEvent (2, 64, 10), Kind::actionRelease },
        { juce::MidiMessage::controllerEvent (2, 64, 0), std::nullopt },
        // Pressed exactly at 64, released exactly below it.
        { juce::MidiMessage::controllerEvent (2, 64, 63), std::nullopt },
        { juce::MidiMessage::controllerEvent (2, 64, 64), Kind::action },
        { juce::MidiMessage::controllerEvent (2, 64, 127), std::nullopt },
        { juce::MidiMessage::controllerEvent (2, 64, 64), std::nullopt },
        { juce::MidiMessage::controllerEvent (2, 64, 63), Kind::actionRelease },
        { juce::MidiMessage::controllerEvent (2, 64, 1), std::nullopt },
        { juce::MidiMessage::programChange (1, 5), Kind::action },
        { juce::MidiMessage::programChange (1, 7), Kind::selectPreset, 0.0f, 7 },
        { juce::MidiMessage::noteOn (1, 60, 0.5f), std::nullopt },
        { juce::MidiMessage::pitchWheel (1, 9000), std::nullopt },
    };
    for (const auto& s : steps)
    {
        // Program 5 is bound, so it gives its action. The unbound program 7 selects preset 7.
        // Notes and the pitch wheel give nothing.
        const auto c = map.handle (s.message);
        ASSERT_EQ (c.has_value(), s.kind.has_value()) << s.message.getDescription();
        if (! c)
            continue;
        EXPECT_EQ (c->kind, *s.kind) << s.message.getDescription();
        if (c->kind == Kind::parameter)
        {
            EXPECT_EQ (c->parameterId, "mix");
            EXPECT_EQ (c->normalised, s.normalised);
        }
        if (c->kind == Kind::selectPreset)
        {
            EXPECT_EQ (c->program, s.program);
        }
    }

    // Learning the same control again replaces what it did.
    map.learn (Action::reverse);
    // Learning an existing channel and controller replaces its binding, so there are still three.
    map.handle (juce::MidiMessage::controllerEvent (1, 20, 0));
    EXPECT_EQ (map.bindings().size(), 3u);
    const auto pressed = map.handle (juce::MidiMessage::controllerEvent (1, 20, 127));
    ASSERT_TRUE (pressed);
    EXPECT_EQ (pressed->action, Action::reverse);

    // Kept in the settings and read back; entries that are not valid are skipped and counted.
    const juce::StringArray ids { "mix", "revFreeze" };
    // Set to -1 so the test can see that fromXml writes the count.
    int skipped = -1;
    const auto xml = map.toXml();
    const auto again = sv::app::MidiMap::fromXml (xml.get(), ids, skipped);
    EXPECT_EQ (skipped, 0);
    // Writing, reading and writing again gives the same XML.
    EXPECT_EQ (again.toXml()->toString(), xml->toString());

    // Nine elements. Two are valid: cc 7 to mix, and program 3 to tap-tempo. Seven are skipped:
    // channel 17, number 128, "1e2", kind sysex, an unknown parameter, action "explode" and the
    // OTHER element.
    const auto garbage = juce::parseXML (R"(<MIDIMAP>
        <BIND kind="cc" channel="1" number="7" parameter="mix"/>
        <BIND kind="cc" channel="17" number="7" parameter="mix"/>
        <BIND kind="cc" channel="1" number="128" parameter="mix"/>
        <BIND kind="cc" channel="1" number="1e2" parameter="mix"/>
        <BIND kind="sysex" channel="1" number="7" parameter="mix"/>
        <BIND kind="cc" channel="1" number="8" parameter="noSuchThing"/>
        <BIND kind="program" channel="0" number="3" action="explode"/>
        <OTHER kind="cc" channel="1" number="9" parameter="mix"/>
        <BIND kind="program" channel="0" number="3" action="tap-tempo"/>
    </MIDIMAP>)");
    const auto read = sv::app::MidiMap::fromXml (garbage.get(), ids, skipped);
    EXPECT_EQ (skipped, 7);
    EXPECT_EQ (read.bindings().size(), 2u);
    // No XML at all gives an empty map.
    EXPECT_TRUE (sv::app::MidiMap::fromXml (nullptr, ids, skipped).bindings().empty());

    // Controller 0, program 0 and channel 0 (any) are numbers like any other when read back.
    sv::app::MidiMap zeros;
    zeros.learn (juce::String ("mix"));
    zeros.handle (juce::MidiMessage::controllerEvent (1, 0, 0));
    zeros.learn (Action::tapTempo);
    zeros.handle (juce::MidiMessage::programChange (16, 0));
    const auto zerosXml = zeros.toXml();
    // The program binding's channel is set to 0 in the XML, which is read back as any channel.
    zerosXml->getChildElement (1)->setAttribute ("channel", 0);
    const auto zerosBack = sv::app::MidiMap::fromXml (zerosXml.get(), ids, skipped);
    EXPECT_EQ (skipped, 0);
    ASSERT_EQ (zerosBack.bindings().size(), 2u);
    EXPECT_EQ (zerosBack.bindings()[0].number, 0);
    EXPECT_FALSE (zerosBack.bindings()[0].programChange);
    EXPECT_EQ (zerosBack.bindings()[1].number, 0);
    EXPECT_EQ (zerosBack.bindings()[1].channel, 0);
    auto acting = zerosBack;
    const auto moved = acting.handle (juce::MidiMessage::controllerEvent (1, 0, 127));
    ASSERT_TRUE (moved);
    EXPECT_EQ (moved->parameterId, "mix");
    // Program 0 on channel 9 reaches the binding, because channel 0 matches every channel.
    const auto tapped = acting.handle (juce::MidiMessage::programChange (9, 0));
    ASSERT_TRUE (tapped);
    EXPECT_EQ (tapped->action, Action::tapTempo);
}

TEST (MidiQueue, CarriesShortMessagesAcrossThreadsDropsWhenFullAndSkipsGarbage)
{
    sv::app::MidiQueue queue;
    // One producer thread pushes and then joins before the drain, so the drain sees everything
    // pushed.
    std::thread producer (
        [&queue]
        {
            for (int i = 0; i < 500; ++i)
            {
                const std::uint8_t cc[] = { 0xb0, 7, static_cast<std::uint8_t> (i % 128) };
                queue.push (cc, 3, 0.0);
            }
            // A message starting with a data byte, a system-exclusive start, and a note-on cut to
            // two bytes: none of them reaches the drain.
            const std::uint8_t garbage[][3] = { { 0x07, 0x10, 0x20 }, { 0xf0, 0x7e, 0x00 }, { 0x90, 60, 0 } };
            queue.push (garbage[0], 3, 0.0);
            queue.push (garbage[1], 3, 0.0);
            queue.push (garbage[2], 2, 0.0); // a note-on cut short
        });
    producer.join();
    int ccs = 0, others = 0;
    queue.drain ([&] (const juce::MidiMessage& m) { (m.isController() ? ccs : others)++; });
    // All 500 controllers arrive, so the queue holds at least 500, and the garbage counts neither
    // as a message nor as a drop.
    EXPECT_EQ (ccs, 500);
    EXPECT_EQ (others, 0);
    EXPECT_EQ (queue.takeDropped(), 0);

    const std::uint8_t pc[] = { 0xc0, 3 };
    // The queue is empty here, so capacity + 100 pushes fill it and overflow.
    for (int i = 0; i < sv::app::MidiQueue::capacity + 100; ++i)
        queue.push (pc, 2, 0.0);
    // One slot stays free, so capacity - 1 messages fit and 101 pushes are dropped. takeDropped
    // resets the count to 0.
    EXPECT_EQ (queue.takeDropped(), 101); // the FIFO keeps one slot free
    EXPECT_EQ (queue.takeDropped(), 0);
}

namespace
{
/** The live layer with its own processor, settings and presets folder, as the application makes it. */
struct LiveRig
{
    test::ScratchFolder scratch;
    // The settings file lives in the scratch folder, so each rig starts with empty settings.
    juce::PropertiesFile::Options options = [this]
    {
        juce::PropertiesFile::Options o;
        o.applicationName = "stage-test";
        o.filenameSuffix = ".settings";
        o.folderName = scratch.dir.getFullPathName();
        return o;
    }();
    std::unique_ptr<juce::PropertiesFile> settings =
        std::make_unique<juce::PropertiesFile> (scratch.dir.getChildFile ("stage.settings"), options);
    sv::app::LiveProcessor processor;
    std::unique_ptr<sv::app::LiveControl> control;
    std::vector<std::pair<juce::String, bool>> reports;

    // Building the rig runs restart once, so the first control also starts from the stored state.
    LiveRig() { restart(); }
    /** As the application restarts: the effect's state goes into the settings and comes back. */
    void restart()
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        // The processor's state goes into the settings as base64 under filterState before the
        // control is rebuilt.
        settings->setValue ("filterState", state.toBase64Encoding());
        // The old control is destroyed first, so two never exist at once over the same processor
        // and settings.
        control = nullptr;
        control = std::make_unique<sv::app::LiveControl> (processor, *settings, scratch.dir.getChildFile ("presets"),
                                                          [this] (const juce::String& m, bool important)
                                                          { reports.emplace_back (m, important); });
    }
    float value (const char* id) { return processor.parameters.getParameter (id)->getValue(); }
};
} // namespace

TEST (LiveControl, PresetsShowInTheTitleSurviveARestartAndAMissingFileChangesNothing)
{
    LiveRig s;
    // With no preset chosen, the title is the bare name.
    EXPECT_EQ (s.control->title(), "Selvane");
    const int strings = s.control->library().indexOf ("Strings in D");
    ASSERT_TRUE (s.control->selectPreset (strings));
    EXPECT_EQ (s.control->title(), juce::String ("Selvane - Strings in D"));
    SelvaneProcessor factory;
    sv::presets::apply (*sv::presets::find ("Strings in D"), factory);
    EXPECT_EQ (valuesOf (s.processor), valuesOf (factory));

    test::setParam (s.processor, "mix", 0.11f);
    // poll notices the changed parameter. The control is then marked modified and the title ends
    // in " *".
    s.control->poll();
    EXPECT_TRUE (s.control->isModified());
    EXPECT_TRUE (s.control->title().endsWith (" *"));

    // After a restart the choice is back, and so is the mark (the state differs from the preset).
    s.restart();
    EXPECT_EQ (s.control->currentPreset(), strings);
    EXPECT_TRUE (s.control->isModified());
    s.control->stepPreset (1);
    EXPECT_EQ (s.control->currentPreset(), strings + 1);
    // Stepping loads the next preset whole, so the mark is cleared.
    EXPECT_FALSE (s.control->isModified());

    // The user's own: saved, selected by stepping, then broken on disk.
    ASSERT_FALSE (s.control->saveAs ("Gig Pad"));
    const int mine = s.control->currentPreset();
    EXPECT_EQ (s.control->library().entries()[static_cast<size_t> (mine)].name, "Gig Pad");
    ASSERT_TRUE (s.control->library().entries()[static_cast<size_t> (mine)].file.replaceWithText ("garbage"));
    s.control->stepPreset (-1);
    const auto before = valuesOf (s.processor);
    // Selecting the broken file fails, leaves every value unchanged and gives one important report
    // naming the preset.
    EXPECT_FALSE (s.control->selectPreset (mine));
    EXPECT_EQ (valuesOf (s.processor), before);
    ASSERT_EQ (s.reports.size(), 1u);
    EXPECT_TRUE (s.reports[0].second);
    EXPECT_TRUE (s.reports[0].first.contains ("Gig Pad")) << s.reports[0].first;
}

TEST (LiveControl, FootActionsMidiAndTempoActOnTheProcessorAndTheMapIsKept)
{
    LiveRig s;
    using sv::app::Action;
    // The toggle flips revFreeze. The momentary action holds it on while pressed and off when
    // released.
    s.control->perform (Action::freezeToggle);
    EXPECT_EQ (s.value ("revFreeze"), 1.0f);
    s.control->perform (Action::freezeToggle);
    EXPECT_EQ (s.value ("revFreeze"), 0.0f);
    s.control->perform (Action::freezeMomentary, true);
    EXPECT_EQ (s.value ("revFreeze"), 1.0f);
    s.control->perform (Action::freezeMomentary, false);
    EXPECT_EQ (s.value ("revFreeze"), 0.0f);
    s.control->perform (Action::reverse);
    EXPECT_EQ (s.value ("delayReverse"), 1.0f);
    s.control->perform (Action::trailsBypass);
    EXPECT_EQ (s.processor.getBypass(), Bypass::trails);
    // Dry bypass from trails goes to dry only, and a second dry bypass returns to off.
    s.control->perform (Action::dryBypass);
    EXPECT_EQ (s.processor.getBypass(), Bypass::dryOnly);
    s.control->perform (Action::dryBypass);
    EXPECT_EQ (s.processor.getBypass(), Bypass::off);

    // Program Change selects a preset; a learned CC drives a parameter; the map outlives a restart.
    s.control->handleMidi (juce::MidiMessage::programChange (1, 2));
    EXPECT_EQ (s.control->currentPreset(), 2);
    s.control->learn (juce::String ("revSize"));
    // The first message is taken by learning. The second, at 127, drives revSize to 1.
    s.control->handleMidi (juce::MidiMessage::controllerEvent (1, 11, 0));
    s.control->handleMidi (juce::MidiMessage::controllerEvent (1, 11, 127));
    EXPECT_EQ (s.value ("revSize"), 1.0f);
    ASSERT_EQ (s.reports.size(), 1u);
    EXPECT_EQ (s.reports[0].first, "MIDI learn: CC 11 on channel 1 now moves \"Reverb Size\"");
    s.reports.clear();
    s.restart();
    s.control->handleMidi (juce::MidiMessage::controllerEvent (1, 11, 0));
    EXPECT_EQ (s.value ("revSize"), 0.0f);
    // Two requests for a missing preset give a single report.
    s.control->handleMidi (juce::MidiMessage::programChange (1, 99)); // no preset 99: said once
    s.control->handleMidi (juce::MidiMessage::programChange (1, 99));
    s.control->handleMidi (juce::MidiMessage::noteOn (1, 60, 1.0f));
    EXPECT_EQ (s.reports.size(), 2u);

    // A storm through the queue: what fits is handled, the rest dropped and said once.
    for (int i = 0; i < 5000; ++i)
    {
        const std::uint8_t cc[] = { 0xb0, 11, static_cast<std::uint8_t> (i % 128) };
        s.control->midiQueue().push (cc, 3, 0.0);
    }
    // The storm overflows the queue. The last message taken is push 1022, so 1023 are kept, and
    // the value is 1022 % 128 = 126, that is 126/127.
    s.control->poll();
    s.control->poll();
    EXPECT_EQ (s.reports.size(), 3u);
    auto* size = s.processor.parameters.getParameter ("revSize");
    EXPECT_EQ (s.value ("revSize"),
               size->convertTo0to1 (size->convertFrom0to1 (static_cast<float> (1022 % 128) / 127.0f)));

    // The typed tempo reaches the processor and outlives a restart.
    s.control->setOwnTempo (96.5);
    EXPECT_EQ (s.processor.getTempo(), 96.5);
    // The processor's tempo is changed behind the control. After the restart, the own tempo of
    // 96.5 is the one that comes back.
    s.processor.setTempo (120.0);
    s.restart();
    EXPECT_EQ (s.processor.getTempo(), 96.5);
    s.control->setOwnTempo (1000.0);
    // A typed own tempo is clamped to 300.
    EXPECT_EQ (s.control->ownTempo(), 300.0);

    // A map in the settings that is garbage: what is valid is kept, the rest said once.
    s.settings->setValue (
        "stageMidiMap",
        R"(<MIDIMAP><BIND kind="cc" channel="1" number="12" parameter="mix"/><BIND kind="?"/></MIDIMAP>)");
    s.reports.clear();
    s.restart();
    // The valid binding is kept and the bad one gives a single report.
    ASSERT_EQ (s.reports.size(), 1u);
    EXPECT_EQ (s.control->midiMap().bindings().size(), 1u);
    s.settings->setValue ("stageMidiMap", "\x01 not xml at all");
    s.reports.clear();
    s.restart();
    // Text that is not XML gives one report and an empty map.
    EXPECT_EQ (s.reports.size(), 1u);
    EXPECT_TRUE (s.control->midiMap().bindings().empty());
}

TEST (LiveControl, MidiLearnSaysWhatWaitsWhatGotBoundAndListsTheBindings)
{
    // Every parameter's name in the learn list is its own, with its band where the name alone
    // would be ambiguous.
    sv::app::LiveProcessor processor;
    juce::StringArray labels;
    for (auto* param : processor.getParameters())
    {
        // Every parameter must be ranged, since its id and name come from that interface.
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        ASSERT_NE (ranged, nullptr);
        labels.add (sv::app::parameterLabel (ranged->paramID, ranged->getName (64)));
    }
    auto unique = labels;
    unique.removeDuplicates (false);
    // If removeDuplicates leaves the list unchanged, no two parameters share a label.
    EXPECT_EQ (unique, labels);
    for (const auto& [id, label] :
         { std::pair { "driveTone", "Drive Tone" }, std::pair { "revDamp", "Reverb Damp" },
           std::pair { "resDamp", "Resonator Damp" }, std::pair { "delayTone", "Delay Tone" },
           std::pair { "revMix", "Reverb" }, std::pair { "mix", "Mix" }, std::pair { "motionRate", "Motion Rate" } })
        EXPECT_TRUE (labels.contains (label)) << id;

    test::ScratchFolder scratch;
    juce::PropertySet settings;
    std::vector<juce::String> told;
    // Only important messages are collected.
    sv::app::LiveControl control (processor, settings, scratch.dir.getChildFile ("presets"),
                                  [&told] (const juce::String& m, bool important)
                                  {
                                      if (important)
                                          told.push_back (m);
                                  });
    // Nothing is waiting, so the prompt is empty.
    EXPECT_EQ (control.learnPrompt(), juce::String());
    control.learn (juce::String ("revDamp"));
    EXPECT_TRUE (control.learnPrompt().contains ("\"Reverb Damp\"") && control.learnPrompt().contains ("Esc"))
        << control.learnPrompt();
    // After cancelling, the next control message binds nothing.
    control.cancelLearning();
    EXPECT_EQ (control.learnPrompt(), juce::String());
    control.handleMidi (juce::MidiMessage::controllerEvent (3, 30, 100));
    EXPECT_TRUE (control.midiMap().bindings().empty());

    control.learn (sv::app::Action::freezeToggle);
    control.handleMidi (juce::MidiMessage::controllerEvent (3, 30, 100));
    control.learn (juce::String ("revDamp"));
    // A parameter can be bound to a Program Change as well. Each binding clears the prompt.
    control.handleMidi (juce::MidiMessage::programChange (2, 0));
    EXPECT_EQ (control.learnPrompt(), juce::String());
    EXPECT_EQ (told,
               (std::vector<juce::String> { "MIDI learn: CC 30 on channel 3 now does \"Freeze on/off\"",
                                            "MIDI learn: Program Change 0 on channel 2 now moves \"Reverb Damp\"" }));
    // One line per binding, in the order the bindings were learned.
    EXPECT_EQ (control.describeBindings(), juce::StringArray ({ "CC 30 on channel 3: Freeze on/off",
                                                                "Program Change 0 on channel 2: Reverb Damp" }));
}

TEST (LiveControl, TheManualPageCoversTheStage)
{
    // The page sits beside the path given by SELVANE_RENDER_MANPAGE.
    const auto page = juce::File (SELVANE_RENDER_MANPAGE).getSiblingFile ("selvane.1").loadFileAsString();
    ASSERT_TRUE (page.isNotEmpty());
    // Each action's label must appear somewhere in the page, in any case.
    for (const auto action : sv::app::allActions)
        EXPECT_TRUE (page.containsIgnoreCase (sv::app::actionLabel (action))) << sv::app::actionLabel (action);
    for (const char* needed :
         { ".SH FILES", ".SH SIGNALS", ".SH EXIT STATUS", "SIGTERM", "SIGHUP", "SIGINT", "Selvane.settings",
           "Selvane-control:midi_in", "MIDI learn", "Escape", "JACK transport" })
        EXPECT_TRUE (page.contains (needed)) << needed;
}

TEST (CommandLine, HeadlessWaitingPresetsHelpAndVersionAndClearErrors)
{
    struct Case
    {
        juce::StringArray args;
        bool ok;
        bool headless = false, wait = false, help = false, version = false;
        const char* preset = "";
    };
    // The preset option needs a non-blank value, given either separately or after "=". Misspelt
    // options and stray words fail.
    const Case cases[] = {
        { {}, true },
        { { "--headless" }, true, true },
        { { "--headless", "--wait-for-server" }, true, true, true },
        { { "--preset", "Shimmer Pad" }, true, false, false, false, false, "Shimmer Pad" },
        { { "--preset=strings in d", "--headless" }, true, true, false, false, false, "strings in d" },
        { { "--help" }, true, false, false, true },
        { { "-h" }, true, false, false, true },
        { { "--version" }, true, false, false, false, true },
        { { "--preset" }, false },
        { { "--preset", "  " }, false },
        { { "--preset=" }, false },
        { { "--headles" }, false },
        { { "extra" }, false },
    };
    for (const auto& c : cases)
    {
        // Each failure is labelled with the arguments that caused it.
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto parsed = sv::app::parseCommandLine (c.args);
        // The result holds a CommandLine on success and a CommandLineError with a message
        // otherwise.
        ASSERT_EQ (std::holds_alternative<sv::app::CommandLine> (parsed), c.ok);
        if (! c.ok)
        {
            EXPECT_TRUE (std::get<sv::app::CommandLineError> (parsed).message.isNotEmpty());
            continue;
        }
        const auto& l = std::get<sv::app::CommandLine> (parsed);
        EXPECT_EQ (l.headless, c.headless);
        EXPECT_EQ (l.waitForServer, c.wait);
        EXPECT_EQ (l.help, c.help);
        EXPECT_EQ (l.version, c.version);
        EXPECT_EQ (l.preset, c.preset);
    }
    // The help names every option.
    for (const char* option : { "--headless", "--wait-for-server", "--preset", "--help", "--version" })
        EXPECT_TRUE (sv::app::commandLineUsage().contains (option)) << option;
}
