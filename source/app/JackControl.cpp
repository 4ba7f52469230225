#include "JackControl.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

#include <cmath>
#include <dlfcn.h>

namespace sv::app
{
/** The few libjack functions used, looked up in the library opened at run time. */
struct JackControl::Library
{
    void* handle = nullptr;
    decltype (&jack_client_open) clientOpen = nullptr;
    decltype (&jack_client_close) clientClose = nullptr;
    decltype (&jack_activate) activate = nullptr;
    decltype (&jack_port_register) portRegister = nullptr;
    decltype (&jack_port_name) portName = nullptr;
    decltype (&jack_set_process_callback) setProcessCallback = nullptr;
    decltype (&jack_port_get_buffer) portGetBuffer = nullptr;
    decltype (&jack_midi_get_event_count) midiEventCount = nullptr;
    decltype (&jack_midi_event_get) midiEventGet = nullptr;
    decltype (&jack_transport_query) transportQuery = nullptr;
    decltype (&jack_last_frame_time) lastFrameTime = nullptr;
    decltype (&jack_get_sample_rate) sampleRate = nullptr;

    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    MidiQueue* queue = nullptr;

    // Events are timed by the server's frame count, which is exact whatever the scheduling: a
    // frame's time is `base` plus its frame over the rate, `base` tying the count to the steady
    // clock (again whenever the two part by more than half a second, as after a server restart).
    double rate = 48000.0;
    double base = 0.0;
    bool anchored = false;

    bool load()
    {
        handle = dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return false;
        auto find = [this] (auto& function, const char* name)
        {
            function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (dlsym (handle, name));
            return function != nullptr;
        };
        return find (clientOpen, "jack_client_open") && find (clientClose, "jack_client_close") &&
               find (activate, "jack_activate") && find (portRegister, "jack_port_register") &&
               find (portName, "jack_port_name") && find (setProcessCallback, "jack_set_process_callback") &&
               find (portGetBuffer, "jack_port_get_buffer") && find (midiEventCount, "jack_midi_get_event_count") &&
               find (midiEventGet, "jack_midi_event_get") && find (transportQuery, "jack_transport_query") &&
               find (lastFrameTime, "jack_last_frame_time") && find (sampleRate, "jack_get_sample_rate");
    }

    ~Library()
    {
        if (client != nullptr)
            clientClose (client);
        if (handle != nullptr)
            dlclose (handle);
    }

    static int process (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<Library*> (arg);
        void* buffer = self.portGetBuffer (self.port, frames);
        const auto count = self.midiEventCount (buffer);
        if (count == 0)
            return 0;
        // Each event at its own frame's time (a MIDI clock's ticks are timed to the frame, whatever
        // the period and however late this callback runs), on the steady clock the rest of the
        // application reads.
        const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
        const auto first = static_cast<double> (self.lastFrameTime (self.client));
        if (! self.anchored || std::abs (self.base + first / self.rate - now) > 0.5)
        {
            self.base = now - first / self.rate;
            self.anchored = true;
        }
        for (std::uint32_t i = 0; i < count; ++i)
        {
            jack_midi_event_t event;
            if (self.midiEventGet (&event, buffer, i) == 0 && event.size <= 3)
                self.queue->push (event.buffer, static_cast<int> (event.size),
                                  self.base + (first + static_cast<double> (event.time)) / self.rate);
        }
        return 0;
    }
};

void JackControl::silenceLibrary()
{
    // The library stays loaded: the framework's JACK device opens the same one.
    void* handle = dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return;
    using Setter = void (*) (void (*) (const char*));
    for (const char* name : { "jack_set_error_function", "jack_set_info_function" })
        if (auto set = reinterpret_cast<Setter> (dlsym (handle, name)))
            set ([] (const char*) {});
}

JackControl::JackControl (MidiQueue& q) : queue (q) {}
JackControl::~JackControl() { close(); }

bool JackControl::isOpen() const noexcept { return jack != nullptr && jack->client != nullptr; }

bool JackControl::open()
{
    if (isOpen())
        return true;
    auto library = std::make_unique<Library>();
    if (! library->load())
        return false;
    jack_status_t status {};
    library->client = library->clientOpen (clientName, JackNoStartServer, &status);
    if (library->client == nullptr)
        return false;
    library->queue = &queue;
    library->rate = static_cast<double> (library->sampleRate (library->client));
    library->port = library->portRegister (library->client, portName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (library->port == nullptr ||
        library->setProcessCallback (library->client, &Library::process, library.get()) != 0 ||
        library->activate (library->client) != 0)
        return false;
    jack = std::move (library);
    return true;
}

void JackControl::close() { jack.reset(); }

juce::String JackControl::fullPortName() const
{
    return isOpen() ? juce::String::fromUTF8 (jack->portName (jack->port)) : juce::String();
}

std::optional<double> JackControl::transportTempo() const
{
    if (! isOpen())
        return std::nullopt;
    jack_position_t position {};
    jack->transportQuery (jack->client, &position);
    const double bpm = position.beats_per_minute; // the structure is packed: read by value
    if ((position.valid & JackPositionBBT) == 0 || ! std::isfinite (bpm) || bpm <= 0.0)
        return std::nullopt;
    return bpm;
}
} // namespace sv::app
