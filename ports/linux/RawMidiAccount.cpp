/*
 * Tells who has a raw MIDI output open, and how full its buffer is, from the kernel's text under
 * /proc/asound. read() fetches the text and hands it to parse(), which touches no files;
 * rawMidiOutputHolder() takes the owner's process number from the result and has
 * programOfProcess() turn it into a name. Nothing is cached, so an answer holds only for the
 * moment it was read.
 */
#include "ports/linux/RawMidiAccount.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

std::optional<RawMidiAccount> RawMidiAccount::read (int card, int device, int subdevice)
{
    // The kernel writes the text afresh at each open: open, read to the end, close.
    char path[64];
    std::snprintf (path, sizeof (path), "/proc/asound/card%d/midi%d", card, device);
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read (fd, chunk, sizeof (chunk))) != 0;)
    {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            ::close (fd);
            return std::nullopt;
        }
        text.append (chunk, (std::size_t) n);
    }
    ::close (fd);
    return parse (juce::String::fromUTF8 (text.data(), (int) text.size()), subdevice);
}

std::optional<RawMidiAccount> RawMidiAccount::parse (const juce::String& text, int subdevice)
{
    // "Output n", then its indented lines: "Tx bytes : n" always, and while
    // it is open "Owner PID : pid", "Buffer size : n" and "Avail : n".
    juce::StringArray lines;
    lines.addLines (text);
    // The whole line must match, so subdevice 1 finds "Output 1" and not "Output 10".
    const int heading = lines.indexOf ("Output " + juce::String (subdevice));
    if (heading < 0)
        return std::nullopt;

    RawMidiAccount account;
    bool counted = false;
    // The first line without an indent ends the section, so that another subdevice's figures never
    // get mixed in.
    for (int i = heading + 1; i < lines.size() && lines[i].startsWithChar (' '); ++i)
    {
        const auto key = lines[i].upToFirstOccurrenceOf (":", false, false).trim();
        const auto value = lines[i].fromFirstOccurrenceOf (":", false, false).trim();
        if (key == "Tx bytes")
            account.sentBytes = (long) value.getLargeIntValue(), counted = true;
        else if (key == "Owner PID")
            account.ownerPid = value.getIntValue();
        else if (key == "Buffer size")
            account.bufferSize = (long) value.getLargeIntValue();
        else if (key == "Avail")
            account.room = (long) value.getLargeIntValue();
    }
    // Owner and buffer lines may be missing, and their fields then stay 0; without a byte count
    // there is no account at all.
    return counted ? std::optional<RawMidiAccount> (account) : std::nullopt;
}

juce::String programOfProcess (int pid)
{
    if (pid <= 0)
        return {};
    return juce::File ("/proc/" + juce::String (pid) + "/comm").loadFileAsString().trim();
}

juce::String rawMidiOutputHolder (int card, int device, int subdevice, juce::String& programName)
{
    const auto account = RawMidiAccount::read (card, device, subdevice);
    // programName is left as the caller passed it here, but is emptied below when the process has
    // no readable name.
    if (! account || account->ownerPid <= 0)
        return {};
    programName = programOfProcess (account->ownerPid);
    if (programName.isEmpty())
        return {};
    return "the program " + programName + " (process " + juce::String (account->ownerPid) + ")";
}
