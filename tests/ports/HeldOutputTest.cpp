// The output held for updates, without a window: what the user reads under
// the bar at each moment of picking, updating, giving back and taking again,
// and what other programs' connections go through meanwhile.

#include "ports/FakeMidiDevices.h"
#include "ports/HeldOutput.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The identifiers must be "id-" plus the name: FakeMidiDevices files opens, sends and connections
// under that key, while its set-up calls take the bare name.
const juce::MidiDeviceInfo pedal { "Pedal", "id-Pedal" };
const juce::MidiDeviceInfo other { "Other", "id-Other" };

// The holder's quotation marks are part of the name that patchbay() hands over; PipeWire's name
// comes without them and so reads without them in the next text.
const juce::String setAsideThrough =
    "For the update, the updater has disconnected \"Midi Through Port-0\" from \"Pedal\"; it connects it again when "
    "the update ends.";
const juce::String alongsidePipeWire =
    "PipeWire is also connected to \"Pedal\" and cannot be disconnected: the update goes out alongside. If other "
    "MIDI data reaches \"Pedal\" meanwhile, the update stops.";

// Expected when the pedal took a message and then left, either on that very send or after the run
// had ended. It differs from unpluggedNote only by the remark in brackets.
const juce::String restartedNote =
    "Not connected again: \"Midi Through Port-0\", since \"Pedal\" has left (a pedal restarts after its update). "
    "Once it is back, PipeWire, JACK or a patchbay may connect to it again by themselves; a connection made by hand "
    "must be made again.";
// Expected when the pedal leaves before a run, or when a send within the run fails because it has
// gone.
const juce::String unpluggedNote =
    "Not connected again: \"Midi Through Port-0\", since \"Pedal\" has left. Once it is back, PipeWire, JACK or a "
    "patchbay may connect to it again by themselves; a connection made by hand must be made again.";

// A complete SysEx message, from 0xF0 to 0xF7. The MidiMessage keeps its own copy of the bytes, so
// the local array may go when the function returns.
juce::MidiMessage aMessage()
{
    const unsigned char bytes[] = { 0xF0, 0x00, 0x01, 0xF7 };
    return juce::MidiMessage (bytes, (int) sizeof (bytes), 0.0);
}

