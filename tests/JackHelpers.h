#pragma once

// A JACK server of the test's own and a JACK client that plays into and records from other
// clients, for the tests that run programs on JACK (JackLiveTests.cpp, JalvTests.cpp).

#include <juce_core/juce_core.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test
{
using namespace std::chrono_literals;

/** The test's JACK server: the dummy backend, in real time but without real-time rights, in
    synchronous mode so that a client that runs late delays the cycle instead of losing it. It is
    stopped with SIGTERM, so it takes its entry out of JACK's table of servers (a killed server
    leaves its entry behind, and the table has room for eight). */
struct JackServer
{
    juce::String name = "selvane-test-" + juce::String (static_cast<int> (getpid())) + "-" +
                        juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
    double rate;
    int period;
    std::string logPath; ///< where the server's output goes; /dev/null when empty
    pid_t pid = -1;

    JackServer (double sampleRate, int framesPerPeriod, std::string log = {})
        : rate (sampleRate), period (framesPerPeriod), logPath (std::move (log))
    {
        start();
    }
    ~JackServer() { stop(); }

    bool isRunning() const { return pid > 0 && waitpid (pid, nullptr, WNOHANG) == 0; }

    bool start()
    {
        const std::string rateText = juce::String (static_cast<int> (rate)).toStdString(),
                          periodText = juce::String (period).toStdString(), serverName = name.toStdString();
        const char* args[] = { "jackd", "-S",    "-t", "5000",           "-n", serverName.c_str(), "-r",
                               "-d",    "dummy", "-r", rateText.c_str(), "-p", periodText.c_str(), nullptr };
        pid = fork();
        if (pid == 0)
        {
            const int quiet =
                open (logPath.empty() ? "/dev/null" : logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2 (quiet, STDOUT_FILENO);
            dup2 (quiet, STDERR_FILENO);
            execvp ("jackd", const_cast<char* const*> (args));
            _exit (127);
        }
        for (int tries = 0; tries < 100 && isRunning(); ++tries)
        {
            jack_status_t status {};
            if (auto* probe =
                    jack_client_open ("selvane-probe", static_cast<jack_options_t> (JackNoStartServer | JackServerName),
                                      &status, name.toRawUTF8()))
            {
                jack_client_close (probe);
                return true;
            }
            std::this_thread::sleep_for (100ms);
        }
        return false;
    }

    void stop()
    {
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        for (int tries = 0; tries < 100 && waitpid (pid, nullptr, WNOHANG) == 0; ++tries)
            std::this_thread::sleep_for (50ms);
        if (waitpid (pid, nullptr, WNOHANG) == 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
        pid = -1;
    }
};

/** A JACK client that plays a stereo signal into two ports and records two others, sample
    accurately: both happen in its process callback. */
class Patchbay
{
public:
    Patchbay (const juce::String& server, size_t recordFrames)
    {
        jack_status_t status {};
        client = jack_client_open ("selvane-test", static_cast<jack_options_t> (JackNoStartServer | JackServerName),
                                   &status, server.toRawUTF8());
        if (client == nullptr)
            return;
        for (int c = 0; c < 2; ++c)
        {
            play[c] = jack_port_register (client, ("play_" + juce::String (c + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE,
                                          JackPortIsOutput, 0);
            record[c] = jack_port_register (client, ("rec_" + juce::String (c + 1)).toRawUTF8(),
                                            JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            recorded[c].assign (recordFrames, 0.0f);
        }
        midiOut = jack_port_register (client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback (client, &Patchbay::process, this);
        jack_activate (client);
    }

    /** Sends short MIDI messages from the next cycle on, at most `perCycle` a cycle; returns once
        all are sent. */
    bool sendMidi (std::vector<std::array<std::uint8_t, 3>> events, size_t perCycle = 1,
                   std::chrono::seconds timeout = 30s)
    {
        midiEvents = std::move (events);
        midiPerCycle = perCycle;
        midiSent = 0;
        midiPending = true;
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (midiPending && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (5ms);
        return ! midiPending;
    }

    /** One-byte MIDI messages (clock, Start, Stop) at their times in seconds from the next cycle,
        each at its own frame; returns at once, the messages going out as their time comes.
        Other MIDI waits until they are all out. */
    void sendTimed (std::vector<std::pair<double, std::uint8_t>> events)
    {
        timedPending = false;
        timedEvents = std::move (events);
        timedNext = 0;
        timedStart = -1;
        timedPending = true;
    }

    /** Ends a timed send at once with a Stop. */
    void stopTimed()
    {
        stopRequested = true;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (stopRequested && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (5ms);
    }

    bool timedDone (std::chrono::seconds timeout) const
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (timedPending && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (5ms);
        return ! timedPending;
    }

    /** Becomes the JACK transport's timebase master at `bpm` and rolls the transport. */
    void publishTempo (double bpm)
    {
        tempo = bpm;
        jack_set_timebase_callback (client, 0, &Patchbay::timebase, this);
        jack_transport_start (client);
    }

    void stopPublishingTempo()
    {
        jack_transport_stop (client);
        jack_release_timebase (client);
    }

    ~Patchbay()
    {
        if (client != nullptr)
            jack_client_close (client);
    }

    bool ok() const { return client != nullptr; }
    jack_client_t* get() const { return client; }

    /** Plays `left` and `right` from the next cycle on and records from the same cycle until full. */
    void playAndRecord (std::vector<float> left, std::vector<float> right)
    {
        signal[0] = std::move (left);
        signal[1] = std::move (right);
        position = 0;
        recordedFrames = 0;
        running = true;
    }

    void recordOnly()
    {
        signal[0].clear();
        signal[1].clear();
        position = 0;
        recordedFrames = 0;
        running = true;
    }

    bool waitUntilFull (std::chrono::seconds timeout) const
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (recordedFrames < recorded[0].size() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (50ms);
        return recordedFrames >= recorded[0].size();
    }

    const std::vector<float>& take (int channel) const { return recorded[channel]; }

private:
    static int process (jack_nframes_t frames, void* self)
    {
        auto& p = *static_cast<Patchbay*> (self);
        for (int c = 0; c < 2; ++c)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (p.play[c], frames));
            const auto* in = static_cast<const float*> (jack_port_get_buffer (p.record[c], frames));
            for (jack_nframes_t i = 0; i < frames; ++i)
            {
                const size_t at = p.position + i;
                out[i] = p.running && at < p.signal[c].size() ? p.signal[c][at] : 0.0f;
                if (p.running && p.recordedFrames + i < p.recorded[c].size())
                    p.recorded[c][p.recordedFrames + i] = in[i];
            }
        }
        if (p.running)
        {
            p.position += frames;
            p.recordedFrames = std::min (p.recorded[0].size(), p.recordedFrames + frames);
        }
        auto* midi = jack_port_get_buffer (p.midiOut, frames);
        jack_midi_clear_buffer (midi);
        if (p.stopRequested)
        {
            const std::uint8_t stop = 0xfc;
            jack_midi_event_write (midi, 0, &stop, 1);
            p.timedPending = false;
            p.stopRequested = false;
            return 0;
        }
        if (p.timedPending)
        {
            const auto cycleStart = static_cast<std::int64_t> (jack_last_frame_time (p.client));
            if (p.timedStart < 0)
                p.timedStart = cycleStart;
            const double rate = jack_get_sample_rate (p.client);
            while (p.timedNext < p.timedEvents.size())
            {
                const auto& [seconds, status] = p.timedEvents[p.timedNext];
                const auto frame = p.timedStart + static_cast<std::int64_t> (std::llround (seconds * rate));
                if (frame >= cycleStart + frames)
                    break;
                const auto offset = static_cast<jack_nframes_t> (std::max<std::int64_t> (0, frame - cycleStart));
                jack_midi_event_write (midi, offset, &status, 1);
                ++p.timedNext;
            }
            if (p.timedNext >= p.timedEvents.size())
                p.timedPending = false;
            return 0;
        }
        if (p.midiPending)
        {
            for (size_t n = 0; n < p.midiPerCycle && p.midiSent < p.midiEvents.size(); ++n, ++p.midiSent)
            {
                const auto& e = p.midiEvents[p.midiSent];
                const size_t size = (e[0] & 0xf0) == 0xc0 || (e[0] & 0xf0) == 0xd0 ? 2 : 3;
                jack_midi_event_write (midi, static_cast<jack_nframes_t> (n % frames), e.data(), size);
            }
            if (p.midiSent >= p.midiEvents.size())
                p.midiPending = false;
        }
        return 0;
    }

    static void timebase (jack_transport_state_t, jack_nframes_t, jack_position_t* position, int, void* self)
    {
        const auto& p = *static_cast<Patchbay*> (self);
        position->valid = JackPositionBBT;
        position->bar = 1;
        position->beat = 1;
        position->tick = 0;
        position->bar_start_tick = 0;
        position->beats_per_bar = 4.0f;
        position->beat_type = 4.0f;
        position->ticks_per_beat = 1920.0;
        position->beats_per_minute = p.tempo;
    }

    jack_client_t* client = nullptr;
    jack_port_t* play[2] {};
    jack_port_t* record[2] {};
    std::vector<float> signal[2];
    std::vector<float> recorded[2];
    size_t position = 0;
    std::atomic<size_t> recordedFrames { 0 };
    std::atomic<bool> running { false };
    jack_port_t* midiOut = nullptr;
    std::vector<std::array<std::uint8_t, 3>> midiEvents;
    size_t midiPerCycle = 1, midiSent = 0;
    std::atomic<bool> midiPending { false };
    std::vector<std::pair<double, std::uint8_t>> timedEvents;
    size_t timedNext = 0;
    std::int64_t timedStart = -1;
    std::atomic<bool> timedPending { false };
    std::atomic<bool> stopRequested { false };
    double tempo = 120.0;
};

/** RMS of each 200 ms window, in dB (floored at -100). */
inline std::vector<double> windowLevels (const float* x, size_t n, double rate)
{
    const auto window = static_cast<size_t> (0.2 * rate);
    std::vector<double> levels;
    for (size_t start = 0; start + window <= n; start += window)
    {
        double sum = 0.0;
        for (size_t i = start; i < start + window; ++i)
            sum += static_cast<double> (x[i]) * x[i];
        levels.push_back (10.0 * std::log10 (std::max (sum / static_cast<double> (window), 1e-10)));
    }
    return levels;
}
} // namespace test
