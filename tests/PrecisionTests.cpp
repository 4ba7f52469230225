// The fast engine (what ships) against the exact one (the C library's functions), sample by
// sample, over every stage alone and everything at once.

#include "TestHelpers.h"

#include "ChainSettings.h"

#include "dsp/MathPolicy.h"
#include "engine/ChainEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

constexpr float tolerance = 1.0e-4f;

struct NamedSignal
{
    const char* name;
    juce::AudioBuffer<float> (*make) (double rate, int length);
};

/** A plucked phrase 100 dB down: the region where relative errors of a kernel would show. */
juce::AudioBuffer<float> nearSilence (double rate, int length)
{
    auto b = test::pluckedPhrase (rate, length);
    b.applyGain (1.0e-5f);
    return b;
}

juce::AudioBuffer<float> sine (double rate, int length) { return test::sine (2, length, 440.0, rate, 0.7f); }

const NamedSignal signals[] = { { "impulse", test::impulse },
                                { "plucked phrase", test::pluckedPhrase },
                                { "sine", sine },
                                { "noise bursts", test::noiseBursts },
                                { "near silence", nearSilence } };

// The chain fully wet with one stage at a time, then everything engaged.
const std::pair<const char*, Settings> settingCases[] = {
    { "drive",
      { { "mix", 1.0f }, { "driveAmt", 1.0f }, { "driveTone", 0.3f }, { "delayMix", 0.0f }, { "revMix", 0.0f } } },
    { "auto-wah",
      { { "mix", 1.0f },
        { "wahAmt", 1.0f },
        { "wahRes", 1.0f },
        { "wahSens", 1.0f },
        { "motionDepth", 1.0f },
        { "motionRate", 3.0f },
        { "delayMix", 0.0f },
        { "revMix", 0.0f } } },
    { "chorus",
      { { "mix", 1.0f },
        { "chorusMix", 1.0f },
        { "chorusDepth", 1.0f },
        { "chorusRate", 5.0f },
        { "delayMix", 0.0f },
        { "revMix", 0.0f } } },
    { "swell",
      { { "mix", 1.0f }, { "swellAmt", 1.0f }, { "swellTime", 30.0f }, { "delayMix", 0.0f }, { "revMix", 0.0f } } },
    { "resonator",
      { { "mix", 1.0f },
        { "resMix", 1.0f },
        { "resDecay", 1.0f },
        { "resDamp", 16000.0f },
        { "resSpread", 1.0f },
        { "delayMix", 0.0f },
        { "revMix", 0.0f } } },
    { "delay",
      { { "mix", 1.0f },
        { "delayMix", 1.0f },
        { "delayFb", 0.9f },
        { "delayReverse", 0.5f },
        { "delayGrit", 0.7f },
        { "delayTime", 60.0f },
        { "revMix", 0.0f } } },
    { "reverb",
      { { "mix", 1.0f },
        { "revMix", 1.0f },
        { "revDecay", 0.8f },
        { "revSize", 0.3f },
        { "revShimmer", 0.4f },
        { "motionDepth", 1.0f },
        { "delayMix", 0.0f } } },
    { "everything, frozen, feedback 1.05",
      { { "mix", 1.0f },
        { "driveAmt", 0.6f },
        { "wahAmt", 1.0f },
        { "chorusMix", 1.0f },
        { "swellAmt", 1.0f },
        { "resMix", 1.0f },
        { "resDecay", 0.8f },
        { "delayMix", 0.7f },
        { "delayFb", 1.05f },
        { "delayReverse", 0.5f },
        { "delayTime", 80.0f },
        { "revMix", 0.8f },
        { "revShimmer", 0.3f },
        { "revFreeze", 1.0f },
        { "motionDepth", 1.0f } } },
};

juce::AudioBuffer<float> render (sv::Precision precision, const Settings& settings,
                                 const juce::AudioBuffer<float>& input, double rate, int block)
{
    SelvaneProcessor p (precision);
    for (const auto& [id, v] : settings)
        test::setParam (p, id, v);
    p.prepareToPlay (rate, block);
    return test::process (p, input, block);
}
} // namespace

