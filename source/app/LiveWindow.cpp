/*
 * Runs the standalone window around LiveControl. The title follows the preset and its modified
 * mark, keys map to foot actions, and an Options menu rebuilt on each click offers presets, tempo,
 * bypass, MIDI learn and state files. Messages appear in Notice windows that never take the focus,
 * so footswitch keys keep reaching this window. refresh keeps the title and the learn notice in
 * step with LiveControl. Dialogs are asynchronous modal alerts whose answers call back into
 * LiveControl.
 */
#include "LiveWindow.h"

#include "io/SafeFile.h"

namespace sv::app
{
LiveWindow::LiveWindow (const juce::String& title, juce::Colour background,
                        std::unique_ptr<juce::StandalonePluginHolder> holder, LiveControl& s)
    : juce::StandaloneFilterWindow (title, background, std::move (holder)), live (s)
{
    // Keys that no control inside takes come up to the window.
    setWantsKeyboardFocus (true);
    refresh();
    // A title set before the event loop runs loses what is not ASCII (a preset named "Café"):
    // set it again once it runs.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<LiveWindow> (this)]
        {
            if (safe != nullptr)
            {
                // Clearing the name makes refresh see a difference and set the title again.
                safe->setName ({});
                safe->refresh();
            }
        });
}

LiveWindow::~LiveWindow() = default;

// The title and the learn notice each change only when their text does. Replacing learnNotice
// destroys the old window; the learn notice has no timer and stays until the prompt changes or
// learning ends.
void LiveWindow::refresh()
{
    if (getName() != live.title())
        setName (live.title());
    if (const auto prompt = live.learnPrompt(); prompt != learnText)
    {
        learnText = prompt;
        learnNotice = nullptr;
        if (prompt.isNotEmpty())
            learnNotice = makeNotice (prompt, false);
    }
}

namespace
{
    /** A message beside the window that takes nothing away from it: not modal and without the
        keyboard focus, so footswitch keys and the audio go on; it closes by its button or after a
        while. */
    class Notice final : public juce::DocumentWindow, private juce::Timer
    {
    public:
        Notice (const juce::String& message, juce::Component& owner, bool closesOnItsOwn)
            : juce::DocumentWindow ("Selvane message", juce::Colours::darkgrey, juce::DocumentWindow::closeButton)
        {
            auto* text = new juce::Label ({}, message);
            text->setJustificationType (juce::Justification::centred);
            // Tall enough for the text at its own size: about 70 characters a line.
            int lines = 0;
            for (const auto& line : juce::StringArray::fromLines (message))
                lines += 1 + line.length() / 70;
            // Example: one 150-character line counts 1 + 2 = 3 lines, so 24 + 3 × 18 = 78 pixels;
            // past 16 lines the label stops growing, at 312.
            text->setSize (520, 24 + 18 * std::min (lines, 16));
            setContentOwned (text, true);
            setAlwaysOnTop (true);
            setWantsKeyboardFocus (false);
            centreAroundComponent (&owner, getWidth(), getHeight());
            setVisible (true);
            if (closesOnItsOwn)
                startTimer (15000);
        }

        // Only hides the window; it is destroyed when the pointer that owns it is replaced or
        // released.
        void closeButtonPressed() override { setVisible (false); }

    private:
        void timerCallback() override
        {
            // The timer is stopped so the hide happens once.
            stopTimer();
            setVisible (false);
        }
    };
} // namespace

// Centred on this window; the caller's pointer owns the window, which lives as long as that
// pointer does.
std::unique_ptr<juce::DocumentWindow> LiveWindow::makeNotice (const juce::String& message, bool closesOnItsOwn)
{
    return std::make_unique<Notice> (message, *this, closesOnItsOwn);
}

void LiveWindow::showMessage (const juce::String& message, bool alsoOnStandardError)
{
    if (alsoOnStandardError)
        printStatus (message);
    // While the previous notice is still showing, its text carries into the new one, one message a
    // line, so messages arriving together are not lost. After it hides, the text starts afresh.
    // Assigning notice destroys the old window.
    noticeText = notice != nullptr && notice->isVisible() ? noticeText + "\n" + message : message;
    notice = makeNotice (noticeText, true);
}

bool LiveWindow::keyPressed (const juce::KeyPress& key)
{
    // Escape cancels only while learning; at other times it goes on to the key map like any other
    // key.
    if (key == juce::KeyPress::escapeKey && live.midiMap().isLearning())
    {
        live.cancelLearning();
        return true;
    }
    const auto action = actionForKey (key);
    if (! action)
        return juce::StandaloneFilterWindow::keyPressed (key);
    if (*action == Action::freezeMomentary)
    {
        // heldKey makes the momentary freeze act once per hold; keyStateChanged performs the
        // release.
        if (heldKey != 0)
            return true; // the key's own repeats while it is held
        heldKey = key.getKeyCode();
    }
    live.perform (*action, true);
    return true;
}

