// The standalone application: the framework's standalone window and plug-in holder, with one
// choice of our own. On a first start (no saved audio settings) it opens JACK when a JACK server
// is running (JACK itself or PipeWire's JACK interface), with the input live, since that is where
// a Linux player's audio is; otherwise the framework's default device, with its feedback mute on.
// While JACK is the device, a server that went away and came back is reconnected to.
// Every way of quitting that can be caught (the close button, the window manager's close request,
// SIGINT, SIGTERM, SIGHUP) saves the effect's state and the audio settings and closes the device.
// Around the processor it adds what playing live needs (source/app): presets, a tempo, foot control by
// keys and MIDI, and bypass switches; MIDI inputs are opened as they appear.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#include <juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>

#include "CommandLine.h"
#include "LiveControl.h"
#include "LiveWindow.h"
#include "QuitRequests.h"
#include "SettingsFile.h"
#include "plugin/PresetFolders.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <variant>

namespace
{
constexpr const char* jackType = "JACK";

/** Whether the device manager's device is open and running. */
bool playing (juce::AudioDeviceManager& devices)
{
    auto* device = devices.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->isPlaying();
}

bool jackServerRunning (juce::AudioDeviceManager& devices)
{
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == jackType)
        {
            type->scanForDevices(); // asks the server, never starts one
            return ! type->getDeviceNames (false).isEmpty();
        }
    return false;
}

/** The framework's plug-in holder, running the processor inside the live processor. */
class LiveHolder final : public juce::StandalonePluginHolder
{
public:
    explicit LiveHolder (juce::PropertySet* settingsToUse) : juce::StandalonePluginHolder (settingsToUse, false)
    {
        // The base class made a plain processor while it was being built; the live one replaces
        // it before anything has been shown or saved.
        deletePlugin();
        createPlugin();
        reloadPluginState();
        startPlaying();
    }

    void createPlugin() override
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<sv::app::LiveProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->disableNonMainBuses();
        processor->setRateAndBufferSizeDetails (44100, 512);
        processorHasPotentialFeedbackLoop = getNumInputChannels() > 0 && getNumOutputChannels() > 0;
    }

    sv::app::LiveProcessor& liveProcessor() { return *static_cast<sv::app::LiveProcessor*> (processor.get()); }
};

/** The device type the saved audio settings name, if any. */
juce::String savedDeviceType (juce::PropertySet& settings)
{
    const auto xml = settings.getXmlValue ("audioSetup");
    return xml != nullptr ? xml->getStringAttribute ("deviceType") : juce::String();
}

class SelvaneStandaloneApp final : public juce::JUCEApplication, private juce::Timer
{
public:
    SelvaneStandaloneApp() = default;

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto parsed = sv::app::parseCommandLine (getCommandLineParameterArray());
        if (const auto* error = std::get_if<sv::app::CommandLineError> (&parsed))
            return leave (2, "Selvane: " + error->message + "\n", stderr);
        commandLine = std::get<sv::app::CommandLine> (parsed);
        // Our own lines say what matters; libjack's would repeat each time a server is looked for.
        sv::app::JackControl::silenceLibrary();
        if (commandLine.help)
            return leave (0, sv::app::commandLineUsage(), stdout);
        if (commandLine.version)
            return leave (0, juce::String ("selvane ") + JucePlugin_VersionString + "\n", stdout);

        if (commandLine.headless)
        {
            // Whatever the environment says, no display is ever opened.
            ::unsetenv ("DISPLAY");
            ::unsetenv ("WAYLAND_DISPLAY");
        }
        else
        {
            windowManagerAtoms =
                std::make_unique<sv::app::WindowManagerAtoms>(); // before the framework opens the display
        }

        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        settingsFile = std::make_unique<sv::app::SettingsFile> (options.getDefaultFile());
        settingsFile->onProblem = [this] (const juce::String& message) { tell (message); };
        if (auto problem = settingsFile->takeReadProblem())
            tell (*problem);
        quitSignals = std::make_unique<sv::app::QuitSignals> ([this] { systemRequestedQuit(); });

