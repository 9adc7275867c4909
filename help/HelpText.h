#pragma once

#include <juce_core/juce_core.h>

/** The help window's text: how to put the pedal into update mode, run the
    update, and what to do when it fails. */
extern const juce::String helpText;
