// Resting through silence: an engine that rests against one that never does, sample by sample,
// over settings whose tails die and settings whose tails never do, with pauses of several lengths.

#include "TestHelpers.h"

#include "ChainSettings.h"
#include "StageHarness.h"

#include "dsp/Lfo.h"
#include "engine/Engine.h"
#include "stages/Chorus.h"
#include "stages/Delay.h"
#include "stages/Resonator.h"
#include "stages/Reverb.h"
#include "stages/Swell.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

/** Playing and pauses: one second of the plucked phrase before each pause, and once more at the
    end, so every pause is followed by an onset. */
struct Take
{
    std::vector<float> left, right;
    /** Where each pause begins and ends, samples. */
    std::vector<std::pair<int, int>> pauses;
};

Take makeTake (const std::vector<double>& pauseSeconds)
{
    const auto phrase = test::pluckedPhrase (rate, static_cast<int> (rate));
    Take take;
    const auto play = [&]
    {
        take.left.insert (take.left.end(), phrase.getReadPointer (0),
                          phrase.getReadPointer (0) + phrase.getNumSamples());
        take.right.insert (take.right.end(), phrase.getReadPointer (1),
                           phrase.getReadPointer (1) + phrase.getNumSamples());
    };
    for (const double seconds : pauseSeconds)
    {
        play();
        const auto start = static_cast<int> (take.left.size());
        const auto length = static_cast<size_t> (seconds * rate);
        take.left.resize (take.left.size() + length, 0.0f);
        take.right.resize (take.right.size() + length, 0.0f);
        take.pauses.emplace_back (start, static_cast<int> (take.left.size()));
    }
    play();
    return take;
}

struct Rendered
{
    std::vector<float> left, right;
    std::vector<sv::Engine::Meters> meters; ///< after each block
    std::vector<int> blockStarts;
};

Rendered render (const Take& take, const sv::BlockSettings& settings, sv::Resting resting, int blockSize)
{
    auto engine = sv::makeEngine (sv::Precision::fast, resting);
    engine->prepare (rate);
    Rendered out { take.left, take.right, {}, {} };
    const auto n = static_cast<int> (out.left.size());
    for (int start = 0; start < n; start += blockSize)
    {
        const int count = std::min (blockSize, n - start);
        engine->process (out.left.data() + start, out.right.data() + start, count, settings);
        out.meters.push_back (engine->meters());
        out.blockStarts.push_back (start);
    }
    return out;
}

struct RestingCase
{
    const char* name;
    std::function<void (sv::BlockSettings&)> change;
    /** Whether the tails fall low enough to rest within the longest pause. */
    bool tailsDie;
};

const RestingCase restingCases[] = {
    { "tails die", [] (sv::BlockSettings&) {}, true },
    { "freeze", [] (sv::BlockSettings& s) { s.reverb.freeze = true; }, false },
    { "self-sustaining shimmer",
      [] (sv::BlockSettings& s)
      {
          s.reverb.decay = 1.0f;
          s.reverb.shimmer = 1.0f;
      },
      false },
    { "strings at decay 1",
      [] (sv::BlockSettings& s)
      {
          s.resonator.decay = 1.0f;
          s.resonator.damp = 16000.0f;
      },
      false },
    { "delay feedback 1.05", [] (sv::BlockSettings& s) { s.delay.feedback = 1.05f; }, false },
};

TEST (Resting, OutputStaysWithinAMillionthOfProcessingEverySampleAndIdenticalWhereNothingRested)
{
    // Tails at the default decays need about 20 s to fall low enough; the others never do, so
    // their pauses are shorter.
    const auto longTake = makeTake ({ 0.3, 2.0, 24.0, 4.0 });
    const auto shortTake = makeTake ({ 0.3, 3.0 });
    for (const auto& c : restingCases)
        for (const int blockSize : { 64, 1000 })
        {
            if (! c.tailsDie && blockSize != 64)
                continue;
            SCOPED_TRACE (std::string (c.name) + ", blocks of " + std::to_string (blockSize));
            auto settings = test::everythingEngaged();
            c.change (settings);
            const auto& take = c.tailsDie ? longTake : shortTake;
            const auto resting = render (take, settings, sv::Resting::whenQuiet, blockSize);
            const auto never = render (take, settings, sv::Resting::never, blockSize);

            size_t firstRest = resting.meters.size();
            for (size_t b = 0; b < resting.meters.size() && firstRest == resting.meters.size(); ++b)
                if (resting.meters[b].resting)
                    firstRest = b;
            ASSERT_EQ (firstRest < resting.meters.size(), c.tailsDie);
            const auto identicalUpTo = firstRest < resting.meters.size() ? resting.blockStarts[firstRest]
                                                                         : static_cast<int> (take.left.size());

            // Where nothing rested yet, every bit; after it, within the bound. The onset after
            // each pause is among the samples compared.
            float largest = 0.0f;
            for (size_t i = 0; i < take.left.size(); ++i)
            {
                if (static_cast<int> (i) < identicalUpTo)
                {
                    ASSERT_EQ (test::bits (resting.left[i]), test::bits (never.left[i])) << "sample " << i;
                    ASSERT_EQ (test::bits (resting.right[i]), test::bits (never.right[i])) << "sample " << i;
                }
                largest = std::max ({ largest, std::abs (resting.left[i] - never.left[i]),
                                      std::abs (resting.right[i] - never.right[i]) });
            }
            EXPECT_LE (largest, 1.0e-6f);

            // The meters: the input level and the motion exactly, the swell's gain exactly (its
            // curve only sinks in silence, whatever the residue), the output level within the bound.
            for (size_t b = 0; b < resting.meters.size(); ++b)
            {
                const auto& r = resting.meters[b];
                const auto& e = never.meters[b];
                ASSERT_EQ (test::bits (r.in), test::bits (e.in)) << "block " << b;
                ASSERT_EQ (test::bits (r.motion), test::bits (e.motion)) << "block " << b;
                ASSERT_EQ (test::bits (r.swell), test::bits (e.swell)) << "block " << b;
                ASSERT_NEAR (r.out, e.out, 1.0e-6f) << "block " << b;
            }

            if (c.tailsDie)
            {
                // It rested in the long pause, and woke for the phrase after it.
                const auto [pauseStart, pauseEnd] = take.pauses[2];
                EXPECT_GT (resting.blockStarts[firstRest], pauseStart);
                EXPECT_LT (resting.blockStarts[firstRest], pauseEnd);
                EXPECT_FALSE (resting.meters.back().resting);
            }
        }
}

