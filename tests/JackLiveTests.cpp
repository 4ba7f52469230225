// Playing live through JACK, with real parts: a JACK server of the test's own (Debian's jackd2 with
// the dummy backend, under a private name), the real application under Xvfb with a private HOME,
// and a JACK client of the test that plays a known phrase into Selvane's inputs and records its
// outputs. The recording must equal selvane-render's output for the same input and block size.

#include "TestHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "AppHelpers.h"
#include "JackHelpers.h"

#include <X11/keysym.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;
using test::JackServer;
using test::Patchbay;
using test::windowLevels;

juce::StringArray selvanePorts (jack_client_t* client)
{
    juce::StringArray names;
    if (const char** ports = jack_get_ports (client, "^Selvane:", nullptr, 0))
    {
        for (auto** p = ports; *p != nullptr; ++p)
            names.add (*p);
        jack_free (ports);
    }
    return names;
}

bool waitForPorts (jack_client_t* client, int count, std::chrono::seconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until)
    {
        if (selvanePorts (client).size() == count)
            return true;
        std::this_thread::sleep_for (100ms);
    }
    return false;
}

/** A settings file holding only the effect's state: a first start as far as audio goes. */
void writeSettings (const juce::File& home, const std::vector<std::pair<const char*, float>>& parameters)
{
    SelvaneProcessor p;
    test::setParams (p, {});
    for (const auto& [id, value] : parameters)
        test::setParam (p, id, value);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    juce::XmlElement root ("PROPERTIES");
    auto* value = root.createNewChildElement ("VALUE");
    value->setAttribute ("name", "filterState");
    value->setAttribute ("val", state.toBase64Encoding());
    const auto file = home.getChildFile (".config/Selvane.settings");
    file.getParentDirectory().createDirectory();
    root.writeTo (file);
}

/** Plucked notes after a stretch of silence, the same on both channels but for a detune. */
std::vector<float> phrase (double rate, double seconds, double detune)
{
    std::vector<float> x (static_cast<size_t> (seconds * rate), 0.0f);
    const double notes[] = { 164.8, 220.0, 293.7, 370.0 };
    for (int n = 0; n < 4; ++n)
    {
        const auto start = static_cast<size_t> ((0.1 + 0.35 * n) * rate);
        for (size_t i = start; i < x.size(); ++i)
        {
            const double t = static_cast<double> (i - start) / rate;
            x[i] += static_cast<float> (0.3 * std::exp (-3.0 * t) * std::sin (2 * test::pi * notes[n] * detune * t));
        }
    }
    return x;
}

/** The render tool's output for a stereo input; `settings` are its options for the effect's
    settings (--state FILE, --preset NAME). */
juce::AudioBuffer<float> renderWithTool (const std::vector<float>& left, const std::vector<float>& right, double rate,
                                         int block, const juce::StringArray& settings, const juce::File& folder)
{
    const auto input = folder.getChildFile ("in.wav"), output = folder.getChildFile ("out.wav");
    {
        juce::AudioBuffer<float> b (2, static_cast<int> (left.size()));
        b.copyFrom (0, 0, left.data(), b.getNumSamples());
        b.copyFrom (1, 0, right.data(), b.getNumSamples());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (input), rate, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }
    juce::ChildProcess tool;
    juce::StringArray command { SELVANE_RENDER_TOOL, "--quiet" };
    command.addArray (settings);
    command.addArray (
        { "--block", juce::String (block), "--tail", "0", input.getFullPathName(), output.getFullPathName() });
    tool.start (command);
    tool.waitForProcessToFinish (60000);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (output), true));
    juce::AudioBuffer<float> out;
    if (reader != nullptr)
    {
        out.setSize (2, static_cast<int> (reader->lengthInSamples));
        reader->read (&out, 0, out.getNumSamples(), 0, true, true);
    }
    return out;
}

size_t firstSound (const float* x, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (x[i] != 0.0f)
            return i;
    return n;
}
} // namespace

