#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What an installer asked for on the command line. */
struct CommandLineOptions
{
    bool autoUpdate = false; // "--autoupdate", lower case, anywhere
    int outputItemId = 1;    // "--outputid <n>" (key in any case), at least 1
    // "--outputname <text>" (key in any case): the text, or what stands
    // between double quotes; it decides over "--outputid".
    std::optional<juce::String> outputName;
};

/** Reads the options. "--outputid" and "--outputname" count only with
    "--autoupdate"; "--inputid" and "--file" are accepted and mean nothing;
    anything else in the text is ignored. Never fails. */
CommandLineOptions evaluateCommandLine (const juce::String& commandLine);

/** The item id of the first of the outputs (as the chooser lists them, from
    item id 1) whose name contains name, ignoring case; the id after the last
    output, "(Disconnected)", when none does or name is empty. */
int outputItemIdForName (const juce::StringArray& outputNames, const juce::String& name);
