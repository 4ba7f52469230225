#pragma once

#include "Arguments.h"

// selvane-render: arguments (Arguments), parameters as text (Settings), one render (Render), many
// at once (Batch), the progress bar (Progress), and the command that picks among them.
namespace sv::render
{
/** Runs a parsed command; returns the exit status. Errors go to stderr as one line, the
    parameter list to stdout. */
int run (const Options& options);
} // namespace sv::render
