#pragma once
// Plain diagnostic lines on standard output. Never pass a secret here.
//
// The caller never waits on standard output (a terminal stopped by Ctrl+S, a launcher's pipe
// nobody reads): a line is queued and a thread of its own writes the queue, in the order the lines
// were asked for, as soon as the reader takes them. The queue holds at most kDiagQueueBytes; a
// line that would pass that is dropped, as is every line after it until the queue has been written
// out, and then one line tells how many were dropped. Standard output is left blocking (it is
// shared with the shell); a closed one (the terminal gone) takes nothing and ends nothing.
#include <QString>

#include <chrono>
#include <cstddef>

namespace nuvexa {

inline constexpr std::size_t kDiagQueueBytes = std::size_t(16) << 20;

void diag(const QString &line);
// Waits until every line asked for before the call has been written (or dropped), at most
// `most`; true when it has. At exit the process waits so, at most 2 s, for its last lines.
bool diagFlush(std::chrono::milliseconds most = std::chrono::seconds(2));
// The line that tells how many lines were dropped.
QString diagDroppedLine(long long count);

}  // namespace nuvexa