TEST (JackLive, TheApplicationOnJackPlaysWhatTheRenderToolRendersAndSurvivesItsServer)
{
    // With time-invariant settings the recording must equal the render sample for sample, at
    // whatever rate and period the server runs: after the application's long silence every
    // stage's memory is zero, exactly as in a fresh render. What runs on a phase of its own since
    // the application started is left out there: the chorus, the reverb's line modulation, the
    // motion, the reverse heads, and the strings, whose fractional read positions round
    // differently depending on where their circular write index happens to stand.
    // With everything engaged the same phases make the waveforms differ, so each 200 ms window's
    // level is compared instead. Any two of 24 renders of this phrase started at random phases of
    // the reverb's modulation, the shimmer's heads and the reverse heads differ by up to 2.8 dB per
    // window while the notes play (the first 1.6 s) and by up to 5 dB in the tail after them, where
    // those parts are most of the sound: hence 3.5 dB and 6 dB. Two phases are held still,
    // because they move levels far more: the motion (it swings the reverb mix by up to 0.4) and
    // the chorus sweep (its pitch wobble decides how strongly the strings answer, up to 5 dB), so
    // the chorus is in at full mix with depth 0.
    using Settings = std::vector<std::pair<const char*, float>>;
    const Settings timeInvariant { { "revMix", 0.0f },   { "chorusMix", 0.0f }, { "motionDepth", 0.0f },
                                   { "driveAmt", 0.4f }, { "delayMix", 0.4f },  { "delayTime", 130.0f },
                                   { "delayFb", 0.5f },  { "delayGrit", 0.6f } };
    const Settings everything { { "driveAmt", 0.3f },    { "wahAmt", 0.6f },       { "chorusMix", 1.0f },
                                { "chorusDepth", 0.0f }, { "swellAmt", 0.5f },     { "resMix", 0.5f },
                                { "delayMix", 0.4f },    { "delayReverse", 0.3f }, { "revMix", 0.5f },
                                { "revShimmer", 0.3f },  { "motionDepth", 0.0f } };
    const struct
    {
        double rate;
        int period;
        const Settings* settings;
        bool exact;
    } runs[] = { { 48000.0, 256, &timeInvariant, true },
                 { 44100.0, 128, &timeInvariant, true },
                 { 96000.0, 512, &timeInvariant, true },
                 { 48000.0, 256, &everything, false } };

    test::VirtualDisplay x;
    ASSERT_NE (x.display, nullptr) << "could not start Xvfb";
    for (const auto& run : runs)
    {
        SCOPED_TRACE ("server at " + juce::String (run.rate) + " Hz, " + juce::String (run.period) + " frames, " +
                      (run.exact ? "exact" : "levels"));
        JackServer server (run.rate, run.period);
        ASSERT_TRUE (server.isRunning()) << "jackd did not start";
        const juce::TemporaryFile homeDir;
        const auto home = homeDir.getFile();
        ASSERT_TRUE (home.createDirectory());
        writeSettings (home, *run.settings);

        test::RunningApp app (home, x.name, { "JACK_DEFAULT_SERVER=" + server.name });
        const auto window = test::waitForWindow (x.display, "Selvane", 60s);
        ASSERT_NE (window, 0u) << app.process.readAllProcessOutput();

        {
            const auto frames = static_cast<size_t> (3.0 * run.rate);
            Patchbay bay (server.name, frames);
            ASSERT_TRUE (bay.ok());
            ASSERT_TRUE (waitForPorts (bay.get(), 4, 30s)) << "the application did not open JACK on its first start";
            EXPECT_EQ (selvanePorts (bay.get()),
                       juce::StringArray ({ "Selvane:in_1", "Selvane:in_2", "Selvane:out_1", "Selvane:out_2" }));

            // Nothing connected to its inputs: silence out.
            for (int c = 1; c <= 2; ++c)
            {
                jack_disconnect (bay.get(), ("system:capture_" + juce::String (c)).toRawUTF8(),
                                 ("Selvane:in_" + juce::String (c)).toRawUTF8());
                ASSERT_EQ (jack_connect (bay.get(), ("Selvane:out_" + juce::String (c)).toRawUTF8(),
                                         ("selvane-test:rec_" + juce::String (c)).toRawUTF8()),
                           0);
            }
            bay.recordOnly();
            ASSERT_TRUE (bay.waitUntilFull (30s));
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (firstSound (bay.take (c).data(), frames), frames) << "channel " << c;

            // The phrase through the live application (its input live from the first start) and
            // through the render tool.
            for (int c = 1; c <= 2; ++c)
                ASSERT_EQ (jack_connect (bay.get(), ("selvane-test:play_" + juce::String (c)).toRawUTF8(),
                                         ("Selvane:in_" + juce::String (c)).toRawUTF8()),
                           0);
            const auto left = phrase (run.rate, 2.0, 1.0), right = phrase (run.rate, 2.0, 1.003);
            bay.playAndRecord (left, right);
            ASSERT_TRUE (bay.waitUntilFull (30s));

            const juce::TemporaryFile scratchDir;
            const auto scratch = scratchDir.getFile();
            scratch.createDirectory();
            {
                SelvaneProcessor p;
                for (const auto& [id, value] : *run.settings)
                    test::setParam (p, id, value);
                juce::MemoryBlock state;
                p.getStateInformation (state);
                scratch.getChildFile ("live.state").replaceWithData (state.getData(), state.getSize());
            }
            // Half a second of silence first, so the render's levels have settled as the application's have.
            const auto lead = static_cast<size_t> (0.5 * run.rate);
            std::vector<float> paddedL (lead, 0.0f), paddedR (lead, 0.0f);
            paddedL.insert (paddedL.end(), left.begin(), left.end());
            paddedR.insert (paddedR.end(), right.begin(), right.end());
            const auto rendered =
                renderWithTool (paddedL, paddedR, run.rate, run.period,
                                { "--state", scratch.getChildFile ("live.state").getFullPathName() }, scratch);
            ASSERT_GT (rendered.getNumSamples(), 0);

            for (int c = 0; c < 2; ++c)
            {
                const auto& take = bay.take (c);
                const size_t liveStart = firstSound (take.data(), frames);
                const size_t renderStart =
                    firstSound (rendered.getReadPointer (c), static_cast<size_t> (rendered.getNumSamples()));
                ASSERT_LT (liveStart, frames / 2) << "channel " << c << ": no sound came back";
                const size_t compared =
                    std::min (frames - liveStart, static_cast<size_t> (rendered.getNumSamples()) - renderStart);
                ASSERT_GT (compared, static_cast<size_t> (run.rate)) << "channel " << c;
                if (run.exact)
                {
                    for (size_t i = 0; i < compared; ++i)
                        ASSERT_EQ (take[liveStart + i], rendered.getSample (c, static_cast<int> (renderStart + i)))
                            << "channel " << c << ", sample " << i << " after the first sound";
                }
                else
                {
                    const auto live = windowLevels (take.data() + liveStart, compared, run.rate);
                    const auto offline = windowLevels (rendered.getReadPointer (c) + renderStart, compared, run.rate);
                    for (size_t w = 0; w < live.size(); ++w)
                    {
                        if (offline[w] > -60.0)
                        {
                            EXPECT_NEAR (live[w], offline[w], w < 8 ? 3.5 : 6.0) << "channel " << c << ", window " << w;
                        }
                    }
                }
            }

        } // our own client leaves before the server goes

        // The server goes away: the application stays, its window too; the server returns: it
        // reconnects by itself.
        server.stop();
        std::this_thread::sleep_for (2s);
        EXPECT_TRUE (app.process.isRunning()) << app.process.readAllProcessOutput();
        EXPECT_NE (test::waitForWindow (x.display, "Selvane", 5s), 0u);
        ASSERT_TRUE (server.start());
        Patchbay again (server.name, 16);
        ASSERT_TRUE (again.ok());
        EXPECT_TRUE (waitForPorts (again.get(), 4, 20s)) << "the application did not come back to the server";

        // Closing the window quits cleanly, and the server sees the client leave.
        test::requestClose (x.display, window);
        ASSERT_TRUE (app.exitsWithin (30s));
        EXPECT_EQ (app.process.getExitCode(), 0u);
        EXPECT_TRUE (waitForPorts (again.get(), 0, 10s));
    }
}