TEST (Resting, ASignalOnEitherSideAloneKeepsTheEngineAwake)
{
    // From the first block on, one side is silent and the other plays: nothing may rest.
    const auto take = makeTake ({ 0.2 });
    for (const int silentSide : { 0, 1 })
        for (const int blockSize : { 64, 1000 })
        {
            SCOPED_TRACE ((silentSide == 0 ? "left silent" : "right silent") + std::string (", blocks of ") +
                          std::to_string (blockSize));
            auto oneSided = take;
            std::fill ((silentSide == 0 ? oneSided.left : oneSided.right).begin(),
                       (silentSide == 0 ? oneSided.left : oneSided.right).end(), 0.0f);
            const auto settings = test::everythingEngaged();
            const auto resting = render (oneSided, settings, sv::Resting::whenQuiet, blockSize);
            const auto never = render (oneSided, settings, sv::Resting::never, blockSize);
            const auto& playing = silentSide == 0 ? oneSided.right : oneSided.left;
            for (size_t b = 0; b < resting.meters.size(); ++b)
            {
                const auto start = static_cast<size_t> (resting.blockStarts[b]);
                const auto end = std::min (start + static_cast<size_t> (blockSize), playing.size());
                const bool heard =
                    std::any_of (playing.begin() + static_cast<long> (start), playing.begin() + static_cast<long> (end),
                                 [] (float x) { return x != 0.0f; });
                if (heard)
                {
                    ASSERT_FALSE (resting.meters[b].resting) << "block " << b;
                }
            }
            for (size_t i = 0; i < take.left.size(); ++i)
            {
                ASSERT_EQ (test::bits (resting.left[i]), test::bits (never.left[i])) << "sample " << i;
                ASSERT_EQ (test::bits (resting.right[i]), test::bits (never.right[i])) << "sample " << i;
            }
        }
}

TEST (Resting, ManyStepsAtOnceAreBitForBitOneAtATime)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<float> anyPhase (0.0f, sv::twoPi);

    // LFO phases: the rates of the motion, the chorus and the reverb's modulation, at every rate,
    // and increments that do not come from a rate (none, one that rounds as a tie against a phase
    // in [1, 2), one of almost half a turn); the phase after n steps, and every phase of a run.
    struct Turn
    {
        float increment, start;
    };
    std::vector<Turn> turns;
    for (const float hz : { 0.01f, 0.2f, 0.8f, 3.0f, 8.0f })
        for (const float fs : { 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f })
            for (const float start : { 0.0f, 1.0e-7f, anyPhase (random), anyPhase (random), 6.2831845f })
                turns.push_back ({ sv::twoPi * hz / fs, start });
    for (const float increment : { 0.0f, 1.5f * 0x1p-23f, 3.0f })
        for (const float start : { 0.0f, 1.25f, 6.2831845f })
            turns.push_back ({ increment, start });
    std::vector<float> phases, expectedPhases;
    for (const auto& turn : turns)
    {
        sv::Lfo once, many, run;
        for (auto* lfo : { &once, &many, &run })
        {
            lfo->setPhase (turn.start);
            lfo->setIncrement (turn.increment);
        }
        for (const int n : { 1, 7, 64, 256, 4096, 100000 })
        {
            expectedPhases.resize (static_cast<size_t> (n));
            for (auto& p : expectedPhases)
                p = once.advance();
            ASSERT_EQ (test::bits (many.advance (n)), test::bits (expectedPhases.back()))
                << turn.increment << " from " << turn.start << ", " << n << " steps";
            phases.assign (static_cast<size_t> (n), -1.0f);
            run.advance (phases.data(), n);
            for (size_t i = 0; i < phases.size(); ++i)
                ASSERT_EQ (test::bits (phases[i]), test::bits (expectedPhases[i]))
                    << turn.increment << " from " << turn.start << ", phase " << i << " of a run of " << n;
        }
    }

    // Counting up by 1 below a limit, from counters with fine fractions (half a delay time).
    for (const float limit : { 256.5f, 12345.678f, 18522.059f, 383999.97f })
        for (const float start : { 0.0f, 0.5f * limit, 0.49f * limit, limit - 3.3f })
        {
            float x = start;
            for (int left = 200000; left > 0;)
            {
                const auto stride = sv::strideBelow (x, 1.0f, limit, left);
                float expected = x;
                for (int i = 0; i < std::max (1, stride.steps); ++i)
                    expected += 1.0f;
                if (stride.steps == 0)
                {
                    x = expected >= limit ? expected - limit : expected;
                    --left;
                    continue;
                }
                ASSERT_EQ (test::bits (stride.value), test::bits (expected)) << limit << " from " << start;
                ASSERT_LE (stride.value, limit);
                x = stride.value;
                left -= stride.steps;
            }
        }
}

