#pragma once
// The end of a program a test started, and the signals it sends to one.
#include <QProcess>

namespace nuvexa::test {

// Waits up to `ms` for `process` to end; true once it has, also when it had ended before the
// call. QProcess::waitForFinished answers false for a process whose end it has already seen, and
// any wait that serves events (QTest::qWaitFor, a spy's wait, another program's wait) may let it
// see the end. False when the program was never started (or was closed), could not be started,
// or still runs after `ms`.
bool waitForEnd(QProcess &process, int ms);

// Sends `signal` to `process` while it is still this test's own: started, and its end not yet
// seen by the QProcess, which holds the id until then (an ended process's id goes to the next
// program that starts, and the id of one seen ended reads as 0, which would be this test's own
// process group). False when it was not sent.
bool sendSignal(QProcess &process, int signal);

}  // namespace nuvexa::test
