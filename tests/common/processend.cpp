#include "processend.h"

#include <csignal>

namespace nuvexa::test {

bool waitForEnd(QProcess &process, int ms)
{
    // A process's device is opened by its start and stays open after its end: one never
    // started is not open, and has not ended either.
    if (!process.isOpen() && process.state() == QProcess::NotRunning)
        return false;
    if (process.state() != QProcess::NotRunning)
        (void)process.waitForFinished(ms);
    return process.state() == QProcess::NotRunning && process.error() != QProcess::FailedToStart;
}

bool sendSignal(QProcess &process, int signal)
{
    const qint64 pid = process.processId();
    return process.state() != QProcess::NotRunning && pid > 0 && ::kill(pid_t(pid), signal) == 0;
}

}  // namespace nuvexa::test
