#pragma once

#include "ports/InterfaceBaseClass.h"
#include "ports/MidiDevices.h"
#include "screen/ScreenLook.h"
#include "screen/SettlingProgressBar.h"
#include "transfer/FirmwareImageClass.h"
#include "transfer/ProtocolBaseClass.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MidiInterfaceClass;
class PlexHelpWindowClass;
class UpdateInhibitor;

/** The update screen: which firmware will be installed, the device chooser
    (STEP1), the update button (STEP2), the progress bar with its status line,
    and Help. It owns the working objects of an update and, when the command
    line asks for it, starts the update by itself. */
class ContentComp final : public juce::Component,
                          private juce::Button::Listener,
                          private juce::ChangeListener
{
public:
    /** The pedal whose firmware the program carries. */
    static constexpr const char* pedalName = "Vigilon";

    explicit ContentComp (const juce::String& commandLine, MidiDevices& midiDevices = MidiDevices::system());

    /** Stops the transfer before anything it uses goes. */
    ~ContentComp() override;

    void resized() override;
    /** What a press of the update or Help button does; the automatic start
        calls it directly, while the update button is still disabled. */
    void buttonClicked (juce::Button* button) override;

    /** Gives the keyboard focus to the first control in Tab's order (the
        output list, the update button, Help), or with forwards false to
        the last, as far as they take it now. */
    void focusFirstControl (bool forwards);

    /** The main window has the keys with nothing in it focused: right after
        the help window was closed, they go back to the Help button. */
    void windowGotTheKeys();

    /** Whether the latest update handed the whole image to the device. */
    bool hasCompletedAnUpdate() const;

    // Read by the main window (title, close handling) and by tests.
    std::unique_ptr<PlexHelpWindowClass> helpWindow;
    std::unique_ptr<InterfaceBaseClass> deviceInterface;
    std::unique_ptr<ProtocolBaseClass> protocol;
    std::unique_ptr<UpdateInhibitor> inhibitor; // from an update click to the run's end: no suspend or shutdown
    std::unique_ptr<juce::TextButton> updateButton;
    std::unique_ptr<SettlingProgressBar> progressBar;
    std::unique_ptr<juce::Label> progressLabel;
    std::unique_ptr<juce::Label> adviceLabel; // under the bar: other programs' connections taken for the update and
                                              // put back, and advice after a failure where there is any
    double progressValue = 0.0;               // what the bar shows
    std::unique_ptr<juce::TextButton> helpButton;
    std::unique_ptr<juce::Label> introLabel;
    std::unique_ptr<juce::Label> step1Label;
    std::unique_ptr<juce::Label> step2Label;
    std::unique_ptr<FirmwareImageClass> firmwareImage;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Enabled and pale green when the device interface is connected, else disabled and pale red. */
    void applyUpdateButtonRule();

    /** "Please select an output device:", with the reason why the device
        picked last did not open when the chooser knows one. */
    void showDeviceWarning (const juce::String& problem);

    /** Under the bar: what the chooser says of other programs' connections,
        and after a failed update what helps, where there is advice. */
    void showNotes();

    MidiInterfaceClass* midiInterface = nullptr; // deviceInterface, as the MIDI chooser it is
    bool updateFailed = false;                   // the latest update's status is a failure
    bool keysBackToHelp = false;                 // the help window was closed: Help gets the keys when the window does
    bool followingRestart = false;               // the pedal's restart after the completed run is followed
    bool updateDisturbed = false;                // ... because other MIDI data reached the device

    ScreenLook lookAndFeel;
    juce::TooltipWindow tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContentComp)
};
