/*
 * Lets outside quit requests reach the application. WindowManagerAtoms creates the window-manager
 * atoms on a private X connection that it keeps open. QuitSignals turns each signal into one byte
 * written to a non-blocking pipe, and the message loop watches that pipe and runs the callback on
 * the message thread.
 */
#include "QuitRequests.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Last: Xlib's macros would clash with the framework's names.
#include <X11/Xlib.h>

namespace sv::app
{
WindowManagerAtoms::WindowManagerAtoms()
{
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;
    for (const char* name :
         { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE", "WM_CHANGE_STATE" })
        XInternAtom (d, name, False);
    // XSync waits until the server has handled every XInternAtom, so the atoms exist before the
    // connection is kept.
    XSync (d, False);
    display = d;
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

namespace
{
    constexpr std::array<int, 3> quitSignals { SIGINT, SIGTERM, SIGHUP };
    int pipeEnds[2] { -1, -1 };
    std::array<struct sigaction, quitSignals.size()> previousActions {};

    void onSignal (int signalNumber)
    {
        // Only write is called here, as a signal handler may. errno is restored so the interrupted
        // code does not see it changed.
        const int savedErrno = errno;
        const auto byte = static_cast<char> (signalNumber);
        [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1); // a full pipe already holds a request
        errno = savedErrno;
    }
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuitRequest) : callback (std::move (onQuitRequest))
{
    // An open read end means a QuitSignals already exists. In that case, as when pipe2 fails,
    // nothing is installed and the destructor does nothing.
    if (pipeEnds[0] >= 0 || ::pipe2 (pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (
        pipeEnds[0],
        [this] (int fd)
        {
            char bytes[16];
            // Reads until the pipe is empty, so signals that arrive before this runs give a single
            // callback.
            while (::read (fd, bytes, sizeof (bytes)) > 0)
            {
            }
            if (callback)
                callback();
        },
        POLLIN);

    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < quitSignals.size(); ++i)
        sigaction (quitSignals[i], &action, &previousActions[i]);
    installed = true;
}

QuitSignals::~QuitSignals()
{
    if (! installed)
        return;
    // Handlers are restored before the pipe closes, so a late signal cannot write to a closed
    // descriptor. Resetting the ends to -1 lets a new instance install again.
    for (size_t i = 0; i < quitSignals.size(); ++i)
        sigaction (quitSignals[i], &previousActions[i], nullptr);
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}
} // namespace sv::app
