#pragma once

// Running a job of this folder in the test guest (run-in-guest), and reading
// what it printed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

/** What a guest job printed: "== name value" headers, each followed by its lines. */
struct JobOutput
{
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::string>> sections;
    std::string all;
    int exitCode = -1;

    std::string value (const std::string& name) const
    {
        const auto it = values.find (name);
        return it == values.end() ? "(none)" : it->second;
    }

    /** The output's beginning and its end, for a failure's message: when
        the guest itself failed, run-in-guest's account and the guest's
        console come last. */
    std::string excerpt (std::size_t each = 2500) const
    {
        if (all.size() <= 2 * each)
            return all;
        return all.substr (0, each) + "\n[...]\n" + all.substr (all.size() - each);
    }

    const std::vector<std::string>& section (const std::string& name) const
    {
        static const std::vector<std::string> none;
        const auto it = sections.find (name);
        return it == sections.end() ? none : it->second;
    }
};

/** Reads a job's output: its "== name value" headers and their lines. */
inline JobOutput parseJob (std::string all, int exitCode)
{
    JobOutput out;
    out.all = std::move (all);
    out.exitCode = exitCode;
    std::istringstream lines (out.all);
    std::string line, current;
    while (std::getline (lines, line))
    {
        if (line.rfind ("== ", 0) == 0)
        {
            const auto rest = line.substr (3);
            const auto blank = rest.find (' ');
            current = rest.substr (0, blank);
            out.values[current] = blank == std::string::npos ? "" : rest.substr (blank + 1);
            out.sections[current];
        }
        else if (! current.empty())
        {
            out.sections[current].push_back (line);
        }
    }
    return out;
}

/** Runs a job script of this folder in the guest with these arguments, once. */
inline JobOutput runJobOnce (const std::string& script, const std::vector<std::string>& arguments, int timeoutSeconds)
{
    // The guest sees this machine's files, so the job runs from where it lies.
    std::string command = std::string ("'") + VM_DIR + "/run-in-guest' --display --timeout "
                          + std::to_string (timeoutSeconds) + " -- bash '" + VM_DIR + "/" + script + "'";
    for (auto& argument : arguments)
        command += " '" + argument + "'";
    command += " 2>&1";
    std::string all;
    std::FILE* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    char buffer[8192];
    while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
        all += buffer;
    const int status = pclose (pipe);
    auto out = parseJob (std::move (all), WIFEXITED (status) ? WEXITSTATUS (status) : -1);
    // run-in-guest's first line names the kernel the guest booted.
    const auto* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (const auto kernel = out.values.find ("guest-kernel"); kernel != out.values.end())
        std::printf ("%s (%s): the guest's kernel %s\n", suite != nullptr ? suite->name() : "?", script.c_str(),
                     kernel->second.c_str());
    return out;
}

/** Runs a job script of this folder in the guest with these arguments. When
    the guest itself fails (run-in-guest's 125: the virtual machine ended
    without the job's exit code, its console shown), the job runs once more
    in a new boot, and what the failed boot left is printed first: the test
    then judges the second run. A job that fails, or runs out of time, is
    never run again. */
inline JobOutput runJob (const std::string& script, const std::vector<std::string>& arguments, int timeoutSeconds = 400)
{
    auto out = runJobOnce (script, arguments, timeoutSeconds);
    if (out.exitCode != 125)
        return out;
    std::printf ("%s: the guest failed before the job ended; once more in a new boot. What the failed boot left:\n%s\n",
                 script.c_str(), out.excerpt().c_str());
    return runJobOnce (script, arguments, timeoutSeconds);
}

/** Messages that the program started at least 40 ms apart, judged where they
    arrived (times in seconds). An arrival is the start plus a delay that the
    guest's scheduler varies, so a single gap may look short by that much and
    the median of gaps paced at exactly 40 ms may fall a hair either side of
    it: the median is allowed 0.1 ms, the whole span one message's 5 ms of
    delay. A program that started each message 0.1 ms early would come
    45 ms short over the image's 454 gaps. */
inline void expectPacedArrivals (const std::vector<double>& arrivals, const char* where)
{
    ASSERT_GE (arrivals.size(), 2u);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        gaps.push_back ((arrivals[i] - arrivals[i - 1]) * 1000.0);
    std::sort (gaps.begin(), gaps.end());
    const double span = arrivals.back() - arrivals.front();
    const double paced = 0.040 * (double) gaps.size();
    std::printf ("%s: span %.3f s (%.4f x %zu x 40 ms), gaps min %.3f median %.3f max %.3f ms\n", where, span,
                 span / paced, gaps.size(), gaps.front(), gaps[gaps.size() / 2], gaps.back());
    EXPECT_GE (gaps[gaps.size() / 2], 40.0 - 0.1) << where;
    EXPECT_GE (span, paced - 0.005) << where;
}
