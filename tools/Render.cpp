/*
 * Carries out one render and the helpers the batch form shares. configure applies options to a
 * processor in a fixed order: state file, then preset, then --set values. renderFile opens and
 * checks the input, sets a mono or stereo layout and the input's sample rate, and streams the file
 * plus a tail of silence through the processor into a WavWriter. saveState writes the processor's
 * state when asked, and runOne chains these for a single file.
 */
#include "Render.h"

#include "AudioInput.h"
#include "Progress.h"
#include "WavWriter.h"
#include "io/SafeFile.h"
#include "plugin/ParameterText.h"
#include "plugin/PluginProcessor.h"
#include "plugin/PresetFolders.h"
#include "presets/Presets.h"

#include <cstdio>

namespace sv::render
{
namespace
{
    /** A play head that reports one fixed tempo, as a host with a steady transport does. */
    class FixedTempoPlayHead final : public juce::AudioPlayHead
    {
    public:
        explicit FixedTempoPlayHead (double bpmToReport) : bpm (bpmToReport) {}

        // Only the tempo is filled in; every other position field is left unset.
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            return info;
        }

    private:
        double bpm;
    };

} // namespace

// Returning the status lets callers write return fail (...) in one step.
int fail (const Failure& f)
{
    std::fprintf (stderr, "selvane-render: %s\n", f.message.toRawUTF8());
    return f.status;
}

juce::File resolve (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); }

void warning (const juce::String& message)
{
    std::fprintf (stderr, "selvane-render: warning: %s\n", message.toRawUTF8());
}

// Both files must exist for the link-target comparison, so an output that does not exist yet
// matches only by identical path.
bool sameFile (const juce::File& a, const juce::File& b)
{
    return a == b || (a.existsAsFile() && b.existsAsFile() && a.getLinkedTarget() == b.getLinkedTarget());
}

// The order is deliberate: a preset replaces what a state file loaded, and --set values come last
// so they override both.
std::optional<Failure> configure (const Options& o, SelvaneProcessor& processor)
{
    auto loadState = [&] (const juce::File& file, const juce::String& shownAs) -> std::optional<Failure>
    {
        juce::MemoryBlock block;
        if (! file.existsAsFile() || ! file.loadFileAsData (block))
            return badInput ("cannot read state file '" + shownAs + "'");
        // The bytes are parsed once first, so setStateInformation is never given a file that
        // readStateXml rejects.
        if (SelvaneProcessor::readStateXml (block.getData(), static_cast<int> (block.getSize())) == nullptr)
            return badInput ("'" + shownAs + "' is not a Selvane state file");
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        return std::nullopt;
    };
    if (o.stateFile.isNotEmpty())
        if (auto failure = loadState (resolve (o.stateFile), o.stateFile))
            return failure;
    if (o.preset.isNotEmpty())
    {
        // The built-in factory presets first, so a name always means the same sound; then the
        // presets saved in the user's folder and the installed ones.
        if (const auto* preset = presets::find (o.preset))
            presets::apply (*preset, processor);
        else if (const auto saved = presetFolders::findStateFile (o.preset); saved.existsAsFile())
        {
            if (auto failure = loadState (saved, saved.getFullPathName()))
                return failure;
        }
        else
        {
            juce::StringArray savedNames;
            for (const auto& f : presetFolders::allStateFiles())
                savedNames.add (f.getFileNameWithoutExtension());
            // Suggestions draw on the factory presets and on the names of saved state files, at
            // most 3 of them.
            return badInput ("no preset named '" + o.preset +
                             "'; nearest: " + presets::nearest (o.preset, 3, savedNames).joinIntoString (", ") +
                             " (see --list-presets)");
        }
    }
    // The first text that is not accepted stops the loop; parameters set before it keep their new
    // values.
    for (const auto& [id, text] : o.sets)
        if (auto problem = setParameterFromText (processor, id, text))
            return badInput (*problem);
    return std::nullopt;
}

