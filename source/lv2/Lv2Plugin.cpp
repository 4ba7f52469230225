// The LV2 plug-in's entry points: a plain control-port plug-in over the shared processor. Any
// host can run it: nothing is required of the host, every block length works (the processor is
// block-length independent), and run() allocates, locks, logs and calls the system for nothing.

#include "MessageLoop.h"

#include "Lv2Instance.h"

#include <lv2/time/time.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace sv::lv2
{
// Members are built in declaration order and destroyed in reverse: the runtime is set up after
// atoms and before the thread, and torn down in the opposite order.
struct Instance::MessageLoop
{
    WindowManagerAtoms atoms;
    juce::ScopedJuceInitialiser_GUI runtime;
    juce::SharedResourcePointer<juce::detail::MessageThread> thread;
};

// Before any tempo arrives this returns an empty result. After that, the position carries only the
// tempo.
juce::Optional<juce::AudioPlayHead::PositionInfo> HostTime::getPosition() const
{
    if (! bpm)
        return {};
    PositionInfo position;
    position.setBpm (*bpm);
    return position;
}

// messageLoop is declared before processor, so it is constructed first and destroyed last.
Instance::Instance (double rate, const LV2_URID_Map* map)
    : messageLoop (std::make_unique<MessageLoop>()), sampleRate (rate)
{
    // Each parameter starts from the processor's current raw value. That value is published to
    // values before readValuesFrom() connects the processor to them.
    for (size_t i = 0; i < numParameters; ++i)
    {
        const auto& spec = parameterTable[i];
        parameters[i] = processor.parameters.getParameter (spec.id);
        held[i] = { processor.parameters.getRawParameterValue (spec.id)->load(), true };
        values[i].store (held[i].value, std::memory_order_relaxed);
    }
    processor.readValuesFrom (values);
    processor.setPlayHead (&hostTime);
    // Prepared once for blocks of up to 4096 samples; run() cuts longer blocks to fit.
    processor.setRateAndBufferSizeDetails (sampleRate, preparedBlock);
    processor.prepareToPlay (sampleRate, preparedBlock);

    // Without a URID map every urid stays 0, and readHostTime() returns at once, so no host tempo
    // is ever read.
    if (map != nullptr)
    {
        const auto urid = [map] (const char* uri) { return map->map (map->handle, uri); };
        urids = { urid (LV2_ATOM__Object),   urid (LV2_ATOM__Blank),
                  urid (LV2_TIME__Position), urid (LV2_TIME__beatsPerMinute),
                  urid (LV2_ATOM__Float),    urid (LV2_ATOM__Double),
                  urid (LV2_ATOM__Int),      urid (LV2_ATOM__Long) };
    }
}

Instance::~Instance() { processor.releaseResources(); }

void Instance::connect (std::uint32_t index, void* data) noexcept
{
    // The ranges are tested in ascending order, so the layout audioIn < audioOut < firstParameter
    // decides which array an index lands in. Indices that match no port are ignored.
    if (index < port::audioOut)
        audioIn[index - port::audioIn] = static_cast<const float*> (data);
    else if (index < port::firstParameter)
        audioOut[index - port::audioOut] = static_cast<float*> (data);
    else if (port::isParameter (index))
        controls[index - port::firstParameter] = static_cast<const float*> (data);
    else if (index == port::enabled)
        enabled = static_cast<const float*> (data);
    else if (index == port::latency)
        latency = static_cast<float*> (data);
    else if (index >= port::firstMeter && index < port::firstMeter + port::numMeters)
        meterPorts[index - port::firstMeter] = static_cast<float*> (data);
    else if (index == port::control)
        events = static_cast<const LV2_Atom_Sequence*> (data);
}

void Instance::activate()
{
    // A new start: no tails, no host tempo, and every port read afresh by the first run.
    processor.prepareToPlay (sampleRate, preparedBlock);
    // Forgets the tempo; it returns only when the next time:Position with a tempo arrives.
    hostTime.bpm.reset();
    // Makes readControls() take every port on the next run, even if its bits are unchanged.
    seenAny.fill (false);
    // The next readControls() settles the bypass once, after the enabled port has been applied.
    settleBypass = true;
}

void Instance::readControls() noexcept
{
    for (size_t i = 0; i < numParameters; ++i)
    {
        if (controls[i] == nullptr)
            continue;
        const float value = *controls[i];
        const auto bits = std::bit_cast<std::uint32_t> (value);
        // Compares bits, not values, so a change between -0 and +0 counts, and a NaN that stays
        // the same is skipped after the first time it is seen.
        if (seenAny[i] && bits == seen[i])
            continue;
        seen[i] = bits;
        seenAny[i] = true;
        // The NaN's bits are recorded before this skip, so it is not looked at again until the
        // port changes.
        if (std::isnan (value))
            continue; // keeps the value it had

        // Within the port's range, then held as the parameter itself would hold it: the same
        // bits as the editor, the presets and the render tool's --set give the chain.
        const auto& spec = parameterTable[i];
        // Example: a choice with four entries is clamped to 0..3, a toggle to 0..1, and a real
        // parameter to its start..end. These are the ranges pluginTurtle() declares.
        const float top = spec.kind == ParameterKind::choice   ? static_cast<float> (spec.choices.size() - 1)
                          : spec.kind == ParameterKind::toggle ? 1.0f
                                                               : spec.end;
        const float bottom = spec.kind == ParameterKind::real ? spec.start : 0.0f;
        // afterSetting() turns the clamped port value into the held value. The relaxed store
        // publishes it to the processor's value source.
        held[i] = afterSetting (*parameters[i], spec.kind, held[i], std::clamp (value, bottom, top));
        values[i].store (held[i].value, std::memory_order_relaxed);
    }

    // Above 0.5 means enabled and turns bypass off; anything else bypasses with trails. A NaN
    // leaves the bypass state unchanged.
    if (enabled != nullptr && ! std::isnan (*enabled))
        processor.setBypass (*enabled > 0.5f ? Bypass::off : Bypass::trails);
    // Runs only on the first run after construction or activate(), so the settled state is the one
    // the enabled port just set.
    if (settleBypass)
    {
        processor.settleBypass();
        settleBypass = false;
    }
}

namespace
{
    /** A value of type T from bytes that may be aligned to 4 only: hosts hand over event buffers
        whose events are not always on 8-byte boundaries. */
    template <typename T> T readAt (const std::uint8_t* bytes) noexcept
    {
        // memcpy reads without assuming the alignment of T.
        T value;
        std::memcpy (&value, bytes, sizeof (T));
        return value;
    }

    // Rounds up to a multiple of 8, as atoms are padded. Examples: 13 becomes 16, and 16 stays 16.
    constexpr std::uint32_t padded (std::uint32_t size) noexcept { return (size + 7u) & ~7u; }
} // namespace

void Instance::readHostTime() noexcept
{
    // Every event and property is read within the sizes the sequence and the object give.
    if (events == nullptr || urids.position == 0)
        return;
    // The sequence is an LV2_Atom header followed by its body. sequenceSize counts the body bytes
    // only, so every offset is measured from body.
    const auto* bytes = reinterpret_cast<const std::uint8_t*> (events);
    const auto sequenceSize = readAt<LV2_Atom> (bytes).size;
    const auto* body = bytes + sizeof (LV2_Atom);
    // An event is read only when its whole header lies within the sequence.
    for (std::uint32_t offset = sizeof (LV2_Atom_Sequence_Body); offset + sizeof (LV2_Atom_Event) <= sequenceSize;)
    {
        const auto* event = body + offset;
        const auto atom = readAt<LV2_Atom> (event + offsetof (LV2_Atom_Event, body));
        // The subtraction cannot wrap, because the loop condition already keeps the event header
        // in range. An event whose size runs past the end stops the walk.
        if (atom.size > sequenceSize - offset - sizeof (LV2_Atom_Event))
            return;
        // Advances before the type checks, so skipped events are stepped over. Each step is at
        // least one event header long, so the loop always ends.
        offset += padded (static_cast<std::uint32_t> (sizeof (LV2_Atom_Event)) + atom.size);

        const auto* object = event + sizeof (LV2_Atom_Event);
        // Only object or blank atoms whose object type is time:Position are searched for a tempo.
        if ((atom.type != urids.object && atom.type != urids.blank) || atom.size < sizeof (LV2_Atom_Object_Body) ||
            readAt<LV2_Atom_Object_Body> (object).otype != urids.position)
            continue;
        // Properties are walked like events: the size is checked against what remains, then the
        // position is advanced by the padded length.
        for (std::uint32_t at = sizeof (LV2_Atom_Object_Body); at + sizeof (LV2_Atom_Property_Body) <= atom.size;)
        {
            const auto property = readAt<LV2_Atom_Property_Body> (object + at);
            const auto* value = object + at + sizeof (LV2_Atom_Property_Body);
            if (property.value.size > atom.size - at - sizeof (LV2_Atom_Property_Body))
                break;
            at += padded (static_cast<std::uint32_t> (sizeof (LV2_Atom_Property_Body)) + property.value.size);
            if (property.key != urids.beatsPerMinute)
                continue;

            const auto type = property.value.type;
            const auto size = property.value.size;
            // A value of any other type, or one too short for its type, leaves bpm at 0, which the
            // positivity test below rejects.
            double bpm = 0.0;
            if (type == urids.floatType && size >= sizeof (float))
                bpm = static_cast<double> (readAt<float> (value));
            else if (type == urids.doubleType && size >= sizeof (double))
                bpm = readAt<double> (value);
            else if (type == urids.intType && size >= sizeof (std::int32_t))
                bpm = static_cast<double> (readAt<std::int32_t> (value));
            else if (type == urids.longType && size >= sizeof (std::int64_t))
                bpm = static_cast<double> (readAt<std::int64_t> (value));
            // A later tempo in the same block replaces an earlier one. Zero, negative and
            // non-finite values keep the last good tempo.
            if (std::isfinite (bpm) && bpm > 0.0)
                hostTime.bpm = bpm;
        }
    }
}

void Instance::process (std::uint32_t offset, std::uint32_t length) noexcept
{
    // Each output channel receives its input and is then processed in place. An unconnected input
    // gives silence. memmove copes with host buffers that overlap, and identical pointers need no
    // copy.
    std::array<float*, 2> channels {};
    for (size_t c = 0; c < 2; ++c)
    {
        channels[c] = audioOut[c] + offset;
        const float* from = audioIn[c] != nullptr ? audioIn[c] + offset : nullptr;
        if (from == nullptr)
            std::fill (channels[c], channels[c] + length, 0.0f);
        else if (from != channels[c])
            std::memmove (channels[c], from, length * sizeof (float));
    }
    // The buffer refers to the host's output memory, so processBlock writes straight into the
    // ports.
    juce::AudioBuffer<float> buffer (channels.data(), 2, static_cast<int> (length));
    juce::MidiBuffer noMidi;
    processor.processBlock (buffer, noMidi);
}

void Instance::run (std::uint32_t numSamples) noexcept
{
    // Controls and tempo are read once per run, so every 4096-sample piece of a long block uses
    // the same values.
    readControls();
    readHostTime();

    // Without both outputs connected, no audio is processed, but latency and the meters are still
    // written.
    if (audioOut[0] != nullptr && audioOut[1] != nullptr)
    {
        const juce::ScopedNoDenormals noDenormals;
        // Example: 10000 samples are processed as pieces of 4096, 4096 and 1808.
        for (std::uint32_t start = 0; start < numSamples; start += preparedBlock)
            process (start, std::min<std::uint32_t> (preparedBlock, numSamples - start));
    }

    if (latency != nullptr)
        *latency = static_cast<float> (processor.getLatencySamples());
    // The order (in, out, swell, motion) has to match the meter ports from port::firstMeter, as
    // described by the meters table.
    const float meterValues[port::numMeters] = { processor.meterIn.load(), processor.meterOut.load(),
                                                 processor.meterSwell.load(), processor.meterMotion.load() };
    for (size_t m = 0; m < port::numMeters; ++m)
        if (meterPorts[m] != nullptr)
            *meterPorts[m] = meterValues[m];
}
} // namespace sv::lv2

