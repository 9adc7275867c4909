#pragma once

#include "ports/HeldOutput.h"
#include "ports/InterfaceBaseClass.h"
#include "ports/MidiDevices.h"

#include <array>
#include <functional>
#include <atomic>
#include <memory>
#include <optional>

/** The MIDI device chooser: a selector listing the MIDI outputs (and, when the
    input direction is in use, one listing the inputs), the open devices, and
    a 256-byte ring for what the input receives.

    Item ids: the k-th device of the list has id k and is opened by its
    identifier, so a device is opened only under the name shown for it;
    "(Disconnected)" has the id after the last device. The list follows the
    system's outputs as they come and go: the choice follows its device, and
    an open device that has gone is closed. While the component is disabled
    (a transfer uses the output) the list waits for the transfer to end, and
    a pick that still reaches the selector, from a menu opened just before,
    is undone: the output never changes under a transfer. An output whose send failed is
    closed, and the selector shows "(Disconnected)". A device that another
    program holds is not opened, and the reason waits for the owner to show
    it (takeOutputProblem). Where the output took the device from other
    programs' connections, or shares it with connections it could not
    take, it is held so from the pick until the update ends and from the
    start of each later update to its end; the device stays chosen in
    between (see HeldOutput, and getConnectionsNote).

    With the keyboard, Up and Down on the closed output list only move its
    selection: nothing is opened for a device passed over. The device the
    selection rests on is picked once the user stops there (browsePauseMs),
    leaves the list (Tab, a click elsewhere) or presses Return; a pick from
    the menu or by the mouse is made at once. After a device refused to open,
    Up and Down go on from that device, not from "(Disconnected)". */
