// The device chooser as the user and the transfer meet it, over three fake
// outputs A, B and C.

#include "ports/FakeMidiDevices.h"
#include "ports/MidiInterfaceClass.h"
#include "support/ChangeCounter.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <tuple>

namespace
{
// Drives a MIDI device chooser against fake outputs and checks what its menu shows, which ports it
// opens and closes, and how often it notifies its listeners. A pick changes the selector, whose
// queued notification opens the port once the message loop runs; selectOutput opens it at once.
// The fixture's fake devices, component and change counter are shared by the tests, so a test that
// counts notifications first resets the counter. Disabling the component stands for a running
// transfer and enabling it for the transfer's end. Item ids are positions in the current list, so
// they shift when devices come or go.
struct Item
{
    juce::String text;
    int id;
    bool separator;
    // GoogleTest needs this to compare whole vectors of items, so a difference in order, id or
    // separator fails the comparison.
    bool operator== (const Item& o) const { return text == o.text && id == o.id && separator == o.separator; }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Item.
// Without it a failed comparison would print raw bytes instead of the menu entries.
void PrintTo (const Item& item, std::ostream* out)
{
    *out << (item.separator ? std::string ("----")
                            : "\"" + item.text.toStdString() + "\" id " + std::to_string (item.id));
}

// Walks the selector's root menu rather than asking the box for its items, because the box's own
// item count and indices leave separators out.
std::vector<Item> itemsOf (juce::ComboBox& box)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
        items.push_back ({ it.getItem().text, it.getItem().itemID, it.getItem().isSeparator });
    return items;
}

// Gives each test a fresh output-only chooser over A, B and C, with its first notification already
// delivered.
class MidiInterface : public ::testing::Test
{
protected:
    /** Builds the component and lets its first queued notification through. */
    void create (bool useInput = false)
    {
        midi = std::make_unique<MidiInterfaceClass> (useInput, true, devices);
        // The counter must be attached before pumpMessages below: the component's first
        // notification is still queued here, and a later listener would miss it. That is why tests
        // start with a count of 1.
        changes = std::make_unique<ChangeCounter> (*midi);
        midi->setBounds (0, 0, 300, midi->getPreferredHeight());
        pumpMessages();
    }

    void SetUp() override { create(); }

    /** What a pick in the selector's menu does. */
    void pick (int itemId)
    {
        // setSelectedId queues its notification by default, so the port opens only while
        // pumpMessages runs. Picking the id that is already selected sends nothing.
        midi->getOutputSelector()->setSelectedId (itemId);
        pumpMessages();
    }

    // Declared first so that it is destroyed last: the component is built with these devices, and
    // the counter with the component.
    FakeMidiDevices devices { { "A", "B", "C" } };
    std::unique_ptr<MidiInterfaceClass> midi;
    std::unique_ptr<ChangeCounter> changes;
};
} // namespace

TEST_F (MidiInterface, ListsDisconnectedFirstThenTheDevicesAndStartsClosed)
{
    auto& selector = *midi->getOutputSelector();
    EXPECT_EQ (selector.getName(), "Output Selector");
    // Devices take ids 1 to n in list order and "(Disconnected)" takes n + 1, here 4, though it is
    // shown first. A separator has no text and id 0.
    EXPECT_EQ (itemsOf (selector), (std::vector<Item> { { "(Disconnected)", 4, false },
                                                        { {}, 0, true },
                                                        { "A", 1, false },
                                                        { "B", 2, false },
                                                        { "C", 3, false } }));
    EXPECT_EQ (selector.getText(), "(Disconnected)");
    EXPECT_EQ (selector.findColour (juce::ComboBox::buttonColourId), juce::Colours::white);

    EXPECT_EQ (changes->calls, 1) << "the queued first notification";
    EXPECT_FALSE (midi->isConnected());
    EXPECT_TRUE (devices.openCalls().empty());
    // One direction takes 50 pixels: 20 for the label and 30 for the selector beneath it.
    EXPECT_EQ (midi->getPreferredHeight(), 50);
}

