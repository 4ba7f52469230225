/*
 * The processor joins the parameter table to the engine. The constructor builds the parameter tree
 * from the layout, keeps a pointer to each parameter's atomic plain value in table order, and sets
 * every parameter to its default once. Each processBlock reads the host tempo and turns every
 * value into block settings through the table's setIn. It then runs the engine on the first two
 * channels and publishes the engine's meters for the editor. State leaves as the tree's XML and
 * comes back only through the savedState checks.
 */
#include "PluginProcessor.h"

#include "ParameterLayout.h"
#include "SavedState.h"
#include "ui/PluginEditor.h"

#include <cmath>

SelvaneProcessor::SelvaneProcessor (sv::Precision precision, sv::Resting resting)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", sv::createLayout()), engine (sv::makeEngine (precision, resting))
{
    for (size_t i = 0; i < sv::numParameters; ++i)
    {
        // Slot i must be the parameter at parameterTable[i], because readSettings feeds values[i]
        // to that entry's setIn.
        values[i] = parameters.getRawParameterValue (sv::parameterTable[i].id);
        jassert (values[i] != nullptr); // the layout is made from the same table
    }

    // The parameter tree holds a parameter's default unrounded until the parameter is first set
    // (5999.9995 Hz for the delay tone's 6000 Hz, on its skewed range), so the chain heard a
    // control never touched a hair apart from one set to its default. Set once, every parameter
    // starts at its own default value.
    for (auto* parameter : getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

SelvaneProcessor::~SelvaneProcessor() = default;

void SelvaneProcessor::readValuesFrom (ValueSource& source) noexcept
{
    // Every pointer is replaced, so from here on the tree's own values no longer reach the chain.
    for (size_t i = 0; i < sv::numParameters; ++i)
        values[i] = &source[i];
}

const juce::String SelvaneProcessor::getName() const { return "Selvane"; }
void SelvaneProcessor::releaseResources() {}
double SelvaneProcessor::getTailLengthSeconds() const { return 8.0; }
bool SelvaneProcessor::acceptsMidi() const { return false; }
bool SelvaneProcessor::producesMidi() const { return false; }
bool SelvaneProcessor::isMidiEffect() const { return false; }
juce::AudioProcessorEditor* SelvaneProcessor::createEditor() { return new SelvaneEditor (*this); }
bool SelvaneProcessor::hasEditor() const { return true; }
int SelvaneProcessor::getNumPrograms() { return 1; }
int SelvaneProcessor::getCurrentProgram() { return 0; }
void SelvaneProcessor::setCurrentProgram (int) {}
const juce::String SelvaneProcessor::getProgramName (int) { return {}; }
void SelvaneProcessor::changeProgramName (int, const juce::String&) {}

bool SelvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Input and output must match and be mono or stereo; mono in with stereo out is refused.
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

void SelvaneProcessor::prepareToPlay (double newSampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    // Stored for processBlock, which derives the samples per beat from it.
    sampleRate = newSampleRate;
    engine->prepare (sampleRate);
}

double SelvaneProcessor::readHostTempo()
{
    if (auto* host = getPlayHead())
        if (const auto position = host->getPosition())
            if (const auto bpm = position->getBpm())
                if (std::isfinite (*bpm))
                    return *bpm;
    // Used when there is no play head, no position, no tempo, or a tempo that is not finite.
    return 120.0;
}

sv::BlockSettings SelvaneProcessor::readSettings (double samplesPerBeat) const noexcept
{
    sv::BlockSettings s;
    for (size_t i = 0; i < sv::numParameters; ++i)
        sv::parameterTable[i].setIn (s, values[i]->load (std::memory_order_relaxed));
    // The beat length is not a parameter, so it is filled in after the table loop.
    s.delay.samplesPerBeat = samplesPerBeat;
    return s;
}

void SelvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    // An empty block returns before the meters, so they keep the last block's readings.
    if (numSamples < 1 || numChannels < 1)
        return;

    // At 48000 Hz and 120 bpm this gives 48000 × 60 / 120 = 24000 samples. The floor of 20 bpm
    // keeps a reported 0 from dividing by zero and gives 144000 instead.
    const double samplesPerBeat = (sampleRate * 60.0) / std::max (readHostTempo(), 20.0);
    // A mono buffer passes nullptr as the right channel.
    engine->process (buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr, numSamples,
                     readSettings (samplesPerBeat));

    const auto m = engine->meters();
    meterIn.store (m.in);
    meterOut.store (m.out);
    meterSwell.store (m.swell);
    meterMotion.store (m.motion);
}

void SelvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    // When the tree yields no XML, destData is left as it was.
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

std::unique_ptr<juce::XmlElement> SelvaneProcessor::readStateXml (const void* data, int sizeInBytes)
{
    return sv::savedState::readXml (data, sizeInBytes);
}

void SelvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A block that fails the checks or gives no valid tree leaves the current state untouched.
    if (const auto xml = sv::savedState::readXml (data, sizeInBytes))
        if (auto tree = sv::savedState::treeToRestore (*xml, parameters); tree.isValid())
            parameters.replaceState (tree);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new SelvaneProcessor(); }
