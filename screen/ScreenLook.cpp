/*
 * Adds one thing to JUCE's drawing: a two-pixel outline on the focused control, steered by a
 * single flag, keyboardInUse. Keys heard from watched components, or reported through
 * keyboardUsedIn, set the flag, and a mouse press in a watched area clears it. A change of the
 * flag repaints the focused component, whose draw method then asks showsFocus whether to add the
 * outline. Each watched component is kept as a weak pointer, so the look can detach itself from
 * those still alive when it goes.
 */
#include "screen/ScreenLook.h"

#include <algorithm>

// ProgramProcessTest.cpp searches the screen for this exact value, so change both together.
const juce::Colour ScreenLook::focusColour { 0xFF1F5FCC };

ScreenLook::ScreenLook() = default;

ScreenLook::~ScreenLook()
{
    // Components keep plain pointers to their listeners, so one that outlives this look would call
    // into freed memory. The list does not say which kind of listener was added; removing one that
    // is not there does nothing.
    for (auto& component : watched)
        if (component != nullptr)
        {
            component->removeKeyListener (this);
            component->removeMouseListener (this);
        }
}

void ScreenLook::keyboardUsedIn (juce::Component& component)
{
    if (auto* look = dynamic_cast<ScreenLook*> (&component.getLookAndFeel()))
        look->setKeyboardInUse (true);
}

void ScreenLook::watchKeys (juce::Component& control)
{
    control.addKeyListener (this);
    remember (control);
}

void ScreenLook::watchClicks (juce::Component& area)
{
    // With true, presses on nested children are reported as well, not just those on the area
    // itself.
    area.addMouseListener (this, true);
    remember (area);
}

void ScreenLook::remember (juce::Component& component)
{
    // Warning boxes come and go.
    watched.erase (std::remove_if (watched.begin(), watched.end(), [] (const auto& c) { return c == nullptr; }),
                   watched.end());
    watched.emplace_back (&component);
}

bool ScreenLook::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    setKeyboardInUse (true);
    // A false result passes the key on, so Return still reaches the button's own handling and Tab
    // still moves the focus. Space on a disabled button takes that way too.
    if (auto* button = dynamic_cast<juce::Button*> (origin);
        button != nullptr && key == juce::KeyPress::spaceKey && button->isEnabled())
    {
        // triggerClick posts the click, so the button's action runs after this handler has
        // returned.
        button->triggerClick();
        return true;
    }
    return false;
}

void ScreenLook::mouseDown (const juce::MouseEvent&)
{
    setKeyboardInUse (false);
}

void ScreenLook::setKeyboardInUse (bool inUse)
{
    // Typing sets the flag again at each key; only a real change is worth a repaint.
    if (std::exchange (keyboardInUse, inUse) == inUse)
        return;
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        focused->repaint();
}

bool ScreenLook::showsFocus (const juce::Component& control) const
{
    // With true, focus in a child counts too, such as the text field inside an editable combo box.
    return keyboardInUse && control.isEnabled() && control.hasKeyboardFocus (true);
}

void ScreenLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                       bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    LookAndFeel_V3::drawButtonBackground (g, button, backgroundColour, shouldDrawButtonAsHighlighted,
                                          shouldDrawButtonAsDown);
    if (showsFocus (button))
    {
        g.setColour (focusColour);
        // The stroke is centred on its path: on a 100 by 30 button the path runs 1 pixel inside
        // the edge, and the line covers pixels 0 to 2 without being clipped.
        g.drawRoundedRectangle (button.getLocalBounds().toFloat().reduced (1.0f), 4.0f, 2.0f);
    }
}

void ScreenLook::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                               int buttonW, int buttonH, juce::ComboBox& box)
{
    LookAndFeel_V3::drawComboBox (g, width, height, isButtonDown, buttonX, buttonY, buttonW, buttonH, box);
    if (showsFocus (box))
    {
        g.setColour (focusColour);
        g.drawRect (0, 0, width, height, 2);
    }
}

void ScreenLook::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    LookAndFeel_V3::drawTextEditorOutline (g, width, height, editor);
    if (showsFocus (editor))
    {
        g.setColour (focusColour);
        g.drawRect (0, 0, width, height, 2);
    }
}

juce::AlertWindow* ScreenLook::createAlertWindow (const juce::String& title, const juce::String& message,
                                                  const juce::String& button1, const juce::String& button2,
                                                  const juce::String& button3, juce::MessageBoxIconType iconType,
                                                  int numButtons, juce::Component* associatedComponent)
{
    auto* box = LookAndFeel_V3::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons,
                                                   associatedComponent);
    // The box takes Escape and Return itself; its buttons learn Space, and
    // a Tab in it shows where the focus is.
    watchKeys (*box);
    watchClicks (*box);
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            watchKeys (*button);
    return box;
}