// Measured worst difference over 4 s of each case: 2.2e-5 (the auto-wah at Q 10 on noise bursts);
// everything engaged with the reverb frozen and feedback 1.05 stays below 1e-6.
TEST (Precision, FastEngineStaysWithinOneTenThousandthOfTheExactOneOnEverySample)
{
    for (const double rate : { 44100.0, 48000.0 })
        for (const int block : { 1, 64, 512 })
            for (const auto& signal : signals)
            {
                const auto input = signal.make (rate, static_cast<int> (rate));
                for (const auto& [name, settings] : settingCases)
                {
                    const auto exact = render (sv::Precision::exact, settings, input, rate, block);
                    const auto fast = render (sv::Precision::fast, settings, input, rate, block);
                    float worst = 0.0f;
                    int at = 0;
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < input.getNumSamples(); ++i)
                        {
                            const float d = std::abs (fast.getSample (c, i) - exact.getSample (c, i));
                            if (! (d <= worst))
                            {
                                worst = d;
                                at = i;
                            }
                        }
                    EXPECT_LE (worst, tolerance) << name << ", " << signal.name << ", " << rate << " Hz, block "
                                                 << block << ": worst at sample " << at;
                }
            }
}

// Each fast kernel against the C library's double-precision function, rounded to float, over a
// dense set of floats in the range the chain uses it for: at most one ulp apart.
TEST (Precision, FastKernelsAreWithinOneUlpOfTheCorrectlyRoundedValue)
{
    struct Kernel
    {
        const char* name;
        float (*fast) (float);
        double (*reference) (double);
        float from, to;
        std::uint32_t stride; // in float steps
    };
    const Kernel kernels[] = {
        { "tanh", [] (float x) { return sv::FastMath::tanh (x); }, [] (double x) { return std::tanh (x); }, -10.0f,
          10.0f, 257 },
        { "tan", [] (float x) { return sv::FastMath::tan (x); }, [] (double x) { return std::tan (x); }, 0.0f, 1.5394f,
          101 },
        { "exp2", [] (float x) { return sv::FastMath::exp2 (x); }, [] (double x) { return std::exp2 (x); }, -1.0f, 1.0f,
          101 },
    };
    for (const auto& k : kernels)
    {
        long worst = 0;
        float worstAt = 0.0f;
        long checked = 0;
        // Walk the floats in order of their bit patterns, negative and positive halves apart.
        for (const float sign : { -1.0f, 1.0f })
        {
            const float hi = sign > 0.0f ? k.to : -k.from;
            if (hi <= 0.0f)
                continue;
            std::uint32_t end = 0;
            std::memcpy (&end, &hi, sizeof end);
            for (std::uint32_t bits = 0; bits <= end; bits += k.stride)
            {
                float magnitude = 0.0f;
                std::memcpy (&magnitude, &bits, sizeof magnitude);
                const float x = sign * magnitude;
                const long d = test::ulpsBetween (k.fast (x), static_cast<float> (k.reference (x)));
                ++checked;
                if (d > worst)
                {
                    worst = d;
                    worstAt = x;
                }
            }
        }
        EXPECT_LE (worst, 1) << k.name << " at " << worstAt << " (" << checked << " values)";
    }

    // The lanes give what one value at a time gives, and the edges of tanh behave.
    const std::array<float, 6> six { -20.0f, -0.3f, 1.0e-30f, 0.7f, 9.05f, std::numeric_limits<float>::infinity() };
    // Two groups of eight: the six edge values and ten ordinary ones.
    std::vector<float> lanes (six.begin(), six.end()), inputs;
    for (int i = 0; i < 10; ++i)
        lanes.push_back (0.45f * static_cast<float> (i) - 2.0f);
    inputs = lanes;
    sv::FastMath::tanh (lanes.data(), static_cast<int> (lanes.size()));
    for (size_t i = six.size(); i < lanes.size(); ++i)
        EXPECT_EQ (lanes[i], sv::FastMath::tanh (inputs[i])) << inputs[i];
    for (size_t i = 0; i < six.size(); ++i)
        EXPECT_EQ (lanes[i], sv::FastMath::tanh (six[i])) << six[i];
    EXPECT_EQ (lanes[0], -1.0f);
    EXPECT_EQ (lanes[2], 1.0e-30f);
    EXPECT_EQ (lanes[5], 1.0f);
    EXPECT_TRUE (std::isnan (sv::FastMath::tanh (std::numeric_limits<float>::quiet_NaN())));
    float block[19];
    for (int i = 0; i < 19; ++i)
        block[i] = 0.37f * static_cast<float> (i - 9);
    sv::FastMath::tanh (block, 19);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ (block[i], sv::FastMath::tanh (0.37f * static_cast<float> (i - 9))) << i;
}

