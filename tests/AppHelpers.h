#pragma once

// What the tests that start the real application share: a private virtual display, finding and
// closing its window as a window manager would, and the application as a child process.

#include <juce_core/juce_core.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace test
{
using namespace std::chrono_literals;

/** Windows come and go while a test walks the tree: a request about one that has just gone fails
    with BadWindow, which Xlib's default handler turns into an exit of the whole test process. The
    helpers below check every call's result instead. */
inline int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}

inline juce::File displayLock (int n)
{
    return juce::File ("/tmp/.X" + juce::String (n) + "-lock");
}

inline juce::File displaySocket (int n)
{
    return juce::File ("/tmp/.X11-unix/X" + juce::String (n));
}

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

inline Window findWindow (Display* d, Window w, const juce::String& title)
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
