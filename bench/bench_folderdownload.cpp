// A folder link picked whole: 2,000 files (4 KiB to 2 MiB) downloaded through the download model
// against `curl --parallel --parallel-max 6` fetching the same 2,000 storage addresses, in the
// same run, from an emulator in a child process (so that the memory and CPU figures are the
// client's own), in rounds that alternate who goes first. Prints every round's wall times, the
// ratio of their medians, each side's CPU time in all and per file (the client's by thread), the
// new connections each side made, the client's time from the press to its first byte and to its
// last address, the files finished byte for byte, the client's peak RSS and its RSS 5 s after
// the end. The machine's load average is printed at the start and the end. Then the main-thread
// times of the folder-link dialog at 10,000 listed files (Select all, one tick, a second Get
// list) and of Select all + Delete over 2,000 finished records.
//
// The client's CPU is this process's own (RUSAGE_SELF; the emulator's threads are in the child).
// curl's is that of the children waited for while it ran (RUSAGE_CHILDREN): curl alone, since
// the emulator's process is waited for only at the very end.
//
//   bench_folderdownload [--files N] [--rounds N] [--dialog-files N] [--records N]
//                        [--downloads-only] [--client-only]
// --downloads-only leaves out the dialog and the finished list; --client-only also leaves out
// curl (for a profile of the client alone, e.g. under perf or callgrind).
#include <nuvexa/emulator.h>

#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/net/transferengine.h"
#include "core/store/persistencecontroller.h"
#include "core/transfers/finishedtablemodel.h"
#include "gui/components/transferlistview.h"
#include "gui/download/popupdownloadfolderurl.h"
#include "gui/download/tabdownloaded.h"
#include "state.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace nuvexa;
using namespace nuvexa::gui;