// The sine lanes must give the C library's bits, not merely close ones (a one-ulp step in an LFO
// sine moves a read tap by a float step of its position). Every float the chain's phases can take,
// [0, 8), one by one; a stride through the rest of the lanes' range and both signs; the edges
// where the lanes hand over to the library.
TEST (Precision, TheSineLanesGiveTheLibrarysBits)
{
    ASSERT_TRUE (sv::sineKernel::matchesLibrary) << "the lanes are off: this C library's sinf gives other bits";

    struct Sweep
    {
        float from, to;
        std::uint32_t stride; // in float steps
    };
    const Sweep sweeps[] = { { 0.0f, 8.0f, 1 }, { 8.0f, 32.0f, 7 }, { -32.0f, 0.0f, 7 } };
    constexpr int blockSize = 4096;
    std::vector<float> values, sines;
    long checked = 0, mismatches = 0;
    float first = 0.0f;
    const auto check = [&]
    {
        sines = values;
        sv::FastMath::sin (sines.data(), static_cast<int> (sines.size()));
        for (size_t i = 0; i < values.size(); ++i)
            if (test::bits (sines[i]) != test::bits (std::sin (values[i])) && mismatches++ == 0)
                first = values[i];
        checked += static_cast<long> (values.size());
        values.clear();
    };
    for (const auto& sweep : sweeps)
    {
        // Walk the magnitudes' bit patterns; the sign comes from the sweep.
        const float sign = sweep.to > 0.0f ? 1.0f : -1.0f;
        const std::uint32_t lo = test::bits (sign > 0.0f ? sweep.from : -sweep.to);
        const std::uint32_t hi = test::bits (sign > 0.0f ? sweep.to : -sweep.from);
        for (std::uint32_t b = lo; b < hi; b += sweep.stride)
        {
            float magnitude = 0.0f;
            std::memcpy (&magnitude, &b, sizeof magnitude);
            values.push_back (sign * magnitude);
            if (values.size() == blockSize)
                check();
        }
        check();
    }
    EXPECT_EQ (mismatches, 0) << "first at " << first << " of " << checked;

    // The edges: zeros, denormals, the tiny threshold, the hand-over at 32, infinities and NaN, in
    // runs of every length up to nine (the lanes' remainder loops) and mixed into a run of lanes.
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> edges { 0.0f,       -0.0f,      1.0e-40f,
                                     -1.0e-40f,  0x1p-12f,   std::nextafter (0x1p-12f, 0.0f),
                                     -0x1p-12f,  31.999998f, -31.999998f,
                                     32.0f,      -32.0f,     1.0e6f,
                                     inf,        -inf,       std::numeric_limits<float>::quiet_NaN(),
                                     6.2831855f, 7.8539815f };
    for (size_t length = 1; length <= 9; ++length)
        for (size_t start = 0; start + length <= edges.size(); ++start)
        {
            std::vector<float> run (edges.begin() + static_cast<long> (start),
                                    edges.begin() + static_cast<long> (start + length));
            auto out = run;
            sv::FastMath::sin (out.data(), static_cast<int> (out.size()));
            for (size_t i = 0; i < run.size(); ++i)
                EXPECT_EQ (test::bits (out[i]), test::bits (std::sin (run[i]))) << run[i];
        }
}

TEST (Precision, TheAvx2TanhGivesTheBaselineLanesBitForBit)
{
    if (! sv::avx2::available)
        GTEST_SKIP() << "this processor has no AVX2";
    // Every 251st bit pattern: both signs, zeros, denormals, the polynomial and the exponential
    // ranges, the clamp, infinities and NaNs.
    using V = sv::stdx::fixed_size_simd<float, 8>;
    std::array<float, 8> group {};
    long mismatches = 0;
    std::uint64_t first = 0;
    for (std::uint64_t pattern = 0; pattern < (std::uint64_t { 1 } << 32); pattern += 251 * 8)
    {
        for (std::uint32_t lane = 0; lane < 8; ++lane)
        {
            const auto b = static_cast<std::uint32_t> (pattern + 251 * lane);
            std::memcpy (&group[lane], &b, sizeof b);
        }
        std::array<float, 8> fast = group;
        ASSERT_EQ (sv::avx2::tanh (fast.data(), 8), 8);
        std::array<float, 8> baseline {};
        sv::FastMath::tanh (V (group.data(), sv::stdx::element_aligned))
            .copy_to (baseline.data(), sv::stdx::element_aligned);
        for (size_t lane = 0; lane < 8; ++lane)
            if (test::bits (fast[lane]) != test::bits (baseline[lane]) && mismatches++ == 0)
                first = pattern + 251 * lane;
    }
    EXPECT_EQ (mismatches, 0) << "first at bit pattern " << first;
}

