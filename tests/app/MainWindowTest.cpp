// The main window as the user meets it: title, size, buttons, background.

#include "app/Application.h"
#include "ports/FakeMidiDevices.h"
#include "screen/ContentComp.h"
#include "support/AutoUpdateGuard.h"
#include "support/MessageLoop.h"
#include "transfer/BasicSysexProtocolClass.h"
#include "transfer/FirmwareImageClass.h"

#include <gtest/gtest.h>

TEST (MainWindowTitle, NamesProductVersionAndRevisionWhenThereIsOne)
{
    // Only the name is set here; the version and revision 706 in the expected title are there
    // without it.
    FirmwareImageClass image;
    image.productName = "Vigilon";
    EXPECT_EQ (MainWindow::composeTitle (image), "Vigilon version 1.0.05 - R706");

    // Zero stands for no revision, and the dash goes along with the number.
    image.revision = 0;
    EXPECT_EQ (MainWindow::composeTitle (image), "Vigilon version 1.0.05");
}

// Runs the application object inside the test process: SetUp and TearDown make the initialise and
// shutdown calls that JUCE's own start-up code would make.
class StartedApplication : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app.initialise ({});
        window = app.getMainWindow();
        // A fatal failure here skips the test body, but TearDown still runs and shuts the
        // application down.
        ASSERT_NE (window, nullptr);
        pumpMessages();
    }

    void TearDown() override
    {
        // The window member is not cleared, so nothing may use it after this call.
        app.shutdown();
        EXPECT_EQ (app.getMainWindow(), nullptr);
    }

    Application app;
    MainWindow* window = nullptr;
};

TEST_F (StartedApplication, ShowsOneFixedSizeWindowCentredOnTheMainDisplay)
{
    EXPECT_EQ (app.getApplicationName(), "Refirmer by Halvex");
    EXPECT_EQ (app.getApplicationVersion(), "1.0");
    EXPECT_FALSE (app.moreThanOneInstanceAllowed());

    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getName(), "Vigilon version 1.0.05 - R706");
    EXPECT_EQ (window->getWidth(), 650);
    EXPECT_EQ (window->getHeight(), 400);

    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // Halving whole pixels can put the two centres one apart, hence the tolerance.
    EXPECT_LE (std::abs (window->getBounds().getCentreX() - area.getCentreX()), 1);
    EXPECT_LE (std::abs (window->getBounds().getCentreY() - area.getCentreY()), 1);
}

TEST_F (StartedApplication, BorderDragsCannotChangeTheSize)
{
    // The window does count as resizable, so its fixed size rests on the constrainer.
    EXPECT_TRUE (window->isResizable());
    auto* constrainer = window->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    // One attempt is larger than 650 by 400 and one smaller, so both the upper and the lower limit
    // are tried.
    for (auto attempt : { juce::Rectangle<int> (0, 0, 900, 700), juce::Rectangle<int> (0, 0, 200, 100) })
    {
        // What the resizable border does while its bottom-right corner is dragged.
        constrainer->setBoundsForComponent (window, attempt.withPosition (window->getPosition()), false, false, true,
                                            true);
        EXPECT_EQ (window->getWidth(), 650);
        EXPECT_EQ (window->getHeight(), 400);
    }
}

TEST_F (StartedApplication, HasOnlyACloseButtonAndTheHouseBackground)
{
    EXPECT_NE (window->getCloseButton(), nullptr);
    EXPECT_EQ (window->getMinimiseButton(), nullptr);
    EXPECT_EQ (window->getMaximiseButton(), nullptr);
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xFFEFF2F3));
}

TEST_F (StartedApplication, ScreenFillsTheContentAreaAndCarriesTheProductName)
{
    auto* screen = window->getContentComp();
    ASSERT_NE (screen, nullptr);
    EXPECT_EQ (window->getContentComponent(), screen);
    // 650 less 8 and 400 less 34, which fits JUCE's 4-pixel resizable border on each edge and its
    // 26-pixel title bar.
    EXPECT_EQ (screen->getWidth(), 642);
    EXPECT_EQ (screen->getHeight(), 366);
    EXPECT_EQ (screen->firmwareImage->getProductName(), "Vigilon");
    EXPECT_EQ (screen->firmwareImage->fixedPacing, 1);
}

TEST (UnattendedUpdate, ADeviceLostMidRunLeavesTheProgramOpenAndTheExitCode1)
{
    const AutoUpdateGuard autoUpdateGuard;
    // Declared before app, so the fake devices are destroyed after the application that refers to
    // them.
    FakeMidiDevices devices { { "A", "B" } };
    Application app (devices);
    // Output ids count from 1, so 2 selects "B".
    app.initialise ("--autoupdate --outputid 2");
    auto* screen = app.getMainWindow()->getContentComp();
    // Three messages sent show that the transfer is under way, so the unplugging below interrupts
    // a run instead of preventing one.
    ASSERT_TRUE (pumpUntil ([&] { return devices.sentTo ("B").size() >= 3; }));
    devices.unplug ("B");
    ASSERT_TRUE (pumpUntil ([&] { return ! screen->protocol->isThreadRunning(); }));
    // The thread has ended, but messages it posted may still be waiting; they have to be handled
    // before the label and the absence of a quit request mean anything.
    pumpMessages (100);

    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent()) << "the program was not asked to quit";
    EXPECT_EQ (screen->progressLabel->getText(),
               juce::String ("Update progress: ") + BasicSysexProtocolClass::failedStatus);

    app.shutdown(); // as when the user closes the window
    // Read after shutdown, as JUCE does when it ends the process.
    EXPECT_EQ (app.getApplicationReturnValue(), 1);
}
