#pragma once

// How the application hears that it should quit, besides its own close button: the window
// manager's close request and the signals a terminal, a session or a service manager sends. Each
// ends in the same orderly quit, which saves the effect's state and the audio settings and closes
// the audio device (so a JACK server sees its client leave).

#include <functional>
#include <memory>

namespace sv::app
{
/** Makes sure the X server knows the window-manager protocol atoms before the framework opens
    its own connection. The framework only looks them up, and a window created while they do not
    exist (no window manager has run on the display yet) announces no WM_DELETE_WINDOW, so a
    window manager that comes later cannot ask it to close. Holds its connection open, so that the
    server does not reset and forget them, until destroyed. Does nothing without a display. */
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();
    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    void* display = nullptr;
};

/** While it exists, SIGINT, SIGTERM and SIGHUP call `onQuitRequest` on the message thread
    (through a pipe that the handler writes one byte into), instead of ending the process where
    it stands. Create and destroy it on the message thread; one at a time. */
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequest);
    ~QuitSignals();
    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    std::function<void()> callback;
    bool installed = false;
};
} // namespace sv::app
