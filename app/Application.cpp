#include "app/Application.h"

#include "screen/CommandLine.h"
#include "screen/ContentComp.h"

const juce::String Application::getApplicationName()
{
    return "Refirmer by Halvex";
}

const juce::String Application::getApplicationVersion()
{
    return "1.0";
}

bool Application::moreThanOneInstanceAllowed()
{
    return false;
}

void Application::initialise (const juce::String& commandLine)
{
    terminationRequests = std::make_unique<TerminationRequests>();
    mainWindow = std::make_unique<MainWindow> (commandLine, devices);
    mainWindow->centreWithSize (650, 400);
    mainWindow->setVisible (true);
    mainWindow->setResizeLimits (650, 400, 650, 400);

    // Painted once off screen before the message loop runs, so before an
    // automatic update's first message can go: the typefaces and glyphs are
    // loaded now, and the first paint on screen, which the next message
    // waits for, is quick.
    mainWindow->createComponentSnapshot (mainWindow->getLocalBounds());
}

void Application::shutdown()
{
    // An installer that started an unattended update learns from the exit
    // code whether the update completed: 0 only when the latest run handed
    // the whole image to the device, 1 otherwise, and 2 when another
    // FirmwareUpdater was running, so that this one did nothing at all.
    if (mainWindow == nullptr)
    {
        if (evaluateCommandLine (getCommandLineParameters()).autoUpdate)
            setApplicationReturnValue (anotherInstanceRuns);
    }
    else if (autoUpdate)
    {
        auto* screen = mainWindow->getContentComp();
        setApplicationReturnValue (screen != nullptr && screen->hasCompletedAnUpdate() ? updated : notUpdated);
    }

    mainWindow.reset();
    terminationRequests.reset();
}