TEST_F (MidiInterface, LabelSitsAboveTheSelectorWhichFillsTheWidth)
{
    auto& selector = *midi->getOutputSelector();
    EXPECT_EQ (selector.getBounds(), juce::Rectangle<int> (0, 20, 300, 30));

    // The label has no accessor of its own, so it is looked for among the children by type.
    juce::Label* label = nullptr;
    for (auto* child : midi->getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            label = l;
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "Select an output device:");
    EXPECT_EQ (label->getBottom(), selector.getY());
    EXPECT_EQ (label->getWidth(), selector.getWidth());
}

TEST_F (MidiInterface, PickingADeviceOpensItByIdentifierAndDisconnectedClosesIt)
{
    // Drops the notification counted during creation, so the counts below are those of the picks
    // alone.
    changes->calls = 0;
    pick (2);
    // The fake derives identifiers from names, "id-B" for B. openCalls keeps the history of
    // attempts, while openNow holds just the ports open at this moment.
    EXPECT_EQ (devices.openCalls(), std::vector<std::string> { "id-B" });
    EXPECT_EQ (devices.openNow(), std::set<std::string> { "id-B" });
    EXPECT_EQ (changes->calls, 1);
    EXPECT_TRUE (midi->isConnected());

    pick (4);
    EXPECT_TRUE (devices.openNow().empty());
    EXPECT_EQ (changes->calls, 2);
    EXPECT_FALSE (midi->isConnected());
}

namespace
{
// One call of selectOutput and what must follow. Both opened lists are compared with the full
// history of open calls, so equal lists prove that pumping the message loop opened nothing a
// second time.
struct Selection
{
    int itemId;
    const char* shown;
    std::vector<std::string> openedAtOnce;
    std::vector<std::string> openedInTheEnd;
    // Counted after the message loop has run, since the component's notification is queued even
    // where the port opens at once.
    int changesInTheEnd;
    bool connected;
};

void PrintTo (const Selection& s, std::ostream* out)
{
    *out << "selectOutput (" << s.itemId << ")";
}

// Adds the parameter through WithParamInterface because MidiInterface already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class SelectOutput : public MidiInterface,
                     public ::testing::WithParamInterface<Selection>
{
};
} // namespace

TEST_P (SelectOutput, ShowsOpensAndNotifies)
{
    const auto& c = GetParam();
    changes->calls = 0;

    midi->selectOutput (c.itemId);
    // Checked before any message is pumped: a caller of selectOutput can use the port as soon as
    // the call returns, unlike after a pick.
    EXPECT_EQ (devices.openCalls(), c.openedAtOnce) << "opened at once";
    EXPECT_EQ (midi->isConnected(), c.connected);
    EXPECT_EQ (midi->getOutputSelector()->getText(), c.shown);

    pumpMessages();
    EXPECT_EQ (devices.openCalls(), c.openedInTheEnd) << "after the selector's own notification";
    EXPECT_EQ (changes->calls, c.changesInTheEnd);
    EXPECT_EQ (midi->isConnected(), c.connected);
}

INSTANTIATE_TEST_SUITE_P (ThreeDevices, SelectOutput,
                          ::testing::Values (
                              // B: opened at once, and only once: the selector stays silent.
                              Selection { 2, "B", { "id-B" }, { "id-B" }, 1, true },
                              // "(Disconnected)" is already shown, so the selector stays silent.
                              Selection { 4, "(Disconnected)", {}, {}, 1, false },
                              // No such item: nothing shown, nothing opened; the notification reports id 0.
                              Selection { 5, "", {}, {}, 1, false }));

TEST_F (MidiInterface, SelectingDisconnectedClosesAnOpenOutput)
{
    pick (1);
    ASSERT_TRUE (midi->isConnected());
    // No pumpMessages follows, so the checks below require the port to be closed by the time
    // selectOutput returns.
    midi->selectOutput (4);
    EXPECT_FALSE (midi->isConnected());
    EXPECT_TRUE (devices.openNow().empty());
}

