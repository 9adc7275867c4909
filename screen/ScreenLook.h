#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The program's look: JUCE's LookAndFeel_V3 as it is, and for the keyboard
    user an outline around the control that has the keyboard focus (the
    output list, a button, the help text, the warning box's button).

    The outline shows while the keyboard is in use: from a key that a
    window, or a control given to watchKeys, sees, to the next mouse click
    in an area given to watchClicks. So a control that a click gave the
    focus looks as it always did to the mouse user. A button given to watchKeys is pressed by Space
    as well as by Return, as on every desktop. */
class ScreenLook final : public juce::LookAndFeel_V3,
                         private juce::KeyListener,
                         private juce::MouseListener
{
public:
    ScreenLook();
    ~ScreenLook() override;

    /** The outline's colour. */
    static const juce::Colour focusColour;

    /** The keyboard is in use in component's window: when its look is a
        ScreenLook, the focused control shows its outline. */
    static void keyboardUsedIn (juce::Component& component);

    /** Keys pressed on control show the outline; on a button, Space presses it. */
    void watchKeys (juce::Component& control);
    /** A click in area or in anything in it hides the outline. */
    void watchClicks (juce::Component& area);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** Whether control shows the outline now. */
    bool showsFocus (const juce::Component& control) const;
    void setKeyboardInUse (bool inUse);
    void remember (juce::Component& component);

    bool keyboardInUse = false;
    std::vector<juce::Component::SafePointer<juce::Component>> watched; // let go of at the end

    JUCE_DECLARE_NON_COPYABLE (ScreenLook)
};
