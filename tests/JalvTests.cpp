// jalv, the LV2 project's own JACK host, driving the LV2 plug-in through its control ports on a
// JACK server of the test's own.

#include "JackHelpers.h"
#include "TestHelpers.h"
#include "lv2/Lv2Ports.h"

#include <sys/stat.h>

using namespace std::chrono_literals;
using test::JackServer;
using test::Patchbay;
using test::windowLevels;

TEST (JackLive, JalvDrivesTheLv2PluginThroughItsControlPorts)
{
    // jalv, the LV2 project's own JACK host, in its console form: the values given with -c are the
    // ports' values from the start, and a value typed at its prompt changes the sound.
    constexpr double rate = 48000.0;
    JackServer server (rate, 256);
    ASSERT_TRUE (server.isRunning());
    const juce::TemporaryFile commandsFile, logFile;
    const auto fifo = commandsFile.getFile().getFullPathName(), log = logFile.getFile().getFullPathName();
    ASSERT_EQ (mkfifo (fifo.toRawUTF8(), 0600), 0);
    const auto bundles = juce::File (SELVANE_PLUGIN_ARTEFACTS).getChildFile ("LV2").getFullPathName();
    const auto shellCommand = "exec jalv -n selvane-lv2 -x -c outGain=-6 -c revMix=0 -c delayMix=0 -c driveAmt=0 " +
                              juce::String (sv::lv2::pluginUri) + " < '" + fifo + "' > '" + log + "' 2>&1";
    const pid_t jalv = fork();
    if (jalv == 0)
    {
        setenv ("JACK_DEFAULT_SERVER", server.name.toRawUTF8(), 1);
        setenv ("LV2_PATH", bundles.toRawUTF8(), 1);
        for (const auto& word : test::foreignHostEnvironment())
            setenv (word.upToFirstOccurrenceOf ("=", false, false).toRawUTF8(),
                    word.fromFirstOccurrenceOf ("=", false, false).toRawUTF8(), 1);
        execl ("/bin/sh", "sh", "-c", shellCommand.toRawUTF8(), static_cast<char*> (nullptr));
        _exit (127);
    }
    const int commands = open (fifo.toRawUTF8(), O_WRONLY); // once jalv's side is open
    ASSERT_GE (commands, 0);
    const auto type = [commands] (const char* line)
    { return write (commands, line, std::strlen (line)) == static_cast<ssize_t> (std::strlen (line)); };
    bool stopped = false;
    const auto stopJalv = [&]
    {
        if (std::exchange (stopped, true))
            return;
        close (commands); // jalv ends at the end of its input
        for (int tries = 0; tries < 100 && waitpid (jalv, nullptr, WNOHANG) == 0; ++tries)
            std::this_thread::sleep_for (50ms);
        if (waitpid (jalv, nullptr, WNOHANG) == 0)
        {
            kill (jalv, SIGKILL);
            waitpid (jalv, nullptr, 0);
        }
    };
    const juce::ErasedScopeGuard stopAtTheEnd (stopJalv);

    const auto seconds = static_cast<size_t> (rate);
    Patchbay bay (server.name, seconds);
    ASSERT_TRUE (bay.ok());
    bool connected = false;
    for (int tries = 0; tries < 200 && ! connected; ++tries)
    {
        std::this_thread::sleep_for (100ms);
        connected = jack_port_by_name (bay.get(), "selvane-lv2:audio_out_2") != nullptr;
    }
    ASSERT_TRUE (connected) << logFile.getFile().loadFileAsString();
    for (int c = 1; c <= 2; ++c)
    {
        const auto n = juce::String (c);
        ASSERT_EQ (
            jack_connect (bay.get(), ("selvane-test:play_" + n).toRawUTF8(), ("selvane-lv2:audio_in_" + n).toRawUTF8()),
            0);
        ASSERT_EQ (
            jack_connect (bay.get(), ("selvane-lv2:audio_out_" + n).toRawUTF8(), ("selvane-test:rec_" + n).toRawUTF8()),
            0);
    }

    // A quiet tone, so the soft clip is all but linear: its level follows the output gain.
    std::vector<float> tone (seconds);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.05f * static_cast<float> (std::sin (2.0 * test::pi * 330.0 * static_cast<double> (i) / rate));
    const auto levelNow = [&]
    {
        bay.playAndRecord (tone, tone);
        EXPECT_TRUE (bay.waitUntilFull (30s));
        const auto levels = windowLevels (bay.take (0).data(), bay.take (0).size(), rate);
        return levels.empty() ? -100.0 : levels[levels.size() / 2]; // a window well inside the tone
    };

    ASSERT_TRUE (type ("controls\n"));
    const double atMinus6 = levelNow();
    ASSERT_TRUE (type ("outGain = -18\n"));
    std::this_thread::sleep_for (300ms);
    const double atMinus18 = levelNow();
    EXPECT_GT (atMinus6, -50.0);
    EXPECT_NEAR (atMinus6 - atMinus18, 12.0, 0.3);

    ASSERT_TRUE (type ("controls\n"));
    stopJalv(); // its output is written out as it ends
    const auto said = logFile.getFile().loadFileAsString();
    EXPECT_TRUE (said.contains ("outGain = -6.000000")) << said;
    EXPECT_TRUE (said.contains ("revMix = 0.000000")) << said;
    EXPECT_TRUE (said.contains ("outGain = -18.000000")) << said;
}
