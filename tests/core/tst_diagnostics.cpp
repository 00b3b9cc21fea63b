// The diagnostic lines' queue: lines from many threads reach standard output whole and each
// thread's in its order; with standard output a pipe nobody reads, no caller waits, the queue
// stops at its cap, and once read the lines that fitted come in order, then one line with the
// count of those dropped, then the lines after. A process whose standard output is unread ends
// all the same; one whose standard output is closed ends normally. Qt's own log lines go through
// the same queue to standard error: a window's thread that warns with standard error unread goes
// on, and once read the lines come all, in order, in Qt's format; a fatal one is out before the
// abort.
#include "processend.h"
#include "testenv.h"

#include "core/app/diagnostics.h"

#include <QMutex>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace nuvexa;

namespace {

constexpr int kLongWait = 120000;
constexpr const char *kChildVariable = "NUVEXA_DIAG_CHILD_LINES";
constexpr const char *kQtChildVariable = "NUVEXA_DIAG_CHILD_QT";  // "warnings" or "fatal"
constexpr int kQtWarnings = 100000;
constexpr int kWarningsBeforeFatal = 1000;
constexpr const char *kQtPattern = "%{type} %{category}: %{message}";

QByteArray qtLine(int i) { return "warning default: qt line " + QByteArray::number(i); }

// Reads descriptor `fd` (its own from here on) to its end on a thread of its own. Made before the
// process that writes to it, so that it goes after that one has been ended.
class PipeReader {
public:
    void start(int fd)
    {
        m_fd = fd;
        m_thread = std::thread([this] {
            char buf[65536];
            for (;;) {
                const ssize_t n = ::read(m_fd, buf, sizeof buf);
                if (n > 0)
                    m_text.append(buf, n);
                else if (n == 0 || errno != EINTR)
                    return;
            }
        });
    }
    ~PipeReader() { end(); }
    // Once the pipe has ended: what came, a line each.
    QList<QByteArray> lines()
    {
        end();
        QList<QByteArray> split = m_text.split('\n');
        if (!split.isEmpty() && split.last().isEmpty())
            split.removeLast();
        return split;
    }

private:
    void end()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
    QByteArray m_text;
    std::thread m_thread;
};

// This program once more, as the child `mode` names, its standard error the pipe's write end.
void startQtChild(QProcess &child, const QByteArray &mode, int errorWriteEnd)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kQtChildVariable), QString::fromLatin1(mode));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QString::fromLatin1(kQtPattern));
    env.remove(QStringLiteral("QT_FATAL_WARNINGS"));
    child.setProcessEnvironment(env);
    child.setChildProcessModifier([errorWriteEnd] { ::dup2(errorWriteEnd, STDERR_FILENO); });
    child.start(QCoreApplication::applicationFilePath(), {});
}

QString childLine(int i) { return QStringLiteral("child line %1 ").arg(i) + QString(100, QLatin1Char('c')); }

// Standard output pointed at a pipe for the object's life; reading starts at read().
class PipedOutput {
public:
    PipedOutput()
    {
        std::fflush(stdout);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        m_read = fds[0];
        m_pipeSize = ::fcntl(fds[1], F_GETPIPE_SZ);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
    }
    ~PipedOutput() { end(); }
    bool ok() const { return m_read >= 0 && m_saved >= 0; }
    int pipeSize() const { return m_pipeSize; }

    void read()
    {
        m_reader = std::thread([this] {
            char buf[65536];
            for (;;) {
                const ssize_t n = ::read(m_read, buf, sizeof buf);
                if (n > 0) {
                    QMutexLocker lock(&m_mutex);
                    m_text.append(buf, n);
                } else if (n == 0 || errno != EINTR) {
                    return;
                }
            }
        });
    }
    QByteArray text()
    {
        QMutexLocker lock(&m_mutex);
        return m_text;
    }
    // Standard output given back; what was written is all read.
    QList<QByteArray> end()
    {
        if (m_saved >= 0) {
            if (!m_reader.joinable())
                read();
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            m_saved = -1;
            m_reader.join();
            ::close(m_read);
        }
        QList<QByteArray> lines = text().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private:
    int m_read = -1;
    int m_saved = -1;
    int m_pipeSize = 0;
    std::thread m_reader;
    QMutex m_mutex;
    QByteArray m_text;
};

}  // namespace

