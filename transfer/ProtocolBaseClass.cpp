/*
 * Launches the worker thread for a run, unless quitting was requested.
 */
#include "transfer/ProtocolBaseClass.h"

bool autoUpdate = false;

ProtocolBaseClass::ProtocolBaseClass (InterfaceBaseClass* deviceInterface_, FirmwareImageClass* firmwareImage_)
    : juce::Thread ("Protocol Thread"),
      deviceInterface (deviceInterface_),
      firmwareImage (firmwareImage_)
{
}

ProtocolBaseClass::~ProtocolBaseClass() = default;

void ProtocolBaseClass::startTransfer()
{
    if (askedToQuit)
        return;

    if (! isThreadRunning())
    {
        completedARun = false;
        // Set before startThread, because run clears these flags and a late set could leave them
        // stuck at true.
        usingDevice = true;
        runUnderWay = true;
        setProgress (0.0);
        startThread (juce::Thread::Priority::low);
    }
    else if (getProgress() == 1.0)
    {
        // setProgress stores hundredths, so 0.996 already compares equal to 1.0.
        setProgress (0.0);
    }
}
