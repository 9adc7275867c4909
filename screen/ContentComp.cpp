#include "screen/ContentComp.h"

#include "app/UpdateInhibitor.h"

#include "help/PlexHelpWindowClass.h"
#include "ports/MidiInterfaceClass.h"
#include "screen/CommandLine.h"
#include "transfer/BasicSysexProtocolClass.h"

#include <utility>

namespace
{
const juce::Colour connectedColour = juce::Colours::green.brighter (0.99f);  // 0xFF7EBF7E
const juce::Colour disconnectedColour = juce::Colours::red.brighter (0.99f); // 0xFFFF7E7E

std::unique_ptr<juce::Label> makeLabel (const juce::String& text)
{
    return std::make_unique<juce::Label> (juce::String(), text);
}

// A click on a part of the screen that is not a control leaves the keyboard
// focus where it was (JUCE would hand it to the first control, silently, so
// that the next Tab skipped the list): the first Tab after it then lands on
// the list, as after the window opens.
void leaveFocusOnClicks (juce::Component& component)
{
    if (component.getWantsKeyboardFocus())
        return;
    component.setMouseClickGrabsKeyboardFocus (false);
    for (auto* child : component.getChildren())
        leaveFocusOnClicks (*child);
}
} // namespace

ContentComp::ContentComp (const juce::String& commandLine, MidiDevices& midiDevices)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    helpWindow = std::make_unique<PlexHelpWindowClass>();
    auto chooser = std::make_unique<MidiInterfaceClass> (false, true, midiDevices);
    midiInterface = chooser.get();
    const auto outputNames = chooser->getOutputNames();
    deviceInterface = std::move (chooser);

    // The record knows the built-in bytes; the product's name and the fixed
    // pacing are this screen's pedal's, so the screen sets them.
    firmwareImage = std::make_unique<FirmwareImageClass>();
    firmwareImage->productName = pedalName;

    protocol = std::make_unique<BasicSysexProtocolClass> (deviceInterface.get(), firmwareImage.get());

    const auto options = evaluateCommandLine (commandLine);
    autoUpdate = options.autoUpdate;

    firmwareImage->fixedPacing = 1;

    addAndMakeVisible (*deviceInterface);
    protocol->addChangeListener (this);
    deviceInterface->addChangeListener (this);

    const auto intro = "This software updater will update your " + firmwareImage->getProductName()
                       + " firmware to version " + firmwareImage->getVersionWithRevision();

    introLabel = makeLabel (intro);
    addAndMakeVisible (*introLabel);
    step1Label = makeLabel ("STEP1");
    addAndMakeVisible (*step1Label);
    step2Label = makeLabel ("STEP2");
    addAndMakeVisible (*step2Label);

    updateButton = std::make_unique<juce::TextButton> ("update", "click here to update the product");
    addAndMakeVisible (*updateButton);
    updateButton->addListener (this);
    updateButton->setConnectedEdges (juce::Button::ConnectedOnLeft);
    applyUpdateButtonRule();

    progressValue = 0.0;
    progressBar = std::make_unique<SettlingProgressBar> (progressValue);
    addAndMakeVisible (*progressBar);
    progressBar->setColour (juce::ProgressBar::backgroundColourId, juce::Colours::white);

    progressLabel = makeLabel ("Update progress:");
    progressLabel->attachToComponent (progressBar.get(), false);

    helpButton = std::make_unique<juce::TextButton> ("Help", "click here to get help");
    addAndMakeVisible (*helpButton);
    helpButton->addListener (this);

    // For the keyboard: Tab goes from the output list to update to Help, and
    // Space presses a button as Return does.
    deviceInterface->setExplicitFocusOrder (1);
    updateButton->setExplicitFocusOrder (2);
    helpButton->setExplicitFocusOrder (3);
    lookAndFeel.watchKeys (*updateButton);
    lookAndFeel.watchKeys (*helpButton);
    lookAndFeel.watchClicks (*this);
    lookAndFeel.watchClicks (*helpWindow);
    // Closed, the help window gives the keys back to the Help button that
    // opened it, whatever the window manager does with the focus meanwhile.
    helpWindow->onHidden = [this]
    {
        if (! isShowing())
            return;
        // The main window may get the system's focus only in a moment, and
        // then without knowing where its keys were: see windowGotTheKeys.
        keysBackToHelp = true;
        getTopLevelComponent()->toFront (true);
        helpButton->grabKeyboardFocus();
    };

    // Below the bar, empty but for advice after a failed update.
    adviceLabel = makeLabel ({});
    adviceLabel->setJustificationType (juce::Justification::topLeft);
    adviceLabel->setMinimumHorizontalScale (1.0f); // more lines rather than squeezed type
    addAndMakeVisible (*adviceLabel);
    leaveFocusOnClicks (*this);
    showNotes(); // what keeps the account from the devices, from the start

    if (autoUpdate)
    {
        deviceInterface->selectOutput (options.outputName.has_value()
                                           ? outputItemIdForName (outputNames, *options.outputName)
                                           : options.outputItemId);
        buttonClicked (updateButton.get());
    }
}

ContentComp::~ContentComp()
{
    // The transfer thread uses the device interface and the image until it
    // has ended, so it goes first.
    protocol.reset();
    inhibitor.reset();

    // JUCE expects no one to use a look-and-feel when it is destroyed. Giving
    // it up lays out the window again, so do it while the children exist.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    helpButton.reset();
    adviceLabel.reset();
    progressLabel.reset();
    progressBar.reset();
    updateButton.reset();
    step2Label.reset();
    step1Label.reset();
    introLabel.reset();
    deviceInterface.reset();

    firmwareImage.reset();
    helpWindow.reset();
}