TEST_F (MidiInterface, ADeviceThatRefusesToOpenIsShownUnchosenSoThatPickingItAgainTriesAgain)
{
    devices.refuse ("B");
    changes->calls = 0;
    pick (2);
    // The selector must fall back to "(Disconnected)". If it went on showing B, choosing B again
    // would not change the selection, no notification would come and the second attempt below
    // would never happen.
    EXPECT_EQ (midi->getOutputSelector()->getText(), "(Disconnected)");
    EXPECT_FALSE (midi->isConnected());
    EXPECT_EQ (changes->calls, 1);
    EXPECT_EQ (midi->takeOutputProblem(), "") << "nothing the user could do about it";

    pick (2);
    EXPECT_EQ (devices.openCalls(), (std::vector<std::string> { "id-B", "id-B" })) << "tried again";
}

TEST_F (MidiInterface, ADeviceAnotherProgramHoldsIsNotOpenedAndTheUserIsToldWhy)
{
    devices.holdElsewhere ("B");
    changes->calls = 0;
    pick (2);
    EXPECT_FALSE (midi->isConnected());
    EXPECT_EQ (changes->calls, 1);
    // Unlike a plain refusal, a port held elsewhere leaves a message for the user. Taking the
    // message also clears it, so a caller that needs it twice must keep it.
    EXPECT_EQ (midi->takeOutputProblem(),
               "\"B\" is in use by another program. Quit any MIDI related application, then pick the device again.");
    EXPECT_EQ (midi->takeOutputProblem(), "") << "told once";
    EXPECT_EQ (midi->getOutputSelector()->getText(), "(Disconnected)") << "so that picking B again is a pick";

    pick (2);
    EXPECT_EQ (devices.openCalls(), (std::vector<std::string> { "id-B", "id-B" })) << "tried again";

    midi->selectOutput (2);
    EXPECT_NE (midi->takeOutputProblem(), "") << "an automatic pick is refused alike";
    EXPECT_FALSE (midi->isConnected());
}

TEST_F (MidiInterface, WhereThePlatformNamesTheHolderTheUserIsToldThat)
{
    // The second argument is the platform's own explanation. It must reach the user word for word
    // in place of the general text about another program.
    devices.holdElsewhere (
        "B", "\"B\" is in use by the program amidi (process 42). Quit amidi, then pick the device again.");
    pick (2);
    EXPECT_FALSE (midi->isConnected());
    EXPECT_EQ (midi->takeOutputProblem(),
               "\"B\" is in use by the program amidi (process 42). Quit amidi, then pick the device again.");
    EXPECT_EQ (midi->getOutputSelector()->getText(), "(Disconnected)");
}

