// Times a whole transfer of the built-in image with fixed pacing, through a
// device interface that only records, and prints how close the run comes to
// its floor of 454 x 40 ms (the first message goes out at once, and the run
// is complete when the last one has gone out). Gaps are between the moments
// the device is handed consecutive messages; intervals run from the moment
// just before one send, where the 40 ms start, to the next handover.
//
//   build/tests/transfer_benchmark

#include "transfer/BasicSysexProtocolClass.h"
#include "transfer/FirmwareImageClass.h"
#include "transfer/RecordingInterface.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec / 1e9;
}

double percentile (std::vector<double> values, double p)
{
    std::sort (values.begin(), values.end());
    const auto index =
        (std::size_t) std::min<double> ((double) values.size() - 1, p * (double) (values.size() - 1) + 0.5);
    return values[index];
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    FirmwareImageClass image;
    image.fixedPacing = 1;
    RecordingInterface device;
    // The sending thread's processor time, up to its last message.
    std::atomic<double> workerCpu { 0.0 };
    device.setOnSend ([&workerCpu] (std::size_t) { workerCpu = threadCpuSeconds(); });
    // As in an unattended update: the message loop runs until the completed
    // transfer asks it to stop.
    autoUpdate = true;
    // The deadlines the thread waited for: each lies 40 ms after the moment
    // just before the previous send.
    std::vector<Clock::time_point> deadlines;
    BasicSysexProtocolClass protocol (
        &device, &image, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); },
        [&deadlines] (Clock::time_point deadline)
        {
            deadlines.push_back (deadline);
            BasicSysexProtocolClass::waitUntil (deadline);
        });

    const auto start = Clock::now();
    protocol.startTransfer();
    juce::MessageManager::getInstance()->runDispatchLoop();
    const double wholeRun = std::chrono::duration<double> (Clock::now() - start).count();
    protocol.waitForThreadToExit (2000);

    const auto sent = device.sent();
    std::vector<double> gaps, intervals;
    for (std::size_t i = 1; i < sent.size(); ++i)
    {
        gaps.push_back (std::chrono::duration<double, std::milli> (sent[i].at - sent[i - 1].at).count());
        const auto previousStart = deadlines[i] - std::chrono::milliseconds (40);
        intervals.push_back (std::chrono::duration<double, std::milli> (sent[i].at - previousStart).count());
    }

    const auto messages = sent.size();
    const double floor = (double) (messages - 1) * 0.040;

    std::printf ("messages            %zu (status: %s)\n", messages, protocol.getStatusText().toRawUTF8());
    std::printf ("whole run           %.3f s\n", wholeRun);
    std::printf ("floor (%zu x 40 ms) %.2f s\n", messages - 1, floor);
    std::printf ("run / floor         %.4f\n", wholeRun / floor);
    std::printf ("interval min        %.3f ms (from just before a send to the next one's handover)\n",
                 *std::min_element (intervals.begin(), intervals.end()));
    std::printf ("gap min             %.3f ms\n", *std::min_element (gaps.begin(), gaps.end()));
    std::printf ("gap median          %.3f ms\n", percentile (gaps, 0.5));
    std::printf ("gap p99             %.3f ms\n", percentile (gaps, 0.99));
    std::printf ("gap max             %.3f ms\n", *std::max_element (gaps.begin(), gaps.end()));
    std::printf ("worker CPU          %.3f s (up to the last message)\n", workerCpu.load());
    return messages == 455 ? 0 : 1;
}
