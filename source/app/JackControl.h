#pragma once

#include "MidiQueue.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace sv::app
{
/** The application's own JACK client beside its audio: a MIDI input port for foot controllers,
    and the JACK transport's tempo. libjack is opened when the client is, so the application
    still runs where JACK is not installed.

    The client is "Selvane-control" (or the name the server gives it) with one port, "midi_in".
    The process callback only copies short MIDI messages into the queue. */
class JackControl
{
public:
    static constexpr const char* clientName = "Selvane-control";
    static constexpr const char* portName = "midi_in";

    explicit JackControl (MidiQueue& queue);
    ~JackControl();

    /** Opens the client and its port on the running server (never starts one); false when there
        is no libjack or no server. */
    bool open();
    void close();
    bool isOpen() const noexcept;

    /** The full port name ("Selvane-control:midi_in"), once open. */
    juce::String fullPortName() const;

    /** Stops libjack printing its own errors and notes (a server that is not running, say) on
        stderr, for the whole process; nothing where libjack is not installed. */
    static void silenceLibrary();

    /** The transport's tempo when a timebase master publishes one. */
    std::optional<double> transportTempo() const;

private:
    struct Library;
    std::unique_ptr<Library> jack;
    MidiQueue& queue;
};
} // namespace sv::app
