#pragma once

#include "ports/MidiDevices.h"

// What differs between the platforms' MIDI outputs (ports/linux,
// ports/windows).

/** The system's outputs, named and identified as JUCE lists them. */
juce::Array<juce::MidiDeviceInfo> listSystemOutputs();

/** Opens an output of the system's device list with the output of this
    platform that fits it. */
OpenedOutput openSystemOutput (const juce::MidiDeviceInfo& device);

/** Watches the system's outputs as MidiDevices::watchOutputs does. */
std::unique_ptr<MidiDeviceWatch> watchSystemOutputs (std::function<void()> changed);

/** The longest that a send of a message of that length to this platform's
    outputs can take, whatever the device or its driver does. */
int longestSystemSendMs (int numBytes);

/** A pointer to what helps when an update on this computer fails, where its
    MIDI system is known for trouble; empty elsewhere. */
juce::String systemFailureAdvice();

/** Why this account may not use the computer's MIDI system, in words for
    the user, naming the file the system refused and what usually mends it;
    empty when it may (or the system has no such rule). */
juce::String systemAccessProblem();
