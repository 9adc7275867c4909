/*
 * Runs another program with fork and execv and collects its exit code by polling waitpid. The
 * stored exit code ties the methods together: it stays empty until the child has been reaped, and
 * once it is set neither the wait nor the destructor touches the process id again. A one-shot
 * helper on top sends stderr to a temporary file and reads it back.
 */
#include "support/ChildProgram.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

ChildProgram::ChildProgram (const std::string& path, const std::vector<std::string>& args,
                            const std::string& stderrFile, const std::string& stdoutFile)
{
    // Filled before the fork; the pointers borrow from path and args.
    std::vector<char*> argv;
    argv.push_back (const_cast<char*> (path.c_str()));
    for (auto& arg : args)
        argv.push_back (const_cast<char*> (arg.c_str()));
    argv.push_back (nullptr);

    const pid_t parent = getpid();
    processId = fork();

    if (processId < 0)
        throw std::runtime_error ("cannot start " + path);

    if (processId == 0)
    {
        // Never outlive the test that started it, even when that test crashes.
        prctl (PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl took effect would send no signal, but the child's parent
        // id has changed by then.
        if (getppid() != parent)
            _exit (127);

        for (const auto& [file, stream] : { std::pair (&stderrFile, STDERR_FILENO), std::pair (&stdoutFile, STDOUT_FILENO) })
            if (! file->empty())
            {
                const int fd = open (file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0)
                    dup2 (fd, stream);
            }
        execv (path.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied
        // from the test.
        _exit (127);
    }
}

ChildProgram::~ChildProgram()
{
    if (! exitCode && processId > 0)
    {
        ::kill (processId, SIGKILL);
        waitForExit (5000);
    }
}

std::optional<int> ChildProgram::waitForExit (int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! exitCode)
    {
        int status = 0;
        // WNOHANG returns 0 while the child runs, so even a timeout of 0 looks once.
        const pid_t result = waitpid (processId, &status, WNOHANG);

        // exit (3) gives 3; death by SIGKILL, signal 9, gives 137.
        if (result == processId)
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        else if (result < 0 && errno != EINTR)
            exitCode = -1;
        else if (std::chrono::steady_clock::now() >= end)
            break;
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return exitCode;
}

CommandResult runCommand (const std::string& path, const std::vector<std::string>& args, int timeoutMs)
{
    char errorFile[] = "/tmp/updater-test-stderr-XXXXXX";
    const int fd = mkstemp (errorFile);
    if (fd < 0)
        throw std::runtime_error ("mkstemp failed");
    close (fd);

    ChildProgram child (path, args, errorFile);
    const auto code = child.waitForExit (timeoutMs);

    std::ifstream in (errorFile);
    std::stringstream text;
    text << in.rdbuf();
    std::remove (errorFile);

    // A command that ran out of time gives -1, and child's destructor then kills it.
    return { code.value_or (-1), text.str() };
}
