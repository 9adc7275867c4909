#pragma once

#include <juce_core/juce_core.h>

/** What an installer asked for on the command line. */
struct CommandLineOptions
{
    bool autoUpdate = false;  // "--autoupdate", lower case, anywhere
    int outputItemId = 1;     // "--outputid <n>" (key in any case), at least 1
};

/** Reads the options. "--inputid" and "--file" are accepted and mean nothing;
    anything else in the text is ignored. Never fails. */
CommandLineOptions evaluateCommandLine (const juce::String& commandLine);
