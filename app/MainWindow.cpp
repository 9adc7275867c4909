#include "app/MainWindow.h"

#include "screen/ContentComp.h"
#include "transfer/FirmwareImageClass.h"

MainWindow::MainWindow (juce::String commandLine)
    : juce::DocumentWindow ({}, juce::Colour (0xFFEFF2F3), juce::DocumentWindow::closeButton, true)
{
    contentComp = new ContentComp (commandLine);
    setResizable (true, false);
    setContentOwned (contentComp, false);
    setName (composeTitle (*contentComp->firmwareImage));
    setVisible (true);
}

MainWindow::~MainWindow() = default;

juce::String MainWindow::composeTitle (const FirmwareImageClass& image)
{
    auto title = image.getProductName() + " version " + image.getVersion();

    if (image.revision != 0)
        title += " - R" + juce::String (image.revision);

    return title;
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