// One row of the table: setUp prepares the fake devices, the test picks the pedal, then moves the
// held output on, and the last two fields are what must be true after that.
struct Moment
{
    const char* name;
    std::function<void (FakeMidiDevices&)> setUp; // before the pick
    std::function<void (HeldOutput&, FakeMidiDevices&)> then;
    juce::String note;
    // Whether a device still counts as picked, which is not the same as its port being open: it
    // stays true after a run that closed the port, and is false after letGo or deviceLeft.
    bool picked;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside Moment. It puts the
// row's name into failure messages, where the test's own name gives just an index.
void PrintTo (const Moment& m, std::ostream* out)
{
    *out << m.name;
}

// The port opened for the pedal reports this holder in takenConnections, and giveBack returns it
// as put back, as gone, or as lost with the device.
void patchbay (FakeMidiDevices& d)
{
    d.connectElsewhere ("Pedal", { "\"Midi Through Port-0\"" });
}

// Reported by keptConnections alone. giveBack does not look at this list, so there is nothing to
// put back for it.
void pipeWire (FakeMidiDevices& d)
{
    d.keepElsewhere ("Pedal", { "PipeWire" });
}

// A run without a message: the connections must come back at its end even if nothing was sent.
void aRun (HeldOutput& h, FakeMidiDevices&)
{
    h.runStarts();
    h.runEnded();
}

// A run whose message the pedal takes, then the pedal leaves the list (as
// one that restarts after its update).
void aRunThenThePedalLeaves (HeldOutput& h, FakeMidiDevices& d)
{
    h.runStarts();
    h.send (aMessage());
    h.runEnded();
    // unplug marks the device in the fake but tells no watch, so the held output has to be told by
    // the next call. The run has ended by now, so its connections were put back while the pedal
    // was still there.
    d.unplug ("Pedal");
    h.deviceLeft();
}

class Notes : public ::testing::TestWithParam<Moment>
{
};

// Every moment starts from a successful pick, hence the ASSERT. The second output is there for the
// rows that pick another device.
TEST_P (Notes, EachMomentShowsWhatIsSoNow)
{
    FakeMidiDevices devices { { "Pedal", "Other" } };
    GetParam().setUp (devices);
    // Declared after the devices and so destroyed before them: a port that is still open takes
    // itself off the fake's list in its destructor.
    HeldOutput held (devices);
    juce::String reason;
    ASSERT_EQ (held.pick (pedal, reason), OpenFailure::none);
    GetParam().then (held, devices);
    EXPECT_EQ (held.note(), GetParam().note);
    EXPECT_EQ (held.isPicked(), GetParam().picked);
}

// Tests are named by position, so a row put in the middle renumbers those after it. Rows that
// share a set-up differ in their last steps, which shows what each step does to the note.
INSTANTIATE_TEST_SUITE_P (
    Moments, Notes,
    ::testing::Values (
        Moment { "picked, nobody else connected", [] (FakeMidiDevices&) {}, [] (HeldOutput&, FakeMidiDevices&) {},
                 "", true },
        Moment { "picked, a patchbay connection set aside", patchbay, [] (HeldOutput&, FakeMidiDevices&) {},
                 setAsideThrough, true },
        Moment { "picked, PipeWire alongside", pipeWire, [] (HeldOutput&, FakeMidiDevices&) {}, alongsidePipeWire,
                 true },
        Moment { "picked, one of each",
                 [] (FakeMidiDevices& d)
                 {
                     // The fake keeps the two kinds of connection in separate maps, so neither
                     // call replaces the other. The note then gives both texts, the one set aside
                     // first, with a space between.
                     patchbay (d);
                     pipeWire (d);
                 },
                 [] (HeldOutput&, FakeMidiDevices&) {}, setAsideThrough + " " + alongsidePipeWire, true },
        Moment { "set aside, during the run", patchbay, [] (HeldOutput& h, FakeMidiDevices&) { h.runStarts(); },
                 setAsideThrough, true },
        Moment { "set aside, the run has ended", patchbay, aRun,
                 "Connected again to \"Pedal\": \"Midi Through Port-0\".", true },
        Moment { "set aside, the next run has started", patchbay,
                 [] (HeldOutput& h, FakeMidiDevices& d)
                 {
                     aRun (h, d);
                     // The second start sets the connection aside again, so the note returns from
                     // "Connected again" to the text shown after the pick.
                     h.runStarts();
                 },
                 setAsideThrough, true },
        Moment { "set aside, its program quit during the run",
                 [] (FakeMidiDevices& d)
                 {
                     d.connectElsewhere ("Pedal", { "\"Midi Through Port-0\"", "\"Patch\" (qpatch)" });
                     // The name must match the holder's exactly, quotes and brackets included.
                     // Quitting this early is enough, since the fake looks at it only in giveBack,
                     // where this holder lands in holderGone and the other in back.
                     d.quitElsewhere ("\"Patch\" (qpatch)");
                 },
                 aRun,
                 "Connected again to \"Pedal\": \"Midi Through Port-0\". Not connected again: \"Patch\" (qpatch), "
                 "which has gone meanwhile.",
                 true },
        Moment { "set aside, the pedal restarted on the run's last message", patchbay,
                 [] (HeldOutput& h, FakeMidiDevices& d)
                 {
                     // With 1, the very next send is recorded, marks the pedal as unplugged and
                     // returns deviceLeft, so the giving back that follows finds no device.
                     d.leaveAfter ("Pedal", 1);
                     h.runStarts();
                     h.send (aMessage());
                     h.letGo(); // as after any send that did not end delivered
                 },
                 restartedNote, false },
        Moment { "set aside, the pedal unplugged during the run", patchbay,
                 [] (HeldOutput& h, FakeMidiDevices& d)
                 {
                     h.runStarts();
                     h.send (aMessage());
                     d.unplug ("Pedal");
                     // The first send was delivered, but this one fails. That is what separates
                     // this row from the restart above, and the note leaves out the remark about
                     // restarting.
                     h.send (aMessage());
                     h.letGo();
                 },
                 unpluggedNote, false },
        Moment { "set aside, the pedal left the list before the run", patchbay,
                 [] (HeldOutput& h, FakeMidiDevices& d)
                 {
                     d.unplug ("Pedal");
                     // No run has started, so the departure cannot be read as a restart.
                     h.deviceLeft();
                 },
                 unpluggedNote, false },
        Moment { "connected again after the run, then the pedal left the list (a restart)", patchbay,
                 aRunThenThePedalLeaves,
                 restartedNote, false },
        Moment { "connected again, the pedal left, then another device picked: the note stays until then", patchbay,
                 [] (HeldOutput& h, FakeMidiDevices& d)
                 {
                     aRunThenThePedalLeaves (h, d);
                     juce::String reason;
                     // The note about the pedal lasts until this pick succeeds. Nobody is
                     // connected to the other device, so nothing takes its place.
                     h.pick (other, reason);
                 },
                 "", true },
        Moment { "nothing set aside, then the pedal left the list after a run", [] (FakeMidiDevices&) {},
                 aRunThenThePedalLeaves,
                 "", false },
        Moment { "alongside, the run has ended", pipeWire, aRun, "", true },
        Moment { "alongside, the next run has started", pipeWire,
                 [] (HeldOutput& h, FakeMidiDevices& d)
                 {
                     aRun (h, d);
                     // The text about PipeWire belongs to a run ahead or under way: it is empty
                     // once a run has ended and comes back here.
                     h.runStarts();
                 },
                 alongsidePipeWire, true },
        Moment { "set aside, another device picked", patchbay,
                 [] (HeldOutput& h, FakeMidiDevices&)
                 {
                     juce::String reason;
                     // The note now speaks for the new device alone, so it does not mention the
                     // pedal's connection.
                     h.pick (other, reason);
                 },
                 "", true },
        Moment { "set aside, nothing picked any more", patchbay, [] (HeldOutput& h, FakeMidiDevices&) { h.letGo(); },
                 "Connected again to \"Pedal\": \"Midi Through Port-0\".", false }),
    [] (const ::testing::TestParamInfo<Moment>& info) { return "Moment" + std::to_string (info.index); });

// Follows two runs through the fake's records of opens, sends and connections put back. It needs
// the patchbay connection, since an output that shares nothing is not closed between runs.
TEST (HeldOutput, EachRunTakesTheDeviceAgainAndGivesItBackAtItsEnd)
{
    FakeMidiDevices devices { { "Pedal" } };
    patchbay (devices);
    HeldOutput held (devices);
    juce::String reason;
    ASSERT_EQ (held.pick (pedal, reason), OpenFailure::none);
    const juce::MidiMessage message = juce::MidiMessage::createSysExMessage ("\x01\x02", 2);

    for (int run = 1; run <= 2; ++run)
    {
        held.runStarts();
        EXPECT_EQ (devices.openNow(), std::set<std::string> { "id-Pedal" }) << "run " << run;
        EXPECT_EQ (held.send (message), SendResult::delivered) << "run " << run;
        // Counted before the run ends: 0 in run 1, and 1 in run 2, left by the run before. A
        // higher number would mean the connections came back while the update was still going out.
        EXPECT_EQ (devices.putBackCalls().size(), (size_t) run - 1) << "held for the whole run " << run;
        held.runEnded();
        EXPECT_TRUE (devices.openNow().empty()) << "given back after run " << run;
        EXPECT_EQ (devices.putBackCalls().size(), (size_t) run);
        // The port is closed by now, so this send must fail without reaching the pedal. That is
        // why two messages are recorded at the end although send was called four times.
        EXPECT_EQ (held.send (message), SendResult::failed) << "nothing goes out between runs";
    }
    EXPECT_EQ (devices.openCalls(), (std::vector<std::string> { "id-Pedal", "id-Pedal" }))
        << "the pick opened it for the first run, the second run opened it again";
    EXPECT_EQ (devices.sentTo ("Pedal").size(), 2u);
}

// The counterpart of the test above: with no connection to give back, the port from the pick
// serves on, and a second open would show in openCalls.
TEST (HeldOutput, AnOutputThatSharesNothingStaysOpenBetweenRuns)
{
    FakeMidiDevices devices { { "Pedal" } };
    HeldOutput held (devices);
    juce::String reason;
    ASSERT_EQ (held.pick (pedal, reason), OpenFailure::none);
    held.runStarts();
    held.runEnded();
    EXPECT_EQ (devices.openNow(), std::set<std::string> { "id-Pedal" });
    EXPECT_EQ (devices.openCalls().size(), 1u);
}

TEST (HeldOutput, ARunThatCannotTakeTheDeviceAgainSaysWhyAndSendsNothing)
{
    FakeMidiDevices devices { { "Pedal" } };
    patchbay (devices);
    HeldOutput held (devices);
    juce::String reason;
    ASSERT_EQ (held.pick (pedal, reason), OpenFailure::none);
    held.runStarts();
    held.runEnded();

    // Set only after the first run has given the device back, so the pick succeeds and it is the
    // second run's open that comes back busy, with this reason.
    devices.holdElsewhere ("Pedal", "\"Pedal\" is in use by the program amidi (process 42).");
    held.runStarts();
    EXPECT_EQ (held.note(), "\"Pedal\" is in use by the program amidi (process 42).");
    EXPECT_EQ (held.send (juce::MidiMessage::createSysExMessage ("\x01", 1)), SendResult::failed);
    // The first run sent nothing either, so any message recorded here would come from the refused
    // run.
    EXPECT_TRUE (devices.sentTo ("Pedal").empty());
}
} // namespace