class TestDiagnostics : public QObject {
    Q_OBJECT
private slots:
    void linesOfManyThreadsComeWholeAndInOrder()
    {
        constexpr int kThreads = 4;
        constexpr int kLines = 5000;
        PipedOutput out;
        QVERIFY(out.ok());
        out.read();
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([t] {
                for (int i = 0; i < kLines; ++i)
                    diag(QStringLiteral("thread %1 line %2").arg(t).arg(i));
            });
        for (std::thread &w : writers)
            w.join();
        QVERIFY(diagFlush(std::chrono::milliseconds(kLongWait)));
        const QList<QByteArray> lines = out.end();
        QCOMPARE(lines.size(), kThreads * kLines);
        int next[kThreads] = {};
        for (const QByteArray &line : lines) {
            const QList<QByteArray> words = line.split(' ');
            QCOMPARE(words.size(), 4);
            const int t = words.at(1).toInt();
            QVERIFY(t >= 0 && t < kThreads);
            QCOMPARE(words.at(3).toInt(), next[t]);
            ++next[t];
        }
    }

    void anUnreadOutputHoldsNobodyAndDropsPastTheCap()
    {
        constexpr int kLineBytes = 1024;  // with its end
        const int lineCount = int(kDiagQueueBytes / kLineBytes) + 4000;
        const auto numbered = [](int i) {
            const QString head = QStringLiteral("%1 ").arg(i, 8, 10, QLatin1Char('0'));
            return head + QString(kLineBytes - 1 - head.size(), QLatin1Char('x'));
        };
        PipedOutput out;
        QVERIFY(out.ok());
        // Nobody reads: every call returns all the same, and the quit's wait ends unwritten.
        for (int i = 0; i < lineCount; ++i)
            diag(numbered(i));
        const bool quitWaitEnded = !diagFlush(std::chrono::milliseconds(100));
        out.read();
        const QByteArray dropped = diagDroppedLine(0).toUtf8().mid(2);  // past "[0"
        QVERIFY(QTest::qWaitFor([&] { return out.text().contains(dropped); }, kLongWait));
        diag(QStringLiteral("after the drain"));
        QVERIFY(diagFlush(std::chrono::milliseconds(kLongWait)));
        const QList<QByteArray> lines = out.end();

        QVERIFY(quitWaitEnded);
        QVERIFY(lines.size() > 2);
        const qsizetype kept = lines.size() - 2;
        for (qsizetype i = 0; i < kept; ++i)
            QVERIFY2(lines.at(i) == numbered(int(i)).toUtf8(), lines.at(i).left(40).constData());
        QCOMPARE(lines.at(kept), diagDroppedLine(lineCount - kept).toUtf8());
        QCOMPARE(lines.last(), QByteArrayLiteral("after the drain"));
        // The queue held up to its cap; the pipe took some before it.
        QVERIFY2(kept * kLineBytes > qsizetype(kDiagQueueBytes) - kLineBytes, QByteArray::number(kept).constData());
        QVERIFY2(kept * kLineBytes <= qsizetype(kDiagQueueBytes) + out.pipeSize(),
                 QByteArray::number(kept).constData());
    }