class MidiInterfaceClass final : public InterfaceBaseClass,
                                 private juce::ComboBox::Listener,
                                 private juce::MidiInputCallback,
                                 private juce::AsyncUpdater,
                                 private juce::KeyListener,
                                 private juce::FocusChangeListener,
                                 private juce::Timer
{
public:
    MidiInterfaceClass (bool useInput, bool useOutput, MidiDevices& devices = MidiDevices::system());
    ~MidiInterfaceClass() override;

    void resized() override;
    void enablementChanged() override;

    int readData (unsigned char* destination, juce::uint32 maxBytes) override;
    int sendData (const unsigned char* bytes, int numBytes) override;
    int longestSendMs (int numBytes) override { return devices.longestSendMs (numBytes); }
    bool isConnected() override;
    int getPreferredHeight() override;
    void selectOutput (int itemId) override;
    void selectInput (int itemId) override;

    /** The outputs' names as the selector lists them, item id 1 first. */
    juce::StringArray getOutputNames() const;

    /** Why the output picked last did not open, in words for the user, when
        there is something the user can do about it; empty otherwise. Taken
        once: a second call returns empty until another pick fails so. */
    juce::String takeOutputProblem();

    /** Why the system keeps this account from the MIDI devices, with what
        mends it; empty when it does not. Read with the list. */
    juce::String getAccessProblem() const { return accessProblem; }

    /** What is so now of other programs' connections to the device: set
        aside or shared for the update, or what became of them after it; in
        words for the user, empty when there is nothing to say. */
    juce::String getConnectionsNote() const { return held.note(); }

    /** After an update completed: follows the device that the run sent to,
        which restarts by itself once it has its firmware (leaves the list
        and comes back, as the same device). getRestartNote then says where
        it stands. A new run or a pick ends the following. */
    void followPedalRestart();

    /** Where the pedal's restart after the last completed update stands, in
        words for the user: restarting, restarted (and why the list shows
        "(Disconnected)"), or not restarted within pedalRestartMs; empty when
        there is nothing to follow. */
    juce::String getRestartNote() const;

    /** How long a pedal takes at most to leave once it has its firmware;
        tests shorten it. */
    static constexpr int pedalRestartMs = 30000;
    void setPedalRestartWait (int milliseconds) { pedalRestartWaitMs = milliseconds; }

    static const char* const restartingNote;
    static const char* const restartedNote;
    static const char* const notRestartedNote;

    /** What the user may do after a failed update on this computer's MIDI
        system, beyond the status line; usually empty. */
    juce::String failureAdvice() { return devices.failureAdvice(); }

    juce::ComboBox* getOutputSelector() const noexcept { return outputSelector.get(); }
    juce::ComboBox* getInputSelector() const noexcept { return inputSelector.get(); }

    static constexpr juce::uint32 ringSize = 256;

    /** After an update whose last message went out whole, how long
        connections set aside for it wait before they go back: a pedal that
        restarts after its update has left by then (its port with it). */
    static constexpr int restartGraceMs = 2000;

    /** How long the keyboard's selection rests on a device before it is picked. */
    static constexpr int browsePauseMs = 700;
    /** Tests lengthen it, so that keys pressed together on a loaded machine still come within it. */
    void setBrowsePause (int milliseconds) { browsePause = milliseconds; }

private:
    void comboBoxChanged (juce::ComboBox* box) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void globalFocusChanged (juce::Component* focused) override;
    void timerCallback() override;

    /** The output item the user picked: opened unless it is already the choice. */
    void pickOutput (int itemId);
    /** Picks what the keyboard's selection rests on, if it moved since the last pick. */
    void endBrowsing();
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handleAsyncUpdate() override;

    /** Shows the item without telling anyone. */
    void showOutput (int itemId);
    void openOutput (int itemId);
    /** Reads the system's outputs again and lists them. */
    void refreshOutputs();
    void openInput (int itemId);

    MidiDevices& devices;
    const bool useInput;
    const bool useOutput;
    juce::Array<juce::MidiDeviceInfo> outputDevices; // message thread: as the selector lists them
    juce::Array<juce::MidiDeviceInfo> inputDevices;  // empty without the input direction
    int numOutputs;                                  // message thread
    const int numInputs;
    std::unique_ptr<MidiDeviceWatch> outputWatch; // calls refreshOutputs
    bool outputsChangedMeanwhile = false;         // message thread: a refresh waits

    HeldOutput held;            // the output never changes under a send
    int acceptedOutputId;       // message thread: the selection that held stands for
    juce::String outputProblem; // message thread: see takeOutputProblem
    juce::String accessProblem; // message thread: see getAccessProblem
    int shownOutputId = 0;      // message thread: what the selector showed last before any pick
    int browsedOutputId = 0;    // message thread: where Up and Down left the selection, until picked
    int refusedOutputId = 0;    // message thread: the device that refused the last pick
    int browsePause = browsePauseMs;

    // Message thread: the device of the latest run, and its restart after it.
    enum class Restart
    {
        none,
        waiting, // completed; the device has not left yet
        left,
        back,
        notLeft // not within pedalRestartMs
    };
    std::optional<juce::MidiDeviceInfo> runDevice;
    Restart restart = Restart::none;
    int pedalRestartWaitMs = pedalRestartMs;
    /** Ends the wait for the restart: one for the chooser, started anew by each completed run. */
    struct RestartWait final : juce::Timer
    {
        std::function<void()> over;
        void timerCallback() override
        {
            stopTimer();
            over();
        }
    } restartWait;
    /** Moves the restart on by what the list shows now. */
    void followRestart();
    bool isListed (const juce::MidiDeviceInfo& device) const;
    bool runEndedMeanwhile = false;           // message thread: enabled again since a transfer
    std::atomic<bool> outputFailed { false }; // set by sendData; the message thread then closes the output
    std::unique_ptr<MidiInputPort> midiInput; // message thread only

    std::unique_ptr<juce::ComboBox> outputSelector;
    std::unique_ptr<juce::Label> outputLabel;
    std::unique_ptr<juce::ComboBox> inputSelector;
    std::unique_ptr<juce::Label> inputLabel;

    // One writer (JUCE's MIDI input thread) and one reader (readData). The
    // writer publishes each byte with its position (release); the reader
    // owns receiveReadPos. The writer never waits: unread bytes are
    // overwritten once 256 more have arrived.
    std::array<std::atomic<unsigned char>, ringSize> receiveBuffer {};
    std::atomic<juce::uint32> receiveWritePos { 0 }; // 0..255
    std::atomic<juce::uint32> receiveReadPos { 0 };  // 0..256, folded to 0 before use

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiInterfaceClass)
};
