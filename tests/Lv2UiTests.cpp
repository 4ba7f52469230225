// The LV2 plug-in's UI in a host: tests/hosts/Lv2UiCheck.cpp, a host with a UI, under a private
// Xvfb. (Apart from the LV2 host tests: the X11 headers' macros clash with the LV2 atom headers.)

#include "TestHelpers.h"
// After the test framework: the X11 headers' macros clash with it.
#include "AppHelpers.h"
#include "lv2/Lv2Ports.h"

namespace
{
namespace port = sv::lv2::port;
const juce::File lv2Bundle = juce::File (SELVANE_PLUGIN_ARTEFACTS).getChildFile ("LV2/Selvane.lv2");
} // namespace

TEST (Lv2Ui, OpensClosesAndOpensAgainWhilePlayingAndMirrorsThePorts)
{
    // A host with a UI (tests/hosts/Lv2UiCheck.cpp) plays the plug-in the whole time and opens
    // its UI three times. The second time it turns Sync on at the port, and the player clicks the
    // Sync switch: the editor showed it on, so the click writes it off, once, with a gesture
    // around it. Values the host sends are never written back.
    juce::Point<int> sync;
    {
        SelvaneProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        for (auto* child : editor->getChildren())
            if (auto* button = dynamic_cast<juce::ToggleButton*> (child);
                button != nullptr && button->getButtonText() == "Sync")
                sync = button->getBounds().getCentre();
        processor.editorBeingDeleted (editor.get());
    }
    ASSERT_NE (sync, juce::Point<int>()) << "no Sync switch in the editor";

    test::VirtualDisplay x;
    ASSERT_NE (x.display, nullptr) << "could not start Xvfb";
    juce::ChildProcess host;
    ASSERT_TRUE (
        host.start (juce::StringArray { "/usr/bin/env", "DISPLAY=" + x.name, SELVANE_LV2_UI_CHECK,
                                        lv2Bundle.getFullPathName(), juce::String (sync.x), juce::String (sync.y) }));
    const auto output = host.readAllProcessOutput();
    ASSERT_TRUE (host.waitForProcessToFinish (120000));
    ASSERT_EQ (host.getExitCode(), 0u) << output;

    const auto syncPort = juce::String (port::firstParameter + 19);
    ASSERT_STREQ (sv::parameterTable[19].id, "delaySync");
    juce::StringArray lines;
    lines.addLines (output.trim());
    juce::StringArray expected { "size 940 720",
                                 "open 1",
                                 "closed 1",
                                 "size 940 720",
                                 "open 2",
                                 "click",
                                 "touch " + syncPort + " 1",
                                 "write " + syncPort + " 0",
                                 "touch " + syncPort + " 0",
                                 "closed 2",
                                 "size 940 720",
                                 "open 3",
                                 "closed 3",
                                 "done" };
    EXPECT_EQ (lines.joinIntoString ("\n"), expected.joinIntoString ("\n"));
}
