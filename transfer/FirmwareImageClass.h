#pragma once

#include <juce_core/juce_core.h>

/** The record of the built-in firmware image: where its bytes are, how many,
    the names the screens show, and how the transfer paces its messages. */
class FirmwareImageClass final
{
public:
    FirmwareImageClass();

    juce::String getProductName() const;
    juce::String getVersion() const;
    /** The version as the screens show it: followed by " - R<revision>" when the revision is nonzero. */
    juce::String getVersionWithRevision() const;

    const unsigned char* data; // the built-in image; not owned, never copied
    juce::uint32 size;         // exact byte count of all messages together
    juce::String productName;
    juce::String version;
    int revision;    // see getVersionWithRevision
    int fixedPacing; // nonzero: 40 ms per message; zero: length / 3 + 10 ms
};
