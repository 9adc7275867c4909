#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

/** What the program prints on a terminal instead of opening its window. */
struct TerminalAnswer
{
    juce::String output; // for standard output
    juce::String error;  // for standard error
    int exitCode = 0;
};

/** The usage for "--help", the versions for "--version", and for "--list"
    the MIDI outputs that the window's list would show, one a line, each as
    the number that --outputid takes for it, a tab and its name; when the
    system keeps the account from the MIDI devices, --list says why on
    standard error and exits with 1 (each an argument of its own, as typed;
    the first of them counts). Nothing for any other command line, which the
    window reads as ever. arguments leave out the program's own name;
    outputNames reads the system's outputs (as listed, in order) and
    accessProblem why the account may not use them (empty when it may); they
    are called only for "--list". */
std::optional<TerminalAnswer> terminalAnswer (const juce::StringArray& arguments,
                                              const std::function<juce::StringArray()>& outputNames = {},
                                              const std::function<juce::String()>& accessProblem = {});