namespace {

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CPU seconds (user and system) of this process, or of its children that have ended.
double processCpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time of each live thread of this process, in ms, by thread id (with its name): the
// kernel's own count, to the nanosecond.
struct ThreadCpu {
    QString name;
    double ms = 0;
};
QHash<QString, ThreadCpu> threadCpu()
{
    QHash<QString, ThreadCpu> threads;
    const QString self = QString::number(getpid());
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (!stat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = tid == self ? QStringLiteral("main") : QString::fromUtf8(comm.readAll().trimmed());
        threads.insert(tid, {name, stat.readAll().split(' ').first().toDouble() / 1e6});
    }
    return threads;
}

// What each thread (grouped by name) spent since `before`, largest first; what threads that
// ended meanwhile spent is the rest of `totalMs`.
QString threadCpuSince(const QHash<QString, ThreadCpu> &before, double totalMs)
{
    QMap<QString, double> byName;
    double sum = 0;
    const auto now = threadCpu();
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const double ms = it->ms - before.value(it.key()).ms;
        byName[it->name] += ms;
        sum += ms;
    }
    if (totalMs - sum > 5)
        byName[QStringLiteral("(ended threads)")] += totalMs - sum;
    std::vector<std::pair<double, QString>> sorted;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        if (it.value() >= 5)
            sorted.emplace_back(it.value(), it.key());
    std::sort(sorted.rbegin(), sorted.rend());
    QStringList parts;
    for (const auto &[ms, name] : sorted)
        parts << QStringLiteral("%1 %2 s").arg(name).arg(ms / 1000.0, 0, 'f', 2);
    return parts.join(QStringLiteral(", "));
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// "VmRSS" or "VmHWM" of this process, in MiB.
double memoryMiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(strlen(field)) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

QByteArray sha(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// Runs the event loop, sleeping between events, until `done` holds or `limitMs` passed. (The
// processEvents() overload with a time limit never sleeps: it would spin the main thread.)
bool waitUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    QTimer tick;  // wakes the loop to look again
    tick.start(20);
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// ---- the emulator's side (a child process) ----

// Serves a folder of `files` files (sizes spread evenly on a log scale from 4 KiB to 2 MiB,
// the same in every run) and one of `dialogFiles` tiny files; prints one JSON line with what
// the client needs, then serves until killed. Its stored files go in `dataDir`, which the client
// made and removes: this process ends by SIGKILL and cleans nothing up.
int serve(int files, int dialogFiles, const QString &dataDir)
{
    emu::Options options;
    options.dataDir = dataDir.toStdString();
    options.saveState = false;
    emu::Emulator emulator(options);
    std::string error;
    if (!emulator.start(&error)) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return 1;
    }
    emu::State &state = emulator.state();
    const auto folder = state.createFolder("1001", "0", "Bench folder");
    const auto dialogFolder = state.createFolder("1001", "0", "Bench checklist");
    if (!folder || !dialogFolder)
        return 1;
    std::mt19937_64 random(20260101);
    std::uniform_real_distribution<double> exponent(std::log(4096.0), std::log(2.0 * 1024 * 1024));
    QJsonArray list;
    for (int i = 0; i < files; ++i) {
        const long long size = static_cast<long long>(std::exp(exponent(random)));
        char name[32];
        std::snprintf(name, sizeof name, "photo-%04d.jpg", i);
        const auto node = state.createFile("1001", folder->code, name, {size, ""});
        if (!node)
            return 1;
        // Written now, so that neither side pays for making the stored files.
        const std::string blob = state.blobPath(node->code);
        list.append(QJsonObject{{"code", QString::fromStdString(node->code)},
                                {"name", QString::fromLatin1(name)},
                                {"size", double(size)},
                                {"blob", QString::fromStdString(blob)}});
    }
    for (int i = 0; i < dialogFiles; ++i)
        state.createFile("1001", dialogFolder->code, "item-" + std::to_string(i) + ".bin", {16, ""});
    const emu::Session session = state.createSession("1001");
    const QJsonObject ready{{"base", QString::fromStdString(emulator.baseUrl())},
                            {"ca", QString::fromStdString(emulator.caFile())},
                            {"session", QString::fromStdString(session.id)},
                            {"token", QString::fromStdString(session.token)},
                            {"folder", QString::fromStdString(folder->code)},
                            {"dialogFolder", QString::fromStdString(dialogFolder->code)},
                            {"files", list}};
    std::cout << QJsonDocument(ready).toJson(QJsonDocument::Compact).toStdString() << std::endl;
    pause();  // until the client ends this process
    return 0;
}

// ---- the client's side ----

struct Served {
    QJsonObject ready;
    QString base;
    QString folderLink(const char *member) const
    {
        return base + QStringLiteral("folder/") + ready.value(QLatin1String(member)).toString();
    }
};

// Files of `files` that lie in `folder` under their names, byte for byte.
int filesExact(const QJsonArray &files, const QString &folder)
{
    int exact = 0;
    for (const QJsonValue &v : files) {
        const QJsonObject f = v.toObject();
        const QString saved = folder + QLatin1Char('/') + f.value(QLatin1String("name")).toString();
        exact += QFileInfo(saved).size() == qint64(f.value(QLatin1String("size")).toDouble())
            && sha(saved) == sha(f.value(QLatin1String("blob")).toString());
    }
    return exact;
}

// The bench's user, stored and signed in.
UserEntity signedInUser(PersistenceController &store)
{
    UserEntity user;
    user.email = QStringLiteral("bench@nuvexa.test");
    user.userId = QUuid::createUuid();
    store.insertUser(user);
    Settings::instance().setText(keys::UserEmail, user.email);
    return user;
}

struct ClientRun {
    double ms = -1;
    double firstByteMs = -1;
    double addressesMs = -1;
    int connections = 0;
    int exact = 0;
    double rssStart = -1;
    double rssAfter = -1;
    double cpuS = -1;
};

// The client: the dialog's steps without the dialog (list, tick all, Download), into a fresh
// folder. With `memory`, the RSS at the press and 5 s after the end are taken too.
ClientRun runClient(const Served &s, PersistenceController &store, const QString &email, int count, bool memory)
{
    const QJsonArray files = s.ready.value(QLatin1String("files")).toArray();
    ClientRun run;
    QTemporaryDir clientDir;
    DownloadModel model;
    model.setCurrentPopupSystemSavingLocation(clientDir.path());
    model.setContext(&store);
    bool listed = false;
    QObject::connect(&model, &DownloadModel::listFileFromFolderChanged, [&] { listed = true; });
    model.getListFileFromFolderLinkCode(s.folderLink("folder"));
    if (!waitUntil([&] { return listed; }, 60000)) {
        std::printf("the folder could not be listed\n");
        return run;
    }
    model.setListFileSelectedToDownload(model.listFileFromFolder().keys());
    const auto recorded = [&] {
        const auto rows = store.fetchDownloaded(email);
        return rows ? int(rows->size()) : 0;
    };
    const int recordedBefore = recorded();
    int finished = 0;
    QObject::connect(&model, &DownloadModel::downloadRemoved, [&] { ++finished; });
    // The start: the client as the user has it when pressing Download.
    if (memory)
        run.rssStart = memoryMiB("VmRSS");
    QElapsedTimer wall;
    QObject::connect(&model, &DownloadModel::isLoadingFileInFolderDataChanged, [&](bool busy) {
        if (!busy)
            run.addressesMs = double(wall.elapsed());
    });
    QObject::connect(model.urlSession(), &TransferEngine::progress, [&](TransferId, qint64 done, qint64) {
        if (done > 0 && run.firstByteMs < 0)
            run.firstByteMs = double(wall.elapsed());
    });
    const int connections0 = model.urlSession()->connectionsMade();
    const double cpu0 = threadCpuMs();
    const double processCpu0 = processCpuSeconds(RUSAGE_SELF);
    const auto threads0 = threadCpu();
    wall.start();
    model.getStorageDownloadMultiLink(model.listFileSelectedToDownload());
    // Ends when every file is recorded or nothing moves any more: none downloading, none
    // waiting its turn (a quick first file can end while every other one still waits) and none
    // finished whose record is still to be written (it leaves the list a moment later).
    const auto settled = [&] {
        if (finished >= count)
            return true;
        const auto &list = model.listDownloadingFile();
        return finished > 0 && std::none_of(list.cbegin(), list.cend(), [](const Downloading &d) {
                   return d.state == DownloadState::downloading || d.state == DownloadState::waiting
                       || d.state == DownloadState::finished;
               });
    };
    waitUntil(settled, 30 * 60 * 1000);
    run.ms = double(wall.elapsed());
    run.connections = model.urlSession()->connectionsMade() - connections0;
    run.cpuS = processCpuSeconds(RUSAGE_SELF) - processCpu0;
    std::printf("  client: %.2f s (first byte after %.3f s, last address in after %.2f s), %d new connections, "
                "CPU %.2f s, %.2f ms a file (main thread %.2f s); %d recorded, %d listed still\n",
                run.ms / 1000.0, run.firstByteMs / 1000.0, run.addressesMs / 1000.0, run.connections, run.cpuS,
                run.cpuS * 1000.0 / count, (threadCpuMs() - cpu0) / 1000.0, recorded() - recordedBefore,
                int(model.listDownloadingFile().size()));
    std::printf("    CPU by thread: %s\n", qPrintable(threadCpuSince(threads0, run.cpuS * 1000.0)));
    if (memory) {
        QElapsedTimer rest;
        rest.start();
        waitUntil([&] { return rest.elapsed() >= 5000; }, 6000);
        run.rssAfter = memoryMiB("VmRSS");
    }
    run.exact = filesExact(files, clientDir.path());
    return run;
}

struct CurlRun {
    double ms = -1;
    double cpuS = -1;
    int connections = 0;
    int exact = 0;
};

// curl: the same storage addresses, six at a time, into a fresh folder.
CurlRun runCurl(const Served &s)
{
    const QJsonArray files = s.ready.value(QLatin1String("files")).toArray();
    QTemporaryDir curlDir;
    QFile config(curlDir.filePath(QStringLiteral("urls.cfg")));
    config.open(QIODevice::WriteOnly);
    QDir().mkpath(curlDir.filePath(QStringLiteral("out")));
    for (const QJsonValue &v : files) {
        const QJsonObject f = v.toObject();
        const QString name = f.value(QLatin1String("name")).toString();
        const QString url = s.base + QStringLiteral("storage/") + f.value(QLatin1String("code")).toString()
            + QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(name));
        config.write("url = \"" + url.toUtf8() + "\"\noutput = \""
                     + curlDir.filePath(QStringLiteral("out/") + name).toUtf8() + "\"\n");
    }
    config.close();
    QProcess curl;
    const double cpu0 = processCpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer curlWall;
    curlWall.start();
    // Each transfer writes the connections it opened (libcurl's count) on a line of its own.
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("--parallel"), QStringLiteral("--parallel-max"), QStringLiteral("6"),
                QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--write-out"),
                QStringLiteral("%{num_connects}\\n"), QStringLiteral("--cacert"),
                s.ready.value(QLatin1String("ca")).toString(), QStringLiteral("--config"), config.fileName()});
    curl.waitForFinished(30 * 60 * 1000);
    CurlRun run;
    run.ms = double(curlWall.elapsed());
    for (const QByteArray &line : curl.readAllStandardOutput().split('\n'))
        run.connections += line.trimmed().toInt();
    // Only curl was waited for meanwhile: the emulator's process is waited for at the end.
    run.cpuS = processCpuSeconds(RUSAGE_CHILDREN) - cpu0;
    std::printf("  curl: %.2f s, %d new connections, CPU %.2f s, %.2f ms a file\n", run.ms / 1000.0, run.connections,
                run.cpuS, run.cpuS * 1000.0 / int(files.size()));
    run.exact = filesExact(files, curlDir.filePath(QStringLiteral("out")));
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// Both sides write hundreds of megabytes of new files, and how fast the kernel takes them
// depends on the pages the other side just freed: the rounds alternate who goes first, and
// the medians are compared.
void printDownloads(const Served &s, int count, int rounds, bool withCurl)
{
    const QJsonArray files = s.ready.value(QLatin1String("files")).toArray();
    double totalBytes = 0;
    for (const QJsonValue &v : files)
        totalBytes += v.toObject().value(QLatin1String("size")).toDouble();
    std::printf("folder: %d files, %.1f MiB; %d rounds, each side going first in turn\n", count, totalBytes / 1048576.0,
                rounds);

    // The history on disk, as the application keeps it: each finished file commits a row.
    QTemporaryDir storeDir;
    PersistenceController store(false, storeDir.filePath(QStringLiteral("DownloadFile.sqlite")));
    const UserEntity user = signedInUser(store);
    std::vector<double> clientMs;
    std::vector<double> curlMs;
    std::vector<double> clientCpu;
    std::vector<double> curlCpu;
    ClientRun first;
    int clientExact = count;
    int curlExact = count;
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d:\n", round + 1);
        const auto client = [&] {
            const ClientRun run = runClient(s, store, user.email, count, round == 0);
            if (round == 0)
                first = run;
            clientMs.push_back(run.ms);
            clientCpu.push_back(run.cpuS);
            clientExact = std::min(clientExact, run.exact);
        };
        const auto viaCurl = [&] {
            if (!withCurl)
                return;
            const CurlRun run = runCurl(s);
            curlMs.push_back(run.ms);
            curlCpu.push_back(run.cpuS);
            curlExact = std::min(curlExact, run.exact);
        };
        if (round % 2 == 0) {
            client();
            viaCurl();
        } else {
            viaCurl();
            client();
        }
        if (withCurl)
            std::printf("  round ratio %.2f\n", clientMs.back() / curlMs.back());
    }
    const double peak = memoryMiB("VmHWM");
    const double client = median(clientMs);
    const double clientCpuPerFile = median(clientCpu) * 1000.0 / count;
    if (withCurl) {
        const double viaCurl = median(curlMs);
        const double curlCpuPerFile = median(curlCpu) * 1000.0 / count;
        std::printf("client (download model): median %.2f s; curl --parallel-max 6: median %.2f s; ratio %.2f (target "
                    "<= 0.9)\n",
                    client / 1000.0, viaCurl / 1000.0, client / viaCurl);
        std::printf("CPU a file, median: client %.2f ms, curl %.2f ms; ratio %.2f (target < 1)\n", clientCpuPerFile,
                    curlCpuPerFile, clientCpuPerFile / curlCpuPerFile);
    } else {
        std::printf("client (download model): median %.2f s, CPU a file %.2f ms\n", client / 1000.0, clientCpuPerFile);
    }
    std::printf("files finished byte-exact, worst round: client %d of %d (target all), curl %d of %d\n", clientExact,
                count, curlExact, count);
    std::printf("client peak RSS %.1f MiB (target <= 150); first round: RSS at start %.1f MiB, 5 s after the end "
                "%.1f MiB: +%.1f MiB (target <= 20)\n",
                peak, first.rssStart, first.rssAfter, first.rssAfter - first.rssStart);
}

