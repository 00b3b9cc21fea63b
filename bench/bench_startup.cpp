// Start-up time of the client against a bare Qt window, from exec to the window mapped on a
// private Xvfb screen with a private session bus. Each run gets fresh settings folders; the
// first start of a run creates them and is not measured, the second start is. Runs alternate
// between the two programs.
//
//   bench_startup [--runs N] [--client PATH]
//   bench_startup --bare        (the bare window itself)
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

int bareWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("bare"));
    w.resize(800, 600);
    w.show();
    return app.exec();
}

// A private desktop: an X server, a connection that hears every top-level window being mapped,
// and a session bus as every desktop has (without one, the first program to ask for it makes
// the bus library try to launch one, which no desktop pays). The bus starts nothing on demand:
// a client asking for the Secret Service would otherwise get the system's keyring daemon, in
// the home of whoever runs the benchmark.
struct Screen {
    QProcess xvfb;
    QString display;
    xcb_connection_t *conn = nullptr;
    QString bus;
    qint64 busPid = 0;

    void startBus()
    {
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=" NUVEXA_PRIVATE_BUS_CONFIG), QStringLiteral("--fork"),
                      QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
        if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0)
            return;
        const QList<QByteArray> lines = daemon.readAllStandardOutput().trimmed().split('\n');
        if (lines.size() < 2)
            return;
        bus = QString::fromUtf8(lines[0].trimmed());
        busPid = lines[1].trimmed().toLongLong();
    }

    bool start()
    {
        for (int n = 91; n < 140; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
                || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            display = QStringLiteral(":%1").arg(n);
            xvfb.start(QStringLiteral("Xvfb"),
                       {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1440x900x24"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!xvfb.waitForStarted(5000))
                return false;
            for (int i = 0; i < 100 && !conn; ++i) {
                QThread::msleep(50);
                xcb_connection_t *c = xcb_connect(display.toLatin1().constData(), nullptr);
                if (xcb_connection_has_error(c))
                    xcb_disconnect(c);
                else
                    conn = c;
            }
            if (!conn)
                return false;
            xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
            const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(conn, root->root, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(conn);
            return true;
        }
        return false;
    }

    void drain()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(conn))
            free(e);
    }

    // Waits for a window of the root to be mapped (not an override-redirect popup).
    bool waitForMap(QProcess &p, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            while (xcb_generic_event_t *e = xcb_poll_for_event(conn)) {
                const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY
                    && !reinterpret_cast<xcb_map_notify_event_t *>(e)->override_redirect;
                free(e);
                if (mapped)
                    return true;
            }
            if (p.state() == QProcess::NotRunning)
                return false;
            QThread::usleep(200);
        }
        return false;
    }

    ~Screen()
    {
        if (busPid > 0)
            ::kill(pid_t(busPid), SIGTERM);
        if (conn)
            xcb_disconnect(conn);
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }
};

// Starts the program twice in a fresh home; returns the second start's time to its window.
std::optional<double> measure(Screen &screen, const QString &program, const QStringList &args)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("DISPLAY"), screen.display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (!screen.bus.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), screen.bus);
    // Nothing answers here: the first start's session refresh fails at once.
    env.insert(QStringLiteral("NUVEXA_API_URL"), QStringLiteral("https://127.0.0.1:1/"));
    env.insert(QStringLiteral("NUVEXA_WEB_URL"), QStringLiteral("https://127.0.0.1:1/"));
    env.insert(QStringLiteral("NUVEXA_TRAFFIC_URL"), QStringLiteral("https://127.0.0.1:1/t"));
    std::optional<double> result;
    for (int start = 0; start < 2; ++start) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        screen.drain();
        QElapsedTimer t;
        t.start();
        p.start(program, args);
        if (!p.waitForStarted(10000))
            return std::nullopt;
        const bool shown = screen.waitForMap(p, 20000);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (start == 0)
            QThread::msleep(300);  // let the first start settle before it quits
        p.terminate();  // a normal quit: the client runs its termination steps
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        if (!shown)
            return std::nullopt;
        if (start == 1)
            result = ms;
    }
    return result;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--bare") == 0)
            return bareWindow(argc, argv);

    QCoreApplication app(argc, argv);
    int runs = 15;
    QString client = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/nuvexa");
    const QStringList a = app.arguments();
    for (int i = 1; i + 1 < a.size(); ++i) {
        if (a[i] == QLatin1String("--runs"))
            runs = std::max(1, a[i + 1].toInt());
        else if (a[i] == QLatin1String("--client"))
            client = a[i + 1];
    }
    if (!QFile::exists(client)) {
        std::fprintf(stderr, "client not found: %s\n", qPrintable(client));
        return 2;
    }
    Screen screen;
    if (!screen.start()) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 2;
    }
    screen.startBus();
    if (screen.bus.isEmpty())
        std::fprintf(stderr, "no session bus (dbus-daemon): both programs start without one\n");
    std::vector<double> clientMs, bareMs;
    for (int i = 0; i < runs; ++i) {
        const auto c = measure(screen, client, {});
        const auto b = measure(screen, QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")});
        if (!c || !b) {
            std::fprintf(stderr, "run %d: a window did not show\n", i + 1);
            return 1;
        }
        clientMs.push_back(*c);
        bareMs.push_back(*b);
        std::printf("run %2d  client %7.1f ms  bare %7.1f ms\n", i + 1, *c, *b);
        std::fflush(stdout);
    }
    const double mc = median(clientMs), mb = median(bareMs);
    std::printf("median client %.1f ms, bare window %.1f ms, ratio %.2fx (target at most 1.5x)\n", mc, mb, mc / mb);
    return 0;
}
