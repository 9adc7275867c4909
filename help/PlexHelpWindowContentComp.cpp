/*
 * Shows one read-only, multi-line editor, loaded with the help text at construction and stretched
 * over the whole component at each resize.
 */
#include "help/PlexHelpWindowContentComp.h"

#include "help/HelpText.h"

PlexHelpWindowContentComp::PlexHelpWindowContentComp() : textEditor (std::make_unique<juce::TextEditor>())
{
    addAndMakeVisible (*textEditor);
    textEditor->setMultiLine (true);
    textEditor->setReadOnly (true);
    textEditor->setText (helpText);
}

PlexHelpWindowContentComp::~PlexHelpWindowContentComp()
{
    textEditor.reset();
}

void PlexHelpWindowContentComp::resized()
{
    textEditor->setBounds (0, 0, getWidth(), getHeight());
}