void ContentComp::focusFirstControl (bool forwards)
{
    const auto controls = juce::KeyboardFocusTraverser().getAllComponents (this);
    if (! controls.empty())
        (forwards ? controls.front() : controls.back())->grabKeyboardFocus();
}

void ContentComp::windowGotTheKeys()
{
    if (std::exchange (keysBackToHelp, false) && helpButton->isShowing())
        helpButton->grabKeyboardFocus();
}

bool ContentComp::hasCompletedAnUpdate() const
{
    return protocol != nullptr && protocol->hasCompletedARun();
}

void ContentComp::applyUpdateButtonRule()
{
    // Disabled from the start of a run to its end, and for good once a
    // completed automatic update has asked the program to quit.
    const bool connected = deviceInterface->isConnected();
    updateButton->setEnabled (connected && ! protocol->isRunUnderWay() && ! protocol->hasAskedToQuit());
    updateButton->setColour (juce::TextButton::buttonColourId, connected ? connectedColour : disconnectedColour);
}

void ContentComp::showDeviceWarning (const juce::String& problem)
{
    // The reason, when there is one, on the lines below the request.
    juce::String message ("Please select an output device:");
    if (problem.isNotEmpty())
        message << "\n\n" << problem;
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, {}, message);
}

void ContentComp::showNotes()
{
    juce::StringArray notes;
    notes.add (midiInterface->getAccessProblem());
    notes.add (midiInterface->getConnectionsNote());
    notes.add (midiInterface->getRestartNote());
    if (updateDisturbed)
        notes.add ("Another program sent MIDI data to the device during the update, or the sound server cut a "
                   "message short. Quit the other programs that use MIDI, then start again from step 1.");
    if (updateFailed)
        notes.add (midiInterface->failureAdvice());
    notes.removeEmptyStrings();
    adviceLabel->setText (notes.joinIntoString ("\n"), juce::dontSendNotification);
}

void ContentComp::resized()
{
    const int w = getWidth();

    introLabel->setBounds (10, 15, w - 20, 50);
    helpButton->setBounds (w - 104, 2, 94, 30);
    step1Label->setBounds (10, introLabel->getBottom() + 5, w - 20, 30);
    deviceInterface->setBounds (10, step1Label->getBottom() + 5, w - 20, deviceInterface->getPreferredHeight());
    step2Label->setBounds (10, deviceInterface->getBottom() + 10, w - 20, 30);
    updateButton->setBounds (w - 104, step2Label->getBottom() + 20, 94, 30);
    progressBar->setBounds (10, step2Label->getBottom() + 20, w - 114, 30);
    // The rest of the screen: the steps that help can take several lines.
    adviceLabel->setBounds (10, progressBar->getBottom() + 10, w - 20,
                            juce::jmax (45, getHeight() - progressBar->getBottom() - 15));

    helpWindow->centreWithSize (550, 400);
}

void ContentComp::buttonClicked (juce::Button* button)
{
    if (button == updateButton.get())
    {
        if (protocol->hasAskedToQuit())
            return; // the program is about to quit after its automatic update

        if (deviceInterface->isConnected())
        {
            progressValue = 0.0;
            progressBar->valueChanged();
            if (inhibitor == nullptr)
                inhibitor = std::make_unique<UpdateInhibitor> (getTopLevelComponent());
            protocol->startTransfer();
            applyUpdateButtonRule();
        }
        else
        {
            const auto problem = midiInterface->takeOutputProblem();
            showDeviceWarning (problem.isNotEmpty() ? problem : midiInterface->getAccessProblem());
        }
    }
    else if (button == helpButton.get())
    {
        helpWindow->setVisible (! helpWindow->isVisible());
        helpWindow->centreWithSize (550, 400);
        // In front, and taking the keys (Escape closes it), when it opens.
        if (helpWindow->isVisible())
            helpWindow->toFront (true);
    }
}

void ContentComp::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == deviceInterface.get())
    {
        // The chooser stays locked while a transfer uses the device; the
        // transfer releases it when it is done with the device.
        deviceInterface->setEnabled (! protocol->isUsingDevice());
        applyUpdateButtonRule();

        // A pick that another program's hold on the device refused.
        if (const auto problem = midiInterface->takeOutputProblem(); problem.isNotEmpty())
            showDeviceWarning (problem);
        showNotes();
    }
    else if (source == protocol.get())
    {
        progressValue = protocol->getProgress();
        progressBar->valueChanged();

        // The bar shows 100 % a few messages before the last one has gone
        // out; the chooser waits for the last one, the button for the end.
        if (progressValue == 1.0 && ! protocol->isUsingDevice())
            deviceInterface->setEnabled (true);
        applyUpdateButtonRule();

        // Once the run has ended, however it ended, the computer may sleep again.
        if (! protocol->isRunUnderWay())
            inhibitor.reset();

        // After a whole update the pedal restarts by itself: the notes
        // follow it.
        if (protocol->isRunUnderWay())
            followingRestart = false;
        else if (protocol->hasCompletedARun() && ! std::exchange (followingRestart, true))
            midiInterface->followPedalRestart();

        const auto status = protocol->getStatusText();
        progressLabel->setText ("Update progress: " + status, juce::dontSendNotification);

        // Under a failure, what helps where the computer's MIDI system is
        // known for trouble.
        updateDisturbed = status == BasicSysexProtocolClass::disturbedStatus;
        updateFailed = updateDisturbed || status == BasicSysexProtocolClass::failedStatus
                       || status == BasicSysexProtocolClass::stuckStatus;
        showNotes();
    }

    repaint();
}
