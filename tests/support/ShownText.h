#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Whether the label shows all of its text as JUCE draws it on this
    system's fonts: wrapped to its width in as many lines as its height
    holds, neither cut short nor squeezed. */
inline bool showsAllOf (juce::Label& label)
{
    const auto font = label.getLookAndFeel().getLabelFont (label);
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    const int lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, label.getText(), 0.0f, 0.0f, (float) area.getWidth(), (float) area.getHeight(),
                          label.getJustificationType(), lines, label.getMinimumHorizontalScale());
    int shown = 0, written = 0;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        shown += glyphs.getGlyph (i).isWhitespace() ? 0 : 1;
    for (auto c : label.getText())
        written += juce::CharacterFunctions::isWhitespace (c) ? 0 : 1;
    return shown == written && glyphs.getBoundingBox (0, -1, true).getBottom() <= (float) area.getHeight() + 0.5f;
}
