#pragma once

#include "transfer/ProgressClass.h"

#include <juce_core/juce_core.h>

#include <atomic>

class InterfaceBaseClass;
class FirmwareImageClass;

/** Set once by the command-line evaluation, before any transfer starts: a
    completed transfer then asks the application to quit. */
extern bool autoUpdate;

/** A transfer protocol: a worker thread that writes a firmware image to a
    device interface, and reports on it as a progress broadcaster. */
class ProtocolBaseClass : public juce::Thread,
                          public ProgressClass
{
public:
    ProtocolBaseClass (InterfaceBaseClass* deviceInterface, FirmwareImageClass* firmwareImage);
    ~ProtocolBaseClass() override;

    /** Starts a run when none is going on. Called on the message thread. */
    virtual void startTransfer();

    /** True when the latest run has handed the whole image to the device. */
    bool hasCompletedARun() const noexcept { return completedARun.load(); }

    /** True from startTransfer until the run has sent its last message,
        failed or stopped: the device must not change meanwhile. */
    bool isUsingDevice() const noexcept { return usingDevice.load(); }

    /** True from startTransfer until the run has ended, just before its last
        status ("Update completed", or why it failed) is set. */
    bool isRunUnderWay() const noexcept { return runUnderWay.load(); }

    /** True once a completed automatic update has asked the application to
        quit: from then on startTransfer starts nothing. */
    bool hasAskedToQuit() const noexcept { return askedToQuit.load(); }

protected:
    std::atomic<bool> completedARun { false };
    std::atomic<bool> usingDevice { false }; // set by startTransfer, cleared by run
    std::atomic<bool> runUnderWay { false }; // set by startTransfer, cleared by run
    std::atomic<bool> askedToQuit { false }; // set by run, never cleared

    InterfaceBaseClass* deviceInterface; // not owned; outlives the thread
    FirmwareImageClass* firmwareImage;   // not owned; outlives the thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProtocolBaseClass)
};
