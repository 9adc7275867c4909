#include "ports/MidiInterfaceClass.h"

#include <optional>
#include <utility>

namespace
{
// "(Disconnected)" first (id after the last device), then the devices as
// ids 1..n.
void listDevices (juce::ComboBox& selector, const juce::Array<juce::MidiDeviceInfo>& devices)
{
    selector.addItem ("(Disconnected)", devices.size() + 1);
    if (! devices.isEmpty())
        selector.addSeparator(); // JUCE would otherwise show it at the end of an empty list
    for (int i = 0; i < devices.size(); ++i)
        selector.addItem (devices.getReference (i).name, i + 1);
}

std::unique_ptr<juce::ComboBox> makeSelector (const juce::String& name,
                                              const juce::Array<juce::MidiDeviceInfo>& devices)
{
    auto selector = std::make_unique<juce::ComboBox> (name);
    selector->setColour (juce::ComboBox::buttonColourId, juce::Colours::white);
    listDevices (*selector, devices);
    return selector;
}

bool sameDevices (const juce::Array<juce::MidiDeviceInfo>& a, const juce::Array<juce::MidiDeviceInfo>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a.getReference (i) != b.getReference (i))
            return false;
    return true;
}

std::unique_ptr<juce::Label> makeLabelAbove (juce::ComboBox& selector, const juce::String& text)
{
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    label->attachToComponent (&selector, false);
    return label;
}
} // namespace

const char* const MidiInterfaceClass::restartingNote =
    "The pedal is restarting with its new firmware. Keep it powered and connected.";
const char* const MidiInterfaceClass::restartedNote =
    "The pedal has restarted: the update is done, and the pedal can be used again. The list shows "
    "\"(Disconnected)\" because the updater does not pick the pedal again by itself: pick it for another update.";
const char* const MidiInterfaceClass::notRestartedNote =
    "The pedal has not restarted. Wait a minute with the power on. If nothing happens, go through the procedure "
    "again from step 1.";

MidiInterfaceClass::MidiInterfaceClass (bool useInput_, bool useOutput_, MidiDevices& devices_)
    : devices (devices_),
      useInput (useInput_),
      useOutput (useOutput_),
      outputDevices (useOutput_ ? devices_.getOutputs() : juce::Array<juce::MidiDeviceInfo>()),
      inputDevices (useInput_ ? devices_.getInputs() : juce::Array<juce::MidiDeviceInfo>()),
      numOutputs (outputDevices.size()),
      numInputs (inputDevices.size()),
      held (devices_),
      acceptedOutputId (numOutputs + 1)
{
    restartWait.over = [this]
    {
        if (restart == Restart::waiting)
        {
            restart = Restart::notLeft;
            sendChangeMessage();
        }
    };

    if (useOutput)
    {
        if (outputDevices.isEmpty())
            accessProblem = devices.accessProblem();
        outputSelector = makeSelector ("Output Selector", outputDevices);
        addAndMakeVisible (*outputSelector);
        outputLabel = makeLabelAbove (*outputSelector, "Select an output device:");
        outputSelector->setSelectedId (numOutputs + 1, juce::sendNotificationAsync);
        shownOutputId = outputSelector->getSelectedId();
        outputSelector->addListener (this);
        outputSelector->addKeyListener (this);
        juce::Desktop::getInstance().addFocusChangeListener (this);
        outputWatch = devices.watchOutputs ([this] { refreshOutputs(); });
        // A device that came after the list was read and before the watch
        // began is news to nobody: read the list again now that it watches.
        refreshOutputs();
    }

    if (useInput)
    {
        inputSelector = makeSelector ("Input Selector", inputDevices);
        addAndMakeVisible (*inputSelector);
        inputLabel = makeLabelAbove (*inputSelector, "Select an input device:");
        inputSelector->setSelectedId (numInputs + 1, juce::sendNotificationAsync);
        inputSelector->addListener (this);
    }
}

MidiInterfaceClass::~MidiInterfaceClass()
{
    outputWatch.reset();
    cancelPendingUpdate();
    stopTimer();
    restartWait.stopTimer();
    if (useOutput)
        juce::Desktop::getInstance().removeFocusChangeListener (this);

    // The selectors and their labels first, then the devices: the input
    // before the ring that its callback writes to goes.
    inputLabel.reset();
    inputSelector.reset();
    outputLabel.reset();
    outputSelector.reset();
    midiInput.reset();
    held.letGo();
}

