#pragma once

#include "transfer/FirmwareImageClass.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The main window's content: the update screen. For now it carries the
    firmware image record and the application's look-and-feel; the controls
    of the update follow. */
class ContentComp final : public juce::Component
{
public:
    explicit ContentComp (const juce::String& commandLine);
    ~ContentComp() override;

    std::unique_ptr<FirmwareImageClass> firmwareImage;

private:
    juce::LookAndFeel_V3 lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContentComp)
};
