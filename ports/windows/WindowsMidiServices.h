#pragma once

#include <juce_core/juce_core.h>

/** Whether winmm's MIDI goes through Windows MIDI Services, the MIDI stack
    that Windows 11 has brought in since 2025, in place of winmm's own
    drivers. Windows registers its winmm driver (wdmaud2.drv) among the MIDI
    drivers in Drivers32 then, and leaves it there in the legacy API mode,
    which UseLegacyMidi (in Drivers32 or the service's own key) marks. */
bool windowsMidiServicesInUse();

/** What the screen shows under a failed update on Windows MIDI Services:
    the steps that help, in full, since the program travels without its
    README. */
inline constexpr const char* windowsMidiServicesAdvice =
    "This computer sends MIDI through Windows MIDI Services. What helps:\n"
    "1. Install Windows' pending updates, restart Windows, and start again from step 1.\n"
    "2. Plug the pedal into the computer itself (no hub or dock), and quit other MIDI programs.\n"
    "3. Else switch Windows MIDI to its legacy API mode (\"How to change the API mode\" in Microsoft's "
    "Windows MIDI Services documentation), restart Windows, and start again from step 1.";
