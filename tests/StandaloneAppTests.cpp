// The standalone application tried as a new user would: under a virtual display, with a private
// HOME. It must start, show its window, take a knob drag, quit when its window is closed the way
// a window manager closes it (WM_DELETE_WINDOW), save its settings and restore them next time.

#include "FileHelpers.h"
#include "SettingsFile.h"
#include "TestHelpers.h"
#include "plugin/PluginProcessor.h"

#include "AppHelpers.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using namespace test;

TEST (StandaloneApp, StartsShowsItsWindowQuitsCleanlyAndRestoresItsSettings)
{
    VirtualDisplay x;
    ASSERT_NE (x.display, nullptr) << "could not start Xvfb";
    Display* d = x.display;

    const juce::TemporaryFile homeDir;
    const auto home = homeDir.getFile();
    ASSERT_TRUE (home.createDirectory());
    const auto settings = home.getChildFile (".config/Selvane.settings");

    float draggedDrive = 0.0f;
    {
        RunningApp app (home, x.name);
        const auto window = waitForWindow (d, "Selvane", 60s);
        ASSERT_NE (window, 0u) << "no window titled Selvane appeared";
        std::this_thread::sleep_for (1s); // let the editor paint

        XWindowAttributes a;
        ASSERT_NE (XGetWindowAttributes (d, window, &a), 0);
        EXPECT_GE (a.width, 940);
        EXPECT_GE (a.height, 720);
        raiseDrive (d, window);

        requestClose (d, window);
        ASSERT_TRUE (app.exitsWithin (30s)) << "the application did not quit when its window was closed";
        EXPECT_EQ (app.process.getExitCode(), 0u) << app.process.readAllProcessOutput();
    }

    ASSERT_TRUE (settings.existsAsFile());
    const auto first = savedParameters (settings);
    ASSERT_EQ (first.size(), 33u) << settings.loadFileAsString();
    draggedDrive = static_cast<float> (first.at ("driveAmt"));
    EXPECT_GT (draggedDrive, 0.2f) << "the knob drag did not move the drive";

    // Second run: the state comes back and is saved again unchanged.
    {
        RunningApp app (home, x.name);
        const auto window = waitForWindow (d, "Selvane", 60s);
        ASSERT_NE (window, 0u);
        std::this_thread::sleep_for (500ms);
        requestClose (d, window);
        ASSERT_TRUE (app.exitsWithin (30s));
    }
    const auto second = savedParameters (settings);
    ASSERT_EQ (second.size(), 33u);
    EXPECT_FLOAT_EQ (static_cast<float> (second.at ("driveAmt")), draggedDrive);
}

TEST (StandaloneApp, SavingOntoAFullDiskKeepsEveryFileAsItWasAndTellsThePlayer)
{
    SmallFileSystem fs;
    REQUIRE_SMALL_FILE_SYSTEM (fs);
    VirtualDisplay x;
    ASSERT_NE (x.display, nullptr) << "could not start Xvfb";
    Display* d = x.display;

    // HOME and the data folder on the small file system: one of the player's presets, chosen, and
    // the settings that say so; then the disk is full.
    const auto home = fs.dir;
    const auto presets = home.getChildFile (".local/share/selvane/presets");
    ASSERT_TRUE (presets.createDirectory());
    SelvaneProcessor defaults;
    juce::MemoryBlock state;
    defaults.getStateInformation (state);
    const auto mine = presets.getChildFile ("Mine.state");
    ASSERT_TRUE (mine.replaceWithData (state.getData(), state.getSize()));
    const auto settings = home.getChildFile (".config/Selvane.settings");
    {
        sv::app::SettingsFile file (settings, -1);
        file.setValue ("stagePreset", "Mine");
        file.setValue ("filterState", state.toBase64Encoding());
        file.setValue ("audioSetup", "");
        ASSERT_EQ (file.save(), std::nullopt);
    }
    const auto settingsBefore = bytesOf (settings);
    const auto mineBefore = bytesOf (mine);
    fs.fill();

    RunningApp app (home, x.name, { "XDG_DATA_HOME=" });
    const auto window = waitForWindow (d, "Selvane", 60s);
    ASSERT_NE (window, 0u) << app.process.readAllProcessOutput();
    ASSERT_TRUE (waitForTitle (d, window, "Selvane - Mine", 10s)) << windowName (d, window);
    raiseDrive (d, window);
    ASSERT_TRUE (waitForTitle (d, window, "Selvane - Mine *", 10s)) << windowName (d, window);

    // Overwrite "Mine": Options, past Presets, Previous, Next and Save as, then Replace.
    focus (d, window);
    ASSERT_TRUE (openOptionsMenu (d, window));
    pressKeys (d, XK_Down, 5);
    pressKeys (d, XK_Return, 1);
    ASSERT_NE (waitForWindow (d, "Selvane question", 10s), 0u);
    pressKeys (d, XK_Return, 1);
    const auto notice = waitForWindow (d, "Selvane message", 10s);
    EXPECT_NE (notice, 0u) << "no message for the player";
    EXPECT_EQ (bytesOf (mine), mineBefore);
    EXPECT_TRUE (waitForTitle (d, window, "Selvane - Mine *", 2s)) << windowName (d, window);

    // Save as a new preset: nothing is listed or left.
    focus (d, window);
    ASSERT_TRUE (openOptionsMenu (d, window));
    pressKeys (d, XK_Down, 4);
    pressKeys (d, XK_Return, 1);
    std::this_thread::sleep_for (500ms);
    for (const auto key : { XK_n, XK_e, XK_w, XK_Return })
        pressKey (d, static_cast<KeySym> (key));
    std::this_thread::sleep_for (1s);
    EXPECT_EQ (presets.findChildFiles (juce::File::findFiles, false, "*").size(), 1);

    requestClose (d, window);
    ASSERT_TRUE (app.exitsWithin (30s));
    const auto said = app.process.readAllProcessOutput();
    EXPECT_TRUE (said.contains ("the preset \"Mine\" was not saved") && said.contains ("No space left")) << said;
    EXPECT_TRUE (said.contains ("the preset \"new\" was not saved")) << said;
    EXPECT_TRUE (said.contains ("the settings were not saved")) << said;
    EXPECT_EQ (bytesOf (mine), mineBefore);
    EXPECT_EQ (bytesOf (settings), settingsBefore);
    EXPECT_EQ (presets.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
    EXPECT_EQ (settings.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}