TEST_F (MidiInterface, ConnectionsSetAsideGoBackAfterEachUpdateAndTheDeviceStaysChosenForTheNext)
{
    // These connections can be taken off the device. They are set aside as soon as B is picked,
    // before any transfer starts, and the note names them.
    devices.connectElsewhere ("B", { "\"Midi Through Port-0\"", "\"VirMIDI 1-0\"" });
    pick (2);
    ASSERT_TRUE (midi->isConnected());
    const juce::String setAside = "For the update, the updater has disconnected \"Midi Through Port-0\" and "
                                  "\"VirMIDI 1-0\" from \"B\"; it connects them again when the update ends.";
    EXPECT_EQ (midi->getConnectionsNote(), setAside);

    // A transfer disables the chooser while it uses the device, and enables
    // it again when it has ended, however it ended.
    for (size_t run = 1; run <= 2; ++run)
    {
        changes->calls = 0;
        midi->setEnabled (false);
        pumpMessages();
        EXPECT_EQ (devices.putBackCalls().size(), run - 1) << "held for the whole update";
        EXPECT_EQ (devices.openNow(), std::set<std::string> { "id-B" }) << "taken again for run " << run;
        EXPECT_EQ (midi->getConnectionsNote(), setAside);
        midi->setEnabled (true);
        pumpMessages();
        EXPECT_EQ (devices.putBackCalls().size(), run);
        EXPECT_TRUE (devices.openNow().empty()) << "the device is let go of";
        // isConnected tells whether a device is chosen and usable, not whether its port is open:
        // openNow is empty at this point.
        EXPECT_TRUE (midi->isConnected()) << "and stays chosen";
        EXPECT_EQ (midi->getOutputSelector()->getText(), "B");
        EXPECT_EQ (midi->getConnectionsNote(),
                   "Connected again to \"B\": \"Midi Through Port-0\" and \"VirMIDI 1-0\".");
        EXPECT_GE (changes->calls, 1) << "the screen hears of the note";
    }

    // Picked afresh and let go of by another pick: back at once, and the note is the new pick's.
    pick (1);
    // Picking 1 above put nothing back, because B had already been let go of. This pick sets B's
    // connections aside anew, and leaving B for A makes the third put-back call.
    pick (2);
    EXPECT_EQ (midi->getConnectionsNote(), setAside);
    pick (1);
    EXPECT_EQ (devices.putBackCalls().size(), 3u);
    EXPECT_EQ (midi->getConnectionsNote(), "");

    // A device that left during the update (a pedal restarting after it) has nothing to put back into.
    pick (2);
    midi->setEnabled (false);
    devices.unplug ("B");
    const unsigned char sysex[] = { 0xF0, 0x01, 0xF7 };
    // The failed send reveals that B is gone. The connections are then given up instead of put
    // back, so the count stays at 3 and the note says why.
    EXPECT_EQ (midi->sendData (sysex, 3), InterfaceBaseClass::notSent);
    midi->setEnabled (true);
    pumpMessages();
    EXPECT_EQ (devices.putBackCalls().size(), 3u);
    EXPECT_TRUE (midi->getConnectionsNote().startsWith ("Not connected again: \"Midi Through Port-0\" and "
                                                        "\"VirMIDI 1-0\", since \"B\" has left"))
        << midi->getConnectionsNote();
    EXPECT_EQ (midi->getOutputSelector()->getText(), "(Disconnected)");
}

TEST_F (MidiInterface, ConnectionsThatCannotBeSetAsideAreNamedOnlyWhileTheUpdateGoesOutBesideThem)
{
    // In contrast to connectElsewhere, these connections stay in place beside the chooser's own.
    // The note therefore warns that the port is shared and promises no reconnection.
    devices.keepElsewhere ("B", { "PipeWire" });
    pick (2);
    ASSERT_TRUE (midi->isConnected());
    const juce::String alongside = "PipeWire is also connected to \"B\" and cannot be disconnected: the update "
                                   "goes out alongside. If other MIDI data reaches \"B\" meanwhile, the update stops.";
    EXPECT_EQ (midi->getConnectionsNote(), alongside);
    midi->setEnabled (false);
    midi->setEnabled (true);
    pumpMessages();
    // A shared port is closed between updates too, although there is nothing to put back, and the
    // warning goes with it.
    EXPECT_TRUE (devices.openNow().empty()) << "let go of between updates";
    EXPECT_EQ (midi->getConnectionsNote(), "") << "nothing is shared any more";
    EXPECT_TRUE (midi->isConnected()) << "the device stays chosen";
    EXPECT_TRUE (devices.putBackCalls().empty()) << "nothing was taken";

    // The port opens inside setEnabled itself, since no messages are pumped before the check. That
    // makes two open calls in all: the pick and this one. The first disabling found the port still
    // open.
    midi->setEnabled (false);
    EXPECT_EQ (midi->getConnectionsNote(), alongside) << "shared again for the next update";
    EXPECT_EQ (devices.openCalls().size(), 2u);
}

TEST_F (MidiInterface, AnOutputThatTookNothingStaysOpenAfterAnUpdate)
{
    // Nothing was set aside and nothing is shared, so the end of the update has no news to tell
    // and the note stays empty.
    pick (2);
    midi->setEnabled (false);
    midi->setEnabled (true);
    pumpMessages();
    EXPECT_TRUE (midi->isConnected());
    EXPECT_EQ (midi->getConnectionsNote(), "");
}