bool LiveWindow::keyStateChanged (bool isKeyDown)
{
    // The held key itself is checked, so releasing some other key does not end the hold.
    if (! isKeyDown && heldKey != 0 && ! juce::KeyPress::isKeyCurrentlyDown (heldKey))
    {
        heldKey = 0;
        live.perform (Action::freezeMomentary, false);
        return true;
    }
    return juce::StandaloneFilterWindow::keyStateChanged (isKeyDown);
}

// A section header goes before the first entry that is not a factory preset; the entries keep
// their library order, and the current one is ticked.
juce::PopupMenu LiveWindow::presetMenu()
{
    juce::PopupMenu m;
    const auto& entries = live.library().entries();
    bool userSeen = false;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (! entries[i].factory && ! userSeen)
        {
            m.addSectionHeader ("Your presets");
            userSeen = true;
        }
        const int index = static_cast<int> (i);
        m.addItem (entries[i].name, true, index == live.currentPreset(), [this, index] { live.selectPreset (index); });
    }
    return m;
}

juce::PopupMenu LiveWindow::learnMenu()
{
    juce::PopupMenu m;
    // Cancel is offered only while learning. Each action has its own item, and parameters are
    // learned by their ID.
    if (live.midiMap().isLearning())
        m.addItem ("Cancel (waiting for \"" + live.describe (*live.midiMap().learningTarget()) + "\")",
                   [this] { live.cancelLearning(); });
    m.addSectionHeader ("Move a pedal after choosing");
    for (auto action : allActions)
        m.addItem (actionLabel (action), [this, action] { live.learn (action); });
    juce::PopupMenu parameters;
    if (auto* processor = pluginHolder->processor.get())
        for (auto* param : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            {
                const auto id = ranged->paramID;
                parameters.addItem (live.describe (id), [this, id] { live.learn (id); });
            }
    m.addSubMenu ("Parameter", parameters);
    return m;
}

juce::PopupMenu LiveWindow::mapMenu()
{
    juce::PopupMenu m;
    const auto lines = live.describeBindings();
    // Bindings are listed as disabled items, only to be read.
    for (const auto& line : lines)
        m.addItem (line, false, false, [] {});
    if (lines.isEmpty())
        m.addItem ("Nothing is bound yet", false, false, [] {});
    return m;
}

void LiveWindow::buttonClicked (juce::Button*)
{
    // The library is rescanned first, so the menu lists what is on disk now. Overwrite and Delete
    // capture the name rather than an index, and LiveControl resolves that name when they run.
    live.library().rescan();
    const auto& entries = live.library().entries();
    const int current = live.currentPreset();
    const bool userPreset = current >= 0 && ! entries[static_cast<size_t> (current)].factory;
    const auto currentName = current >= 0 ? entries[static_cast<size_t> (current)].name : juce::String();

    juce::PopupMenu m;
    m.addSubMenu ("Presets", presetMenu());
    m.addItem ("Previous preset", [this] { live.stepPreset (-1); });
    m.addItem ("Next preset", [this] { live.stepPreset (1); });
    m.addItem ("Save as a new preset...", [this] { askForPresetName(); });
    // Only with one of the player's own presets loaded is there anything to overwrite or delete.
    if (userPreset)
    {
        m.addItem ("Overwrite \"" + currentName + "\"",
                   [this, currentName]
                   {
                       confirm ("Replace your preset \"" + currentName + "\" with the current settings?", "Replace",
                                [this, currentName]
                                {
                                    if (auto problem = live.saveAs (currentName))
                                        showMessage (*problem);
                                });
                   });
        m.addItem ("Delete \"" + currentName + "\"...",
                   [this, currentName]
                   {
                       confirm ("Delete your preset \"" + currentName + "\"?", "Delete",
                                [this, currentName]
                                {
                                    if (auto problem = live.removePreset (currentName))
                                        showMessage (*problem);
                                });
                   });
    }
    m.addSeparator();
    // The header shows the tempo in use, which may come from JACK or MIDI clock rather than the
    // own tempo.
    m.addSectionHeader ("Tempo: " + juce::String (live.tempo(), 1) + " bpm (" +
                        LiveControl::describe (live.tempoSource()) + ")");
    m.addItem ("Set tempo...", [this] { askForTempo(); });
    m.addItem ("Tap tempo", [this] { live.tap(); });
    m.addSeparator();
    m.addItem ("Bypass with trails", true, live.bypass() == Bypass::trails,
               [this] { live.perform (Action::trailsBypass); });
    m.addItem ("Bypass dry only", true, live.bypass() == Bypass::dryOnly, [this] { live.perform (Action::dryBypass); });
    m.addSeparator();
    m.addSubMenu ("MIDI learn", learnMenu());
    m.addSubMenu ("MIDI map", mapMenu());
    m.addItem ("Forget the MIDI map", ! live.midiMap().bindings().empty(), false, [this] { live.clearMidiMap(); });
    m.addSeparator();
    m.addItem ("Audio/MIDI Settings...", [this] { pluginHolder->showAudioSettingsDialog(); });
    m.addItem ("Save current state...", [this] { saveStateToFile(); });
    m.addItem ("Load a saved state...", [this] { pluginHolder->askUserToLoadState(); });
    m.addItem ("Reset to default state",
               [this]
               {
                   // Each parameter goes to its default through the notifying call. The preset
                   // stays current, so the next poll marks it modified if the defaults differ from
                   // it.
                   if (auto* processor = pluginHolder->processor.get())
                       for (auto* param : processor->getParameters())
                           param->setValueNotifyingHost (param->getDefaultValue());
               });
    // Under the Options button, so the pointer rests on no item and the keys walk the menu from
    // its top.
    m.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (
        localAreaToGlobal (juce::Rectangle<int> (8, 6, 60, std::max (getTitleBarHeight() - 8, 1)))));
}

