#pragma once

// The framework's message loop inside a host: its own thread while only the plug-in runs, the
// host's UI thread (driven by the UI's idle calls) while our UI is open. Included only by the LV2
// entry points: it brings in the X11 headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

namespace sv::lv2
{
/** An X server with no window manager (a pedal box's own display) has none of the window-manager
    atoms the framework looks up once, when it first connects; it then names atom 0 in requests
    when it makes a window, an X error that Xlib's default handler answers by ending the host.
    Made before the framework connects, on a connection held open so they outlive it. */
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        auto* x = juce::X11Symbols::getInstance();
        if (! x->loadAllSymbols()) // no X library: no display either
            return;
        display = x->xOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE",
                                  "WM_CHANGE_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            x->xInternAtom (display, name, False);
        x->xSync (display, False);
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            juce::X11Symbols::getInstance()->xCloseDisplay (display);
    }

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    ::Display* display = nullptr;
};
} // namespace sv::lv2