// The host asks for indices from 0 upward until it gets null; this binary offers only index 0.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (std::uint32_t index)
{
    using sv::lv2::Instance;
    // A function-local static, built on the first call and shared by every instance.
    static const LV2_Descriptor descriptor {
        sv::lv2::pluginUri,
        [] (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        {
            // A rate that is not finite or lies outside 1 kHz to 1.536 MHz is refused with a null
            // handle.
            if (! (std::isfinite (rate) && rate >= 1000.0 && rate <= 1536000.0))
                return nullptr;
            const LV2_URID_Map* map = nullptr;
            // The feature list is null-terminated and may itself be null. If map appears more than
            // once, the last entry wins.
            for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
                if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
                    map = static_cast<const LV2_URID_Map*> ((*f)->data);
            // map may be null, in which case the instance never reads a host tempo.
            return new Instance (rate, map);
        },
        [] (LV2_Handle h, std::uint32_t port, void* data) { static_cast<Instance*> (h)->connect (port, data); },
        [] (LV2_Handle h) { static_cast<Instance*> (h)->activate(); },
        [] (LV2_Handle h, std::uint32_t n) { static_cast<Instance*> (h)->run (n); },
        [] (LV2_Handle) {},
        [] (LV2_Handle h) { delete static_cast<Instance*> (h); },
        [] (const char*) -> const void* { return nullptr; }
    };
    return index == 0 ? &descriptor : nullptr;
}
