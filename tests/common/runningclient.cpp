/*
 * Starts the client as a child process, collects its output and drives its windows with xprop and
 * xdotool. Output reaches m_out and m_err through signals, so lines() and said() grow only while a
 * wait serves events or the process is waited on. A title lookup goes from mappedWindows() through
 * one xprop run per window, and the waits repeat it until it succeeds. Those waits also stop when
 * the client ends, so a wait that came back early does not by itself mean success.
 * leaveSignedOut() has to come before the client is constructed, since the constructor starts it.
 */
#include "runningclient.h"

#include "privatedisplay.h"
#include "processend.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

namespace nuvexa::test {

namespace {

// The kinds of window a program shows as a window of its own; its menus, tooltips and other
// pop-ups are of other kinds.
bool ownWindowKind(const QString &type)
{
    return type == QLatin1String("_NET_WM_WINDOW_TYPE_NORMAL") || type == QLatin1String("_NET_WM_WINDOW_TYPE_DIALOG")
        || type == QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY");
}

// A text property as xprop prints it ("..." with \" and \\ escaped), unquoted; a null string
// when it is not one.
QString unquoted(const QString &value)
{
    // The size check keeps a lone quote, which both starts and ends with one, from passing as a
    // text.
    if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
        return {};
    QString text;
    for (int i = 1; i < value.size() - 1; ++i) {
        // A backslash is dropped and the character after it taken as it is: "a\"b" gives a"b. The
        // bound keeps the closing quote out of the result.
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size() - 1)
            ++i;
        text += value[i];
    }
    // For "" nothing was appended and the text is still null; an empty one that is not null keeps
    // it apart from a value that is no text.
    return text.isNull() ? QStringLiteral("") : text;
}

// Whether X window `window` is process `pid`'s own window titled `title`.
bool isClientWindow(const QString &window, qint64 pid, const QString &title)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-notype"), QStringLiteral("-id"), window, QStringLiteral("_NET_WM_PID"),
                 QStringLiteral("_NET_WM_NAME"), QStringLiteral("_NET_WM_WINDOW_TYPE")});
    if (!waitForEnd(xprop, kClientWait) || xprop.exitStatus() != QProcess::NormalExit || xprop.exitCode() != 0)
        return false;
    bool ownPid = false;
    bool named = false;
    bool ownKind = false;
    const QStringList lines = QString::fromUtf8(xprop.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // A property the window lacks is printed without " = ", so its flag stays false. Only the
        // first " = " splits the line, which leaves a title such as "a = b" whole.
        const qsizetype eq = line.indexOf(QLatin1String(" = "));
        if (eq < 0)
            continue;
        const QString name = line.left(eq).trimmed();
        const QString value = line.mid(eq + 3).trimmed();
        if (name == QLatin1String("_NET_WM_PID"))
            ownPid = value == QString::number(pid);
        else if (name == QLatin1String("_NET_WM_NAME"))
            named = unquoted(value) == title;
        else if (name == QLatin1String("_NET_WM_WINDOW_TYPE"))
            // The first kind named is the one the program means; the others are fallbacks.
            ownKind = ownWindowKind(value.section(QLatin1Char(','), 0, 0).trimmed());
    }
    return ownPid && named && ownKind;
}

}  // namespace

QStringList clientWindows(qint64 pid, const QString &title)
{
    if (pid <= 0)
        return {};
    QStringList found;
    // The viewable windows that carry the process's id; the rest is judged window by window,
    // since xdotool matches a name ignoring case, and by default any one condition at all.
    for (const QString &window : mappedWindows(pid))
        if (isClientWindow(window, pid, title))
            found.append(window);
    return found;
}

bool runXdotool(const QStringList &steps, int waitMs)
{
    for (const QString &step : steps)
        if (!xdotool(step, waitMs))
            return false;
    return true;
}

void leaveSignedOut(const QString &home)
{
    // The temporary QSettings writes its file when it is destroyed at the end of this statement,
    // so a client started next reads the value.
    QSettings(home + QStringLiteral("/config/Nuvexa/nuvexa.conf"), QSettings::IniFormat)
        .setValue(QStringLiteral("log_IsLogin"), false);
}