void MidiInterfaceClass::resized()
{
    const int width = getWidth();

    if (outputSelector != nullptr)
        outputSelector->setBounds (0, 20, width, 30);

    if (inputSelector != nullptr)
        inputSelector->setBounds (0, useOutput ? 70 : 20, width, 30);
}

int MidiInterfaceClass::getPreferredHeight()
{
    return useInput && useOutput ? 100 : 50;
}

bool MidiInterfaceClass::isConnected()
{
    if (! useInput && ! useOutput)
        return false;

    return (! useOutput || held.isPicked()) && (! useInput || midiInput != nullptr);
}

void MidiInterfaceClass::showOutput (int itemId)
{
    outputSelector->setSelectedId (itemId, juce::dontSendNotification);
    shownOutputId = outputSelector->getSelectedId();
}

void MidiInterfaceClass::openOutput (int itemId)
{
    acceptedOutputId = itemId;
    outputProblem.clear();
    refusedOutputId = 0;
    held.letGo();

    if (itemId < 1 || itemId > numOutputs)
        return;

    const auto& device = outputDevices.getReference (itemId - 1);
    juce::String reason;
    if (const auto failure = held.pick (device, reason); failure != OpenFailure::none)
    {
        outputProblem = reason;
        if (outputProblem.isEmpty() && failure == OpenFailure::busy)
            outputProblem = "\"" + device.name
                            + "\" is in use by another program. Quit any MIDI related "
                              "application, then pick the device again.";
        // Shown as not chosen, so that picking it again is a change the chooser reports.
        refusedOutputId = itemId;
        acceptedOutputId = numOutputs + 1;
        showOutput (acceptedOutputId);
    }
}

void MidiInterfaceClass::refreshOutputs()
{
    // Never under a transfer, and never while the user has the old list
    // open before them, or has picked from it and JUCE has yet to deliver
    // the pick: a pick from it means the item as it was.
    if (! isEnabled() || outputSelector->isPopupActive() || outputSelector->getSelectedId() != shownOutputId
        || browsedOutputId != 0)
    {
        outputsChangedMeanwhile = true;
        if (isEnabled())
            juce::Timer::callAfterDelay (250,
                                         [self = juce::Component::SafePointer<MidiInterfaceClass> (this)]
                                         {
                                             if (self != nullptr)
                                                 self->refreshOutputs();
                                         });
        return;
    }
    outputsChangedMeanwhile = false;

    auto fresh = devices.getOutputs();
    if (const auto problem = fresh.isEmpty() ? devices.accessProblem() : juce::String(); problem != accessProblem)
    {
        accessProblem = problem;
        sendChangeMessage();
    }
    if (sameDevices (fresh, outputDevices))
        return;

    // The choice follows its device, by identifier and name; a device that
    // has gone is closed.
    std::optional<juce::MidiDeviceInfo> chosen;
    if (acceptedOutputId >= 1 && acceptedOutputId <= numOutputs)
        chosen = outputDevices.getReference (acceptedOutputId - 1);

    outputDevices = std::move (fresh);
    numOutputs = outputDevices.size();
    acceptedOutputId = numOutputs + 1;
    for (int i = 0; chosen && i < numOutputs; ++i)
        if (outputDevices.getReference (i) == *chosen)
            acceptedOutputId = i + 1;
    if (acceptedOutputId == numOutputs + 1 && held.isPicked())
        held.deviceLeft();

    refusedOutputId = 0;
    outputSelector->clear (juce::dontSendNotification);
    listDevices (*outputSelector, outputDevices);
    showOutput (acceptedOutputId);
    followRestart();
    sendChangeMessage();
}

bool MidiInterfaceClass::isListed (const juce::MidiDeviceInfo& device) const
{
    return outputDevices.contains (device);
}

void MidiInterfaceClass::followPedalRestart()
{
    if (! runDevice)
        return;
    restart = isListed (*runDevice) ? Restart::waiting : Restart::left;
    restartWait.startTimer (pedalRestartWaitMs);
}

void MidiInterfaceClass::followRestart()
{
    if (! runDevice)
        return;
    const bool listed = isListed (*runDevice);
    if ((restart == Restart::waiting || restart == Restart::notLeft) && ! listed)
        restart = Restart::left;
    else if (restart == Restart::left && listed)
        restart = Restart::back;
}

