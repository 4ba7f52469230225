#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace sv::app
{
/** Short MIDI messages from any thread (a MIDI input's, the JACK process thread) to the message
    thread, without allocating or locking. When full, messages are dropped and counted. */
class MidiQueue
{
public:
    static constexpr int capacity = 1024;

    /** From the producing thread: the first three bytes of a short message, and when it arrived
        (seconds on the steady clock of juce::Time::getMillisecondCounterHiRes, which MIDI clock
        is timed by). */
    void push (const std::uint8_t* bytes, int size, double seconds) noexcept
    {
        if (size < 1 || size > 3)
            return;
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToWrite (1, start1, size1, start2, size2);
        if (size1 + size2 < 1)
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
            return;
        }
        auto& slot = slots[static_cast<size_t> (size1 > 0 ? start1 : start2)];
        slot = {};
        for (int i = 0; i < size; ++i)
            slot.bytes[static_cast<size_t> (i)] = bytes[i];
        slot.size = static_cast<std::uint8_t> (size);
        slot.seconds = seconds;
        fifo.finishedWrite (1);
    }

    /** On the consuming thread: calls f (const juce::MidiMessage&) for each message waiting, its
        time stamp the time it arrived. */
    template <typename Function> void drain (Function&& f)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
        auto each = [&] (int start, int count)
        {
            for (int i = start; i < start + count; ++i)
            {
                const auto& s = slots[static_cast<size_t> (i)];
                // A channel or system status byte with all of its data bytes; anything else
                // (running status, sysex pieces) is not a message the application reads.
                if (s.size == 0 || (s.bytes[0] & 0x80) == 0 || s.bytes[0] == 0xf0 || s.bytes[0] == 0xf7)
                    continue;
                const int length = juce::MidiMessage::getMessageLengthFromFirstByte (s.bytes[0]);
                if (length <= s.size)
                    f (juce::MidiMessage (s.bytes.data(), length, s.seconds));
            }
        };
        each (start1, size1);
        each (start2, size2);
        fifo.finishedRead (size1 + size2);
    }

    /** How many were dropped since the last call. */
    int takeDropped() noexcept { return dropped.exchange (0, std::memory_order_relaxed); }

private:
    struct Slot
    {
        std::array<std::uint8_t, 3> bytes {};
        std::uint8_t size = 0;
        double seconds = 0.0;
    };
    juce::AbstractFifo fifo { capacity };
    std::array<Slot, capacity> slots {};
    std::atomic<int> dropped { 0 };
};
} // namespace sv::app
