#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The kernel's account of a raw MIDI output subdevice, as
    /proc/asound/cardC/midiD shows it to everyone: how many bytes it has
    handed to the device since it was opened, and, while it is open, who
    opened it and how full its buffer is. */
struct RawMidiAccount
{
    long sentBytes = 0;  // handed to the device
    int ownerPid = 0;    // 0 while nobody has it open
    long bufferSize = 0; // 0 while nobody has it open
    long room = 0;       // free bytes in the buffer
    bool isEmpty() const noexcept { return bufferSize > 0 && room >= bufferSize; }

    /** The account of hw:card,device,subdevice's output; none when the
        device has gone (or /proc is not there to tell). */
    static std::optional<RawMidiAccount> read (int card, int device, int subdevice);

    /** Reads the text of such a file. */
    static std::optional<RawMidiAccount> parse (const juce::String& text, int subdevice);
};

/** A process's program name (its comm), or empty. */
juce::String programOfProcess (int pid);

/** Who holds a raw MIDI output that a program opened itself, in the user's
    words ("the program amidi (process 1234)"), and the program's name
    alone; empty when nobody or nobody known holds it. */
juce::String rawMidiOutputHolder (int card, int device, int subdevice, juce::String& programName);
