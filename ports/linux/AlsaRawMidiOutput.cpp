#include "ports/linux/AlsaRawMidiOutput.h"

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <poll.h>

namespace
{
using Clock = std::chrono::steady_clock;

// snd-usb-audio hands the buffer's data to USB transfers at once, so an empty
// buffer does not yet mean that the device has the data; its drain waits for
// those transfers, at most 50 ms a call.
bool isUsbMidi (int card)
{
    char name[32];
    std::snprintf (name, sizeof (name), "hw:%d", card);
    snd_ctl_t* control = nullptr;
    if (snd_ctl_open (&control, name, 0) < 0)
        return false;
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_alloca (&info);
    const bool usb =
        snd_ctl_card_info (control, info) == 0 && std::strcmp (snd_ctl_card_info_get_driver (info), "USB-Audio") == 0;
    snd_ctl_close (control);
    return usb;
}

OpenFailure failureOf (int error)
{
    switch (-error)
    {
        case EBUSY:
        case EAGAIN:
            return OpenFailure::busy;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return OpenFailure::gone;
        default:
            return OpenFailure::failed;
    }
}
} // namespace

OpenedOutput AlsaRawMidiOutput::open (int card, int device, int subdevice)
{
    std::unique_ptr<AlsaTakenConnections> none;
    return open (card, device, subdevice, none);
}

OpenedOutput AlsaRawMidiOutput::open (int card, int device, int subdevice, std::unique_ptr<AlsaTakenConnections>& taken)
{
    char name[64];
    std::snprintf (name, sizeof (name), "hw:%d,%d,%d", card, device, subdevice);

    // Without waiting: an output that another program holds is busy now,
    // not whenever that program lets go.
    snd_rawmidi_t* handle = nullptr;
    if (const int error = snd_rawmidi_open (nullptr, &handle, name, SND_RAWMIDI_NONBLOCK); error < 0)
    {
        // The device's own file, which the system may keep from this account.
        if (error == -EACCES || error == -EPERM)
            return OpenedOutput::because (
                OpenFailure::failed,
                MidiDevices::refusedAccess ("/dev/snd/midiC" + juce::String (card) + "D" + juce::String (device)));
        return OpenedOutput::because (failureOf (error));
    }

    // A write goes in only when the buffer is empty (but for a byte: ALSA
    // allows no more), and the output is ready (for poll) only then: waiting
    // for room is waiting for the device to have taken nearly everything.
    // Closing sends nothing of its own.
    snd_rawmidi_params_t* params = nullptr;
    snd_rawmidi_params_alloca (&params);
    if (snd_rawmidi_params_current (handle, params) < 0
        || snd_rawmidi_params_set_avail_min (handle, params, snd_rawmidi_params_get_buffer_size (params) - 1) < 0
        || snd_rawmidi_params_set_no_active_sensing (handle, params, 1) < 0 || snd_rawmidi_params (handle, params) < 0)
    {
        snd_rawmidi_close (handle);
        return OpenedOutput::because (OpenFailure::failed);
    }

    std::unique_ptr<AlsaRawMidiOutput> output (new AlsaRawMidiOutput (handle, isUsbMidi (card)));
    output->bufferSize = (long) snd_rawmidi_params_get_buffer_size (params);
    output->taken = std::move (taken);
    return { std::move (output), OpenFailure::none, {} };
}

AlsaRawMidiOutput::AlsaRawMidiOutput (snd_rawmidi_t* handle_, bool transfersCanLag_)
    : handle (handle_),
      transfersCanLag (transfersCanLag_)
{
}

AlsaRawMidiOutput::~AlsaRawMidiOutput()
{
    giveBack();
}

juce::StringArray AlsaRawMidiOutput::takenConnections() const
{
    return taken != nullptr ? taken->describe() : juce::StringArray();
}

GivenBack AlsaRawMidiOutput::giveBack()
{
    if (handle == nullptr)
        return {};

    // While the handle is open the device's card cannot go away for good,
    // so a device that is still there now is the one whose port the
    // connections were taken from. One that has left (a pedal restarting
    // after its update) comes back with a new port: there is nothing to put
    // back into.
    const bool deviceStillThere = freeSpace() >= 0;

    // Closing waits for the buffer to empty, up to 10 s for a device that
    // takes nothing: whatever a send gave up on is dropped first.
    snd_rawmidi_drop (handle);
    snd_rawmidi_close (handle);
    handle = nullptr;

    // Only now: each connection put back makes the kernel's bridge open the
    // device again.
    const auto connections = std::move (taken);
    if (connections == nullptr)
        return {};
    return deviceStillThere ? connections->putBack() : connections->letGo();
}

