// The device chooser under the mouse and the keyboard, as the X server
// delivers them. They move the pointer and press keys, so CTest runs each on
// a display of its own (tests/CMakeLists.txt).

#include "ports/FakeMidiDevices.h"
#include "ports/MidiInterfaceClass.h"
#include "support/ChangeCounter.h"
#include "support/MessageLoop.h"
#include "support/X11Desktop.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace
{
/** The chooser over three fake outputs A, B and C, in a window of its own. */
class ChooserOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        midi = std::make_unique<MidiInterfaceClass> (false, true, devices);
        changes = std::make_unique<ChangeCounter> (*midi);
        midi->setBounds (100, 100, 300, 50);
        midi->addToDesktop (0);
        midi->setVisible (true);
        pumpMessages (200);
    }

    juce::ComboBox& chooser() { return *midi->getOutputSelector(); }

    FakeMidiDevices devices { { "A", "B", "C" } };
    std::unique_ptr<MidiInterfaceClass> midi;
    std::unique_ptr<ChangeCounter> changes;
    X11Desktop desktop;
};
} // namespace

TEST_F (ChooserOnScreen, ADisabledChooserIgnoresClicksUntilEnabledAgain)
{
    auto& chooser = this->chooser();
    const auto centre = chooser.getScreenBounds().getCentre();
    // Waits for the menu a while (a loaded machine may take its time), and
    // closes it again.
    auto clickOpensTheMenu = [&] (int waitMs)
    {
        desktop.click (centre.x, centre.y);
        pumpUntil ([&] { return chooser.isPopupActive(); }, waitMs);
        pumpMessages (50);
        return juce::PopupMenu::dismissAllActiveMenus();
    };

    midi->setEnabled (false);
    EXPECT_FALSE (clickOpensTheMenu (500));

    midi->setEnabled (true);
    EXPECT_TRUE (clickOpensTheMenu (3000));
    pumpMessages (100);
}

namespace
{
/** Its list with the keyboard focus, and keys pressed on it. */
class KeyboardOnTheList : public ChooserOnScreen
{
protected:
    void SetUp() override
    {
        ChooserOnScreen::SetUp();
        midi->setBrowsePause (pause);
        const auto centre = chooser().getScreenBounds().getCentre();
        x = centre.x;
        y = centre.y;
        // Without a window manager the window under the pointer has the keys.
        desktop.moveTo (x, y);
        chooser().grabKeyboardFocus();
        pumpUntil ([&] { return chooser().hasKeyboardFocus (false); }, 3000);
        changes->calls = 0;
    }

    /** Presses a key and lets the program see it, well inside the pause
        after which a rest picks (made long here, so that keys pressed
        together still come within it on a loaded machine). */
    void press (unsigned long keysym)
    {
        desktop.pressKey (keysym, x, y);
        desktop.sync();
        pumpMessages (100);
    }

    static constexpr int pause = 2500;

    /** The list shows that text, once the keys pressed so far have come through. */
    bool shows (const juce::String& text)
    {
        return pumpUntil ([&] { return chooser().getText() == text; }, 2000);
    }

    /** That many devices have been opened in all, well before a rest would have picked. */
    bool pickedAtOnce (std::size_t opens)
    {
        return pumpUntil ([&] { return devices.openCalls().size() >= opens; }, pause - 500);
    }

    /** Rests on what the selection shows until that many devices have been opened in all. */
    bool restUntilOpened (std::size_t opens)
    {
        return pumpUntil ([&] { return devices.openCalls().size() >= opens; }, pause + 5000);
    }

    int x = 0, y = 0;
};
} // namespace

TEST_F (KeyboardOnTheList, UpAndDownOpenNothingPassedOverAndWhereTheyRestIsPicked)
{
    ASSERT_TRUE (chooser().hasKeyboardFocus (false));
    press (XK_Down);
    press (XK_Down);
    EXPECT_TRUE (shows ("B")) << "the selection moves: " << chooser().getText();
    EXPECT_TRUE (devices.openCalls().empty()) << "A, passed over, and B, not yet rested on, are not opened";
    EXPECT_FALSE (midi->isConnected());
    EXPECT_EQ (changes->calls, 0) << "the screen hears of no pick";

    EXPECT_TRUE (restUntilOpened (1));
    EXPECT_EQ (devices.openCalls(), (std::vector<std::string> { "id-B" })) << "a rest picks B";
    EXPECT_TRUE (midi->isConnected());
    EXPECT_EQ (changes->calls, 1);

    // Return, or leaving the list with Tab, picks at once.
    press (XK_Down);
    press (XK_Return);
    EXPECT_TRUE (pickedAtOnce (2));
    EXPECT_EQ (devices.openCalls(), (std::vector<std::string> { "id-B", "id-C" })) << "Return picks C";
    EXPECT_FALSE (chooser().isPopupActive()) << "and opens no menu";
    press (XK_Up);
    press (XK_Up);
    press (XK_Tab);
    EXPECT_TRUE (pickedAtOnce (3));
    EXPECT_EQ (devices.openCalls(), (std::vector<std::string> { "id-B", "id-C", "id-A" })) << "Tab picks A";
    EXPECT_EQ (chooser().getText(), "A");
    pumpMessages (pause + 300);
    EXPECT_EQ (devices.openCalls().size(), 3u) << "picked once";
}

TEST_F (KeyboardOnTheList, ADeviceThatRefusesToOpenDoesNotBlockTheWayToTheNext)
{
    devices.holdElsewhere ("A");
    press (XK_Down);
    EXPECT_TRUE (restUntilOpened (1));
    pumpMessages (100);
    EXPECT_EQ (devices.openCalls(), (std::vector<std::string> { "id-A" }));
    EXPECT_EQ (chooser().getText(), "(Disconnected)");
    EXPECT_NE (midi->takeOutputProblem(), "") << "the refusal is told, once";

    press (XK_Down);
    EXPECT_TRUE (shows ("B")) << "Down goes on from A: " << chooser().getText();
    EXPECT_TRUE (restUntilOpened (2));
    pumpMessages (100);
    EXPECT_EQ (devices.openCalls(), (std::vector<std::string> { "id-A", "id-B" })) << "A is not tried again on the way";
    EXPECT_TRUE (midi->isConnected());
    EXPECT_EQ (midi->takeOutputProblem(), "");
}
