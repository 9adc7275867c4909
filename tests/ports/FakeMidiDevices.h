#pragma once

#include "ports/MidiDevices.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

/** MIDI devices for tests: named outputs and inputs that record what is sent,
    can refuse to open, and can deliver incoming messages. Identifiers are
    "id-" followed by the name. */
class FakeMidiDevices final : public MidiDevices
{
public:
    using Bytes = std::vector<unsigned char>;

    FakeMidiDevices (std::vector<std::string> outputNames, std::vector<std::string> inputNames = {})
        : outputs (std::move (outputNames)),
          inputs (std::move (inputNames))
    {
    }

    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return infos (outputs); }
    juce::Array<juce::MidiDeviceInfo> getInputs() override { return infos (inputs); }

    std::unique_ptr<MidiDeviceWatch> watchOutputs (std::function<void()> changed) override
    {
        auto watch = std::make_unique<Watch> (*this, std::move (changed));
        // Come after the list was read, before the watch began: unheard.
        for (auto& [name, at] : std::exchange (comingAsWatched, {}))
            outputs.insert (outputs.begin() + (std::ptrdiff_t) std::min (at, outputs.size()), name);
        return watch;
    }

    /** An output that comes in the moment the watch is made, which the
        watch does not hear of. */
    void plugInAsWatched (const std::string& name, std::size_t at) { comingAsWatched.emplace_back (name, at); }

    /** An output comes (at that place in the list) or goes, and the watches
        hear of it, as they would on the message thread. */
    void plugIn (const std::string& name, std::size_t at)
    {
        outputs.insert (outputs.begin() + (std::ptrdiff_t) std::min (at, outputs.size()), name);
        tellWatches();
    }

    void plugOut (const std::string& name)
    {
        outputs.erase (std::remove (outputs.begin(), outputs.end(), name), outputs.end());
        tellWatches();
    }
    OpenedOutput openOutput (const juce::MidiDeviceInfo& device) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto id = device.identifier.toStdString();
        opened.push_back (id);
        if (refused.count (id) != 0)
            return OpenedOutput::because (OpenFailure::failed);
        if (auto it = reasons.find (id); it != reasons.end())
            return OpenedOutput::because (accessDenied.count (id) != 0 ? OpenFailure::failed : OpenFailure::busy,
                                          it->second);
        if (heldElsewhere.count (id) != 0)
            return OpenedOutput::because (OpenFailure::busy);
        if (auto it = renamed.find (id); it != renamed.end() && it->second != device.name.toStdString())
            return OpenedOutput::because (OpenFailure::gone);
        return { std::make_unique<Output> (*this, id), OpenFailure::none, {} };
    }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                              juce::MidiInputCallback& callback) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        opened.push_back (identifier.toStdString());
        if (refused.count (identifier.toStdString()) != 0)
            return nullptr;
        return std::make_unique<Input> (*this, identifier.toStdString(), callback);
    }

    int longestSendMs (int) override { return 0; }
    juce::String failureAdvice() override { return advice; }

    /** What failureAdvice answers. */
    juce::String advice;

    juce::String accessProblem() override { return accessRefused; }

    /** What accessProblem answers: the system keeps the account from its MIDI devices. */
    juce::String accessRefused;

    /** The system refuses this account that output's own file: opening it fails with the words for that. */
    void refuseAccessTo (const std::string& name, const juce::String& file)
    {
        reasons["id-" + name] = MidiDevices::refusedAccess (file);
        accessDenied.insert ("id-" + name);
    }

    void refuse (const std::string& name) { refused.insert ("id-" + name); }

    /** Opening that output fails as busy, for a reason the platform gives. */
    void holdElsewhere (const std::string& name, const juce::String& reason) { reasons["id-" + name] = reason; }

    /** Other programs are connected to that output: opening it sets their
        connections aside (named as the user knows their holders), and
        closing it puts them back while the device is there. */
    void connectElsewhere (const std::string& name, juce::StringArray holders)
    {
        connectedElsewhere["id-" + name] = holders;
    }

    /** Other programs are connected to that output in a way that cannot
        be set aside: opening it sends beside their connections. */
    void keepElsewhere (const std::string& name, juce::StringArray holders) { keptElsewhere["id-" + name] = holders; }

    /** The program behind that holder's connections has quit: they cannot be put back. */
    void quitElsewhere (const std::string& holder)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        quit.insert (holder);
    }

    /** Each putting back of connections, as "identifier: holders". */
    std::vector<std::string> putBackCalls() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return putBack;
    }

    /** Another program holds that output: opening it fails as busy. */
    void holdElsewhere (const std::string& name) { heldElsewhere.insert ("id-" + name); }

    /** Another device, of another name, now has that output's identifier. */
    void replace (const std::string& name, const std::string& newcomer) { renamed["id-" + name] = newcomer; }

    /** From now on a send to that output fails and the device receives nothing, as when it is unplugged. */
    void unplug (const std::string& name)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        unplugged.insert ("id-" + name);
    }

    /** The device takes the n-th message sent to it from now on (counted
        from 1) and leaves the bus at once, as a pedal that restarts; the send
        cannot tell whether it took it. Later sends fail. */
    void leaveAfter (const std::string& name, int n)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        leavingAfter["id-" + name] = n;
    }

    /** From now on each send reaches the device mixed with other MIDI data. */
    void disturb (const std::string& name)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        disturbed.insert ("id-" + name);
    }

    /** From now on the device takes nothing and sends give up on it. */
    void stall (const std::string& name)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stalled.insert ("id-" + name);
    }

    /** Every open, in order, by identifier (refused ones too). */
    std::vector<std::string> openCalls() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return opened;
    }

    /** Identifiers of the ports open now. */
    std::set<std::string> openNow() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return open;
    }

    /** Messages sent to an output, each as the bytes the port received. */
    std::vector<Bytes> sentTo (const std::string& name) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto it = sent.find ("id-" + name);
        return it == sent.end() ? std::vector<Bytes>() : it->second;
    }

    /** As sentTo, and forgets them: the record then holds no memory. */
    std::vector<Bytes> takeSentTo (const std::string& name)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto it = sent.find ("id-" + name);
        if (it == sent.end())
            return {};
        auto messages = std::move (it->second);
        sent.erase (it);
        return messages;
    }

    /** While held, every send waits before the port takes its message, as a
        slow driver would: a test can look at the screen while the transfer
        thread stands at a known message. A held send gives up after 10 s, so
        that a failed test cannot leave the thread stuck. */
    void holdSends()
    {
        const std::lock_guard<std::mutex> lock (gateMutex);
        held = true;
    }

    void releaseSends()
    {
        {
            const std::lock_guard<std::mutex> lock (gateMutex);
            held = false;
        }
        gateChanged.notify_all();
    }

    /** How many sends are waiting at the gate now. */
    int sendsWaiting() const
    {
        const std::lock_guard<std::mutex> lock (gateMutex);
        return waiting;
    }

    /** Delivers a message from an open input, as JUCE's MIDI thread would. */
    bool deliver (const std::string& inputName, const juce::MidiMessage& message)
    {
        juce::MidiInputCallback* callback = nullptr;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            auto it = callbacks.find ("id-" + inputName);
            if (it == callbacks.end())
                return false;
            callback = it->second;
        }
        callback->handleIncomingMidiMessage (nullptr, message);
        return true;
    }