    // A process with lines still queued for an output nobody reads ends, normally, with what it
    // wrote before in order; one whose output is closed ends normally too.
    void aQuitEndsWhateverTheOutput_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("unread") << false;
        QTest::newRow("closed") << true;
    }
    void aQuitEndsWhateverTheOutput()
    {
        QFETCH(bool, closed);
        constexpr int kLines = 20000;
        int fds[2];
        QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
        const auto closeRead = [&] {
            if (fds[0] >= 0)
                ::close(fds[0]);
            fds[0] = -1;
        };
        if (closed)
            closeRead();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QString::number(kLines));
        child.setProcessEnvironment(env);
        const int writeEnd = fds[1];
        child.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
        child.start(QCoreApplication::applicationFilePath(), {});
        ::close(fds[1]);
        QVERIFY(nuvexa::test::waitForEnd(child, kLongWait));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        if (closed)
            return;
        QByteArray text;
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            text.append(buf, n);
        closeRead();
        // What the pipe held: the first lines in order, the last one maybe cut.
        QList<QByteArray> lines = text.split('\n');
        lines.removeLast();
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.size() < kLines);
        for (qsizetype i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i), childLine(int(i)).toUtf8());
    }

    // A window's thread warns 100,000 times with standard error a pipe nobody reads: it goes on
    // past every warning; once the pipe is read, the lines come all and in order, as Qt formats
    // them.
    void qtWarningsHoldNobodyAndComeInOrderOnceRead()
    {
        int fds[2];
        QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
        PipeReader reader;
        QProcess child;
        startQtChild(child, "warnings", fds[1]);
        ::close(fds[1]);
        QByteArray said;
        const bool logged = QTest::qWaitFor(
            [&] {
                said += child.readAllStandardOutput();
                return said.contains("logged") || child.state() == QProcess::NotRunning;
            },
            kLongWait);
        // Read from here on, whatever came before, so that the child can end.
        reader.start(fds[0]);
        child.closeWriteChannel();
        QVERIFY(nuvexa::test::waitForEnd(child, kLongWait));
        const QList<QByteArray> lines = reader.lines();
        QVERIFY2(logged && said.contains("logged"),
                 "the thread that warned was held while standard error was unread: it went on only once read");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(lines.size(), kQtWarnings);
        for (int i = 0; i < kQtWarnings; ++i)
            QCOMPARE(lines.at(i), qtLine(i));
    }

    // A fatal message: the lines before it, then it, are on standard error before the abort.
    void aFatalLineIsOutBeforeTheAbort()
    {
        int fds[2];
        QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
        PipeReader reader;
        QProcess child;
        startQtChild(child, "fatal", fds[1]);
        ::close(fds[1]);
        reader.start(fds[0]);
        QVERIFY(nuvexa::test::waitForEnd(child, kLongWait));
        const QList<QByteArray> lines = reader.lines();
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(lines.size(), kWarningsBeforeFatal + 1);
        for (int i = 0; i < kWarningsBeforeFatal; ++i)
            QCOMPARE(lines.at(i), qtLine(i));
        QCOMPARE(lines.last(), QByteArrayLiteral("fatal default: the end"));
    }
};

int main(int argc, char *argv[])
{
    // The child of aQuitEndsWhateverTheOutput: lines far past what the pipe holds, then the end.
    if (const QByteArray lines = qgetenv(kChildVariable); !lines.isEmpty()) {
        for (int i = 0; i < lines.toInt(); ++i)
            diag(childLine(i));
        return 0;
    }
    // The children of the Qt log's tests: warnings, then "logged" on standard output and the end
    // once the test closes standard input; or warnings, then a fatal message.
    if (const QByteArray mode = qgetenv(kQtChildVariable); !mode.isEmpty()) {
        diagTakeQtMessages();
        if (mode == "fatal") {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            for (int i = 0; i < kWarningsBeforeFatal; ++i)
                qWarning("qt line %d", i);
            qFatal("the end");
        }
        for (int i = 0; i < kQtWarnings; ++i)
            qWarning("qt line %d", i);
        std::fputs("logged\n", stdout);
        std::fflush(stdout);
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        return diagFlush(std::chrono::milliseconds(kLongWait)) ? 0 : 1;
    }
    nuvexa::test::prepareEnvironment();
    QCoreApplication app(argc, argv);
    nuvexa::test::prepareApplication();
    TestDiagnostics tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_diagnostics.moc"
