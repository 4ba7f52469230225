// The standalone application tried as a new user would: under a virtual display, with a private
// HOME. It must start, show its window, take a knob drag, quit when its window is closed the way
// a window manager closes it (WM_DELETE_WINDOW), save its settings and restore them next time.

#include "TestHelpers.h"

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