/** A stage that rests through silence from empty memory, and one that processes the same silence,
    then both play the same phrase: they must not differ by a bit. What rests is only positions,
    phases and counters, so this checks that each moves as processing moves it. */
template <class Stage, class Setup> void expectRestingMatchesProcessing (const char* name, double fs, Setup setup)
{
    SCOPED_TRACE (std::string (name) + " at " + std::to_string (fs));
    Stage processing, resting;
    for (auto* s : { &processing, &resting })
    {
        s->prepare (fs);
        setup (*s, 0);
    }
    const auto silenceLength = static_cast<int> (3.3 * fs);
    std::vector<float> l (static_cast<size_t> (silenceLength)), r (l.size()), level (l.size(), 1.0f), motion (l.size());
    constexpr int chunks[] = { 256, 1, 77, 256, 200, 13 };
    size_t k = 0;
    for (int done = 0, n = 0; done < silenceLength; done += n, ++k)
    {
        n = std::min (chunks[k % std::size (chunks)], silenceLength - done);
        // Settings change now and then while silent (a delay time that moves the reverse heads).
        if (k % 50 == 49)
            for (auto* s : { &processing, &resting })
                setup (*s, static_cast<int> (k));
        test::runStage<sv::FastMath> (processing, l.data() + done, r.data() + done, n, level.data(), motion.data());
        resting.rest (n);
    }

    const auto phrase = test::pluckedPhrase (fs, static_cast<int> (0.5 * fs));
    const auto n = phrase.getNumSamples();
    std::vector<float> pl (phrase.getReadPointer (0), phrase.getReadPointer (0) + n),
        pr (phrase.getReadPointer (1), phrase.getReadPointer (1) + n);
    auto ql = pl, qr = pr;
    std::vector<float> ones (static_cast<size_t> (n), 1.0f), still (static_cast<size_t> (n));
    test::runStage<sv::FastMath> (processing, pl.data(), pr.data(), n, ones.data(), still.data());
    test::runStage<sv::FastMath> (resting, ql.data(), qr.data(), n, ones.data(), still.data());
    for (size_t i = 0; i < pl.size(); ++i)
    {
        ASSERT_EQ (test::bits (pl[i]), test::bits (ql[i])) << "sample " << i;
        ASSERT_EQ (test::bits (pr[i]), test::bits (qr[i])) << "sample " << i;
    }
}

TEST (Resting, EveryStageRestingFromSilenceMovesOnAsProcessingWould)
{
    for (const double fs : { 44100.0, 96000.0 })
    {
        expectRestingMatchesProcessing<sv::Chorus> ("chorus", fs,
                                                    [] (sv::Chorus& s, int) {
                                                        s.update ({ 5.0f, 1.0f });
                                                    });
        expectRestingMatchesProcessing<sv::Swell> ("swell", fs, [] (sv::Swell& s, int) { s.update ({ 80.0f }); });
        expectRestingMatchesProcessing<sv::Resonator> ("resonator", fs,
                                                       [] (sv::Resonator& s, int) {
                                                           s.update ({ sv::RootNote::d, 0.9f, 9000.0f, 1.0f });
                                                       });
        expectRestingMatchesProcessing<sv::Delay> ("delay", fs,
                                                   [] (sv::Delay& s, int k)
                                                   {
                                                       sv::DelaySettings d;
                                                       d.time = 180.0f + 37.3f * static_cast<float> (k % 7);
                                                       d.reverse = 1.0f;
                                                       d.feedback = 0.7f;
                                                       s.update (d);
                                                   });
        expectRestingMatchesProcessing<sv::Reverb> ("reverb", fs,
                                                    [] (sv::Reverb& s, int)
                                                    {
                                                        sv::ReverbSettings r;
                                                        r.shimmer = 0.6f;
                                                        s.update (r);
                                                    });
    }
}
} // namespace
