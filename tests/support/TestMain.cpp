#include "support/X11Desktop.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>
#include <stdexcept>

// Runs every test on the JUCE message thread, as the program runs its components.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    std::unique_ptr<X11Desktop> desktopSession;
    try
    {
        desktopSession = std::make_unique<X11Desktop>();
    }
    catch (const std::runtime_error& e)
    {
        std::cerr << "warning: " << e.what() << '\n';
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
