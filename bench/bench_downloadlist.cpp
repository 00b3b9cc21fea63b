// The running-downloads list under load: 1,000 downloads from the in-process emulator, each
// served slowly (a paced storage host; a few receive, the others wait their turn in the
// model), shown in the download page's running list on the
// offscreen platform. Measures, while they run, the main thread's CPU time as a share of one
// core and the longest turn of the event loop (a frame that could not be drawn in time), and
// prints both with their targets. Then Select all + Delete of all of them, and a sign-out with
// as many listed again: the main thread's time from the press until every end was handled and
// every row has left the list.
//
//   bench_downloadlist [--downloads N] [--seconds S] [--rate BYTES_PER_SECOND]
#include <nuvexa/emulator.h>

#include "core/app/settings.h"
#include "core/downloads/downloadingtablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "gui/components/transferlistview.h"
#include "gui/download/tabdownloading.h"
#include "state.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <vector>

using namespace nuvexa;
using namespace nuvexa::gui;

namespace {

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double threadCpuMs() { return threadCpuSeconds() * 1e3; }

// Times the event loop's turns through GLib's poll function: from the return of one poll()
// to the call of the next is one turn's work.
struct FrameClock {
    using PollFunc = int (*)(void *fds, unsigned count, int timeout);
    static FrameClock &instance()
    {
        static FrameClock clock;
        return clock;
    }
    bool install()
    {
        using ContextFn = void *(*)();
        using GetPollFn = PollFunc (*)(void *);
        using SetPollFn = void (*)(void *, PollFunc);
        const auto defaultContext = reinterpret_cast<ContextFn>(dlsym(RTLD_DEFAULT, "g_main_context_default"));
        const auto getPoll = reinterpret_cast<GetPollFn>(dlsym(RTLD_DEFAULT, "g_main_context_get_poll_func"));
        const auto setPoll = reinterpret_cast<SetPollFn>(dlsym(RTLD_DEFAULT, "g_main_context_set_poll_func"));
        if (!defaultContext || !getPoll || !setPoll)
            return false;
        void *context = defaultContext();
        real = getPoll(context);
        if (!real)
            return false;
        setPoll(context, &FrameClock::poll);
        return true;
    }
    void start()
    {
        cpuMs.clear();
        worstWallMs = 0;
        measuring = true;
        wake();
    }
    void stop() { measuring = false; }

    static int poll(void *fds, unsigned count, int timeout)
    {
        FrameClock &c = instance();
        c.block();
        const int r = c.real(fds, count, timeout);
        c.wake();
        return r;
    }
    void wake()
    {
        wokeCpu = threadCpuMs();
        wokeWall.start();
    }
    void block()
    {
        if (!measuring || !wokeWall.isValid())
            return;
        cpuMs.push_back(threadCpuMs() - wokeCpu);
        worstWallMs = std::max(worstWallMs, double(wokeWall.nsecsElapsed()) / 1e6);
    }