private:
    struct Watch final : MidiDeviceWatch
    {
        Watch (FakeMidiDevices& d, std::function<void()> c) : owner (d), changed (std::move (c))
        {
            owner.watches.insert (this);
        }
        ~Watch() override { owner.watches.erase (this); }
        FakeMidiDevices& owner;
        std::function<void()> changed;
    };

    void tellWatches()
    {
        for (auto* watch : std::set<Watch*> (watches))
            watch->changed();
    }

    struct Output final : MidiOutputPort
    {
        Output (FakeMidiDevices& d, std::string i) : owner (d), id (std::move (i)) { owner.open.insert (id); }
        ~Output() override
        {
            const std::lock_guard<std::mutex> lock (owner.mutex);
            owner.open.erase (id);
        }
        juce::StringArray takenConnections() const override
        {
            const auto it = owner.connectedElsewhere.find (id);
            return it == owner.connectedElsewhere.end() ? juce::StringArray() : it->second;
        }
        juce::StringArray keptConnections() const override
        {
            const auto it = owner.keptElsewhere.find (id);
            return it == owner.keptElsewhere.end() ? juce::StringArray() : it->second;
        }
        GivenBack giveBack() override
        {
            if (std::exchange (givenBack, true))
                return {};
            const std::lock_guard<std::mutex> lock (owner.mutex);
            const auto it = owner.connectedElsewhere.find (id);
            if (it == owner.connectedElsewhere.end())
                return {};
            GivenBack result;
            if (owner.unplugged.count (id) != 0)
            {
                result.deviceLeft = it->second;
                return result;
            }
            for (auto& holder : it->second)
                (owner.quit.count (holder.toStdString()) != 0 ? result.holderGone : result.back).add (holder);
            owner.putBack.push_back (id + ": " + result.back.joinIntoString (", ").toStdString());
            return result;
        }
        SendResult sendMessageNow (const juce::MidiMessage& m) override
        {
            owner.passGate();
            const std::lock_guard<std::mutex> lock (owner.mutex);
            if (owner.unplugged.count (id) != 0)
                return SendResult::failed;
            if (owner.stalled.count (id) != 0)
                return SendResult::timedOut;
            if (owner.disturbed.count (id) != 0)
                return SendResult::disturbed;
            owner.sent[id].emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
            if (auto it = owner.leavingAfter.find (id); it != owner.leavingAfter.end() && --it->second == 0)
            {
                owner.unplugged.insert (id);
                return SendResult::deviceLeft;
            }
            return SendResult::delivered;
        }
        FakeMidiDevices& owner;
        std::string id;
        bool givenBack = false;
    };

    struct Input final : MidiInputPort
    {
        Input (FakeMidiDevices& d, std::string i, juce::MidiInputCallback& c) : owner (d), id (std::move (i))
        {
            owner.open.insert (id);
            owner.callbacks[id] = &c;
        }
        ~Input() override
        {
            const std::lock_guard<std::mutex> lock (owner.mutex);
            owner.open.erase (id);
            owner.callbacks.erase (id);
        }
        FakeMidiDevices& owner;
        std::string id;
    };

    void passGate()
    {
        std::unique_lock<std::mutex> lock (gateMutex);
        ++waiting;
        gateChanged.wait_for (lock, std::chrono::seconds (10), [this] { return ! held; });
        --waiting;
    }

    static juce::Array<juce::MidiDeviceInfo> infos (const std::vector<std::string>& names)
    {
        juce::Array<juce::MidiDeviceInfo> result;
        for (auto& name : names)
            result.add ({ juce::String (name), juce::String ("id-" + name) });
        return result;
    }

    std::vector<std::string> outputs, inputs;
    std::set<Watch*> watches;
    std::set<std::string> refused, heldElsewhere;
    std::set<std::string> accessDenied;
    std::map<std::string, std::string> renamed;
    std::map<std::string, juce::String> reasons;
    std::map<std::string, juce::StringArray> connectedElsewhere, keptElsewhere;
    std::vector<std::pair<std::string, std::size_t>> comingAsWatched;
    std::vector<std::string> putBack;         // guarded by mutex
    std::map<std::string, int> leavingAfter;  // guarded by mutex
    std::set<std::string> unplugged, stalled; // guarded by mutex
    std::set<std::string> quit, disturbed;    // guarded by mutex
    mutable std::mutex mutex;
    std::vector<std::string> opened;
    std::set<std::string> open;
    std::map<std::string, std::vector<Bytes>> sent;
    std::map<std::string, juce::MidiInputCallback*> callbacks;

    mutable std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool held = false;
    int waiting = 0;
};
