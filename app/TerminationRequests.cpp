/*
 * Turns SIGTERM and SIGHUP into an ordinary quit request by way of a pipe. The signal handler
 * writes a byte, JUCE's event loop sees the read end become readable, and the callback asks the
 * application to quit. The pipe and the saved signal actions are shared by the whole process, so
 * one object at a time may exist.
 */
#include "app/TerminationRequests.h"

#if JUCE_LINUX
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>

namespace
{
// The handler only writes a byte here; the message thread reads it.
int requestPipe[2] = { -1, -1 };
struct sigaction previousTerm
{
}, previousHup {};

// Does no more than write, which POSIX permits in a signal handler. If the pipe is full the byte
// is dropped, but those already waiting bring the same quit.
void onSignal (int)
{
    const char request = 'q';
    [[maybe_unused]] const auto written = write (requestPipe[1], &request, 1);
}
} // namespace

TerminationRequests::TerminationRequests()
{
    if (pipe2 (requestPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        requestPipe[0] = requestPipe[1] = -1;
        return;
    }
    juce::LinuxEventLoop::registerFdCallback (requestPipe[0],
                                              [] (int fd)
                                              {
                                                  char drained[16];
                                                  // Ends when the non-blocking pipe is empty, so
                                                  // several signals read together make one quit
                                                  // request.
                                                  while (read (fd, drained, sizeof (drained)) > 0)
                                                  {
                                                  }
                                                  if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                      app->systemRequestedQuit();
                                              });
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, &previousTerm);
    sigaction (SIGHUP, &action, &previousHup);
}

TerminationRequests::~TerminationRequests()
{
    if (requestPipe[0] < 0)
        return;
    // Signals get their earlier actions back before the pipe closes, so the handler can't write to
    // a closed or reused descriptor.
    sigaction (SIGTERM, &previousTerm, nullptr);
    sigaction (SIGHUP, &previousHup, nullptr);
    juce::LinuxEventLoop::unregisterFdCallback (requestPipe[0]);
    close (requestPipe[0]);
    close (requestPipe[1]);
    requestPipe[0] = requestPipe[1] = -1;
}
#else
TerminationRequests::TerminationRequests() = default;
TerminationRequests::~TerminationRequests() = default;
#endif
