#include "processend.h"

namespace nuvexa::test {

bool waitForEnd(QProcess &process, int ms)
{
    if (process.state() != QProcess::NotRunning)
        (void)process.waitForFinished(ms);
    return process.state() == QProcess::NotRunning && process.error() != QProcess::FailedToStart;
}

}  // namespace nuvexa::test
