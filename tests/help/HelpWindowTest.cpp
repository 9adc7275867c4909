// The help window as the user reads it.

#include "help/HelpText.h"
#include "help/PlexHelpWindowClass.h"
#include "help/PlexHelpWindowContentComp.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

// Checks the help text by itself, then the window that shows it. The first test pins the string
// down by length, line counts and sample lines. The second follows a window from construction
// through showing to closing, and the third looks inside its content, where the editor must hold
// that same string and keep it under key presses.
TEST (HelpText, IsTheProcedureCharacterForCharacter)
{
    EXPECT_EQ (helpText.length(), 1019);
    EXPECT_FALSE (helpText.containsChar ('\r'));
    EXPECT_TRUE (helpText.endsWithChar ('\n'));

    juce::StringArray lines;
    // The final newline goes first, since addTokens would otherwise add an empty 24th line after
    // it. No quote characters are given, so quotes in the text are plain characters.
    lines.addTokens (helpText.dropLastCharacters (1), "\n", {});
    ASSERT_EQ (lines.size(), 23);

    int empty = 0, trailingBlank = 0;
    for (auto& line : lines)
    {
        empty += line.isEmpty() ? 1 : 0;
        // An empty line ends with no character, so no line counts twice: 5 empty and 15 with a
        // trailing blank leave 3 of the 23.
        trailingBlank += line.endsWithChar (' ') ? 1 : 0;
    }
    EXPECT_EQ (empty, 5);
    EXPECT_EQ (trailingBlank, 15);

    EXPECT_EQ (lines[0], "Firmware Update Procedure. ");
    EXPECT_EQ (lines[14], " 9. (STEP1) Select the pedal in the combo box (see note). ");
    EXPECT_EQ (lines[15], "10. (STEP2) Press the update button when it turns green. ");
    EXPECT_EQ (lines[18], "Note: You should select \"USB Audio Device\", if you use Windows XP.");
    EXPECT_EQ (lines[22], " - Please quit any MIDI related application on your PC or Mac.");
}

TEST (HelpWindow, IsATitledHiddenWindowWhoseCloseButtonOnlyHidesIt)
{
    PlexHelpWindowClass window;
    EXPECT_EQ (window.getName(), "Firmware Update Help");
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (window.getBackgroundColour(), juce::Colour (0xFFEFF2F3));
    EXPECT_NE (window.getCloseButton(), nullptr);
    EXPECT_EQ (window.getMinimiseButton(), nullptr);
    EXPECT_EQ (window.getMaximiseButton(), nullptr);
    EXPECT_TRUE (window.isResizable());

    window.setVisible (true);
    // The window was shown first, so the hidden state below comes from this call.
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());
    EXPECT_NE (window.getContentComponent(), nullptr) << "hiding deletes nothing";
}

TEST (HelpWindow, ShowsTheTextReadOnlyInAnEditorThatFillsIt)
{
    PlexHelpWindowClass window;
    // A definite size keeps the bounds check below from comparing two empty rectangles.
    window.centreWithSize (550, 400);
    window.setVisible (true);
    pumpMessages();

    auto* content = dynamic_cast<PlexHelpWindowContentComp*> (window.getContentComponent());
    ASSERT_NE (content, nullptr);
    auto& editor = content->getTextEditor();
    EXPECT_EQ (editor.getText(), helpText);
    EXPECT_TRUE (editor.isMultiLine());
    EXPECT_TRUE (editor.isReadOnly());
    EXPECT_EQ (editor.getBounds(), content->getLocalBounds());

    // The keys as the editor receives them from the keyboard.
    editor.grabKeyboardFocus();
    // Ten characters in, backspace and delete both have text beside the caret that an editable
    // field would lose.
    editor.setCaretPosition (10);
    for (auto key : { juce::KeyPress ('x', {}, 'x'), juce::KeyPress (juce::KeyPress::returnKey, {}, '\n'),
                      juce::KeyPress (juce::KeyPress::backspaceKey), juce::KeyPress (juce::KeyPress::deleteKey),
                      juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 'v'),
                      juce::KeyPress ('x', juce::ModifierKeys::commandModifier, 'x') })
        editor.keyPressed (key);
    EXPECT_EQ (editor.getText(), helpText) << "typing changes nothing";
}