juce::String MidiInterfaceClass::getRestartNote() const
{
    switch (restart)
    {
        case Restart::left:
            return restartingNote;
        case Restart::back:
            return restartedNote;
        case Restart::notLeft:
            return notRestartedNote;
        case Restart::none:
        case Restart::waiting:
            break;
    }
    return {};
}

void MidiInterfaceClass::enablementChanged()
{
    if (! isEnabled())
    {
        // Nothing the keyboard passed over is picked once a run has begun.
        if (browsedOutputId != 0)
        {
            stopTimer();
            browsedOutputId = 0;
            showOutput (acceptedOutputId);
        }
        // A run starts (the transfer thread disables the chooser under the
        // message-manager lock before its first send): a device given back
        // after the last run is taken again for this one.
        runEndedMeanwhile = false;
        restart = Restart::none;
        runDevice.reset();
        if (acceptedOutputId >= 1 && acceptedOutputId <= numOutputs)
            runDevice = outputDevices.getReference (acceptedOutputId - 1);
        held.runStarts();
        sendChangeMessage();
        return;
    }

    // Enabled again: the transfer has let go of the output. Connections set
    // aside for it go back now, on the message thread.
    runEndedMeanwhile = true;
    triggerAsyncUpdate();

    if (outputsChangedMeanwhile)
        refreshOutputs();
}

juce::String MidiInterfaceClass::takeOutputProblem()
{
    return std::exchange (outputProblem, {});
}

void MidiInterfaceClass::openInput (int itemId)
{
    midiInput.reset();

    if (itemId >= 1 && itemId <= numInputs)
        midiInput = devices.openInput (inputDevices.getReference (itemId - 1).identifier, *this);
}

void MidiInterfaceClass::comboBoxChanged (juce::ComboBox* box)
{
    // A device id opens that device; "(Disconnected)", the id after the last
    // device, closes whatever is open. Any larger id does nothing.
    if (box == outputSelector.get() && ! isEnabled())
    {
        showOutput (acceptedOutputId);
        return;
    }

    if (box == outputSelector.get())
    {
        // A notification that comes after selectOutput has made its choice
        // (the one queued at construction) leaves that choice as it is.
        stopTimer();
        browsedOutputId = 0;
        pickOutput (outputSelector->getSelectedId());
    }

    if (box == inputSelector.get())
    {
        const int id = inputSelector->getSelectedId();
        if (id <= numInputs + 1)
        {
            openInput (id);
            sendChangeMessage();
        }
    }
}

void MidiInterfaceClass::pickOutput (int itemId)
{
    shownOutputId = outputSelector->getSelectedId();
    if (itemId <= numOutputs + 1)
    {
        if (itemId != acceptedOutputId)
        {
            restart = Restart::none;
            openOutput (itemId);
        }
        sendChangeMessage();
    }
}

bool MidiInterfaceClass::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    auto& box = *outputSelector;
    if (origin != &box || ! isEnabled() || box.isPopupActive())
        return false;

    if (key == juce::KeyPress::returnKey && browsedOutputId != 0)
    {
        endBrowsing();
        return true; // picked; a second Return opens the menu
    }

    int delta = 0;
    if (key == juce::KeyPress::upKey || key == juce::KeyPress::leftKey)
        delta = -1;
    else if (key == juce::KeyPress::downKey || key == juce::KeyPress::rightKey)
        delta = 1;
    if (delta == 0)
    {
        // Tab and Shift+Tab leave the list: what the selection rests on is
        // picked before the focus moves on.
        if (key.isKeyCode (juce::KeyPress::tabKey))
            endBrowsing();
        return false;
    }

    // From the device that refused the last pick, which the list shows as
    // "(Disconnected)", else from what it shows.
    int from = box.getSelectedItemIndex();
    if (browsedOutputId == 0 && refusedOutputId != 0 && acceptedOutputId == numOutputs + 1)
        from = box.indexOfItemId (refusedOutputId);
    const int to = from + delta;
    if (to < 0 || to >= box.getNumItems())
        return true;

    browsedOutputId = box.getItemId (to);
    showOutput (browsedOutputId);
    startTimer (browsePause);
    return true;
}