// Wall and main-thread CPU time of `work` plus the events it posted.
void timed(const char *what, double targetMs, const std::function<void()> &work)
{
    QCoreApplication::processEvents();
    QElapsedTimer wall;
    const double cpu0 = threadCpuMs();
    wall.start();
    work();
    QCoreApplication::processEvents();
    std::printf("%s: %.1f ms main thread (%.1f ms CPU) (target < %.0f ms)\n", what, wall.nsecsElapsed() / 1e6,
                threadCpuMs() - cpu0, targetMs);
}

void printDialog(const Served &s, int count)
{
    QTemporaryDir saveDir;
    DownloadModel model;
    model.setCurrentPopupSystemSavingLocation(saveDir.path());
    model.setCurrentPopupLinkCodeDownloadUrl(s.folderLink("dialogFolder"));
    gui::PopupDownloadFolderUrl dialog(&model, s.folderLink("dialogFolder"), nullptr);
    dialog.show();
    bool listed = false;
    QObject::connect(&model, &DownloadModel::listFileFromFolderChanged, [&] { listed = true; });
    dialog.getListButton()->click();
    if (!waitUntil([&] { return listed && dialog.checklist()->count() == count; }, 60000)) {
        std::printf("the checklist was not filled\n");
        return;
    }
    std::printf("folder-link dialog, %d files listed:\n", count);
    timed("  Select all", 50, [&] { dialog.selectAllButton()->click(); });
    timed("  one tick", 50, [&] { dialog.checklist()->item(count / 2)->setCheckState(Qt::Unchecked); });
    // The second listing: the main thread's share, from the reply's arrival to the rows.
    listed = false;
    // The longest time the main thread went without coming back to its event loop: a timer
    // that fires on every pass of the loop measures the gaps between passes.
    QElapsedTimer sinceLastPass;
    double longestStallMs = 0;
    QTimer heartbeat;
    heartbeat.setInterval(0);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        if (sinceLastPass.isValid())
            longestStallMs = std::max(longestStallMs, sinceLastPass.nsecsElapsed() / 1e6);
        sinceLastPass.start();
    });
    heartbeat.start();
    dialog.getListButton()->click();
    const double cpu0 = threadCpuMs();
    QElapsedTimer busy;
    double busyMs = 0;
    QObject::connect(&model, &DownloadModel::listFileFromFolderChanged, [&] {
        if (!busy.isValid())
            busy.start();
    });
    waitUntil([&] { return listed; }, 60000);
    QCoreApplication::processEvents();
    heartbeat.stop();
    busyMs = busy.isValid() ? busy.nsecsElapsed() / 1e6 : -1;
    std::printf("  second Get list: longest main-thread block %.1f ms (target < 50 ms); %.1f ms after the listing "
                "was stored, %.1f ms main-thread CPU from the press to the rows (the loading overlay's animation "
                "included); selection %d, count %d\n",
                longestStallMs, busyMs, threadCpuMs() - cpu0, int(model.listFileSelectedToDownload().size()),
                dialog.countSelectedFile());
}