TEST (MidiInterfaceWatch, ADeviceThatCameJustBeforeTheWatchBeganIsListed)
{
    FakeMidiDevices devices { { "A" } };
    // The device is introduced before the component exists, so the component must not rely on
    // hearing of a change after its own list was read. Position 1 puts Pedal behind A.
    devices.plugInAsWatched ("Pedal", 1);
    MidiInterfaceClass midi (false, true, devices);
    pumpMessages();
    EXPECT_EQ (midi.getOutputNames(), (juce::StringArray { "A", "Pedal" }));
}

TEST_F (MidiInterface, AChangeOfTheListBetweenTheMenuClosingAndThePickArrivingKeepsThePick)
{
    // JUCE closes the menu, shows the item picked and tells of it later.
    midi->getOutputSelector()->setSelectedId (2, juce::sendNotificationAsync);
    // Pedal at position 0 moves B from id 2 to id 3. Were the list rebuilt now, the waiting pick
    // of id 2 would open A.
    devices.plugIn ("Pedal", 0);
    pumpMessages();
    EXPECT_EQ (devices.openNow(), std::set<std::string> { "id-B" }) << "the item as it was when picked";
    // The rebuild was put off while the pick was on its way, so it needs this longer wait to take
    // place.
    pumpMessages (400);
    EXPECT_EQ (midi->getOutputNames(), (juce::StringArray { "Pedal", "A", "B", "C" })) << "the list follows after";
    EXPECT_EQ (midi->getOutputSelector()->getText(), "B");
}

TEST_F (MidiInterface, AnotherDeviceAtTheListedAddressIsNotOpened)
{
    // The list said "B"; a device plugged in since has B's identifier.
    devices.replace ("B", "Synth");
    pick (2);
    EXPECT_FALSE (midi->isConnected());
    EXPECT_TRUE (devices.openNow().empty());
}

TEST_F (MidiInterface, TheListFollowsDevicesAsTheyComeAndGo)
{
    auto& selector = *midi->getOutputSelector();
    pick (2);
    changes->calls = 0;

    // With no pick pending and no transfer running, the list is rebuilt before plugIn returns. B
    // moves from id 2 to 3 and "(Disconnected)" from 4 to 5. The selection must follow without
    // reopening the port, as that would interrupt the connection.
    devices.plugIn ("Pedal", 0);
    EXPECT_EQ (itemsOf (selector), (std::vector<Item> { { "(Disconnected)", 5, false },
                                                        { {}, 0, true },
                                                        { "Pedal", 1, false },
                                                        { "A", 2, false },
                                                        { "B", 3, false },
                                                        { "C", 4, false } }));
    EXPECT_EQ (selector.getSelectedId(), 3) << "the choice follows its device";
    EXPECT_EQ (selector.getText(), "B");
    EXPECT_EQ (devices.openCalls(), std::vector<std::string> { "id-B" }) << "left open, not opened again";
    EXPECT_TRUE (midi->isConnected());
    pumpMessages();
    EXPECT_EQ (changes->calls, 1);

    // Pedal, A and C remain, so "(Disconnected)" gets id 4 again. Losing the chosen device closes
    // its port at once, while listeners are told through the message loop.
    devices.plugOut ("B");
    EXPECT_EQ (selector.getText(), "(Disconnected)");
    EXPECT_EQ (selector.getSelectedId(), 4);
    EXPECT_FALSE (midi->isConnected());
    EXPECT_TRUE (devices.openNow().empty()) << "the device that went is closed";
    pumpMessages();
    EXPECT_EQ (changes->calls, 2);

    // Id 1 was A when the fixture was built and is Pedal now.
    pick (1);
    EXPECT_EQ (devices.openNow(), std::set<std::string> { "id-Pedal" }) << "a pick means the list as shown";
}

