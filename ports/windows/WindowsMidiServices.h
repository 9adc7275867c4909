#pragma once

#include <juce_core/juce_core.h>

/** Whether winmm's MIDI goes through Windows MIDI Services, the MIDI stack
    that Windows 11 has brought in since 2025, in place of winmm's own
    drivers. Windows registers its winmm driver (wdmaud2.drv) among the MIDI
    drivers in Drivers32 then, and leaves it there in the legacy API mode,
    which UseLegacyMidi (in Drivers32 or the service's own key) marks. */
bool windowsMidiServicesInUse();

/** The line the screen shows under a failed update on Windows MIDI Services. */
inline constexpr const char* windowsMidiServicesAdvice =
    "This computer sends MIDI through Windows MIDI Services.\nWhat helps: \"Windows 11 and its new MIDI stack\" in "
    "the README.";
