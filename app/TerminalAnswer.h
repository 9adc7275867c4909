#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What the program prints on a terminal instead of opening its window:
    the usage for "--help", the versions for "--version" (each an argument
    of its own, as typed; the first of them counts). Nothing for any other
    command line, which the window reads as ever. arguments leave out the
    program's own name. */
std::optional<juce::String> terminalAnswer (const juce::StringArray& arguments);