// then is copied into the callback and runs only for the confirming button; the framework deletes
// the alert once it is dismissed.
void LiveWindow::confirm (const juce::String& question, const juce::String& button, std::function<void()> then)
{
    // Return confirms and Escape cancels, so the keys (and a footswitch's) can answer it.
    auto* dialog = new juce::AlertWindow ("Selvane question", question, juce::MessageBoxIconType::QuestionIcon);
    dialog->addButton (button, 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [then] (int result)
                                 {
                                     if (result == 1)
                                         then();
                                 }),
                             true);
}

void LiveWindow::askForPresetName()
{
    // The framework deletes the dialog once its callback has run.
    auto* dialog = new juce::AlertWindow ("Save as a new preset", "Name:", juce::MessageBoxIconType::NoIcon);
    dialog->addTextEditor ("name", {});
    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [this, dialog] (int result)
                                 {
                                     // The text is read before the result check, while the dialog
                                     // still exists, and trimmed as saveAs stores it.
                                     const auto name = dialog->getTextEditorContents ("name").trim();
                                     if (result != 1)
                                         return;
                                     if (auto problem = PresetLibrary::checkName (name))
                                     {
                                         showMessage (*problem);
                                         return;
                                     }
                                     auto save = [this, name]
                                     {
                                         if (auto problem = live.saveAs (name))
                                             showMessage (*problem);
                                     };
                                     // A name already in the library asks before replacing;
                                     // confirm takes its own copy of save, so it outlives this
                                     // callback.
                                     if (live.library().indexOf (name) >= 0)
                                         confirm ("You have a preset named \"" + name + "\". Replace it?", "Replace",
                                                  save);
                                     else
                                         save();
                                 }),
                             true);
    dialog->getTextEditor ("name")->grabKeyboardFocus();
}

void LiveWindow::saveStateToFile()
{
    // As the framework's own dialog, but the file is written safely and a failure says why.
    chooser = std::make_unique<juce::FileChooser> ("Save current state", pluginHolder->getLastFile(), "*");
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                              juce::FileBrowserComponent::warnAboutOverwriting,
                          [this] (const juce::FileChooser& fc)
                          {
                              // An empty File result means the chooser was cancelled.
                              if (fc.getResult() == juce::File() || pluginHolder->processor == nullptr)
                                  return;
                              pluginHolder->setLastFile (fc);
                              juce::MemoryBlock block;
                              pluginHolder->processor->getStateInformation (block);
                              if (auto problem = io::writeFileSafely (fc.getResult(), block.getData(), block.getSize()))
                                  showMessage ("the state was not saved: " + *problem);
                          });
}

void LiveWindow::askForTempo()
{
    auto* dialog = new juce::AlertWindow ("Tempo", "Beats per minute, 20 to 300:", juce::MessageBoxIconType::NoIcon);
    dialog->addTextEditor ("bpm", juce::String (live.ownTempo(), 1));
    dialog->addButton ("Set", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [this, dialog] (int result)
                                 {
                                     const auto text = dialog->getTextEditorContents ("bpm");
                                     if (result != 1)
                                         return;
                                     // When parseTempo rejects the text, the own tempo stays and
                                     // the message says what it still is.
                                     if (const auto bpm = parseTempo (text))
                                         live.setOwnTempo (*bpm);
                                     else
                                         showMessage ("\"" + text +
                                                      "\" is not a tempo from 20 to 300 bpm; the tempo stays " +
                                                      juce::String (live.ownTempo(), 1) + " bpm");
                                 }),
                             true);
    // Typing replaces the tempo shown.
    auto* field = dialog->getTextEditor ("bpm");
    field->grabKeyboardFocus();
    field->selectAll();
}
} // namespace sv::app
