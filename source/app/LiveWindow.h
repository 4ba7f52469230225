#pragma once

#include "LiveControl.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#include <juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>

namespace sv::app
{
/** The framework's standalone window with the live layer around it: the preset in the title, its
    menu on the Options button and the foot-control keys. The editor inside is the plug-in's, unchanged. */
class LiveWindow final : public juce::StandaloneFilterWindow
{
public:
    LiveWindow (const juce::String& title, juce::Colour background,
                std::unique_ptr<juce::StandalonePluginHolder> holder, LiveControl& live);
    ~LiveWindow() override;

    /** Shows the live layer's state in the title. */
    void refresh();

    /** Shows a message the player must see, beside the window, without taking the keys; one that
        comes while another shows is added below it. It goes to stderr too, for a journal. */
    void showMessage (const juce::String& message, bool alsoOnStandardError = true);

private:
    void buttonClicked (juce::Button*) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;

    juce::PopupMenu presetMenu();
    juce::PopupMenu learnMenu();
    juce::PopupMenu mapMenu();
    std::unique_ptr<juce::DocumentWindow> makeNotice (const juce::String& message, bool closesOnItsOwn);
    void askForPresetName();
    void saveStateToFile();
    void askForTempo();
    void confirm (const juce::String& question, const juce::String& button, std::function<void()> then);

    LiveControl& live;
    int heldKey = 0; ///< the key holding Freeze, while it is down
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<juce::DocumentWindow> notice;
    juce::String noticeText;
    std::unique_ptr<juce::DocumentWindow> learnNotice; ///< stays while learning waits for a control
    juce::String learnText;
};
} // namespace sv::app