TEST (JackLive, EveryWayOfQuittingSavesTheStateAndLeavesJackCleanly)
{
    // The close button, the window manager's close request and the three signals a terminal, a
    // session or a service manager sends: each must save the effect's state (a knob moved since
    // the start) and the audio settings, and close the JACK client, so the server sees it leave
    // and logs no failed notification to a dead client. Each run gets a display of its own, on
    // which nothing has created the window manager's atoms before the application starts.
    const juce::TemporaryFile serverLog;
    JackServer server (48000.0, 256, serverLog.getFile().getFullPathName().toStdString());
    ASSERT_TRUE (server.isRunning()) << "jackd did not start";
    Patchbay observer (server.name, 16);
    ASSERT_TRUE (observer.ok());

    const struct
    {
        const char* name;
        int signal; // 0: through the window
        bool closeButton;
    } ways[] = { { "SIGINT", SIGINT, false },
                 { "SIGTERM", SIGTERM, false },
                 { "SIGHUP", SIGHUP, false },
                 { "close button", 0, true },
                 { "window manager's close", 0, false } };
    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        test::VirtualDisplay x;
        ASSERT_NE (x.display, nullptr) << "could not start Xvfb";
        const juce::TemporaryFile homeDir;
        const auto home = homeDir.getFile();
        ASSERT_TRUE (home.createDirectory());
        writeSettings (home, {});
        const auto settings = home.getChildFile (".config/Selvane.settings");
        const auto logBefore = serverLog.getFile().loadFileAsString().length();

        test::RunningApp app (home, x.name, { "JACK_DEFAULT_SERVER=" + server.name });
        const auto window = test::waitForWindow (x.display, "Selvane", 60s);
        ASSERT_NE (window, 0u) << app.process.readAllProcessOutput();
        ASSERT_TRUE (waitForPorts (observer.get(), 4, 30s)) << "the application did not open JACK";
        std::this_thread::sleep_for (1s); // let the editor paint
        test::raiseDrive (x.display, window);

        if (way.signal != 0)
        {
            const int pid = test::windowProcessId (x.display, window);
            ASSERT_GT (pid, 0) << "the window names no process";
            ASSERT_EQ (::kill (pid, way.signal), 0);
        }
        else if (way.closeButton)
        {
            const auto button = test::closeButton (x.display, window);
            test::click (x.display, button.x, button.y);
        }
        else
        {
            EXPECT_TRUE (test::takesCloseRequests (x.display, window)) << "the window announces no WM_DELETE_WINDOW";
            test::requestClose (x.display, window);
        }

        ASSERT_TRUE (app.exitsWithin (30s)) << "the application did not quit";
        EXPECT_EQ (app.process.getExitCode(), 0u);
        EXPECT_TRUE (waitForPorts (observer.get(), 0, 10s)) << "its ports are still on the server";

        const auto saved = test::savedParameters (settings);
        ASSERT_EQ (saved.size(), 33u) << settings.loadFileAsString();
        EXPECT_GT (saved.at ("driveAmt"), 0.2) << "the knob moved before quitting was not saved";
        EXPECT_TRUE (test::savedAudioSettings (settings)) << "the audio settings were not saved:\n"
                                                          << settings.loadFileAsString();

        std::this_thread::sleep_for (500ms);
        const auto serverSaid = serverLog.getFile().loadFileAsString().substring (logBefore);
        // What the server says when it writes to a client that died without closing.
        for (const char* fault :
             { "Broken pipe", "ClientNotify fails", "Could not write notification", "CheckRes error" })
            EXPECT_FALSE (serverSaid.containsIgnoreCase (fault)) << "the server logged:\n" << serverSaid;
    }
}

