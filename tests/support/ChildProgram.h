#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

/** The real program (or a build tool) run as a separate process. Killed when
    it is still running at destruction. */
class ChildProgram
{
public:
    /** Standard error, and standard output, go to the files named, if any. */
    ChildProgram (const std::string& path, const std::vector<std::string>& args, const std::string& stderrFile = {},
                  const std::string& stdoutFile = {});
    ~ChildProgram();

    pid_t pid() const noexcept { return processId; }

    /** The exit code once the process has ended within the time; a signal
        reads as 128 + its number. Nothing when it is still running. */
    std::optional<int> waitForExit (int timeoutMs);

private:
    pid_t processId = -1;
    std::optional<int> exitCode;
};

/** Runs a command to its end and returns its exit code and what it wrote to stderr. */
struct CommandResult
{
    int exitCode;
    std::string errorOutput;
};
CommandResult runCommand (const std::string& path, const std::vector<std::string>& args, int timeoutMs = 30000);