TEST_F (MidiInterface, WhileATransferUsesTheDeviceTheListWaitsForItsEnd)
{
    pick (2);
    // Freezes the list: neither the arrival nor the departure below may alter the names, the
    // selection or the connection until the chooser is enabled.
    midi->setEnabled (false);
    devices.plugIn ("Pedal", 0);
    devices.plugOut ("B");
    EXPECT_EQ (midi->getOutputSelector()->getText(), "B");
    EXPECT_EQ (midi->getOutputNames(), (juce::StringArray { "A", "B", "C" }));
    EXPECT_TRUE (midi->isConnected()) << "the transfer's own send finds out whether B is still there";

    // Both postponed changes are applied inside this call, with no messages pumped, and the chosen
    // B is found missing.
    midi->setEnabled (true);
    EXPECT_EQ (midi->getOutputNames(), (juce::StringArray { "Pedal", "A", "C" }));
    EXPECT_EQ (midi->getOutputSelector()->getText(), "(Disconnected)");
    EXPECT_FALSE (midi->isConnected());
}

TEST (MidiInterfaceWithoutDevices, OffersOnlyDisconnectedWithId1)
{
    FakeMidiDevices none { {} };
    MidiInterfaceClass midi (false, true, none);
    pumpMessages();
    EXPECT_EQ (itemsOf (*midi.getOutputSelector()), (std::vector<Item> { { "(Disconnected)", 1, false } }));
    EXPECT_FALSE (midi.isConnected());
    // With no devices n + 1 is 1, so id 1 must be taken as "(Disconnected)" and not as a first
    // device. The separator is left out as well.
    midi.selectOutput (1);
    EXPECT_FALSE (midi.isConnected());
}

TEST_F (MidiInterface, SendDataHandsTheWholeMessageToTheOpenPortUnchanged)
{
    std::vector<unsigned char> sysex (600);
    sysex.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < sysex.size(); ++i)
        sysex[i] = (unsigned char) (i * 7 % 128);
    sysex.back() = 0xF7;

    pick (3);
    EXPECT_EQ (midi->sendData (sysex.data(), (int) sysex.size()), 0);

    // Exactly one entry is expected, so a message split into several sends would fail even if all
    // its bytes arrived.
    EXPECT_EQ (devices.sentTo ("C"), std::vector<FakeMidiDevices::Bytes> { sysex });
    EXPECT_TRUE (devices.sentTo ("A").empty());
}

TEST_F (MidiInterface, AFailedSendSaysSoAndClosesTheOutput)
{
    const std::vector<unsigned char> sysex { 0xF0, 0x01, 0x02, 0xF7 };

    EXPECT_EQ (midi->sendData (sysex.data(), (int) sysex.size()), -1) << "nothing open";
    pumpMessages();

    pick (2);
    devices.unplug ("B");
    // Reset after the pick, whose own notification would otherwise be counted with that of the
    // failed send.
    changes->calls = 0;
    EXPECT_EQ (midi->sendData (sysex.data(), (int) sysex.size()), -1) << "the device has gone";
    pumpMessages();

    EXPECT_TRUE (devices.sentTo ("B").empty());
    EXPECT_FALSE (midi->isConnected());
    EXPECT_TRUE (devices.openNow().empty());
    EXPECT_EQ (midi->getOutputSelector()->getText(), "(Disconnected)");
    EXPECT_EQ (changes->calls, 1) << "listeners hear of it";
}

TEST_F (MidiInterface, HowASendEndedIsToldApartAndAnEndedDeviceIsClosed)
{
    const std::vector<unsigned char> sysex { 0xF0, 0x01, 0x02, 0xF7 };
    pick (1);
    // A device that stops taking data gets its own result, apart from one that has gone, and is
    // closed just the same.
    devices.stall ("A");
    EXPECT_EQ (midi->sendData (sysex.data(), (int) sysex.size()), InterfaceBaseClass::deviceStuck);
    pumpMessages();
    EXPECT_FALSE (midi->isConnected());
    EXPECT_EQ (midi->getOutputSelector()->getText(), "(Disconnected)");

    pick (2);
    // Here the message went out before the device left, so the caller must not treat it as unsent.
    devices.leaveAfter ("B", 1);
    EXPECT_EQ (midi->sendData (sysex.data(), (int) sysex.size()), InterfaceBaseClass::sentThenGone);
    pumpMessages();
    EXPECT_FALSE (midi->isConnected()) << "the device has left";
}