// The chain's block loop built for AVX2 against the baseline build of the same code: every output
// bit and every meter, with tails that rest and tails that never do, in blocks of awkward sizes.
TEST (Precision, TheAvx2ChainGivesTheBaselineChainBitForBit)
{
    if (! sv::avx2::available)
        GTEST_SKIP() << "this processor has no AVX2";
    constexpr double rate = 48000.0;
    // The plucked phrase, noise bursts, a stretch of silence long enough to rest in, a sample that
    // is not a number and the phrase again.
    const auto phrase = test::pluckedPhrase (rate, static_cast<int> (rate));
    const auto noise = test::noiseBursts (rate, static_cast<int> (rate));
    std::vector<float> left, right;
    for (const auto* b : { &phrase, &noise })
        for (int i = 0; i < b->getNumSamples(); ++i)
        {
            left.push_back (b->getSample (0, i));
            right.push_back (b->getSample (1, i));
        }
    left.resize (left.size() + static_cast<size_t> (25 * rate), 0.0f);
    right.resize (left.size(), 0.0f);
    left.push_back (std::numeric_limits<float>::quiet_NaN());
    right.push_back (std::numeric_limits<float>::infinity());
    for (int i = 0; i < phrase.getNumSamples(); ++i)
    {
        left.push_back (phrase.getSample (0, i));
        right.push_back (phrase.getSample (1, i));
    }

    auto everything = test::everythingEngaged();
    everything.levels.outGainDb = 3.0f;
    everything.wah.resonance = 1.0f;
    everything.delay.grit = 0.7f;
    auto frozen = everything;
    frozen.reverb.freeze = true;
    frozen.reverb.shimmer = 1.0f;
    frozen.delay.feedback = 1.05f;

    for (const auto& [name, settings] :
         { std::pair { "everything engaged", everything }, std::pair { "frozen, shimmer 1, feedback 1.05", frozen } })
        for (const int block : { 61, 512 })
        {
            sv::chain::ChainEngine<sv::FastMath> baseline (sv::Resting::whenQuiet, false);
            sv::chain::ChainEngine<sv::FastMath> avx2 (sv::Resting::whenQuiet, true);
            baseline.prepare (rate);
            avx2.prepare (rate);
            auto l0 = left, r0 = right, l1 = left, r1 = right;
            long mismatches = 0;
            size_t first = 0;
            bool rested = false;
            const auto n = static_cast<int> (left.size());
            for (int start = 0; start < n; start += block)
            {
                const int count = std::min (block, n - start);
                baseline.process (l0.data() + start, r0.data() + start, count, settings);
                avx2.process (l1.data() + start, r1.data() + start, count, settings);
                const auto a = baseline.meters(), b = avx2.meters();
                EXPECT_TRUE (test::bits (a.in) == test::bits (b.in) && test::bits (a.out) == test::bits (b.out) &&
                             test::bits (a.swell) == test::bits (b.swell) &&
                             test::bits (a.motion) == test::bits (b.motion) && a.resting == b.resting)
                    << name << ", block " << block << ", meters after sample " << start;
                rested = rested || a.resting;
            }
            for (size_t i = 0; i < l0.size(); ++i)
                if ((test::bits (l0[i]) != test::bits (l1[i]) || test::bits (r0[i]) != test::bits (r1[i])) &&
                    mismatches++ == 0)
                    first = i;
            EXPECT_EQ (mismatches, 0) << name << ", block " << block << ": first at sample " << first;
            // Where the tails die, both rest in the silence; frozen, neither does.
            EXPECT_EQ (rested, ! settings.reverb.freeze) << name;
        }
}
