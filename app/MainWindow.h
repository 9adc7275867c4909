#pragma once

#include "app/QueuedWindowEvents.h"
#include "ports/MidiDevices.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ContentComp;
class FirmwareImageClass;

/** The application's one window: the update screen under a title naming the
    product and firmware version. Closing it ends the application. */
class MainWindow final : public juce::DocumentWindow
{
public:
    explicit MainWindow (juce::String commandLine, MidiDevices& midiDevices = MidiDevices::system());
    ~MainWindow() override;

    /** Stops a running transfer (waiting at most 5 s), then asks the application to quit. */
    void closeButtonPressed() override;

    /** Tab shows where the keyboard focus is; the first one after the
        window opens, when nothing in it has the focus, goes to the output
        list (Shift+Tab to Help). */
    bool keyPressed (const juce::KeyPress& key) override;

    /** The window itself has the keys (the system gave it the focus with
        nothing in it to go back to): the screen may pass them on. */
    void focusGained (FocusChangeType cause) override;

    /** "<product> version <version>", then " - R<revision>" when the revision is nonzero. */
    static juce::String composeTitle (const FirmwareImageClass& image);

    ContentComp* getContentComp() const noexcept { return contentComp; }

private:
    ContentComp* contentComp; // owned by the window as its content
    QueuedWindowEvents queuedWindowEvents { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