void printFinishedDelete(int count)
{
    PersistenceController store(true);
    const UserEntity user = signedInUser(store);
    const auto users = store.fetchUsers(user.email);
    for (int i = 0; i < count; ++i) {
        DownloadedFileEntity e;
        e.id = QUuid::createUuid();
        e.name = QStringLiteral("file-%1.bin").arg(i);
        e.size = QStringLiteral("1 KB");
        e.linkCode = QStringLiteral("https://w/file/%1").arg(i);
        e.location = QStringLiteral("/tmp");
        e.ofUser = users->first().rowId;
        store.insertDownloaded(e);
    }
    gui::TabDownloaded page(&store);
    page.resize(1000, 600);
    page.show();
    QCoreApplication::processEvents();
    std::printf("finished list, %d records:\n", page.table()->rowCount());
    timed("  Select all + Delete", 100, [&] {
        page.list()->selectAll();
        page.deleteRecords(page.list()->selectedRowsInOrder());
    });
    const auto left = store.fetchDownloaded(user.email);
    std::printf("  rows left %d, records left %d\n", page.table()->rowCount(), left ? int(left->size()) : -1);
}

}  // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const int files = argValue(args, QStringLiteral("--files"), 2000);
    const int dialogFiles = argValue(args, QStringLiteral("--dialog-files"), 10000);
    const int records = argValue(args, QStringLiteral("--records"), 2000);
    const int rounds = std::max(1, argValue(args, QStringLiteral("--rounds"), 4));
    const bool clientOnly = args.contains(QStringLiteral("--client-only"));
    const bool downloadsOnly = clientOnly || args.contains(QStringLiteral("--downloads-only"));
    if (args.contains(QStringLiteral("--serve"))) {
        QCoreApplication app(argc, argv);
        const qsizetype data = args.indexOf(QStringLiteral("--data"));
        if (data < 0 || data + 1 >= args.size())
            return 1;
        return serve(files, dialogFiles, args.at(data + 1));
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    QApplication app(argc, argv);

    // The emulator's stored files (hundreds of MiB), removed here once it has been killed.
    QTemporaryDir serverData;
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--serve"), QStringLiteral("--files"), QString::number(files),
                  QStringLiteral("--dialog-files"), QString::number(downloadsOnly ? 0 : dialogFiles),
                  QStringLiteral("--data"), serverData.path()});
    QByteArray line;
    while (!line.endsWith('\n') && server.waitForReadyRead(10 * 60 * 1000))
        line += server.readAllStandardOutput();
    Served s;
    s.ready = QJsonDocument::fromJson(line).object();
    s.base = s.ready.value(QLatin1String("base")).toString();
    if (s.base.isEmpty()) {
        std::fprintf(stderr, "the emulator did not start\n");
        return 1;
    }
    qputenv("NUVEXA_CA_CERTS", s.ready.value(QLatin1String("ca")).toString().toUtf8());
    auto &settings = Settings::instance();
    settings.setText(keys::ApiUrl, s.base);
    settings.setText(keys::SessionId, s.ready.value(QLatin1String("session")).toString());
    settings.setText(keys::Token, s.ready.value(QLatin1String("token")).toString());

    std::printf("machine load %.1f\n", loadAverage());
    printDownloads(s, files, rounds, !clientOnly);
    if (!downloadsOnly) {
        printDialog(s, dialogFiles);
        printFinishedDelete(records);
    }
    std::printf("machine load %.1f\n", loadAverage());
    server.kill();
    server.waitForFinished();
    return 0;
}