void MidiInterfaceClass::globalFocusChanged (juce::Component* focused)
{
    if (browsedOutputId != 0 && focused != outputSelector.get())
        endBrowsing();
}

void MidiInterfaceClass::timerCallback()
{
    endBrowsing();
}

void MidiInterfaceClass::endBrowsing()
{
    stopTimer();
    if (const int id = std::exchange (browsedOutputId, 0); id != 0 && isEnabled())
    {
        pickOutput (id);
        if (outputsChangedMeanwhile)
            refreshOutputs();
    }
}

void MidiInterfaceClass::selectOutput (int itemId)
{
    if (outputSelector == nullptr)
        return;

    // Opened now, so an automatic start finds the device connected at once;
    // the chooser stays silent, since a notification would close and open
    // the device again (where a device lets go of a closed output only after
    // a moment, the second open could fail).
    showOutput (itemId);
    sendChangeMessage();
    openOutput (itemId);
}

void MidiInterfaceClass::selectInput (int itemId)
{
    if (inputSelector == nullptr)
        return;

    inputSelector->setSelectedId (itemId, juce::sendNotificationAsync);
    sendChangeMessage();
    openInput (itemId);
}

juce::StringArray MidiInterfaceClass::getOutputNames() const
{
    juce::StringArray names;
    for (const auto& device : outputDevices)
        names.add (device.name);
    return names;
}

int MidiInterfaceClass::sendData (const unsigned char* bytes, int numBytes)
{
    const auto result = held.send (juce::MidiMessage (bytes, numBytes, 0.0));
    if (result == SendResult::delivered)
        return sent;

    outputFailed = true;
    triggerAsyncUpdate();
    switch (result)
    {
        case SendResult::timedOut:
            return deviceStuck;
        case SendResult::deviceLeft:
            return sentThenGone;
        case SendResult::disturbed:
            return disturbed;
        case SendResult::delivered:
        case SendResult::failed:
            break;
    }
    return notSent;
}

void MidiInterfaceClass::handleAsyncUpdate()
{
    if (outputSelector == nullptr)
        return;

    if (outputFailed.exchange (false))
    {
        // A device that failed once is not trusted with the rest of anything:
        // the user picks it again, which opens it afresh.
        held.letGo();
        acceptedOutputId = numOutputs + 1;
        showOutput (acceptedOutputId);
        sendChangeMessage();
    }

    // After an update, connections set aside for it, or shared with it, go
    // back, unless another update has started meanwhile; the device stays
    // chosen for the next.
    if (std::exchange (runEndedMeanwhile, false) && isEnabled())
    {
        // A pedal restarts the moment it has its firmware, and its port goes
        // with it: after a whole last message, connections go back once it
        // has had the time to leave, so that none is put back, or said to
        // be back, in a pedal that is leaving. A new run or pick meanwhile
        // takes over.
        if (held.mayRestartWithTakenConnections())
        {
            juce::Timer::callAfterDelay (
                restartGraceMs,
                [self = juce::Component::SafePointer<MidiInterfaceClass> (this), generation = held.generation()]
                {
                    if (self != nullptr && self->isEnabled() && self->held.generation() == generation)
                    {
                        self->held.runEnded();
                        self->sendChangeMessage();
                    }
                });
            return;
        }
        held.runEnded();
        sendChangeMessage();
    }
}

void MidiInterfaceClass::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    auto writePos = receiveWritePos.load (std::memory_order_relaxed);

    for (int i = 0; i < message.getRawDataSize(); ++i)
    {
        receiveBuffer[writePos].store (data[i], std::memory_order_relaxed);
        writePos = (writePos + 1) % ringSize;
        receiveWritePos.store (writePos, std::memory_order_release);
    }
}

int MidiInterfaceClass::readData (unsigned char* destination, juce::uint32 maxBytes)
{
    if (midiInput == nullptr || maxBytes == 0)
        return 0;

    auto readPos = receiveReadPos.load (std::memory_order_relaxed);
    juce::uint32 n = 0;

    while (n < maxBytes)
    {
        if (readPos >= ringSize)
            readPos = 0;
        if (readPos == receiveWritePos.load (std::memory_order_acquire))
            break;
        destination[n++] = receiveBuffer[readPos++].load (std::memory_order_relaxed);
    }

    receiveReadPos.store (readPos, std::memory_order_relaxed);
    return (int) n;
}