std::optional<Failure> renderFile (const Options& o, SelvaneProcessor& processor, const juce::File& inputFile,
                                   const juce::String& inputName, const juce::File& outputFile,
                                   const juce::String& outputName,
                                   const std::function<void (juce::int64, juce::int64)>& progress,
                                   const std::function<void (const juce::String&)>& warn)
{
    if (! inputFile.existsAsFile())
        return badInput ("cannot read '" + inputName + "': no such file");
    auto opened = openInput (inputFile.createInputStream());
    if (const auto* problem = std::get_if<juce::String> (&opened))
        return badInput ("cannot read '" + inputName + "': " + *problem);
    auto& input = std::get<OpenedInput> (opened);
    auto& reader = *input.reader;
    const auto& header = input.header;
    // A truncated file is not an error: only the frames actually present are rendered, after a
    // warning.
    if (header.framesPresent < header.framesDeclared)
        warn ("'" + inputName + "' is cut short: found " + juce::String (header.framesPresent) + " of " +
              juce::String (header.framesDeclared) + " frames; rendering those");

    const auto numChannels = static_cast<int> (reader.numChannels);
    const double rate = reader.sampleRate;

    // Configure and prepare as a host does.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    // openInput passes only one or two channels, so the layout is mono or stereo, with output
    // matching input.
    if (! processor.setBusesLayout (layout))
        return Failure { 1, "the processor refused a " + juce::String (numChannels) + "-channel layout" };

    std::unique_ptr<FixedTempoPlayHead> playHead;
    if (o.tempo)
    {
        playHead = std::make_unique<FixedTempoPlayHead> (*o.tempo);
        processor.setPlayHead (playHead.get());
    }
    // The play head is local to this call, so the guard clears the processor's pointer on every
    // return path, including the early failures below.
    const juce::ErasedScopeGuard forgetPlayHead ([&processor] { processor.setPlayHead (nullptr); });
    processor.setRateAndBufferSizeDetails (rate, o.blockSize);
    processor.prepareToPlay (rate, o.blockSize);

    // --tail wins over the processor's own tail length. For example, 100000 input frames at 44100
    // Hz with a 1.5 s tail gives 66150 extra frames, 166150 in all.
    const double tail = o.tailSeconds.value_or (processor.getTailLengthSeconds());
    const auto inputLength = header.framesPresent;
    const auto totalLength = inputLength + static_cast<juce::int64> (std::llround (tail * rate));
    const auto format = o.format == SampleFormat::f32   ? WavWriter::Format::f32
                        : o.format == SampleFormat::s24 ? WavWriter::Format::s24
                                                        : WavWriter::Format::s16;
    WavWriter writer (outputFile, outputName, rate, numChannels, format, totalLength);
    if (const auto& problem = writer.problem())
        return Failure { 1, *problem };

    juce::AudioBuffer<float> buffer (numChannels, o.blockSize);
    juce::MidiBuffer midi;
    for (juce::int64 position = 0; position < totalLength;)
    {
        // Every block is full except possibly the last; 166150 frames with a block size of 512
        // give 324 full blocks and one of 262.
        const int n = static_cast<int> (std::min<juce::int64> (o.blockSize, totalLength - position));
        // The buffer's memory is kept when the block shrinks, and clear() zeroes everything, so
        // the frames past the input stay silent for the tail.
        buffer.setSize (numChannels, n, false, false, true);
        buffer.clear();
        if (position < inputLength)
        {
            const int fromFile = static_cast<int> (std::min<juce::int64> (n, inputLength - position));
            // Near the end of the input, fromFile can be smaller than n; the rest of the block
            // stays zero. The right channel is read only for stereo.
            if (! reader.read (&buffer, 0, fromFile, position, true, numChannels > 1))
                return Failure { 1, "reading '" + inputName + "' failed" };
        }
        // No MIDI is ever sent; the buffer stays empty.
        processor.processBlock (buffer, midi);
        if (! writer.write (buffer, n))
            return Failure { 1, writer.problem().value_or ("writing '" + outputName + "' failed") };
        position += n;
        progress (position, totalLength);
    }
    // finish can still fail after every block was written, so its problem is returned as well.
    if (auto problem = writer.finish())
        return Failure { 1, *problem };
    return std::nullopt;
}

// Asking for no state file makes this a no-op that succeeds.
std::optional<Failure> saveState (const Options& o, SelvaneProcessor& processor)
{
    if (o.saveStateFile.isEmpty())
        return std::nullopt;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    if (auto problem =
            io::writeFileSafely (resolve (o.saveStateFile), block.getData(), block.getSize(), o.saveStateFile))
        return Failure { 1, *problem };
    return std::nullopt;
}

int runOne (const Options& o)
{
    const auto inputFile = resolve (o.input);
    const auto outputFile = resolve (o.output);
    // This is checked before configuring, so the cheapest refusal comes first.
    if (sameFile (inputFile, outputFile))
        return fail (badInput ("OUTPUT must not be the same file as INPUT"));

    SelvaneProcessor processor;
    if (auto failure = configure (o, processor))
        return fail (*failure);

    Progress progress (! o.quiet);
    const auto failure = renderFile (
        o, processor, inputFile, o.input, outputFile, o.output,
        [&progress] (juce::int64 done, juce::int64 total) { progress.update (done, total); }, warning);
    // The bar line is cleared before any failure message is printed, so the message does not land
    // on top of it.
    progress.finish();
    if (failure)
        return fail (*failure);
    if (auto stateFailure = saveState (o, processor))
        return fail (*stateFailure);
    return 0;
}
} // namespace sv::render
