#pragma once

// What the tests that start the real application share: a private virtual display, finding and
// closing its window as a window manager would, and the application as a child process.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <thread>

namespace test
{
using namespace std::chrono_literals;

/** Windows come and go while a test walks the tree: a request about one that has just gone fails
    with BadWindow, which Xlib's default handler turns into an exit of the whole test process. The
    helpers below check every call's result instead. */
inline int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

inline juce::File displayLock (int n) { return juce::File ("/tmp/.X" + juce::String (n) + "-lock"); }

inline juce::File displaySocket (int n) { return juce::File ("/tmp/.X11-unix/X" + juce::String (n)); }

/** True when no X server holds display n. A lock whose process is gone (a server that was killed
    leaves its lock and socket behind) is cleared, so such leftovers never use up the numbers. */
inline bool claimDisplayNumber (int n)
{
    const auto lock = displayLock (n);
    if (lock.exists())
    {
        const int pid = lock.loadFileAsString().trim().getIntValue();
        if (pid > 0 && (::kill (pid, 0) == 0 || errno == EPERM))
            return false;
        lock.deleteFile();
    }
    displaySocket (n).deleteFile();
    return true;
}

/** A private Xvfb server on a free display number. */
struct VirtualDisplay
{
    juce::ChildProcess server;
    juce::String name;
    int number = 0;
    Display* display = nullptr;

    VirtualDisplay()
    {
        XSetErrorHandler (ignoreXErrors);
        for (int n = 97; n < 160 && display == nullptr; ++n)
        {
            if (! claimDisplayNumber (n))
                continue;
            number = n;
            name = ":" + juce::String (n);
            if (! server.start (juce::StringArray { "Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp" },
                                0))
                continue;
            for (int tries = 0; tries < 100 && display == nullptr && server.isRunning(); ++tries)
            {
                std::this_thread::sleep_for (50ms);
                display = XOpenDisplay (name.toRawUTF8());
            }
            if (display == nullptr)
                server.kill();
        }
        // No window manager runs here, so nothing has created the window-manager protocol atoms:
        // the application must see to them itself, or its window takes no close request.
    }

    ~VirtualDisplay()
    {
        if (display != nullptr)
            XCloseDisplay (display);
        // The framework can only kill the server outright, which leaves its lock and socket.
        server.kill();
        server.waitForProcessToFinish (5000);
        if (number != 0)
        {
            displayLock (number).deleteFile();
            displaySocket (number).deleteFile();
        }
    }
};

/** WM_NAME as text, whatever its encoding type (the application writes UTF8_STRING). */
inline juce::String windowName (Display* d, Window w)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    juce::String result;
    if (XGetWindowProperty (d, w, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &count, &remaining,
                            &data) == Success &&
        data != nullptr)
    {
        if (format == 8)
            result = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (count));
        XFree (data);
    }
    return result;
}

/** The application's title is "Selvane", or "Selvane - <preset>" once a preset is chosen: a
    title matches itself and itself followed by a preset. */
inline bool titleMatches (const juce::String& name, const juce::String& title)
{
    return name == title || name.startsWith (title + juce::String (" - "));
}

