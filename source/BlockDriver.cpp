// The block driver: preparation, per-block parameter reads and the per-sample chain.

#include "PluginProcessor.h"

#include <cmath>

namespace
{
constexpr double smoothingSeconds = 0.03;

float load (const std::atomic<float>& value) noexcept
{
    return value.load (std::memory_order_relaxed);
}

/** A sample from the device or host that is not finite becomes silence before it reaches any
    filter memory. */
float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}
} // namespace

void SelvaneProcessor::prepareStages()
{
    // In chain order; the reverb prepares its shimmer shifter.
    drive.prepare (sampleRate);
    swell.prepare (sampleRate);
    wah.prepare (sampleRate);
    chorus.prepare (sampleRate);
    resonator.prepare (sampleRate);
    delay.prepare (sampleRate);
    reverb.prepare (sampleRate);
}

void SelvaneProcessor::prepareToPlay (double newSampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    sampleRate = newSampleRate;
    prepareStages();

    motionPhase = 0.0f;

    for (auto* s : { &mixSmooth, &outGainSmooth, &chorusMixSmooth, &resMixSmooth, &delayMixSmooth, &revMixSmooth,
                     &swellAmtSmooth, &wahAmtSmooth })
        s->reset (sampleRate, smoothingSeconds);
}

double SelvaneProcessor::readHostTempo()
{
    if (auto* host = getPlayHead())
        if (const auto position = host->getPosition())
            if (const auto bpm = position->getBpm())
                if (std::isfinite (*bpm))
                    return *bpm;
    return 120.0;
}

void SelvaneProcessor::updateStages (double samplesPerBeat)
{
    drive.update (load (values.driveAmt), load (values.driveTone));
    swell.update (load (values.swellTime));
    wah.update (load (values.wahSens), load (values.wahRes));
    chorus.update (load (values.chorusRate), load (values.chorusDepth));
    resonator.update (load (values.resRoot), load (values.resDecay), load (values.resDamp), load (values.resSpread));

    // Only the time source in use is read: the division when synced, the free time otherwise.
    const float sync = load (values.delaySync);
    const bool synced = sync > 0.5f;
    const float division = synced ? load (values.delayDiv) : 0.0f;
    const float time = synced ? 0.0f : load (values.delayTime);
    delay.update (samplesPerBeat, sync, division, time, load (values.delayFb), load (values.delayReverse),
                  load (values.delayGrit), load (values.delayTone));

    reverb.update (load (values.revFreeze), load (values.revSize), load (values.revDecay), load (values.revDamp),
                   load (values.revShimmer));
}

void SelvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (numSamples < 1 || numChannels < 1)
        return;

    const double samplesPerBeat = (sampleRate * 60.0) / std::max (readHostTempo(), 20.0);
    lastSamplesPerBeat = samplesPerBeat;
    updateStages (samplesPerBeat);

    const float motionDepth = load (values.motionDepth);
    motionIncrement = (load (values.motionRate) * sv::twoPi) / static_cast<float> (sampleRate);

    mixSmooth.setTargetValue (load (values.mix));
    outGainSmooth.setTargetValue (juce::Decibels::decibelsToGain (load (values.outGain)));
    chorusMixSmooth.setTargetValue (load (values.chorusMix));
    resMixSmooth.setTargetValue (load (values.resMix));
    delayMixSmooth.setTargetValue (load (values.delayMix));
    revMixSmooth.setTargetValue (load (values.revMix));
    swellAmtSmooth.setTargetValue (load (values.swellAmt));
    wahAmtSmooth.setTargetValue (load (values.wahAmt));

    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    float swellGain = 1.0f;
    float motion = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        // Dry input, held for the global mix.
        const float xL = finiteOrZero (left[i]);
        const float xR = right != nullptr ? finiteOrZero (right[i]) : xL;

        inPeak = std::max (0.999f * inPeak, std::abs (xL));

        motionPhase += motionIncrement;
        if (motionPhase > sv::twoPi)
            motionPhase -= sv::twoPi;
        motion = std::sin (motionPhase) * motionDepth;

        const auto driven = drive.process (xL, xR);
        const auto wahed = wah.process (driven.l, driven.r, motion, wahAmtSmooth.getNextValue());
        const auto chorused = chorus.process (wahed.l, wahed.r, chorusMixSmooth.getNextValue());
        const auto swelled = swell.process (chorused.l, chorused.r, swellAmtSmooth.getNextValue());
        swellGain = swelled.gain;

        const auto strings = resonator.process (swelled.signal.l, swelled.signal.r);
        const float resMix = resMixSmooth.getNextValue();
        const float pL = swelled.signal.l + resMix * strings.l;
        const float pR = swelled.signal.r + resMix * strings.r;

        const auto delayed = delay.process (pL, pR, delayMixSmooth.getNextValue());
        const auto wet = reverb.process (delayed.l, delayed.r, revMixSmooth.getNextValue(), motion);

        const float mx = mixSmooth.getNextValue();
        const float gain = outGainSmooth.getNextValue();

        const float oL = std::tanh (gain * (xL + mx * (wet.l - xL)));
        left[i] = oL;
        if (right != nullptr)
            right[i] = std::tanh (gain * (xR + mx * (wet.r - xR)));

        outPeak = std::max (0.999f * outPeak, std::abs (oL));
    }

    meterIn.store (inPeak);
    meterOut.store (outPeak);
    meterSwell.store (swellGain);
    meterMotion.store (motion);
}
