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

namespace
{
using namespace std::chrono_literals;
using namespace test;

/** Drags with the left button from one screen point straight to another. */
void drag (Display* d, int x, int y, int toX, int toY)
{
    XTestFakeMotionEvent (d, -1, x, y, 0);
    XFlush (d);
    std::this_thread::sleep_for (200ms);
    XTestFakeButtonEvent (d, 1, True, 0);
    XFlush (d);
    for (int step = 1; step <= 20; ++step)
    {
        std::this_thread::sleep_for (30ms);
        XTestFakeMotionEvent (d, -1, x + (toX - x) * step / 20, y + (toY - y) * step / 20, 0);
        XFlush (d);
    }
    std::this_thread::sleep_for (200ms);
    XTestFakeButtonEvent (d, 1, False, 0);
    XFlush (d);
    std::this_thread::sleep_for (300ms);
}

/** The parameter values in the state block the application keeps under "filterState". */
std::map<juce::String, double> savedParameters (const juce::File& settings)
{
    std::map<juce::String, double> values;
    const auto xml = juce::parseXML (settings);
    if (xml == nullptr)
        return values;
    for (auto* v : xml->getChildWithTagNameIterator ("VALUE"))
    {
        if (v->getStringAttribute ("name") != "filterState")
            continue;
        juce::MemoryBlock block;
        if (! block.fromBase64Encoding (v->getStringAttribute ("val")))
            return values;
        if (const auto state = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize())))
            for (auto* p : state->getChildIterator())
                values[p->getStringAttribute ("id")] = p->getDoubleAttribute ("value");
    }
    return values;
}

} // namespace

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

        // The editor fills the bottom of the window inside its border; the Drive knob's dial is
        // at (103, 105) in it.
        XWindowAttributes a;
        ASSERT_NE (XGetWindowAttributes (d, window, &a), 0);
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &rootX, &rootY, &child);
        EXPECT_GE (a.width, 940);
        EXPECT_GE (a.height, 720);
        const int border = (a.width - 940) / 2;
        const int editorX = rootX + border, editorY = rootY + a.height - border - 720;
        drag (d, editorX + 103, editorY + 105, editorX + 103, editorY + 45);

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