namespace
{
/** A state file of the effect with these settings (all others at their defaults). */
void writeState (const juce::File& file, const std::vector<std::pair<const char*, float>>& settings)
{
    SelvaneProcessor p;
    for (const auto& [id, value] : settings)
        test::setParam (p, id, value);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (state.getData(), state.getSize());
}

/** Plays `left`/`right` through the application and records `frames`; returns the recording.
    First waits until the application's output has been exact silence for a second, so the take
    starts from an empty chain as a render does. */
void settle (Patchbay& bay)
{
    for (int tries = 0; tries < 10; ++tries)
    {
        bay.recordOnly();
        if (! bay.waitUntilFull (30s))
            return;
        const auto& last = bay.take (0);
        const auto second = last.size() / 3;
        if (std::all_of (last.end() - static_cast<std::ptrdiff_t> (second), last.end(),
                         [] (float v) { return v == 0.0f; }) &&
            std::all_of (bay.take (1).end() - static_cast<std::ptrdiff_t> (second), bay.take (1).end(),
                         [] (float v) { return v == 0.0f; }))
            break;
    }
}

std::array<std::vector<float>, 2> playThrough (Patchbay& bay, const std::vector<float>& left,
                                               const std::vector<float>& right, bool settleFirst = true)
{
    if (settleFirst)
        settle (bay);
    bay.playAndRecord (left, right);
    if (! bay.waitUntilFull (30s))
        return {};
    return { bay.take (0), bay.take (1) };
}

/** Whether a recording equals the render tool's output for the same input, sample for sample from
    the first sound on (the render preceded by half a second of silence, as the application's
    input was silent before). */
::testing::AssertionResult sameAsRender (const std::array<std::vector<float>, 2>& take, const std::vector<float>& left,
                                         const std::vector<float>& right, double rate, int period,
                                         const juce::StringArray& settings, const juce::File& scratch)
{
    const auto lead = static_cast<size_t> (0.5 * rate);
    std::vector<float> paddedL (lead, 0.0f), paddedR (lead, 0.0f);
    paddedL.insert (paddedL.end(), left.begin(), left.end());
    paddedR.insert (paddedR.end(), right.begin(), right.end());
    const auto rendered = renderWithTool (paddedL, paddedR, rate, period, settings, scratch);
    if (rendered.getNumSamples() == 0)
        return ::testing::AssertionFailure() << "the render tool gave nothing for " << settings.joinIntoString (" ");
    for (int c = 0; c < 2; ++c)
    {
        const auto& t = take[static_cast<size_t> (c)];
        const size_t liveStart = firstSound (t.data(), t.size());
        const size_t renderStart =
            firstSound (rendered.getReadPointer (c), static_cast<size_t> (rendered.getNumSamples()));
        if (liveStart >= t.size() / 2)
            return ::testing::AssertionFailure() << "channel " << c << ": no sound came back";
        const size_t compared =
            std::min (t.size() - liveStart, static_cast<size_t> (rendered.getNumSamples()) - renderStart);
        for (size_t i = 0; i < compared; ++i)
            if (t[liveStart + i] != rendered.getSample (c, static_cast<int> (renderStart + i)))
                return ::testing::AssertionFailure()
                       << "channel " << c << ", sample " << i << " after the first sound: live " << t[liveStart + i]
                       << ", rendered " << rendered.getSample (c, static_cast<int> (renderStart + i));
    }
    return ::testing::AssertionSuccess();
}

/** Samples between the first two peaks of a click and its first echo. */
size_t echoDistance (const std::vector<float>& x, double rate)
{
    const size_t direct = firstSound (x.data(), x.size());
    if (direct >= x.size())
        return 0;
    size_t echo = direct + static_cast<size_t> (0.1 * rate);
    for (size_t i = echo; i < x.size(); ++i)
        if (std::abs (x[i]) > std::abs (x[echo]))
            echo = i;
    size_t peak = direct;
    for (size_t i = direct; i < direct + static_cast<size_t> (0.05 * rate) && i < x.size(); ++i)
        if (std::abs (x[i]) > std::abs (x[peak]))
            peak = i;
    return echo - peak;
}

/** The player's own presets the stage tests play, with settings whose sound does not depend on
    when the application started, so recordings must equal renders exactly; without delay
    feedback, so that a second of silence empties the chain again before each take. In the list
    they follow the 13 factory presets, by name: Broken 13, Sync Echo 14, Y One 15, Z Two 16. */
void writeStagePresets (const juce::File& home)
{
    using Settings = std::vector<std::pair<const char*, float>>;
    const Settings quiet { { "revMix", 0.0f }, { "chorusMix", 0.0f }, { "motionDepth", 0.0f } };
    auto with = [&quiet] (Settings more)
    {
        more.insert (more.begin(), quiet.begin(), quiet.end());
        return more;
    };
    const auto presets = home.getChildFile (".local/share/selvane/presets");
    writeState (presets.getChildFile ("Y One.state"),
                with ({ { "driveAmt", 0.4f }, { "delayMix", 0.4f }, { "delayTime", 130.0f }, { "delayFb", 0.0f } }));
    writeState (presets.getChildFile ("Z Two.state"), with ({ { "driveAmt", 0.8f },
                                                              { "delayMix", 0.6f },
                                                              { "delayTime", 310.0f },
                                                              { "delayFb", 0.0f },
                                                              { "delayGrit", 0.6f } }));
    writeState (presets.getChildFile ("Sync Echo.state"), with ({ { "driveAmt", 0.0f },
                                                                  { "driveTone", 1.0f },
                                                                  { "mix", 1.0f },
                                                                  { "delayFb", 0.0f },
                                                                  { "delayMix", 0.5f },
                                                                  { "delaySync", 1.0f },
                                                                  { "delayDiv", 3.0f } }));
    presets.getChildFile ("Broken.state").replaceWithText ("this is not a state block");
}

/** Connects the patchbay's outputs to Selvane's inputs (in place of the system's capture), its
    outputs to the patchbay's recorders, and the patchbay's MIDI out to the application's own MIDI
    port, there while it plays on JACK. */
void connectToSelvane (Patchbay& bay)
{
    ASSERT_TRUE (waitForPorts (bay.get(), 4, 30s));
    for (int c = 1; c <= 2; ++c)
    {
        jack_disconnect (bay.get(), ("system:capture_" + juce::String (c)).toRawUTF8(),
                         ("Selvane:in_" + juce::String (c)).toRawUTF8());
        ASSERT_EQ (jack_connect (bay.get(), ("selvane-test:play_" + juce::String (c)).toRawUTF8(),
                                 ("Selvane:in_" + juce::String (c)).toRawUTF8()),
                   0);
        ASSERT_EQ (jack_connect (bay.get(), ("Selvane:out_" + juce::String (c)).toRawUTF8(),
                                 ("selvane-test:rec_" + juce::String (c)).toRawUTF8()),
                   0);
    }
    for (int tries = 0;
         tries < 100 && jack_connect (bay.get(), "selvane-test:midi_out", "Selvane-control:midi_in") != 0; ++tries)
        std::this_thread::sleep_for (100ms);
    ASSERT_TRUE (
        jack_port_connected_to (jack_port_by_name (bay.get(), "selvane-test:midi_out"), "Selvane-control:midi_in"));
}

std::vector<std::array<std::uint8_t, 3>> programChange (int program)
{
    return { { static_cast<std::uint8_t> (0xc0), static_cast<std::uint8_t> (program), 0 } };
}
} // namespace

namespace
{
/** One evening on stage, step by step: the application on a JACK server under a virtual display,
    with the user's own presets and a learned MIDI map, played through a patchbay. Each step
    leaves the application where the next one expects it (see the test below for the order). */
struct StageEvening
{
    static constexpr double rate = 48000.0;
    static constexpr int period = 256;

    test::VirtualDisplay x;
    JackServer server { rate, period };
    const juce::TemporaryFile homeDir, scratchDir;
    const juce::File home = homeDir.getFile(), scratch = scratchDir.getFile();
    const juce::StringArray environment { "JACK_DEFAULT_SERVER=" + server.name };
    std::unique_ptr<test::RunningApp> app;
    Window window = 0;
    std::unique_ptr<Patchbay> bay;
    const std::vector<float> left = phrase (rate, 2.0, 1.0), right = phrase (rate, 2.0, 1.003);
    std::vector<float> click = std::vector<float> (static_cast<size_t> (0.2 * rate), 0.0f);
    double tapped = 0.0;
    // The render tool finds the user's presets by name where the application keeps them.
    std::unique_ptr<test::ScopedEnvironment> toolHome;

