#include "platform/os/ProcessRunner.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace mxos {

ProcessResult ProcessRunner::run(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& workingDir, int timeoutMs)
{
    ProcessResult result;
    if (program.empty()) {
        result.exitCode = FailedToStart;
        return result;
    }

    QStringList arguments;
    arguments.reserve(static_cast<int>(args.size()));
    for (const std::string& a : args)
        arguments << QString::fromStdString(a);

    // QProcess starts the program directly (fork/exec) with the list: no shell sees the arguments.
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setArguments(arguments);
    if (!workingDir.empty())
        process.setWorkingDirectory(QString::fromStdString(workingDir));
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        result.exitCode = FailedToStart;
        result.stdErr = process.errorString().toStdString();
        return result;
    }

    const bool finished = process.waitForFinished(timeoutMs < 0 ? -1 : timeoutMs);
    if (!finished) {
        process.kill();
        process.waitForFinished(-1);
        result.exitCode = TimedOut;
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.exitCode = Crashed;
    } else {
        result.exitCode = process.exitCode();
    }
    result.stdOut = process.readAllStandardOutput().toStdString();
    result.stdErr = process.readAllStandardError().toStdString();
    return result;
}

int ProcessRunner::exec(const std::string& program, const std::vector<std::string>& args,
                        const std::string& workingDir, int timeoutMs)
{
    return run(program, args, workingDir, timeoutMs).exitCode;
}

} // namespace mxos
