#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The help window's content: the help text in a read-only editor that fills it. */
class PlexHelpWindowContentComp final : public juce::Component
{
public:
    PlexHelpWindowContentComp();
    ~PlexHelpWindowContentComp() override;

    void resized() override;

    juce::TextEditor& getTextEditor() noexcept { return *textEditor; }

private:
    juce::TooltipWindow tooltipWindow;
    std::unique_ptr<juce::TextEditor> textEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlexHelpWindowContentComp)
};
