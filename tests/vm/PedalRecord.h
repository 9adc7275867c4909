#pragma once

// What the pedal stand-in (tests/vm/PedalStandIn.cpp) saw in a case of a
// guest job, and the judgements the USB tests make of it.

#include "firmware/FirmwareImageData.h"
#include "vm/GuestJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

/** A message as the stand-in saw it. */
struct PedalMessage
{
    int index;
    double first, last; // the guest's monotonic clock, seconds
    int length;
    std::string verdict;
};

/** The stand-in's account of one case. */
struct Pedal
{
    std::vector<PedalMessage> messages;
    int image = -1; // the messages of the stand-in's image
    int plugs = 0, seen = -1, whole = -1;
    long foreign = -1, late = -1;
    bool paused = false;
};

inline Pedal pedalOf (const JobOutput& job, const std::string& name)
{
    Pedal pedal;
    for (auto& line : job.section (name + "-pedal"))
    {
        std::istringstream in (line);
        std::string word;
        in >> word;
        if (word == "message")
        {
            PedalMessage m;
            in >> m.index >> m.first >> m.last >> m.length >> m.verdict;
            pedal.messages.push_back (m);
        }
        else if (word == "image")
            in >> pedal.image;
        else if (word == "plugged")
            ++pedal.plugs;
        else if (word == "paused")
            pedal.paused = true;
        else if (word == "end")
            in >> pedal.seen >> pedal.whole >> pedal.foreign >> pedal.late;
    }
    return pedal;
}

inline std::string describe (const Pedal& p)
{
    return std::to_string (p.seen) + " messages, " + std::to_string (p.whole) + " of them the image's in order, "
           + std::to_string (p.foreign) + " foreign bytes, " + std::to_string (p.late) + " after the device came back";
}

/** The messages of the image that the program ships with. */
inline int shippingImageMessages()
{
    return (int) std::count (firmwareImageData, firmwareImageData + firmwareImageSize, 0xF7);
}

/** The stand-in's whole image, and nothing else, in order. */
inline ::testing::AssertionResult tookTheWholeImage (const Pedal& p)
{
    if (p.image > 0 && p.seen == p.image && p.whole == p.image && p.foreign == 0 && p.late == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe (p) << " (the image has " << p.image << ")";
}

/** The whole image that the program ships with, and nothing else, in order. */
inline ::testing::AssertionResult tookTheShippingImage (const Pedal& p)
{
    if (p.image != shippingImageMessages())
        return ::testing::AssertionFailure() << "the stand-in's image has " << p.image << " messages, not the "
                                             << shippingImageMessages() << " of the image the program ships with";
    return tookTheWholeImage (p);
}

/** Messages start at least 40 ms apart at the pedal. */
inline void expectPaced (const Pedal& p)
{
    std::vector<double> arrivals;
    for (auto& m : p.messages)
        arrivals.push_back (m.first);
    expectPacedArrivals (arrivals, "at the pedal");
}