TEST_F (MidiInterface, AfterAWholeUpdateConnectionsGoBackOnlyIntoAPedalThatHasNotLeft)
{
    // A pedal restarts the moment it has its firmware: what was set aside is
    // never put back, nor said to be back, in a pedal that is leaving. One
    // that stays gets it back once it has had the time to leave.
    const unsigned char sysex[] = { 0xF0, 0x01, 0xF7 };
    // C must come before B. Once B leaves, C moves from id 3 to id 2 and the item numbers given
    // here would no longer fit.
    for (const auto& [name, item, leaves] : { std::tuple ("C", 3, false), std::tuple ("B", 2, true) })
    {
        devices.connectElsewhere (name, { "\"Midi Through Port-0\"" });
        pick (item);
        ASSERT_EQ (midi->getOutputSelector()->getText(), name);
        midi->setEnabled (false);
        ASSERT_EQ (midi->sendData (sysex, 3), InterfaceBaseClass::sent);
        const auto putBackBefore = devices.putBackCalls().size();
        midi->setEnabled (true);

        const auto ended = juce::Time::getMillisecondCounter();
        bool left = false, saidConnectedAgain = false;
        // Runs a second past the grace period, so a put-back at its end is seen. Unsigned
        // subtraction keeps the elapsed time right even if the millisecond counter wraps.
        while (juce::Time::getMillisecondCounter() - ended < (juce::uint32) MidiInterfaceClass::restartGraceMs + 1000)
        {
            if (leaves && ! left && juce::Time::getMillisecondCounter() - ended > 500)
            {
                // Leaves half a second after the update, while the put-back is still waiting. The
                // port stops working and the device also drops off the list.
                devices.unplug (name);
                devices.plugOut (name);
                left = true;
            }
            pumpMessages (50);
            // Remembers the message once seen, since a later note could replace it before the loop
            // ends.
            saidConnectedAgain = saidConnectedAgain || midi->getConnectionsNote().startsWith ("Connected again");
        }
        if (leaves)
        {
            EXPECT_FALSE (saidConnectedAgain);
            EXPECT_EQ (devices.putBackCalls().size(), putBackBefore) << "nothing put back into a leaving pedal";
            EXPECT_EQ (midi->getConnectionsNote(),
                       "Not connected again: \"Midi Through Port-0\", since \"B\" has left (a pedal restarts after "
                       "its update). Once it is back, PipeWire, JACK or a patchbay may connect to it again by "
                       "themselves; a connection made by hand must be made again.");
        }
        else
        {
            EXPECT_EQ (devices.putBackCalls().size(), putBackBefore + 1);
            EXPECT_EQ (midi->getConnectionsNote(), "Connected again to \"C\": \"Midi Through Port-0\".");
            EXPECT_TRUE (midi->isConnected()) << "and stays chosen";
        }
    }

    // Another pick meanwhile takes over: what it set aside stays so.
    devices.connectElsewhere ("A", { "\"VirMIDI 1-0\"" });
    // With B gone the list is A, C, so id 2 now means C; the assertion below confirms it.
    pick (2);
    ASSERT_EQ (midi->getOutputSelector()->getText(), "C");
    midi->setEnabled (false);
    ASSERT_EQ (midi->sendData (sysex, 3), InterfaceBaseClass::sent);
    midi->setEnabled (true);
    pumpMessages (100);
    pick (1);
    // Counted after the pick of A, so the comparison covers only what happens while C's former
    // waiting time runs out. That must not release A's connection.
    const auto putBack = devices.putBackCalls().size();
    pumpMessages (MidiInterfaceClass::restartGraceMs + 500);
    EXPECT_EQ (devices.putBackCalls().size(), putBack) << "A's connection stays set aside";
    EXPECT_EQ (midi->getConnectionsNote(), "For the update, the updater has disconnected \"VirMIDI 1-0\" from \"A\"; "
                                           "it connects it again when the update ends.");
}
