#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A device the updater talks to: a component that lets the user choose the
    device, and the channel that carries bytes to and from it.

    The transfer thread calls sendData without a lock; everything else runs on
    the message thread. Implementations change their devices only on the
    message thread, and a change message follows every change of selection. */
class InterfaceBaseClass : public juce::Component,
                           public juce::ChangeBroadcaster
{
public:
    /** Moves up to maxBytes received bytes, oldest first, into destination;
        returns how many were moved (0 with nothing waiting or no input open). */
    virtual int readData (unsigned char* destination, juce::uint32 maxBytes) = 0;

    /** What sendData returns. */
    enum SendOutcome
    {
        sent = 0,          // the device has taken the message
        notSent = -1,      // no device open, the device gone, or an error of the device layer
        deviceStuck = -2,  // the device stopped taking data and the send gave up
        sentThenGone = -3, // all of the message went out to the device, which then left:
                           // it may have taken it
        disturbed = -4     // what reached the device was not exactly the message: other
                           // MIDI data went along, or the MIDI system cut it short
    };

    /** Sends the bytes as one message and returns once the device has
        finished with them, or has been given up on: a SendOutcome. A failed
        send closes the device, later, on the message thread. */
    virtual int sendData (const unsigned char* bytes, int numBytes) = 0;

    /** The longest that sendData can take over a message of that length:
        whoever stops the sending thread waits at least this long, since a
        thread ended by force in the middle of a send would leave the device
        locked. */
    virtual int longestSendMs (int numBytes) = 0;

    /** True when every direction the interface uses has an open device. */
    virtual bool isConnected() = 0;

    /** The height the owner must give the component. */
    virtual int getPreferredHeight() = 0;

    /** Selects a device as if the user had picked that item. */
    virtual void selectOutput (int itemId) = 0;
    virtual void selectInput (int itemId) = 0;
};
