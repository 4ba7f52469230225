// Resting through silence: an engine that rests against one that never does, sample by sample,
// over settings whose tails die and settings whose tails never do, with pauses of several lengths.

#include "TestHelpers.h"

#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <functional>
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
        take.left.insert (take.left.end(), phrase.getReadPointer (0), phrase.getReadPointer (0) + phrase.getNumSamples());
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

/** Every stage engaged at the default decays, shimmer 0.3: the tails die. */
sv::BlockSettings everythingEngaged()
{
    sv::BlockSettings s;
    s.levels.swell = 0.5f;
    s.levels.wah = 1.0f;
    s.levels.chorus = 1.0f;
    s.levels.resonator = 1.0f;
    s.levels.delay = 0.5f;
    s.levels.reverb = 0.6f;
    s.drive.amount = 0.5f;
    s.delay.reverse = 0.5f;
    s.reverb.shimmer = 0.3f;
    s.motion.depth = 1.0f;
    return s;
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
    { "freeze", [] (sv::BlockSettings& s) { s.reverb.freeze = 1.0f; }, false },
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
            auto settings = everythingEngaged();
            c.change (settings);
            const auto& take = c.tailsDie ? longTake : shortTake;
            const auto resting = render (take, settings, sv::Resting::whenQuiet, blockSize);
            const auto never = render (take, settings, sv::Resting::never, blockSize);

            size_t firstRest = resting.meters.size();
            for (size_t b = 0; b < resting.meters.size() && firstRest == resting.meters.size(); ++b)
                if (resting.meters[b].resting)
                    firstRest = b;
            ASSERT_EQ (firstRest < resting.meters.size(), c.tailsDie);
            const auto identicalUpTo =
                firstRest < resting.meters.size() ? resting.blockStarts[firstRest] : static_cast<int> (take.left.size());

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
} // namespace