RunningClient::RunningClient(const EmulatorFixture &fx, const QString &home, const Launch &launch)
{
    QProcessEnvironment env = fx.clientEnvironment(home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No session bus to join or start: a runtime folder of its own, no address; the secrets are
    // kept as a client with no bus keeps them.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("NUVEXA_SECRET_STORE"));
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Inserted last, so a variable the test gives replaces one set above.
    env.insert(launch.environment);
    m_process.setProcessEnvironment(env);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                     [this] { m_out += m_process.readAllStandardOutput(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
                     [this] { m_err += m_process.readAllStandardError(); });
    if (launch.program.isEmpty())
        m_process.start(EmulatorFixture::clientExecutable(), {});
    else
        m_process.start(launch.program, launch.arguments);
}

RunningClient::~RunningClient()
{
    // An ended process is left alone; after a kill, the wait lets QProcess collect the child
    // before m_process goes.
    if (running()) {
        m_process.kill();
        (void)waitForEnd(m_process, kClientWait);
    }
}

QStringList RunningClient::lines() const
{
    return QString::fromUtf8(m_out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString RunningClient::said() const
{
    // The last two values go into one arg() call, so a "%3" in the client's own output is not
    // taken for a place to fill. Only the last 2000 bytes of the error output are shown.
    return QStringLiteral("exit %1, said: %2 | %3")
        .arg(m_process.exitCode())
        .arg(lines().join(QLatin1Char('|')), QString::fromUtf8(m_err.right(2000)));
}

bool RunningClient::reachesTheLoginScreen()
{
    // Each of the three stages has its own kClientWait, so a slow start can take about 360 seconds
    // before this gives up.
    if (!m_process.waitForStarted(kClientWait))
        return false;
    (void)QTest::qWaitFor([&] { return !running() || lines().contains(QStringLiteral("first")); }, kClientWait);
    // The wait above also ends when the client does, so both conditions are looked at again.
    if (!running() || !lines().contains(QStringLiteral("first")))
        return false;
    return QTest::qWaitFor([&] { return !running() || !windows().isEmpty(); }, kClientWait) && running();
}

QString RunningClient::window(const QString &title) const
{
    if (!running())
        return {};
    // value(0) gives the first match, or a null string when there is none.
    return clientWindows(pid(), title).value(0);
}

QString RunningClient::waitForWindow(const QString &title) const
{
    QString found;
    (void)QTest::qWaitFor([&] { return !running() || !(found = window(title)).isEmpty(); }, kClientWait);
    return found;
}

QStringList RunningClient::windows() const { return running() ? mappedWindows(pid()) : QStringList(); }

QString RunningClient::waitForNewWindow(const QStringList &before) const
{
    QString found;
    (void)QTest::qWaitFor(
        [&] {
            if (!running())
                return true;
            // With several new windows in one pass, the last one listed is returned.
            for (const QString &window : windows())
                if (!before.contains(window))
                    found = window;
            return !found.isEmpty();
        },
        kClientWait);
    return found;
}

bool RunningClient::waitUntilGone(const QString &title) const
{
    // window() is empty for an ended client too; the final running() tells a closed window from a
    // client that quit.
    return QTest::qWaitFor([&] { return !running() || window(title).isEmpty(); }, kClientWait) && running();
}

bool RunningClient::endedWell()
{
    // The wait comes first because the exit status and code mean something only after the end. The
    // error output is searched as well, since an undefined-behaviour report can leave the exit
    // code at 0.
    return waitForEnd(m_process, kClientWait) && m_process.exitStatus() == QProcess::NormalExit
        && m_process.exitCode() == 0 && !m_err.contains("Sanitizer") && !m_err.contains("runtime error");
}

bool signInByTheForm(RunningClient &client, EmulatorFixture &fx, const QString &window)
{
    if (window.isEmpty()
        || !QTest::qWaitFor([&] { return !client.running() || client.lines().contains(QStringLiteral("first")); },
                            kClientWait))
        return false;
    // xdotool's type takes every word after it: each its own run.
    if (!runXdotool({QStringLiteral("windowactivate --sync %1 type %2").arg(window, EmulatorFixture::demoEmail()),
                     QStringLiteral("key Tab"), QStringLiteral("type ") + EmulatorFixture::demoPassword(),
                     QStringLiteral("key Return")}))
        return false;
    const auto listed = [&] { return !requestsTo(fx.emulator(), "/api/fileops/list").empty(); };
    // The file list request ends the wait, but the login request must have been made too, so a
    // list request alone does not count as signing in by the form.
    return QTest::qWaitFor([&] { return !client.running() || listed(); }, kClientWait) && client.running()
        && !requestsTo(fx.emulator(), "/api/user/login").empty();
}

bool signInByTheForm(RunningClient &client, EmulatorFixture &fx)
{
    // When no such window shows in time the id is empty, and the other overload returns false for
    // it.
    return signInByTheForm(client, fx, client.waitForWindow(QStringLiteral("Nuvexa")));
}

}  // namespace nuvexa::test
