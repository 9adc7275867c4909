#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

/** What the program prints on a terminal instead of opening its window:
    the usage for "--help", the versions for "--version", and for "--list"
    the MIDI outputs that the window's list would show, one a line, each as
    the number that --outputid takes for it, a tab and its name (each an
    argument of its own, as typed; the first of them counts). Nothing for
    any other command line, which the window reads as ever. arguments leave
    out the program's own name; outputNames reads the system's outputs (as
    listed, in order), and is called only for "--list". */
std::optional<juce::String> terminalAnswer (const juce::StringArray& arguments,
                                            const std::function<juce::StringArray()>& outputNames = {});
