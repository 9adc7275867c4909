#pragma once

#include "ports/MidiDevices.h"

/** Opens an output of the system's device list with the output of this
    platform that fits it (ports/linux, ports/windows). */
OpenedOutput openSystemOutput (const juce::MidiDeviceInfo& device);
