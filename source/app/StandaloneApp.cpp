// The standalone application: the framework's standalone window and plug-in holder, with one
// choice of our own. On a first start (no saved audio settings) it opens JACK when a JACK server
// is running (JACK itself or PipeWire's JACK interface), with the input live, since that is where
// a Linux player's audio is; otherwise the framework's default device, with its feedback mute on.
// While JACK is the device, a server that went away and came back is reconnected to.
// Every way of quitting that can be caught (the close button, the window manager's close request,
// SIGINT, SIGTERM, SIGHUP) saves the effect's state and the audio settings and closes the device.
// Around the processor it adds what a stage needs (source/app): presets, a tempo, foot control by
// keys and MIDI, and bypass switches; MIDI inputs are opened as they appear.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#include <juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>

#include "QuitRequests.h"
#include "SettingsFile.h"
#include "StageControl.h"
#include "StageWindow.h"
#include "plugin/PresetFolders.h"

#include <cstdio>
#include <memory>

namespace
{
constexpr const char* jackType = "JACK";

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

/** The framework's plug-in holder, running the processor inside the stage's processor. */
class StageHolder final : public juce::StandalonePluginHolder
{
public:
    explicit StageHolder (juce::PropertySet* settingsToUse) : juce::StandalonePluginHolder (settingsToUse, false)
    {
        // The base class made a plain processor while it was being built; the stage's replaces
        // it before anything has been shown or saved.
        deletePlugin();
        createPlugin();
        reloadPluginState();
        startPlaying();
    }

    void createPlugin() override
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<sv::app::StageProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->disableNonMainBuses();
        processor->setRateAndBufferSizeDetails (44100, 512);
        processorHasPotentialFeedbackLoop = getNumInputChannels() > 0 && getNumOutputChannels() > 0;
    }

    sv::app::StageProcessor& stageProcessor() { return *static_cast<sv::app::StageProcessor*> (processor.get()); }
};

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
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        settingsFile = std::make_unique<sv::app::SettingsFile> (options.getDefaultFile());
        settingsFile->onProblem = [this] (const juce::String& message) { tell (message); };
        if (auto problem = settingsFile->takeReadProblem())
            tell (*problem);
        auto* settings = settingsFile.get();
        const bool firstStart = ! settings->containsKey ("audioSetup");
        // The state dialogs open in the presets' folder until the player loads or saves a file.
        if (const juce::File last (settings->getValue ("lastStateFile")); ! last.existsAsFile())
            settings->setValue ("lastStateFile", sv::presetFolders::browseStart().getFullPathName());
        auto holder = std::make_unique<StageHolder> (settings);
        stage = std::make_unique<sv::app::StageControl> (holder->stageProcessor(), *settings, sv::presetFolders::user(),
                                                         [this] (const juce::String& message, bool important)
                                                         {
                                                             if (important)
                                                                 show (message);
                                                         });

        if (firstStart && jackServerRunning (holder->deviceManager))
        {
            holder->deviceManager.setCurrentAudioDeviceType (jackType, true);
            holder->getMuteInputValue().setValue (false); // JACK has no built-in speakers to loop
        }

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            headlessHolder = std::move (holder);
        }
        else
        {
            mainWindow = std::make_unique<sv::app::StageWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                std::move (holder), *stage);
            mainWindow->setVisible (true);
            stage->notify = [this] { mainWindow->refresh(); };
            if (! unseen.isEmpty())
                mainWindow->showMessage (unseen.joinIntoString ("\n"), false);
        }
        unseen.clear();
        updateJackControl();
        quitSignals = std::make_unique<sv::app::QuitSignals> ([this] { systemRequestedQuit(); });
        startTimer (1000);
    }

    void shutdown() override
    {
        stopTimer();
        quitSignals = nullptr;
        // Whatever asked for the quit, the state goes with the audio settings (which the holder
        // saves as it goes).
        if (auto* holder = currentHolder())
            holder->savePluginState();
        if (stage != nullptr)
            stage->notify = nullptr;
        mainWindow = nullptr;
        headlessHolder = nullptr;
        stage = nullptr;
        if (auto problem = settingsFile->save())
            std::fprintf (stderr, "Selvane: %s\n", problem->toRawUTF8());
        settingsFile->onProblem = nullptr;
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
    /** A problem the player must see: on stderr, and beside the window (kept until it shows). */
    void tell (const juce::String& message)
    {
        std::fprintf (stderr, "Selvane: %s\n", message.toRawUTF8());
        show (message);
    }

    void show (const juce::String& message)
    {
        if (mainWindow != nullptr)
            mainWindow->showMessage (message, false);
        else
            unseen.add (message);
    }

    juce::StandalonePluginHolder* currentHolder() const
    {
        if (mainWindow != nullptr)
            return mainWindow->pluginHolder.get();
        return headlessHolder.get();
    }

    /** A JACK server that stopped leaves the device closed; once a server answers again, the
        device is opened again with the settings it had. */
    /** The stage's JACK control client runs while the audio runs on JACK. */
    void updateJackControl()
    {
        auto* holder = currentHolder();
        if (holder == nullptr || stage == nullptr)
            return;
        auto* device = holder->deviceManager.getCurrentAudioDevice();
        stage->setJackControl (holder->deviceManager.getCurrentAudioDeviceType() == jackType && device != nullptr &&
                               device->isOpen() && device->isPlaying());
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
        updateJackControl();
        openNewMidiInputs();
        auto* holder = currentHolder();
        if (holder == nullptr)
            return;
        auto& devices = holder->deviceManager;
        if (devices.getCurrentAudioDeviceType() != jackType)
            return;
        auto* device = devices.getCurrentAudioDevice();
        if (device != nullptr && device->isOpen() && device->isPlaying())
            return;
        if (jackServerRunning (devices))
        {
            devices.closeAudioDevice();
            devices.restartLastAudioDevice();
        }
    }

    sv::app::WindowManagerAtoms windowManagerAtoms;      // before the framework opens the display
    std::unique_ptr<sv::app::SettingsFile> settingsFile; // outlives everything that writes to it
    juce::StringArray unseen;                            ///< messages from before the window
    std::unique_ptr<sv::app::QuitSignals> quitSignals;
    juce::Array<juce::MidiDeviceInfo> knownMidiInputs;
    std::unique_ptr<sv::app::StageControl> stage; // before the window and the holder, which use it
    std::unique_ptr<sv::app::StageWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> headlessHolder;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new SelvaneStandaloneApp(); }
