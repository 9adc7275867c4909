#pragma once

#include "ports/linux/AlsaSequencerOutput.h"

#include <alsa/asoundlib.h>

#include <juce_core/juce_core.h>

#include <vector>

/** Other programs' connections into a hardware device's sequencer port, set
    aside so that the device's raw MIDI output can be opened alone, and put
    back as they were.

    The kernel's bridge opens a device's raw output for as long as anything
    is connected to write into its port, and then nobody else can open it: a
    sound server's MIDI bridge (PipeWire, a2jmidid) connects to every port,
    and a patchbay connection may have been made or restored by a saved
    session. The sequencer lets a third client remove such a connection (as
    aconnect -d does); once the last one has gone, the bridge closes the raw
    output. Connections out of the port are left alone: they hold the
    device's input, not its output. Each connection set aside is told to the
    ConnectionKeeper, which puts it back should the program end without
    doing so. */
class AlsaTakenConnections final
{
public:
    /** For the port at address, through a sequencer client of this program's own. */
    AlsaTakenConnections (AlsaSequencerOutput::Sequencer sequencer, snd_seq_addr_t port);

    /** What is still set aside is let go of for good. */
    ~AlsaTakenConnections();

    /** Removes every connection into the port that there is now, keeping
        each as it was. Returns the holders, in the user's words, of those
        that the sequencer would not let go (the rest are taken all the
        same); empty when all went. */
    juce::StringArray takeAll();

    /** How many connections have been set aside. */
    int size() const noexcept { return (int) taken.size(); }

    /** The holders of the connections set aside, as the user knows them:
        the connecting port's client, and its program where it has one. */
    juce::StringArray describe() const;

    /** The holder of a connection into the port now, as describe() names
        one; empty when there is none. */
    juce::String currentHolder();

    /** Connects again, exactly as they were, those set aside whose ports are
        both still there (the device's port must still be the device's: the
        caller knows), and forgets them all. Says which are back (one that
        its holder had already made again counts as back) and whose holder
        has gone. */
    GivenBack putBack();

    /** Forgets those set aside without connecting them: the device has
        left. Says so of each. */
    GivenBack letGo();

private:
    struct Connection
    {
        snd_seq_addr_t sender;
        int queue;
        bool exclusive, timeUpdate, timeReal;
        juce::String clientName, portName; // the sender's, to know it again
        juce::String holder;               // as the user knows it
    };

    /** The connections into the port now. */
    std::vector<Connection> current();

    /** The sender's client and port names, or false when it has gone. */
    bool namesOf (snd_seq_addr_t sender, juce::String& clientName, juce::String& portName, juce::String& holder);

    /** Whether the device's port is still in the sequencer. */
    bool portStillThere();

    const AlsaSequencerOutput::Sequencer sequencer;
    const snd_seq_addr_t port;
    std::vector<Connection> taken;

    JUCE_DECLARE_NON_COPYABLE (AlsaTakenConnections)
};