        // Headless, JACK is the device unless the settings name another; with no server there is
        // nothing to play on.
        const auto saved = savedDeviceType (*settingsFile);
        wantsJack = commandLine.headless && (saved.isEmpty() || saved == jackType);
        if (wantsJack && ! serverAnswers())
        {
            if (! commandLine.waitForServer)
                return leave (2,
                              "Selvane: no JACK server is running; start one (or use --wait-for-server to wait "
                              "for it)\n",
                              stderr);
            status ("waiting for a JACK server to start");
            waitingForServer = true;
            startTimer (1000);
            return;
        }
        start();
    }

    void shutdown() override
    {
        stopTimer();
        quitSignals = nullptr;
        // Whatever asked for the quit, the state goes with the audio settings (which the holder
        // saves as it goes).
        if (auto* holder = currentHolder())
            holder->savePluginState();
        if (live != nullptr)
            live->notify = nullptr;
        mainWindow = nullptr;
        headlessHolder = nullptr;
        live = nullptr;
        if (settingsFile != nullptr)
        {
            if (auto problem = settingsFile->save())
                status (*problem);
            settingsFile->onProblem = nullptr;
        }
        if (commandLine.headless && started)
            status ("stopped; the state is saved");
    }

    void systemRequestedQuit() override
    {
        // The state is saved in shutdown(), whatever asked for the quit.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    /** Prints `text` and quits at once with `code` (help, version, a bad command line, no server). */
    void leave (int code, const juce::String& text, std::FILE* stream)
    {
        std::fputs (text.toRawUTF8(), stream);
        std::fflush (stream);
        setApplicationReturnValue (code);
        quit();
    }

    /** The application proper: the processor's holder, the live layer around it, and the window
        unless headless. */
    void start()
    {
        started = true;
        auto* settings = settingsFile.get();
        const bool firstStart = ! settings->containsKey ("audioSetup");
        // The state dialogs open in the presets' folder until the player loads or saves a file.
        if (const juce::File last (settings->getValue ("lastStateFile")); ! last.existsAsFile())
            settings->setValue ("lastStateFile", sv::presetFolders::browseStart().getFullPathName());
        auto holder = std::make_unique<LiveHolder> (settings);
        live = std::make_unique<sv::app::LiveControl> (holder->liveProcessor(), *settings, sv::presetFolders::user(),
                                                       [this] (const juce::String& message, bool important)
                                                       {
                                                           if (important)
                                                               show (message);
                                                       });

        const bool jackRunning = jackServerRunning (holder->deviceManager);
        if ((firstStart || wantsJack) && jackRunning)
        {
            if (holder->deviceManager.getCurrentAudioDeviceType() != jackType)
                holder->deviceManager.setCurrentAudioDeviceType (jackType, true);
            if (firstStart)
                holder->getMuteInputValue().setValue (false); // JACK has no built-in speakers to loop
        }
        // Started before the server with nothing else to play on: JACK as soon as one answers.
        waitingForJack = firstStart && ! jackRunning && ! playing (holder->deviceManager);

        // MIDI from the framework's inputs (ALSA) reaches the live layer in both forms.
        holder->deviceManager.addMidiInputDeviceCallback ({}, &live->midiInputs());

        if (commandLine.preset.isNotEmpty())
        {
            const auto index = live->library().indexOf (commandLine.preset);
            if (index < 0)
                tell ("no preset named \"" + commandLine.preset + "\"; starting with the last settings");
            else
                live->selectPreset (index);
        }

        if (commandLine.headless)
        {
            headlessHolder = std::move (holder);
            unseen.clear();
        }
        else
        {
            mainWindow = std::make_unique<sv::app::LiveWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                std::move (holder), *live);
            mainWindow->setVisible (true);
            live->notify = [this] { mainWindow->refresh(); };
            if (waitingForJack)
                unseen.add ("no JACK server is running: Selvane plays on JACK as soon as one starts "
                            "(Options > Audio/MIDI Settings chooses another device)");
            if (! unseen.isEmpty())
                mainWindow->showMessage (unseen.joinIntoString ("\n"), false);
            unseen.clear();
        }
        if (waitingForJack)
            status ("no JACK server is running; waiting for one");
        reportDevice();
        const int preset = live->currentPreset();
        status ("preset " +
                (preset >= 0 ? live->library().entries()[static_cast<size_t> (preset)].name.quoted() +
                                   (live->isModified() ? " (changed since)" : "")
                             : juce::String ("none")) +
                ", tempo " + juce::String (live->tempo(), 1) + " bpm (" +
                sv::app::LiveControl::describe (live->tempoSource()) + ")");
        updateJackControl();
        startTimer (1000);
    }

    /** A line for the system journal (stderr). */
    static void status (const juce::String& line) { sv::app::printStatus (line); }

    /** A problem the player must see: on stderr, and beside the window (kept until it shows). */
    void tell (const juce::String& message)
    {
        status (message);
        show (message);
    }

    void show (const juce::String& message)
    {
        if (mainWindow != nullptr)
            mainWindow->showMessage (message, false);
        else if (! commandLine.headless)
            unseen.add (message);
    }

    juce::StandalonePluginHolder* currentHolder() const
    {
        if (mainWindow != nullptr)
            return mainWindow->pluginHolder.get();
        return headlessHolder.get();
    }

    /** Whether a JACK server answers, asked without the application's own device manager. */
    static bool serverAnswers()
    {
        juce::AudioDeviceManager probe;
        return jackServerRunning (probe);
    }

    /** The device in use and its ports, once each time it changes. */
    void reportDevice()
    {
        auto* holder = currentHolder();
        const bool isPlaying = holder != nullptr && playing (holder->deviceManager);
        juce::String line = "no audio device is open";
        if (isPlaying)
        {
            auto* device = holder->deviceManager.getCurrentAudioDevice();
            line = "playing on " + holder->deviceManager.getCurrentAudioDeviceType() + " \"" + device->getName() +
                   "\" at " + juce::String (device->getCurrentSampleRate(), 0) + " Hz, " +
                   juce::String (device->getCurrentBufferSizeSamples()) + " frames a block";
            if (holder->deviceManager.getCurrentAudioDeviceType() == jackType)
                line << "; ports " << JucePlugin_Name << ":in_1, in_2, out_1, out_2";
        }
        if (line != lastDeviceLine)
            status (line);
        lastDeviceLine = line;
        wasPlaying = isPlaying;
    }

    /** The live layer's JACK control client runs while the audio runs on JACK. */
    void updateJackControl()
    {
        auto* holder = currentHolder();
        if (holder == nullptr || live == nullptr)
            return;
        live->setJackControl (holder->deviceManager.getCurrentAudioDeviceType() == jackType &&
                              playing (holder->deviceManager));
    }

    /** MIDI inputs are opened as they appear (a foot controller plugged in on stage works at
        once), where the machine has an ALSA sequencer to ask. */
    void openNewMidiInputs()
    {
        auto* holder = currentHolder();
        if (holder == nullptr || ! juce::File ("/dev/snd/seq").exists())
            return;
        const auto devices = juce::MidiInput::getAvailableDevices();
        if (devices == knownMidiInputs)
            return;
        for (const auto& device : devices)
            if (! knownMidiInputs.contains (device))
                holder->deviceManager.setMidiInputDeviceEnabled (device.identifier, true);
        knownMidiInputs = devices;
    }

    void timerCallback() override
    {
        if (waitingForServer)
        {
            // Quietly, about once a second.
            if (! serverAnswers())
                return;
            waitingForServer = false;
            status ("a JACK server is running");
            stopTimer();
            start();
            return;
        }
        updateJackControl();
        openNewMidiInputs();
        auto* holder = currentHolder();
        if (holder == nullptr)
            return;
        auto& devices = holder->deviceManager;
        if (playing (devices))
        {
            if (lostServer)
                tell ("the JACK server is back: playing again");
            lostServer = false;
            waitingForJack = false;
            reportDevice();
            return;
        }
        if (devices.getCurrentAudioDeviceType() == jackType || waitingForJack)
        {
            if (wasPlaying && devices.getCurrentAudioDeviceType() == jackType && ! lostServer)
            {
                lostServer = true;
                tell ("the JACK server has stopped: Selvane plays again when it returns");
            }
            wasPlaying = false;
            if (jackServerRunning (devices))
            {
                if (devices.getCurrentAudioDeviceType() != jackType)
                {
                    devices.setCurrentAudioDeviceType (jackType, true);
                    holder->getMuteInputValue().setValue (false);
                    tell ("a JACK server has started: playing on it");
                    waitingForJack = false;
                }
                else
                {
                    devices.closeAudioDevice();
                    devices.restartLastAudioDevice();
                }
                reportDevice();
            }
        }
    }

    sv::app::CommandLine commandLine;
    std::unique_ptr<sv::app::WindowManagerAtoms> windowManagerAtoms;
    std::unique_ptr<sv::app::SettingsFile> settingsFile; // outlives everything that writes to it
    juce::StringArray unseen;                            ///< messages from before the window
    std::unique_ptr<sv::app::QuitSignals> quitSignals;
    juce::Array<juce::MidiDeviceInfo> knownMidiInputs;
    std::unique_ptr<sv::app::LiveControl> live; // before the window and the holder, which use it
    std::unique_ptr<sv::app::LiveWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> headlessHolder;
    bool wantsJack = false;        ///< headless, with JACK as its device
    bool waitingForServer = false; ///< headless --wait-for-server, before the server came
    bool waitingForJack = false;   ///< started before any server: JACK as soon as one answers
    bool started = false;
    bool wasPlaying = false;
    bool lostServer = false;
    juce::String lastDeviceLine;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new SelvaneStandaloneApp(); }
