#include "stdoutcapture.h"

#include "core/app/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace nuvexa::test {

// The diagnostic lines are written by a thread of their own: those asked for so far are out
// before the capture begins, reads or ends.
static void linesOut()
{
    std::fflush(stdout);
    nuvexa::diagFlush(std::chrono::minutes(2));
}

StdoutCapture::StdoutCapture()
{
    linesOut();
    char name[] = "/tmp/nuvexa-stdout-XXXXXX";
    m_fd = ::mkstemp(name);
    if (m_fd < 0)
        return;
    ::unlink(name);
    m_saved = ::dup(STDOUT_FILENO);
    ::dup2(m_fd, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    const QByteArray captured = text().toUtf8();
    if (m_saved >= 0) {
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        // What was captured still reaches the test log (a failure message written meanwhile too).
        std::fwrite(captured.constData(), 1, size_t(captured.size()), stdout);
        std::fflush(stdout);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

QString StdoutCapture::text() const
{
    linesOut();
    if (m_fd < 0)
        return {};
    QByteArray all;
    char buf[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(m_fd, buf, sizeof buf, at);
        if (n <= 0)
            break;
        all.append(buf, n);
        at += n;
    }
    return QString::fromUtf8(all);
}

QStringList StdoutCapture::lines() const { return text().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

}  // namespace nuvexa::test
