#include "screen/ContentComp.h"

ContentComp::ContentComp (const juce::String& /*commandLine*/)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    firmwareImage = std::make_unique<FirmwareImageClass>();
    firmwareImage->productName = "Vigilon";
    firmwareImage->fixedPacing = 1;
}

ContentComp::~ContentComp()
{
    firmwareImage.reset();
    // JUCE expects no component to use a look-and-feel when it is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
