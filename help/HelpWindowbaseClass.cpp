#include "help/HelpWindowbaseClass.h"

#include "screen/ScreenLook.h"

HelpWindowbaseClass::HelpWindowbaseClass()
    : juce::DocumentWindow ({}, juce::Colour (0xFFEFF2F3), juce::DocumentWindow::closeButton, true)
{
}

HelpWindowbaseClass::~HelpWindowbaseClass() = default;

void HelpWindowbaseClass::closeButtonPressed()
{
    setVisible (false);
    if (onHidden)
        onHidden();
}

bool HelpWindowbaseClass::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        ScreenLook::keyboardUsedIn (*this); // a key: the outline shows where the keys go back to
        closeButtonPressed();
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::tabKey))
    {
        ScreenLook::keyboardUsedIn (*this);
        const auto* focused = juce::Component::getCurrentlyFocusedComponent();
        auto* content = getContentComponent();
        if (content != nullptr && (focused == nullptr || ! content->isParentOf (focused)))
        {
            content->grabKeyboardFocus();
            return true;
        }
    }
    return juce::DocumentWindow::keyPressed (key);
}
