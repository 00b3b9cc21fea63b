#pragma once
// Plain diagnostic lines on standard output, and Qt's own log lines on standard error. Never pass
// a secret here.
//
// The caller never waits on either output (a terminal stopped by Ctrl+S, a launcher's pipe nobody
// reads): a line is queued and a thread of its own writes the queue, in the order the lines were
// asked for, as soon as the reader takes them. One queue serves both outputs, so that on a shared
// terminal they interleave as asked. It holds at most kDiagQueueBytes; a line that would pass that
// is dropped, as is every line after it until the queue has been written out, and then one line on
// each output that lost some tells how many. The outputs are left blocking (they are shared with
// the shell); a closed one (the terminal gone) takes nothing and ends nothing.
#include <QString>

#include <chrono>
#include <cstddef>

namespace nuvexa {

inline constexpr std::size_t kDiagQueueBytes = std::size_t(16) << 20;

void diag(const QString &line);
// Waits until every line asked for before the call has been written (or dropped), at most
// `most`; true when it has. At exit the process waits so, at most 2 s, for its last lines; after
// that wait, the writer takes no more lines, and a line is written by its caller where the output
// has room for it at once (else it is dropped).
bool diagFlush(std::chrono::milliseconds most = std::chrono::seconds(2));
// The lines that tell how many lines were dropped: on standard output, on standard error.
QString diagDroppedLine(long long count);
QString logDroppedLine(long long count);

// Qt's log lines (qWarning, the logging categories) go from here on through the same queue, to
// standard error, in Qt's own format (QT_MESSAGE_PATTERN). A fatal one is written by the handler
// itself, after the lines before it (waiting for them at most 2 s), before Qt aborts.
void diagTakeQtMessages();

}  // namespace nuvexa
