// The standalone application tried as a new user would: under a virtual display, with a private
// HOME. It must start, show its window, take a knob drag, quit when its window is closed the way
// a window manager closes it (WM_DELETE_WINDOW), save its settings and restore them next time.

#include "TestHelpers.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace
{
using namespace std::chrono_literals;

/** A private Xvfb server on a free display number. */
struct VirtualDisplay
{
    juce::ChildProcess server;
    juce::String name;
    Display* display = nullptr;

    VirtualDisplay()
    {
        for (int n = 97; n < 160 && display == nullptr; ++n)
        {
            if (juce::File ("/tmp/.X11-unix/X" + juce::String (n)).exists() || juce::File ("/tmp/.X" + juce::String (n) + "-lock").exists())
                continue;
            name = ":" + juce::String (n);
            if (! server.start (juce::StringArray { "Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp" }, 0))
                continue;
            for (int tries = 0; tries < 100 && display == nullptr && server.isRunning(); ++tries)
            {
                std::this_thread::sleep_for (50ms);
                display = XOpenDisplay (name.toRawUTF8());
            }
            if (display == nullptr)
                server.kill();
        }
        // A window manager would have created these atoms before any application starts; the
        // application only looks them up, and without them it takes no close request.
        if (display != nullptr)
            for (const char* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE" })
                XInternAtom (display, atom, False);
    }

    ~VirtualDisplay()
    {
        if (display != nullptr)
            XCloseDisplay (display);
        server.kill();
    }
};

/** WM_NAME as text, whatever its encoding type (the application writes UTF8_STRING). */
juce::String windowName (Display* d, Window w)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    juce::String result;
    if (XGetWindowProperty (d, w, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &count, &remaining, &data)
            == Success
        && data != nullptr)
    {
        if (format == 8)
            result = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (count));
        XFree (data);
    }
    return result;
}

Window findWindow (Display* d, Window w, const juce::String& title)
{
    XWindowAttributes attributes;
    if (windowName (d, w) == title && XGetWindowAttributes (d, w, &attributes) != 0 && attributes.map_state == IsViewable)
        return w;
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree (d, w, &root, &parent, &kids, &count) != 0)
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = findWindow (d, kids[i], title);
        if (kids != nullptr)
            XFree (kids);
    }
    return found;
}

Window waitForWindow (Display* d, const juce::String& title, std::chrono::seconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until)
    {
        if (auto w = findWindow (d, DefaultRootWindow (d), title))
            return w;
        std::this_thread::sleep_for (100ms);
    }
    return 0;
}

/** What a window manager's close button does: a WM_DELETE_WINDOW client message. */
void requestClose (Display* d, Window w)
{
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long> (XInternAtom (d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent (d, w, False, NoEventMask, &e);
    XFlush (d);
}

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

struct RunningApp
{
    juce::ChildProcess process;

    RunningApp (const juce::File& home, const juce::String& display)
    {
        // Under AddressSanitizer, leak checking stays off for the application: the system libraries
        // the framework opens and closes at run time (ALSA, X11) leave blocks that can no longer be
        // attributed. Our own code's leaks are caught by the in-process tests.
        process.start (juce::StringArray { "/usr/bin/env", "HOME=" + home.getFullPathName(), "DISPLAY=" + display,
                                           "ASAN_OPTIONS=detect_leaks=0", SELVANE_STANDALONE_APP },
                       juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    }

    bool exitsWithin (std::chrono::seconds timeout)
    {
        return process.waitForProcessToFinish (static_cast<int> (std::chrono::milliseconds (timeout).count()));
    }

    ~RunningApp()
    {
        if (process.isRunning())
            process.kill();
    }
};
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