inline Window findWindow (Display* d, Window w, const juce::String& title)
{
    XWindowAttributes attributes;
    if (titleMatches (windowName (d, w), title) && XGetWindowAttributes (d, w, &attributes) != 0 &&
        attributes.map_state == IsViewable)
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

inline Window waitForWindow (Display* d, const juce::String& title, std::chrono::seconds timeout)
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
inline void requestClose (Display* d, Window w)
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

/** True when the window announces WM_DELETE_WINDOW in its WM_PROTOCOLS, as a window manager
    needs before it sends a close request. Looks the atoms up without creating them. */
inline bool takesCloseRequests (Display* d, Window w)
{
    const Atom protocols = XInternAtom (d, "WM_PROTOCOLS", True),
               deleteWindow = XInternAtom (d, "WM_DELETE_WINDOW", True);
    if (protocols == 0 || deleteWindow == 0)
        return false;
    Atom* list = nullptr;
    int count = 0;
    if (XGetWMProtocols (d, w, &list, &count) == 0)
        return false;
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || list[i] == deleteWindow;
    XFree (list);
    return found;
}

/** The process id the window gives in _NET_WM_PID; 0 if none. */
inline int windowProcessId (Display* d, Window w)
{
    const Atom pidAtom = XInternAtom (d, "_NET_WM_PID", True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    int pid = 0;
    if (pidAtom != 0 &&
        XGetWindowProperty (d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) ==
            Success &&
        data != nullptr)
    {
        if (format == 32 && count == 1)
            pid = static_cast<int> (*reinterpret_cast<unsigned long*> (data));
        XFree (data);
    }
    return pid;
}

/** The window's inside on the screen, within the border around the 940-pixel-wide editor:
    x, y, width and height. */
inline juce::Rectangle<int> windowInside (Display* d, Window w)
{
    XWindowAttributes a {};
    XGetWindowAttributes (d, w, &a);
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates (d, w, DefaultRootWindow (d), 0, 0, &rootX, &rootY, &child);
    const int border = (a.width - 940) / 2;
    return { rootX + border, rootY + border, a.width - 2 * border, a.height - 2 * border };
}

/** Where the editor's top-left corner is on the screen: it fills the bottom of the window. */
inline juce::Point<int> editorOrigin (Display* d, Window w)
{
    const auto inside = windowInside (d, w);
    return { inside.getX(), inside.getBottom() - 720 };
}

/** The middle of the close button in the window's own title bar: the rightmost button, a square
    the title bar's height (26 pixels). */
inline juce::Point<int> closeButton (Display* d, Window w)
{
    const auto inside = windowInside (d, w);
    return { inside.getRight() - 17, inside.getY() + 13 };
}

/** Gives the window the keyboard focus, as a window manager does when it is clicked. */
inline void focus (Display* d, Window w)
{
    XSetInputFocus (d, w, RevertToParent, CurrentTime);
    XFlush (d);
    std::this_thread::sleep_for (300ms);
}

/** Presses and releases a key (an X keysym such as XK_Left or XK_t), as a keyboard or a USB
    footswitch that types keys does. */
inline void pressKey (Display* d, KeySym key, std::chrono::milliseconds held = 50ms)
{
    const auto code = XKeysymToKeycode (d, key);
    XTestFakeKeyEvent (d, code, True, 0);
    XFlush (d);
    std::this_thread::sleep_for (held);
    XTestFakeKeyEvent (d, code, False, 0);
    XFlush (d);
}

/** Waits for the window's title to become `title`. */
inline bool waitForTitle (Display* d, Window w, const juce::String& title, std::chrono::seconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until)
    {
        if (windowName (d, w) == title)
            return true;
        std::this_thread::sleep_for (50ms);
    }
    return false;
}

/** Clicks the left button at a screen point. */
inline void click (Display* d, int x, int y)
{
    XTestFakeMotionEvent (d, -1, x, y, 0);
    XFlush (d);
    std::this_thread::sleep_for (200ms);
    XTestFakeButtonEvent (d, 1, True, 0);
    XFlush (d);
    std::this_thread::sleep_for (100ms);
    XTestFakeButtonEvent (d, 1, False, 0);
    XFlush (d);
    std::this_thread::sleep_for (300ms);
}

/** Drags with the left button from one screen point straight to another. */
inline void drag (Display* d, int x, int y, int toX, int toY)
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

/** Opens the window's Options menu (its button at the left of the title bar; the menu opens
    below it) and moves the pointer away, so the menu answers the keyboard alone: the first Down
    chooses its first item. */
inline bool openOptionsMenu (Display* d, Window w)
{
    const auto inside = windowInside (d, w);
    click (d, inside.getX() + 38, inside.getY() + 13);
    XTestFakeMotionEvent (d, -1, 0, 0, 0);
    XFlush (d);
    const bool shown = waitForWindow (d, "menu", 10s) != 0;
    std::this_thread::sleep_for (300ms);
    return shown;
}

/** Presses a key `times` times, a little apart, as a player walks a menu. */
inline void pressKeys (Display* d, KeySym key, int times)
{
    for (int i = 0; i < times; ++i)
    {
        pressKey (d, key);
        std::this_thread::sleep_for (150ms);
    }
}

/** The Drive knob's dial sits at (103, 105) in the editor: a drag up from there raises it. */
inline void raiseDrive (Display* d, Window w)
{
    const auto editor = editorOrigin (d, w);
    drag (d, editor.x + 103, editor.y + 105, editor.x + 103, editor.y + 45);
}

/** The parameter values in the state block the application keeps under "filterState". */
inline std::map<juce::String, double> savedParameters (const juce::File& settings)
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
        if (const auto state =
                juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize())))
            for (auto* p : state->getChildIterator())
                values[p->getStringAttribute ("id")] = p->getDoubleAttribute ("value");
    }
    return values;
}

/** True when the settings file holds the audio settings (the holder writes the key as it closes
    its device; its value is empty while the device in use is the default one, as JACK is on a
    machine without sound cards). */
inline bool savedAudioSettings (const juce::File& settings)
{
    const auto xml = juce::parseXML (settings);
    if (xml == nullptr)
        return false;
    for (auto* v : xml->getChildWithTagNameIterator ("VALUE"))
        if (v->getStringAttribute ("name") == "audioSetup")
            return true;
    return false;
}

struct RunningApp
{
    juce::ChildProcess process;

    RunningApp (const juce::File& home, const juce::String& display, const juce::StringArray& environment = {})
    {
        // Under AddressSanitizer, leak checking stays off for the application: the system libraries
        // the framework opens and closes at run time (ALSA, X11) leave blocks that can no longer be
        // attributed. Our own code's leaks are caught by the in-process tests.
        juce::StringArray command { "/usr/bin/env", "HOME=" + home.getFullPathName(), "DISPLAY=" + display,
                                    "ASAN_OPTIONS=detect_leaks=0" };
        command.addArray (environment);
        command.add (SELVANE_STANDALONE_APP);
        process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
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
} // namespace test
