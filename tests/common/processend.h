#pragma once
// The end of a program a test started.
#include <QProcess>

namespace nuvexa::test {

// Waits up to `ms` for `process` to end; true once it has, also when it had ended before the
// call. QProcess::waitForFinished answers false for a process whose end it has already seen, and
// any wait that serves events (QTest::qWaitFor, a spy's wait, another program's wait) may let it
// see the end. False when the program could not be started or still runs after `ms`.
bool waitForEnd(QProcess &process, int ms);

}  // namespace nuvexa::test