    static juce::String title (const char* preset) { return juce::String ("Selvane - ") + preset; }

    ::testing::AssertionResult soundsAsRendered (const std::array<std::vector<float>, 2>& take,
                                                 const juce::StringArray& options) const
    {
        return sameAsRender (take, left, right, rate, period, options, scratch);
    }
    ::testing::AssertionResult playsAsRendered (const juce::StringArray& options)
    {
        return soundsAsRendered (play(), options);
    }
    std::array<std::vector<float>, 2> play (bool settleFirst = true)
    {
        return playThrough (*bay, left, right, settleFirst);
    }
    double echoAfterClick() { return static_cast<double> (echoDistance (playThrough (*bay, click, click)[0], rate)); }
    void waitForTitle (const juce::String& expected)
    {
        ASSERT_TRUE (test::waitForTitle (x.display, window, expected, 10s)) << test::windowName (x.display, window);
    }
    void quit()
    {
        kill (test::windowProcessId (x.display, window), SIGTERM);
        ASSERT_TRUE (app->exitsWithin (30s));
    }

    /** The user's own presets (see writeStagePresets; their sound does not depend on when the
        application started, as the live test above shows): Broken 13, Sync Echo 14, Y One 15,
        Z Two 16. A MIDI map learned earlier (CC 20 on channel 1 drives Delay Mix), with one
        entry that is garbage; the application keeps the good one and says once what it
        ignored. */
    void setUp()
    {
        ASSERT_NE (x.display, nullptr) << "could not start Xvfb";
        ASSERT_TRUE (server.isRunning()) << "jackd did not start";
        ASSERT_TRUE (home.createDirectory());
        ASSERT_TRUE (scratch.createDirectory());
        click[0] = 0.5f;
        writeStagePresets (home);
        writeSettings (home, {});
        juce::PropertiesFile::Options o;
        juce::PropertiesFile settings (home.getChildFile (".config/Selvane.settings"), o);
        settings.setValue (
            "stageMidiMap",
            R"(<MIDIMAP><BIND kind="cc" channel="1" number="20" parameter="delayMix"/><BIND kind="cc" number="x"/></MIDIMAP>)");
        settings.saveIfNeeded();
        toolHome =
            std::make_unique<test::ScopedEnvironment> (std::initializer_list<std::pair<const char*, juce::String>> {
                { "XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName() } });
        bay = std::make_unique<Patchbay> (server.name, static_cast<size_t> (3.0 * rate));
        ASSERT_TRUE (bay->ok());
    }

    void start()
    {
        app = std::make_unique<test::RunningApp> (home, x.name, environment);
        window = test::waitForWindow (x.display, "Selvane", 60s);
        if (window == 0u)
        {
            app->process.kill();
            FAIL() << "the application did not start: " << app->process.readAllProcessOutput();
        }
        connectToSelvane (*bay);
    }

    /** Keys, as a footswitch that types them: Left from no preset is the last one, then the one
        before; each sounds exactly as the render tool renders it. */
    void keysStepThroughPresets()
    {
        test::focus (x.display, window);
        for (const char* name : { "Z Two", "Y One" })
        {
            SCOPED_TRACE (name);
            test::pressKey (x.display, XK_Left);
            ASSERT_NO_FATAL_FAILURE (waitForTitle (title (name)));
            EXPECT_TRUE (playsAsRendered ({ "--preset", name }));
        }
    }

    /** JACK MIDI: a Program Change selects a preset; the learned CC moves Delay Mix. */
    void midiSelectsAPresetAndTheLearnedCcMovesDelayMix()
    {
        ASSERT_TRUE (bay->sendMidi (programChange (16)));
        ASSERT_NO_FATAL_FAILURE (waitForTitle (title ("Z Two")));
        EXPECT_TRUE (playsAsRendered ({ "--preset", "Z Two" }));
        ASSERT_TRUE (bay->sendMidi ({ { 0xb0, 20, 0 } }));
        ASSERT_NO_FATAL_FAILURE (waitForTitle (title ("Z Two") + " *")); // changed since it was loaded
        EXPECT_TRUE (playsAsRendered ({ "--preset", "Z Two", "--set", "delayMix=0" }));
    }

    /** A storm of CCs and notes while playing, and a preset that is garbage: the application
        goes on playing exactly as before and changes nothing. */
    void aMidiStormAndABrokenPresetChangeNothing()
    {
        const juce::StringArray asBefore { "--preset", "Z Two", "--set", "delayMix=0" };
        std::vector<std::array<std::uint8_t, 3>> storm;
        for (int i = 0; i < 6000; ++i)
            storm.push_back ({ static_cast<std::uint8_t> (i % 3 == 0 ? 0x90 : 0xb0),
                               static_cast<std::uint8_t> (30 + i % 40), static_cast<std::uint8_t> (i % 128) });
        std::thread stormer ([this, storm]() mutable { bay->sendMidi (std::move (storm), 400); });
        const auto take = play();
        stormer.join();
        EXPECT_TRUE (soundsAsRendered (take, asBefore));

        ASSERT_TRUE (bay->sendMidi (programChange (13)));
        EXPECT_NE (test::waitForWindow (x.display, "Selvane message", 10s), 0u) << "no message about the broken preset";
        EXPECT_EQ (test::windowName (x.display, window), title ("Z Two") + " *");
        EXPECT_TRUE (playsAsRendered (asBefore));
    }

    /** A timebase master's 90 bpm puts a synced quarter's echo 666.7 ms after the click. */
    void theTransportsTempoTimesTheSyncedEcho()
    {
        ASSERT_TRUE (bay->sendMidi (programChange (14)));
        ASSERT_NO_FATAL_FAILURE (waitForTitle (title ("Sync Echo")));
        bay->publishTempo (90.0);
        std::this_thread::sleep_for (500ms);
        EXPECT_NEAR (echoAfterClick(), rate * 60.0 / 90.0, 2.0);
        bay->stopPublishingTempo();
    }

    /** Taps at 100 bpm (0.6 s apart) put it 600 ms after. */
    void tapsSetTheTempo()
    {
        test::focus (x.display, window);
        for (int tap = 0; tap < 4; ++tap)
        {
            const auto next = std::chrono::steady_clock::now() + 600ms;
            test::pressKey (x.display, XK_t, 20ms);
            std::this_thread::sleep_until (next);
        }
        std::this_thread::sleep_for (300ms);
        tapped = echoAfterClick();
        EXPECT_NEAR (tapped, rate * 0.6, rate * 0.01);
    }

    /** Bypass with trails: the guitar dry, unchanged; engaged again, the effect as rendered; the
        tail of a phrase rings on when bypassed after it, exactly as if nothing had been
        switched. */
    void bypassKeepsTheTrails()
    {
        ASSERT_TRUE (bay->sendMidi (programChange (15)));
        ASSERT_NO_FATAL_FAILURE (waitForTitle (title ("Y One")));
        test::focus (x.display, window);
        test::pressKey (x.display, XK_b);
        std::this_thread::sleep_for (300ms);
        {
            const auto take = play();
            const size_t start = firstSound (take[0].data(), take[0].size());
            ASSERT_LT (start, take[0].size() / 2);
            const size_t played = firstSound (left.data(), left.size());
            for (size_t i = 0; i + start < take[0].size() && i + played < left.size(); ++i)
                ASSERT_EQ (take[0][start + i], left[played + i]) << "bypassed, sample " << i;
        }
        test::pressKey (x.display, XK_b);
        std::this_thread::sleep_for (300ms);

        // Engaged with the phrase, then bypassed in its tail (1.5 s after the phrase began).
        settle (*bay);
        std::thread bypassInTheTail (
            [this]
            {
                std::this_thread::sleep_for (2500ms);
                test::pressKey (x.display, XK_b);
            });
        const auto take = play (false);
        bypassInTheTail.join();
        EXPECT_TRUE (soundsAsRendered (take, { "--preset", "Y One" }));
        test::pressKey (x.display, XK_b);
        std::this_thread::sleep_for (300ms);
    }

    /** Quit: what the application said about the bad input, once each. */
    void quitSaysOnceWhatItIgnored()
    {
        ASSERT_NO_FATAL_FAILURE (quit());
        const auto output = app->process.readAllProcessOutput();
        EXPECT_EQ (app->process.getExitCode(), 0u);
        EXPECT_EQ (output.indexOf ("the saved MIDI map's entries"), output.lastIndexOf ("the saved MIDI map's entries"))
            << output;
        EXPECT_TRUE (output.contains ("1 of the saved MIDI map's entries are not valid")) << output;
        EXPECT_TRUE (output.contains ("MIDI other than Control Change and Program Change is ignored")) << output;
        EXPECT_TRUE (output.contains ("Broken.state is not a Selvane state file")) << output;
    }

    /** Started again: the last preset, the tapped tempo and the learned map are kept. */
    void aRestartKeepsThePresetTheTappedTempoAndTheMap()
    {
        ASSERT_NO_FATAL_FAILURE (start());
        ASSERT_NO_FATAL_FAILURE (waitForTitle (title ("Y One")));
        ASSERT_TRUE (bay->sendMidi (programChange (14)));
        ASSERT_NO_FATAL_FAILURE (waitForTitle (title ("Sync Echo")));
        EXPECT_NEAR (echoAfterClick(), tapped, 2.0);
        ASSERT_TRUE (bay->sendMidi ({ { 0xb0, 20, 0 } }));
    }

    /** Learning through the menu, as a player does: Options, MIDI learn, Parameter, Mix (the
        first), then a pedal on CC 21 moves Mix. And a tempo typed in the menu's dialog. With
        one of the user's presets loaded, Overwrite and Delete are in the menu too. The state
        saved on quitting holds what the learned CCs set. */
    void theMenuLearnsACcAndTakesATypedTempo()
    {
        test::focus (x.display, window);
        ASSERT_TRUE (test::openOptionsMenu (x.display, window)) << "the Options menu did not open";
        test::pressKeys (x.display, XK_Down, 11); // Presets, Previous, Next, Save as, Overwrite, Delete, Set tempo,
                                                  // Tap, two bypasses, MIDI learn
        test::pressKeys (x.display, XK_Right, 1);
        test::pressKeys (x.display, XK_Down, 8); // past the eight actions to Parameter
        test::pressKeys (x.display, XK_Right, 1);
        test::pressKeys (x.display, XK_Return, 1);
        std::this_thread::sleep_for (300ms);
        ASSERT_TRUE (bay->sendMidi ({ { 0xb0, 21, 64 } })); // learned
        ASSERT_TRUE (bay->sendMidi ({ { 0xb0, 21, 0 } }));  // Mix to its start
        ASSERT_TRUE (test::openOptionsMenu (x.display, window)) << "the Options menu did not open";
        test::pressKeys (x.display, XK_Down, 7); // Presets, Previous, Next, Save as, Overwrite, Delete, Set tempo...
        test::pressKeys (x.display, XK_Return, 1);
        std::this_thread::sleep_for (500ms);
        for (const auto key : { XK_1, XK_5, XK_0, XK_Return })
            test::pressKey (x.display, static_cast<KeySym> (key));
        std::this_thread::sleep_for (300ms);
        // Delay and Mix up again for an echo to measure, then both back to 0.
        ASSERT_TRUE (bay->sendMidi ({ { 0xb0, 20, 64 } }));
        ASSERT_TRUE (bay->sendMidi ({ { 0xb0, 21, 127 } }));
        EXPECT_NEAR (echoAfterClick(), rate * 60.0 / 150.0, 2.0);
        ASSERT_TRUE (bay->sendMidi ({ { 0xb0, 21, 0 } }));
        ASSERT_TRUE (bay->sendMidi ({ { 0xb0, 20, 0 } }));
        std::this_thread::sleep_for (300ms);

        ASSERT_NO_FATAL_FAILURE (quit());
        auto saved = test::savedParameters (home.getChildFile (".config/Selvane.settings"));
        EXPECT_EQ (saved["delayMix"], 0.0); // the preset has 0.5
        EXPECT_EQ (saved["mix"], 0.0);      // the preset has 1
    }

    /** Once more: the typed tempo is kept, and so is the learned CC. */
    void aRestartKeepsTheTypedTempoAndTheLearnedCc()
    {
        ASSERT_NO_FATAL_FAILURE (start());
        ASSERT_TRUE (bay->sendMidi ({ { 0xb0, 20, 64 } }));
        ASSERT_TRUE (bay->sendMidi ({ { 0xb0, 21, 127 } }));
        EXPECT_NEAR (echoAfterClick(), rate * 60.0 / 150.0, 2.0);
        ASSERT_NO_FATAL_FAILURE (quit());
    }
};
} // namespace

TEST (JackLive, OnStagePresetsByKeysAndMidiTempoFromTransportAndTapsTrailsBypassAndBadInput)
{
    StageEvening evening;
    ASSERT_NO_FATAL_FAILURE (evening.setUp());
    ASSERT_NO_FATAL_FAILURE (evening.start());
    ASSERT_NO_FATAL_FAILURE (evening.keysStepThroughPresets());
    ASSERT_NO_FATAL_FAILURE (evening.midiSelectsAPresetAndTheLearnedCcMovesDelayMix());
    ASSERT_NO_FATAL_FAILURE (evening.aMidiStormAndABrokenPresetChangeNothing());
    ASSERT_NO_FATAL_FAILURE (evening.theTransportsTempoTimesTheSyncedEcho());
    ASSERT_NO_FATAL_FAILURE (evening.tapsSetTheTempo());
    ASSERT_NO_FATAL_FAILURE (evening.bypassKeepsTheTrails());
    ASSERT_NO_FATAL_FAILURE (evening.quitSaysOnceWhatItIgnored());
    ASSERT_NO_FATAL_FAILURE (evening.aRestartKeepsThePresetTheTappedTempoAndTheMap());
    ASSERT_NO_FATAL_FAILURE (evening.theMenuLearnsACcAndTakesATypedTempo());
    ASSERT_NO_FATAL_FAILURE (evening.aRestartKeepsTheTypedTempoAndTheLearnedCc());
}

namespace
{
/** The application with no display at all, as a pedal box starts it. */
struct HeadlessApp
{
    juce::ChildProcess process;
    juce::File pidFile;

    HeadlessApp (const juce::File& home, const juce::String& server, const juce::StringArray& args)
        : pidFile (home.getChildFile ("selvane.pid"))
    {
        // Through a shell that notes its process number and becomes the application.
        juce::StringArray command { "/bin/sh", "-c", "echo $$ > \"$0\" && exec \"$@\"", pidFile.getFullPathName() };
        command.addArray ({ "/usr/bin/env", "-u", "DISPLAY", "HOME=" + home.getFullPathName(),
                            "JACK_DEFAULT_SERVER=" + server, "ASAN_OPTIONS=detect_leaks=0", SELVANE_STANDALONE_APP });
        command.addArray (args);
        process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    }

    int pid() const { return pidFile.loadFileAsString().trim().getIntValue(); }

    ~HeadlessApp()
    {
        if (process.isRunning())
            process.kill();
    }
};

/** MIDI clock from a Start at 0: `beats` beats at `bpm`, each clock moved by up to `jitter`
    seconds either way. */
std::vector<std::pair<double, std::uint8_t>> clockFor (double bpm, int beats, double jitter = 0.0)
{
    std::mt19937 random (42);
    std::uniform_real_distribution<double> wobble (-jitter, jitter);
    std::vector<std::pair<double, std::uint8_t>> events { { 0.0, std::uint8_t { 0xfa } } };
    for (int i = 0; i < beats * 24; ++i)
        events.emplace_back (0.01 + i * 60.0 / (bpm * 24.0) + (jitter > 0.0 ? wobble (random) : 0.0),
                             std::uint8_t { 0xf8 });
    return events;
}
} // namespace

TEST (JackLive, HeadlessItPlaysFollowsMidiClockSurvivesItsServerAndWaitsForOne)
{
    constexpr double rate = 48000.0;
    constexpr int period = 256;
    const juce::TemporaryFile homeDir, scratchDir;
    const auto home = homeDir.getFile(), scratch = scratchDir.getFile();
    ASSERT_TRUE (home.createDirectory() && scratch.createDirectory());

    // Asked for JACK with no server: a clear line and status 2.
    {
        HeadlessApp lonely (home, "selvane-no-such-server", { "--headless" });
        ASSERT_TRUE (lonely.process.waitForProcessToFinish (30000));
        EXPECT_EQ (lonely.process.getExitCode(), 2u);
        EXPECT_TRUE (lonely.process.readAllProcessOutput().contains ("no JACK server is running"));
    }

    writeStagePresets (home);
    writeSettings (home, {});
    {
        juce::PropertiesFile::Options o;
        juce::PropertiesFile settings (home.getChildFile (".config/Selvane.settings"), o);
        settings.setValue ("stageMidiMap",
                           R"(<MIDIMAP><BIND kind="cc" channel="1" number="20" parameter="delayMix"/></MIDIMAP>)");
        settings.saveIfNeeded();
    }
    const test::ScopedEnvironment toolHome { { "XDG_DATA_HOME",
                                               home.getChildFile (".local/share").getFullPathName() } };

    // Started before its server, waiting for it quietly; it plays as soon as the server is up.
    JackServer server (rate, period);
    server.stop();
    HeadlessApp app (home, server.name, { "--headless", "--wait-for-server", "--preset", "Y One" });
    std::this_thread::sleep_for (3s);
    ASSERT_TRUE (app.process.isRunning()) << app.process.readAllProcessOutput();
    ASSERT_TRUE (server.start()) << "jackd did not start";

    const auto frames = static_cast<size_t> (3.0 * rate);
    auto bay = std::make_unique<Patchbay> (server.name, frames);
    ASSERT_TRUE (bay->ok());
    auto connect = [&bay] { connectToSelvane (*bay); };
    connect();
    const auto left = phrase (rate, 2.0, 1.0), right = phrase (rate, 2.0, 1.003);
    EXPECT_TRUE (
        sameAsRender (playThrough (*bay, left, right), left, right, rate, period, { "--preset", "Y One" }, scratch));

    // A Program Change and a learned CC, as on the windowed stage.
    ASSERT_TRUE (bay->sendMidi (programChange (16)));
    EXPECT_TRUE (
        sameAsRender (playThrough (*bay, left, right), left, right, rate, period, { "--preset", "Z Two" }, scratch));
    ASSERT_TRUE (bay->sendMidi ({ { 0xb0, 20, 0 } }));
    EXPECT_TRUE (sameAsRender (playThrough (*bay, left, right), left, right, rate, period,
                               { "--preset", "Z Two", "--set", "delayMix=0" }, scratch));

    // MIDI clock into its JACK MIDI port: the synced quarter's echo where the clock's tempo puts
    // it, after two beats; at another tempo; steady under a millisecond of jitter; held on Stop.
    ASSERT_TRUE (bay->sendMidi (programChange (14)));
    std::vector<float> click (static_cast<size_t> (2.5 * rate), 0.0f);
    click[static_cast<size_t> (0.05 * rate)] = 0.5f;
    auto echoAt = [&] (double bpm, double jitter)
    {
        bay->stopTimed();
        bay->sendTimed (clockFor (bpm, 60, jitter));
        std::this_thread::sleep_for (std::chrono::milliseconds (static_cast<int> (2.2 * 60000.0 / bpm)));
        return static_cast<double> (echoDistance (playThrough (*bay, click, click)[0], rate));
    };
    EXPECT_NEAR (echoAt (90.0, 0.0), rate * 60.0 / 90.0, 2.0);
    EXPECT_NEAR (echoAt (137.0, 0.0), rate * 60.0 / 137.0, 2.0);
    const double jittered = echoAt (120.0, 0.001);
    EXPECT_NEAR (jittered, rate * 60.0 / 120.0, rate * 60.0 / 120.0 * 0.01);
    EXPECT_NEAR (static_cast<double> (echoDistance (playThrough (*bay, click, click)[0], rate)), jittered, 2.0);
    bay->stopTimed();
    std::this_thread::sleep_for (3s);
    EXPECT_NEAR (static_cast<double> (echoDistance (playThrough (*bay, click, click)[0], rate)), jittered, 2.0);

    // The server goes and comes back: it plays again with nothing done.
    bay = nullptr;
    server.stop();
    std::this_thread::sleep_for (2s);
    ASSERT_TRUE (app.process.isRunning()) << app.process.readAllProcessOutput();
    ASSERT_TRUE (server.start()) << "jackd did not start again";
    bay = std::make_unique<Patchbay> (server.name, frames);
    ASSERT_TRUE (bay->ok());
    connect();
    ASSERT_TRUE (bay->sendMidi (programChange (15)));
    EXPECT_TRUE (
        sameAsRender (playThrough (*bay, left, right), left, right, rate, period, { "--preset", "Y One" }, scratch));

    // SIGTERM: the state saved, status 0, and the journal told what happened, one line each.
    ASSERT_GT (app.pid(), 0);
    ASSERT_EQ (::kill (app.pid(), SIGTERM), 0);
    ASSERT_TRUE (app.process.waitForProcessToFinish (30000));
    const auto said = app.process.readAllProcessOutput();
    EXPECT_EQ (app.process.getExitCode(), 0u) << said;
    EXPECT_EQ (test::savedParameters (home.getChildFile (".config/Selvane.settings")).size(), 33u);
    for (const char* line : { "waiting for a JACK server", "playing on JACK", "preset \"Z Two\"", "(MIDI clock)",
                              "the JACK server has stopped", "playing again", "stopped; the state is saved" })
        EXPECT_TRUE (said.contains (line)) << line << " in:\n" << said;
    EXPECT_FALSE (said.contains ("Cannot connect to server")) << said; // libjack's own noise
}

TEST (JackLive, AWindowStartedBeforeItsServerSaysSoAndPlaysOnceTheServerStarts)
{
    // A first start with no JACK server and no sound card: a note in the window, then JACK as
    // soon as a server answers, without a choice in the audio settings.
    test::VirtualDisplay x;
    ASSERT_NE (x.display, nullptr) << "could not start Xvfb";
    JackServer server (48000.0, 256);
    server.stop();
    const juce::TemporaryFile homeDir;
    const auto home = homeDir.getFile();
    ASSERT_TRUE (home.createDirectory());

    test::RunningApp app (home, x.name, { "JACK_DEFAULT_SERVER=" + server.name });
    const auto window = test::waitForWindow (x.display, "Selvane", 60s);
    ASSERT_NE (window, 0u) << app.process.readAllProcessOutput();
    EXPECT_NE (test::waitForWindow (x.display, "Selvane message", 10s), 0u) << "no note that JACK is not running";

    ASSERT_TRUE (server.start()) << "jackd did not start";
    Patchbay observer (server.name, 16);
    ASSERT_TRUE (observer.ok());
    EXPECT_TRUE (waitForPorts (observer.get(), 4, 30s)) << "it did not open JACK once the server started";
    // Its foot-control port follows within a second or so: settled before it is asked to quit.
    for (int tries = 0; tries < 100 && jack_port_by_name (observer.get(), "Selvane-control:midi_in") == nullptr;
         ++tries)
        std::this_thread::sleep_for (100ms);
    EXPECT_NE (jack_port_by_name (observer.get(), "Selvane-control:midi_in"), nullptr);

    test::requestClose (x.display, window);
    const bool quit = app.exitsWithin (30s);
    if (! quit)
        app.process.kill();
    const auto said = app.process.readAllProcessOutput();
    ASSERT_TRUE (quit) << said;
    EXPECT_TRUE (said.contains ("no JACK server is running")) << said;
    EXPECT_TRUE (said.contains ("a JACK server has started")) << said;
}
