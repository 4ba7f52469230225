#pragma once

// The framework's message loop inside a host: its own thread while only the plug-in runs, the
// host's UI thread (driven by the UI's idle calls) while our UI is open. Included only by the LV2
// entry points: it brings in the X11 headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>
