#pragma once

#include <string>
#include <vector>

namespace mxos {

/// What a finished (or failed) run of an external program gave.
struct ProcessResult
{
    /// The program's exit code (>= 0), or one of the negative ProcessRunner codes.
    int exitCode = 0;
    std::string stdOut;  ///< everything the program wrote on its standard output
    std::string stdErr;  ///< everything the program wrote on its standard error

    bool succeeded() const { return exitCode == 0; }
};

/// Runs an external program synchronously with an argument list. There is never a shell: the
/// arguments reach the program exactly as given (spaces, quotes, "$()" and "*" untouched).
class ProcessRunner
{
public:
    /// The program could not be started (missing, not executable, bad working folder).
    static constexpr int FailedToStart = -1;
    /// The program ran longer than the timeout and was killed.
    static constexpr int TimedOut = -2;
    /// The program ended abnormally (killed by a signal).
    static constexpr int Crashed = -3;

    /// No time limit.
    static constexpr int NoTimeout = -1;

    /// Runs program (a path, or a name looked up on PATH) with args in workingDir (the current
    /// folder when empty), waiting at most timeoutMs milliseconds (NoTimeout: no limit).
    /// stdin is closed. Returns the exit code and the captured output.
    static ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                             const std::string& workingDir = std::string(),
                             int timeoutMs = NoTimeout);

    /// The same as run(...).exitCode.
    static int exec(const std::string& program, const std::vector<std::string>& args,
                    const std::string& workingDir = std::string(), int timeoutMs = NoTimeout);
};

} // namespace mxos
