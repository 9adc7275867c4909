#include "app/MainWindow.h"

#include "screen/ContentComp.h"
#include "screen/ScreenLook.h"
#include "transfer/FirmwareImageClass.h"

MainWindow::MainWindow (juce::String commandLine, MidiDevices& midiDevices)
    : juce::DocumentWindow ({}, juce::Colour (0xFFEFF2F3), juce::DocumentWindow::closeButton, true)
{
    contentComp = new ContentComp (commandLine, midiDevices);
    setResizable (true, false);
    setContentOwned (contentComp, false);
    setName (composeTitle (*contentComp->firmwareImage));
    setVisible (true);
}

MainWindow::~MainWindow() = default;

juce::String MainWindow::composeTitle (const FirmwareImageClass& image)
{
    return image.getProductName() + " version " + image.getVersionWithRevision();
}

bool MainWindow::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::tabKey))
    {
        ScreenLook::keyboardUsedIn (*this);
        const auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (contentComp != nullptr && (focused == nullptr || ! contentComp->isParentOf (focused)))
        {
            contentComp->focusFirstControl (! key.getModifiers().isShiftDown());
            return true;
        }
    }
    return juce::DocumentWindow::keyPressed (key);
}

void MainWindow::focusGained (FocusChangeType)
{
    if (contentComp != nullptr)
        contentComp->windowGotTheKeys();
}

void MainWindow::closeButtonPressed()
{
    if (contentComp != nullptr && contentComp->protocol != nullptr)
    {
        // The thread looks at the request before every message and never
        // waits for this thread once asked to exit, so this returns within
        // one message's interval; the bound only limits how long a close takes.
        contentComp->protocol->signalThreadShouldExit();
        contentComp->protocol->waitForThreadToExit (5000);
    }

    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