    PollFunc real = nullptr;
    bool measuring = false;
    double wokeCpu = 0;
    QElapsedTimer wokeWall;
    std::vector<double> cpuMs;
    double worstWallMs = 0;
};

double turnsLongest(const FrameClock &frames)
{
    return frames.cpuMs.empty() ? 0 : *std::max_element(frames.cpuMs.begin(), frames.cpuMs.end());
}

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

}  // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = argValue(args, QStringLiteral("--downloads"), 1000);
    const int seconds = argValue(args, QStringLiteral("--seconds"), 10);
    const int rate = argValue(args, QStringLiteral("--rate"), 64 * 1024);

    QTemporaryDir data;
    emu::Options options;
    options.dataDir = data.path().toStdString();
    options.saveState = false;
    options.workerThreads = count + 32;
    emu::Emulator emulator(options);
    std::string error;
    if (!emulator.start(&error)) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return 1;
    }
    qputenv("NUVEXA_CA_CERTS", QByteArray::fromStdString(emulator.caFile()));
    auto &settings = Settings::instance();
    settings.setText(keys::ApiUrl, QString::fromStdString(emulator.baseUrl()));
    const emu::Session session = emulator.state().createSession("1001");
    settings.setText(keys::SessionId, QString::fromStdString(session.id));
    settings.setText(keys::Token, QString::fromStdString(session.token));

    // Files large enough to outlast the measurement at the paced rate.
    const long long size = (long long)rate * (seconds + 200);
    QStringList links;
    for (int i = 0; i < count; ++i) {
        const auto node = emulator.state().createFile("1001", "0", "file-" + std::to_string(i) + ".bin", {size, ""});
        if (!node) {
            std::fprintf(stderr, "cannot create file %d\n", i);
            return 1;
        }
        links << QString::fromStdString(emulator.baseUrl()) + QStringLiteral("file/")
                + QString::fromStdString(node->code);
    }
    emu::Fault paced;
    paced.bytesPerSecond = rate;
    paced.times = -1;
    emulator.addFault("/storage/", paced);

    QTemporaryDir folder;
    DownloadModel model;
    model.setCurrentPopupSystemSavingLocation(folder.path());
    gui::TabDownloading page(&model);
    page.resize(1280, 760);
    page.show();

    // The event loop's turns. A turn runs from the loop waking up in poll() to its next poll():
    // the work of one frame, during which nothing can be drawn. The time spent blocked in
    // poll() is idle (a paint asked for then would be served at once) and is not a frame.
    // Qt's dispatcher on this platform is GLib's main loop: its poll function is wrapped.
    FrameClock &frames = FrameClock::instance();
    if (!frames.install())
        std::fprintf(stderr, "cannot time the event loop's turns (no GLib main loop)\n");
    // Started a hundred at a time (1,000 connections opened at once overrun the host's listen
    // queue), then measured once every download runs.
    QElapsedTimer ramp;
    ramp.start();
    // Listed as downloading: receiving, or waiting for one of the model's few slots.
    auto running = [&] {
        int n = 0;
        for (const Downloading &d : model.listDownloadingFile())
            n += d.state == DownloadState::downloading;
        return n;
    };
    auto receiving = [&] {
        int n = 0;
        for (const Downloading &d : model.listDownloadingFile())
            n += d.state == DownloadState::downloading && d.receivedBytes > 0;
        return n;
    };
    for (int from = 0; from < count; from += 100) {
        model.setListFileSelectedToDownload(links.mid(from, 100));
        model.getStorageDownloadMultiLink(model.listFileSelectedToDownload());
        const int want = std::min(count, from + 100);
        QElapsedTimer batch;
        batch.start();
        while (running() < want && batch.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const int started = running();
    const QStringList keys = model.listDownloadingFile().keys();
    std::printf("downloads listed as downloading: %d of %d, %d of them receiving (ramp-up %.1f s)\n", started, count,
                receiving(), ramp.elapsed() / 1000.0);

    const double cpu0 = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    frames.start();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    frames.stop();
    const double cpu = threadCpuSeconds() - cpu0;
    const double share = cpu / (wall.elapsed() / 1000.0) * 100.0;
    int still = running();
    std::printf("rows shown: %d, still running at the end: %d\n", page.table()->rowCount(), still);
    std::printf("main-thread CPU: %.1f %% of one core (target <= 25 %%)\n", share);
    std::vector<double> &turns = frames.cpuMs;
    std::sort(turns.begin(), turns.end());
    const auto over = std::count_if(turns.begin(), turns.end(), [](double ms) { return ms > 16.0; });
    const double p99 = turns.empty() ? 0 : turns[std::min(turns.size() - 1, turns.size() * 99 / 100)];
    std::printf("longest frame (one turn of the event loop, main-thread CPU): %.1f ms (target <= 16 ms); "
                "99th percentile %.2f ms; %lld of %zu turns over 16 ms\n",
                turns.empty() ? 0 : turns.back(), p99, (long long)over, turns.size());
    std::printf("longest turn in wall time (includes waiting for a core): %.1f ms; machine load %.1f\n",
                frames.worstWallMs, loadAverage());

    // From the press until the transfer thread has ended every download, the main thread has
    // handled their ends and the list has no row left: its CPU time, and its longest turn.
    const auto pressed = [&](const char *what, const std::function<void()> &press) {
        QCoreApplication::processEvents();
        const double cpu0 = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        frames.start();
        frames.wake();
        press();
        const double pressCpu = threadCpuMs() - cpu0;
        QTimer tick;  // wakes the loop to look again
        tick.start(20);
        // The running list lets ended rows go on its own paced tick: the figure counts until
        // they are gone from the screen too, not only until the transfers have ended.
        while ((model.urlSession()->liveCount() > 0 || page.table()->rowCount() > 0) && wall.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        frames.stop();
        const double longest = turnsLongest(frames);
        std::printf("%s of %d: %.1f ms main-thread CPU until every end was handled and the rows were gone, %.1f ms of "
                    "it in the press; "
                    "longest turn %.1f ms (target < 100 ms); rows left %d, machine load %.1f\n",
                    what, count, threadCpuMs() - cpu0, pressCpu, longest, page.table()->rowCount(), loadAverage());
    };
    pressed("Select all + Delete", [&] {
        page.list()->selectAll();
        QStringList keys;
        for (const QModelIndex &row : page.list()->selectedRowsInOrder())
            keys << page.table()->keyAt(row.row());
        page.deleteItems(keys);
    });
    // As many again, listed at once (their addresses are known); the paced host keeps a few
    // receiving and the rest waiting.
    DownloadingMap again;
    for (const QString &key : std::as_const(keys))
        again.insert(key, Downloading(QUrl(key).fileName(), key, folder.path(), key));
    model.setListDownloadingFile(again);
    model.downloadAll();
    QElapsedTimer settle;
    settle.start();
    while (receiving() < std::min(count, model.maxConcurrentDownloads()) && settle.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    pressed("sign-out with the downloads waiting", [&] { model.cancelAll(); });
    emulator.stop();
    return 0;
}
