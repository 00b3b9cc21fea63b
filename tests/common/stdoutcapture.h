#pragma once
// Captures what the process writes to standard output while it lives (the diagnostic lines),
// by pointing file descriptor 1 at a temporary file. What was captured is written to the real
// standard output when the capture ends, so the test log keeps it.
#include <QString>
#include <QStringList>

namespace nuvexa::test {

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Everything written since the capture began, split into lines (stops nothing).
    QStringList lines() const;
    QString text() const;

private:
    int m_saved = -1;
    int m_fd = -1;
};

}  // namespace nuvexa::test