SendResult AlsaRawMidiOutput::sendMessageNow (const juce::MidiMessage& message)
{
    const auto size = message.getRawDataSize();
    if (size <= 0 || handle == nullptr)
        return SendResult::failed;

    const auto* data = message.getRawData();
    lastProgress = Clock::now();
    deadline = lastProgress + messageBound (size);
    lastFree = freeSpace();
    if (lastFree < 0)
        return SendResult::failed;

    // The message goes out in two steps: all of it but its final byte, until
    // the device has taken that, then the final byte alone. A device cannot
    // act on a message before it has the final byte, so one that leaves
    // during the first step has not had it; one that leaves once the final
    // byte has been handed over may have taken it, as a pedal does that
    // restarts the moment it has its firmware. Which of the two it was does
    // not then hang on whether this thread looked before the device left:
    // the kernel forgets a departed device's buffer, so a look that comes
    // too late cannot tell what it held. Only an unplug within the final
    // byte's own trip to the device is taken for a device that had it.
    if (size > 1)
        if (const auto body = deliver (data, size - 1); body != Wait::done)
            return body == Wait::stalled ? SendResult::timedOut : SendResult::failed;

    if (const auto handover = write (data + size - 1, 1); handover != Wait::done)
        return handover == Wait::stalled ? SendResult::timedOut : SendResult::failed;
    switch (waitUntilTaken())
    {
        case Wait::done:
            return SendResult::delivered;
        case Wait::stalled:
            return SendResult::timedOut;
        case Wait::gone:
            break;
    }
    return SendResult::deviceLeft;
}

AlsaRawMidiOutput::Wait AlsaRawMidiOutput::deliver (const juce::uint8* data, int size)
{
    if (const auto w = write (data, size); w != Wait::done)
        return w;
    return waitUntilTaken();
}

AlsaRawMidiOutput::Wait AlsaRawMidiOutput::waitUntilTaken()
{
    if (const auto w = waitUntilEmpty(); w != Wait::done)
        return w;
    return waitForTransfers();
}

AlsaRawMidiOutput::Wait AlsaRawMidiOutput::write (const juce::uint8* data, int size)
{
    for (int written = 0; written < size;)
    {
        const auto n = snd_rawmidi_write (handle, data + written, (size_t) (size - written));
        if (n > 0)
        {
            written += (int) n;
            lastFree = freeSpace();
            continue;
        }
        if (n != -EAGAIN)
            return Wait::gone;
        // A message longer than the buffer: the rest goes in once the device
        // has taken the first part.
        if (const auto w = waitUntilEmpty(); w != Wait::done)
            return w;
    }
    return Wait::done;
}

AlsaRawMidiOutput::Wait AlsaRawMidiOutput::waitForTransfers()
{
    if (! transfersCanLag)
        return Wait::done;

    // Each drain returns once the transfers under way have completed, or
    // after 50 ms. One that returns well before that has seen them through;
    // one that took as long may have left some to go, so ask again.
    constexpr auto seenThrough = std::chrono::milliseconds (30);
    for (;;)
    {
        const auto start = Clock::now();
        const int error = snd_rawmidi_drain (handle);
        if (error == -EINTR)
            continue;
        if (error < 0)
            return Wait::gone;
        const auto now = Clock::now();
        if (now - start < seenThrough)
            return Wait::done;
        if (now - lastProgress >= stallBound || now >= deadline)
            return Wait::stalled;
    }
}

AlsaRawMidiOutput::Wait AlsaRawMidiOutput::waitUntilEmpty()
{
    const int count = snd_rawmidi_poll_descriptors_count (handle);
    std::vector<pollfd> fds ((size_t) juce::jmax (count, 0));

    for (bool wasReady = false;;)
    {
        const auto free = freeSpace();
        if (free < 0)
            return Wait::gone;
        if (free >= bufferSize)
            return Wait::done;

        const auto now = Clock::now();
        if (free > lastFree)
            lastProgress = now;
        lastFree = free;
        const auto left = std::min<Clock::duration> (stallBound - (now - lastProgress), deadline - now);
        if (left <= Clock::duration::zero())
            return Wait::stalled;

        if (wasReady)
        {
            // Ready with a last byte still in the buffer, which poll cannot
            // wait for: look again in a moment.
            wasReady = false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            continue;
        }

        // Ready means empty; the time limit lets a slow device's progress be seen.
        const auto step = std::min<Clock::duration> (left, std::chrono::milliseconds (100));
        const int filled = snd_rawmidi_poll_descriptors (handle, fds.data(), (unsigned int) fds.size());
        const int ready =
            poll (fds.data(), (nfds_t) filled, (int) std::chrono::ceil<std::chrono::milliseconds> (step).count());
        if (ready < 0 && errno != EINTR)
            return Wait::gone;
        if (ready > 0)
        {
            unsigned short revents = 0;
            if (snd_rawmidi_poll_descriptors_revents (handle, fds.data(), (unsigned int) filled, &revents) < 0
                || (revents & (POLLERR | POLLNVAL | POLLHUP)) != 0)
                return Wait::gone; // a device unplugged
            wasReady = true;
        }
    }
}

long AlsaRawMidiOutput::freeSpace()
{
    snd_rawmidi_status_t* status = nullptr;
    snd_rawmidi_status_alloca (&status);
    if (snd_rawmidi_status (handle, status) < 0)
        return -1;
    return (long) snd_rawmidi_status_get_avail (status);
}
