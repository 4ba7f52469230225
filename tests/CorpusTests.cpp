// A fixed corpus of renders whose digests are kept in tests/data/corpus-digests.txt: every factory
// preset and the sweep settings, on a plucked phrase, noise bursts and an impulse, at 44.1 and
// 96 kHz, in blocks of 1, 64 and 4096. A change to the engine that is meant to leave the sound alone
// must leave every digest as it is, bit for bit. After a change that is meant to be heard, write the
// file again with SELVANE_WRITE_CORPUS=1 and say why in the commit.

#include "TestHelpers.h"

#include "presets/Presets.h"

#include <cstdint>
#include <functional>
#include <map>

namespace
{
/** FNV-1a over the bit patterns of both channels, sample by sample, left then right. */
std::uint64_t digest (const juce::AudioBuffer<float>& b)
{
    std::uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int c = 0; c < b.getNumChannels(); ++c)
        {
            const auto word = test::bits (b.getSample (c, i));
            for (int k = 0; k < 4; ++k)
            {
                h ^= (word >> (8 * k)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

struct Setting
{
    juce::String name;
    /** Sets the processor up before the render. */
    std::function<void (SelvaneProcessor&)> apply;
    /** Random plain values in every block, from a fixed seed. */
    bool randomEveryBlock = false;
};

std::vector<Setting> settings()
{
    std::vector<Setting> out;
    out.push_back ({ "defaults", [] (SelvaneProcessor&) {} });
    for (const auto& preset : sv::presets::factory())
        out.push_back (
            { "preset " + preset.slug, [&preset] (SelvaneProcessor& p) { sv::presets::apply (preset, p); } });
    for (const float normalised : { 0.0f, 1.0f })
        out.push_back ({ normalised == 0.0f ? "every parameter at its minimum" : "every parameter at its maximum",
                         [normalised] (SelvaneProcessor& p)
                         {
                             for (auto* param : p.getParameters())
                                 param->setValueNotifyingHost (normalised);
                         } });
    out.push_back ({ "random values every block", [] (SelvaneProcessor&) {}, true });
    return out;
}

struct Signal
{
    const char* name;
    juce::AudioBuffer<float> (*make) (double rate, int length);
};

constexpr Signal signals[] = { { "plucked phrase", test::pluckedPhrase },
                               { "noise bursts", test::noiseBursts },
                               { "impulse", test::impulse } };

juce::AudioBuffer<float> render (const Setting& setting, const Signal& signal, double rate, int blockSize,
                                 sv::Precision precision)
{
    SelvaneProcessor p (precision);
    setting.apply (p);
    p.prepareToPlay (rate, blockSize);
    auto out = signal.make (rate, static_cast<int> (rate)); // one second
    juce::Random random (7);
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += blockSize)
    {
        if (setting.randomEveryBlock)
            for (auto* param : p.getParameters())
                param->setValueNotifyingHost (random.nextFloat());
        const int n = std::min (blockSize, out.getNumSamples() - start);
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        p.processBlock (block, midi);
    }
    return out;
}

/** Every case of the corpus, "setting | signal | rate | block | precision" to its digest. */
std::map<juce::String, juce::String> renderCorpus()
{
    struct Run
    {
        double rate;
        int blockSize;
        sv::Precision precision;
    };
    // The fast engine ships: every rate and block size. The exact one is the reference of the
    // precision tests: one rate and block size keeps it pinned too.
    const Run runs[] = { { 44100.0, 1, sv::Precision::fast },    { 44100.0, 64, sv::Precision::fast },
                         { 44100.0, 4096, sv::Precision::fast }, { 96000.0, 1, sv::Precision::fast },
                         { 96000.0, 64, sv::Precision::fast },   { 96000.0, 4096, sv::Precision::fast },
                         { 44100.0, 64, sv::Precision::exact } };
    std::map<juce::String, juce::String> out;
    for (const auto& setting : settings())
        for (const auto& signal : signals)
            for (const auto& run : runs)
            {
                const auto key = setting.name + " | " + signal.name + " | " + juce::String (run.rate) + " Hz | block " +
                                 juce::String (run.blockSize) + " | " +
                                 (run.precision == sv::Precision::fast ? "fast" : "exact");
                out[key] = juce::String::toHexString (static_cast<juce::int64> (digest (render (
                                                          setting, signal, run.rate, run.blockSize, run.precision))))
                               .paddedLeft ('0', 16);
            }
    return out;
}

juce::File digestsFile() { return juce::File (SELVANE_TEST_DATA_DIR).getChildFile ("corpus-digests.txt"); }
} // namespace

TEST (Corpus, EveryRenderIsBitForBitWhatTheKeptDigestsSay)
{
    const auto corpus = renderCorpus();

    if (std::getenv ("SELVANE_WRITE_CORPUS") != nullptr)
    {
        juce::String text (
            "# Digests of the render corpus (tests/CorpusTests.cpp): case = FNV-1a of the output bits.\n");
        for (const auto& [key, value] : corpus)
            text << key << " = " << value << "\n";
        ASSERT_TRUE (digestsFile().replaceWithText (text));
        GTEST_SKIP() << "wrote " << digestsFile().getFullPathName();
    }

    std::map<juce::String, juce::String> kept;
    juce::StringArray lines;
    digestsFile().readLines (lines);
    for (const auto& line : lines)
        if (line.isNotEmpty() && ! line.startsWith ("#"))
            kept[line.upToLastOccurrenceOf (" = ", false, false)] = line.fromLastOccurrenceOf (" = ", false, false);

    ASSERT_EQ (kept.size(), corpus.size()) << "the corpus and the kept digests list different cases";
    int differing = 0;
    for (const auto& [key, value] : corpus)
    {
        const auto found = kept.find (key);
        ASSERT_NE (found, kept.end()) << key << " has no kept digest";
        if (found->second != value && ++differing <= 20)
            ADD_FAILURE() << key << ": " << value << ", kept " << found->second;
    }
    EXPECT_EQ (differing, 0) << "of " << corpus.size() << " renders";
}
