// The block driver: preparation and the per-block parameter reads that feed the engine.

#include "PluginProcessor.h"

#include <cmath>

namespace
{
// Each atomic is read on its own with relaxed order. A block can therefore see some parameters old
// and some new if several change during the read.
float load (const std::atomic<float>& value) noexcept { return value.load (std::memory_order_relaxed); }
} // namespace

// The maximum block size is not needed: the engine splits any block into chunks of its own.
void SelvaneProcessor::prepareToPlay (double newSampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    sampleRate = newSampleRate;
    engine->prepare (sampleRate);
}

// Returns 120 bpm when there is no play head, no position, no tempo, or a tempo that is not
// finite.
double SelvaneProcessor::readHostTempo()
{
    if (auto* host = getPlayHead())
        if (const auto position = host->getPosition())
            if (const auto bpm = position->getBpm())
                if (std::isfinite (*bpm))
                    return *bpm;
    return 120.0;
}

sv::BlockSettings SelvaneProcessor::readSettings (double samplesPerBeat) const noexcept
{
    sv::BlockSettings s;
    s.mix = load (values.mix);
    s.outGainDb = load (values.outGain);
    s.driveAmt = load (values.driveAmt);
    s.driveTone = load (values.driveTone);
    s.swellAmt = load (values.swellAmt);
    s.swellTime = load (values.swellTime);
    s.wahAmt = load (values.wahAmt);
    s.wahSens = load (values.wahSens);
    s.wahRes = load (values.wahRes);
    s.chorusMix = load (values.chorusMix);
    s.chorusRate = load (values.chorusRate);
    s.chorusDepth = load (values.chorusDepth);
    s.resMix = load (values.resMix);
    s.resRoot = load (values.resRoot);
    s.resDecay = load (values.resDecay);
    s.resDamp = load (values.resDamp);
    s.resSpread = load (values.resSpread);
    s.delayMix = load (values.delayMix);
    // Only the time source in use is read: the division when synced, the free time otherwise.
    s.delaySync = load (values.delaySync);
    // A delaySync value above 0.5 counts as on.
    const bool synced = s.delaySync > 0.5f;
    s.delayDiv = synced ? load (values.delayDiv) : 0.0f;
    s.delayTime = synced ? 0.0f : load (values.delayTime);
    s.delayFb = load (values.delayFb);
    s.delayReverse = load (values.delayReverse);
    s.delayGrit = load (values.delayGrit);
    s.delayTone = load (values.delayTone);
    s.revMix = load (values.revMix);
    s.revSize = load (values.revSize);
    s.revDecay = load (values.revDecay);
    s.revDamp = load (values.revDamp);
    s.revShimmer = load (values.revShimmer);
    s.revFreeze = load (values.revFreeze);
    s.motionRate = load (values.motionRate);
    s.motionDepth = load (values.motionDepth);
    s.samplesPerBeat = samplesPerBeat;
    return s;
}

void SelvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    // An empty buffer leaves the engine and the meters untouched.
    if (numSamples < 1 || numChannels < 1)
        return;

    // The tempo is clamped to at least 20 bpm, which bounds the beat length. Example: 48000 Hz at
    // 120 bpm gives 24000 samples; a host reporting 0 bpm is treated as 20, giving 144000.
    const double samplesPerBeat = (sampleRate * 60.0) / std::max (readHostTempo(), 20.0);
    // A mono buffer passes a null right channel. The engine then uses the left input for both
    // sides and writes only left.
    engine->process (buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr, numSamples,
                     readSettings (samplesPerBeat));

    // The meters are copied into atomics after the block, for readers on other threads.
    const auto m = engine->meters();
    meterIn.store (m.in);
    meterOut.store (m.out);
    meterSwell.store (m.swell);
    meterMotion.store (m.motion);
}
