/*
 * Binds the record to the compiled-in image's bytes and size, and composes the version text for
 * display.
 */
#include "transfer/FirmwareImageClass.h"

#include "firmware/FirmwareImageData.h"

FirmwareImageClass::FirmwareImageClass()
    : data (firmwareImageData),
      size (firmwareImageSize),
      productName ("Orbitane"),
      version ("1.0.05"),
      revision (706),
      fixedPacing (0)
{
}

juce::String FirmwareImageClass::getProductName() const
{
    return productName;
}

juce::String FirmwareImageClass::getVersion() const
{
    return version;
}

juce::String FirmwareImageClass::getVersionWithRevision() const
{
    // Revision 706 gives "1.0.05 - R706"; zero leaves the bare version.
    return revision != 0 ? version + " - R" + juce::String (revision) : version;
}
