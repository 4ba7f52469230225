// selvane-render: offline rendering through the Selvane processor, block by block as a host does.

#include "RenderCommand.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdio>

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    // An output FIFO whose reader goes away is a failed write with a message, not a silent death.
    std::signal (SIGPIPE, SIG_IGN);

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back (argv[i]);

    const auto parsed = sv::render::parseRawArguments (args);
    if (const auto* failure = std::get_if<sv::render::Failure> (&parsed))
    {
        std::fprintf (stderr, "selvane-render: %s\n", failure->message.toRawUTF8());
        return failure->status;
    }
    return sv::render::run (std::get<sv::render::Options> (parsed));
}
