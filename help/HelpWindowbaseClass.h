#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A help window: its close button only hides it, so that it can be shown
    again with everything as it was. */
class HelpWindowbaseClass : public juce::DocumentWindow
{
public:
    HelpWindowbaseClass();
    ~HelpWindowbaseClass() override;

    void closeButtonPressed() override;

    /** Called once the window has been hidden by its close button or Escape. */
    std::function<void()> onHidden;

    /** Escape closes it as its close button does; Tab shows where the
        keyboard focus is, the first one giving it to the window's content. */
    bool keyPressed (const juce::KeyPress& key) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpWindowbaseClass)
};
