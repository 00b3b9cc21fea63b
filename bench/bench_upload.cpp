// Upload throughput and memory: a large file sent by UploadModel and by curl to the same
// emulator in the same run, and a folder of many small files.
//
//   bench_upload [--size-mib N] [--runs N] [--files N] [--parallel N] [--view] [--table-drop N]
//
// --table-drop N (20,000 by default, 0 skips it) first drops a folder of N files on the file
// table's upload dialog (offscreen) and prints the main thread's CPU time from the drop until
// the whole folder is listed and Upload can be pressed, and the longest time the event loop
// was held in that while (targets for 20,000 files: < 200 ms in all, no block over 50 ms),
// with the CPU time the main thread spent in it and the longest block in CPU time alone (on a
// busy machine a block also holds the time the thread waited for a core).
//
// --view shows the running-uploads list (offscreen, 1280 x 800) while the folder uploads and
// prints the main thread's CPU share, the longest repaint of the list (one forced repaint per
// 16 ms tick, as a screen would ask), the longest stall of the event loop, and the memory
// after the last file and again after a quiet while. --size-mib 0 skips the large file.
//
// The emulator runs as its own process (nuvexa-emulator next to this build), so the peak
// memory printed is the client's alone. Its data and the source file live in /dev/shm when
// there is one, so that the disk's write-back does not decide the figures; the runs alternate
// which of the two goes first.
#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "core/net/apiclient.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadingtablemodel.h"
#include "core/uploads/uploadmodel.h"
#include "gui/upload/tabuploading.h"
#include "gui/upload/uploadfilepopup.h"

#include <QListView>
#include <QPushButton>
#include <QUrl>

#include "gui/components/transferlistview.h"
#include <QApplication>
#include <QTreeView>
#include <ctime>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <vector>

using namespace nuvexa;
using namespace nuvexa::gui;

namespace {

// Runs the event loop until `done` holds or `ms` have passed.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QTimer tick;
    tick.start(100);  // wakes the loop even when nothing else happens
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double peakRssMiB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

double currentRssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

double childCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double selfCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Times every paint of the widget it watches: the paint is delivered from inside the filter.
struct PaintTimer : QObject {
    long long count = 0, slow = 0;
    double worstMs = 0;
    bool inside = false;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || inside)
            return false;
        inside = true;
        QElapsedTimer t;
        t.start();
        QCoreApplication::sendEvent(watched, event);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        inside = false;
        ++count;
        slow += ms > 16.0;
        worstMs = std::max(worstMs, ms);
        return true;
    }
};

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool writeRandomFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(4 << 20, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (qint64 done = 0; done < size;) {
        gen.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        const qint64 n = std::min<qint64>(chunk.size(), size - done);
        if (f.write(chunk.constData(), n) != n)
            return false;
        done += n;
    }
    return true;
}

struct Bench {
    QString apiUrl;
    QString caFile;
    PersistenceController store{true};

    bool signIn()
    {
        bool done = false, ok = false;
        const QJsonObject body{{"user_email", "demo@nuvexa.test"},
                               {"password", "demo-pass-2026"},
                               {"app_key", Settings::instance().appKey()}};
        ApiClient::shared().post(apiUrl + "api/user/login", {{"Content-Type", "application/json; charset=UTF-8"}}, body,
                                 qApp, [&](const ApiOutcome &o) {
                                     const QJsonObject r = o.object();
                                     if (o.isReply() && r.value("code").toInt() == 200) {
                                         auto &s = Settings::instance();
                                         s.setText(keys::SessionId, r.value("session_id").toString());
                                         s.setText(keys::Token, r.value("token").toString());
                                         s.setText(keys::UserEmail, "demo@nuvexa.test");
                                         ok = true;
                                     }
                                     done = true;
                                 });
        waitFor([&] { return done; }, 20000);
        return ok && store.insertUser({0, "demo@nuvexa.test", QString(), QUuid::createUuid()});
    }

    // One upload address, asked for directly (for curl).
    QString uploadAddress(const QString &name, qint64 size)
    {
        QString location;
        bool done = false;
        const QJsonObject body{{"name", name},
                               {"size", QString::number(size)},
                               {"path", "/bench-curl"},
                               {"token", Settings::instance().logToken()},
                               {"secured", 0}};
        ApiClient::shared().post(apiUrl + "api/session/upload", ApiClient::jsonAndCookie(), body, qApp,
                                 [&](const ApiOutcome &o) {
                                     location = o.object().value("location").toString();
                                     done = true;
                                 });
        waitFor([&] { return done; }, 20000);
        if (location.startsWith("http://"))
            location = "https://" + location.mid(7);
        return location;
    }

    // Seconds curl needs to POST the file (streamed with -T, method POST), or -1.
    double curlUpload(const QString &file, qint64 size, double *cpu)
    {
        const QString url = uploadAddress(QFileInfo(file).fileName(), size);
        if (url.isEmpty())
            return -1;
        QProcess curl;
        const double cpuBefore = childCpuSeconds();
        QElapsedTimer t;
        t.start();
        curl.start("curl",
                   {"-sS", "--cacert", caFile, "-X", "POST", "-T", file, "-H", "Content-Type: application/octet-stream",
                    "-H", "Expect:", url});
        if (!curl.waitForFinished(600000) || curl.exitCode() != 0
            || !curl.readAllStandardOutput().contains("\"url\"")) {
            std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
            return -1;
        }
        const double secs = double(t.nsecsElapsed()) / 1e9;
        *cpu = childCpuSeconds() - cpuBefore;
        return secs;
    }

    // Seconds from the start of the file's upload to its record, or -1.
    double modelUpload(UploadModel &model, const QString &file, double *cpu)
    {
        model.clearSelectedFileToUpload();
        model.getDropFile({file});
        model.setSelectedFileUploadLocation("bench-client");
        QElapsedTimer t;
        double cpuStart = 0;
        bool recorded = false;
        QMetaObject::Connection c = QObject::connect(&model, &UploadModel::uploadingAdded, [&] {
            t.start();
            cpuStart = selfCpuSeconds();
        });
        QMetaObject::Connection c2 = QObject::connect(&model, &UploadModel::uploadingRemoved, [&] { recorded = true; });
        model.getUploadUrl(&store);
        model.acknowledgeAlert();
        const bool ok = waitFor([&] { return recorded; }, 600000);
        QObject::disconnect(c);
        QObject::disconnect(c2);
        if (!ok)
            return -1;
        *cpu = selfCpuSeconds() - cpuStart;
        return double(t.nsecsElapsed()) / 1e9;
    }
};

// The file table's upload dialog over a dropped folder of `files` files: the main thread's CPU
// seconds from the drop until the list holds the whole folder (painted once) and Upload is
// enabled, and the longest gap between two turns of the event loop meanwhile (a timer that
// asks every millisecond); false when it did not get there.
struct DropListing {
    double cpuSec = 0;
    double longestBlockMs = 0;
    // The main thread's CPU time within that block: on a busy machine the rest is time the
    // thread waited for a core.
    double longestBlockCpuMs = 0;
    // The longest block counted in CPU time alone.
    double longestCpuBlockMs = 0;
};
bool tableDropListing(const QString &folder, int files, DropListing *out)
{
    ListFileTableModel table;
    UploadModel model;
    bool walked = false;
    QObject::connect(&table, &ListFileTableModel::dropWalkFinished, [&] { walked = true; });
    {
        // The process's first dialog loads the fonts, the style and its icons; a drop comes
        // long after the window has done that.
        gui::UploadFilePopup first(&model, &table, QStringLiteral("Bench"));
        first.show();
        QElapsedTimer shown;
        shown.start();
        waitFor([&] { return shown.elapsed() > 200; }, 1000);
    }
    QElapsedTimer sinceTurn;
    double longest = 0;
    double cpuAtTurn = 0;
    QTimer turns;
    turns.setTimerType(Qt::PreciseTimer);
    turns.setInterval(1);
    const auto turn = [&] {
        const double wallMs = double(sinceTurn.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuSeconds();
        const double cpuMs = (cpu - cpuAtTurn) * 1000.0;
        if (wallMs > longest) {
            longest = wallMs;
            out->longestBlockCpuMs = cpuMs;
        }
        out->longestCpuBlockMs = std::max(out->longestCpuBlockMs, cpuMs);
        cpuAtTurn = cpu;
        sinceTurn.restart();
    };
    QObject::connect(&turns, &QTimer::timeout, turn);
    const double cpuStart = threadCpuSeconds();
    cpuAtTurn = cpuStart;
    sinceTurn.start();
    turns.start();
    auto dlg = std::make_unique<gui::UploadFilePopup>(&model, &table, QStringLiteral("Bench"),
                                                      QList<QUrl>{QUrl::fromLocalFile(folder)});
    dlg->show();
    const bool ok = waitFor([&] { return walked && dlg->uploadButton()->isEnabled(); }, 120000);
    dlg->pickedList()->viewport()->repaint();
    out->cpuSec = threadCpuSeconds() - cpuStart;
    turn();
    out->longestBlockMs = longest;
    turns.stop();
    return ok && dlg->pickedList()->model()->rowCount() == files + 1;
}

}  // namespace

int main(int argc, char *argv[])
{
    const QString tmp =
        QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir root(tmp + "/nuvexa-bench-upload-XXXXXX");
    for (const char *sub : {"home", "config", "data", "runtime", "emu", "files"})
        QDir(root.path()).mkpath(sub);
    qputenv("HOME", (root.path() + "/home").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (root.path() + "/data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root.path() + "/runtime").toUtf8());
    bool withView = false;
    int tableDrop = 20000;
    for (int i = 1; i < argc; ++i) {
        withView = withView || QByteArray(argv[i]) == "--view";
        if (QByteArray(argv[i]) == "--table-drop" && i + 1 < argc)
            tableDrop = QByteArray(argv[i + 1]).toInt();
    }
    const bool widgets = withView || tableDrop > 0;
    if (widgets && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> appHolder(widgets ? new QApplication(argc, argv)
                                                        : new QCoreApplication(argc, argv));
    QCoreApplication &app = *appHolder;
    Settings::instance().setSecretStore(std::make_shared<MemorySecretStore>());

    qint64 sizeMiB = 1024;
    int runs = 5;
    int files = 5000;
    int parallel = 0;  // 0: the model's defaults
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--size-mib")
            sizeMiB = args[++i].toLongLong();
        else if (args[i] == "--runs")
            runs = args[++i].toInt();
        else if (args[i] == "--files")
            files = args[++i].toInt();
        else if (args[i] == "--parallel")
            parallel = args[++i].toInt();
    }

    // 0. The file table's upload dialog listing a dropped folder.
    if (tableDrop > 0) {
        const QString folder = root.path() + "/files/dropped";
        QDir().mkpath(folder);
        for (int i = 0; i < tableDrop; ++i) {
            QFile f(QStringLiteral("%1/d%2.txt").arg(folder).arg(i));
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            f.write("x");
        }
        DropListing listing;
        if (!tableDropListing(folder, tableDrop, &listing)) {
            std::fprintf(stderr, "the table's dialog did not list the dropped folder\n");
            return 1;
        }
        std::printf("table drop of %d files: listed with %.0f ms of main-thread CPU (target < 200 ms), "
                    "longest block %.0f ms (target <= 50 ms; %.0f ms of it on the CPU), longest block in CPU "
                    "time %.0f ms\n",
                    tableDrop, listing.cpuSec * 1000.0, listing.longestBlockMs, listing.longestBlockCpuMs,
                    listing.longestCpuBlockMs);
        QDir(folder).removeRecursively();
    }

    // The emulator, as its own process.
    QProcess emulator;
    const QString exe = QCoreApplication::applicationDirPath() + "/../emulator/nuvexa-emulator";
    // The emulator ends with this program, however it ends.
    emulator.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    emulator.start(exe, {"--data", root.path() + "/emu", "--quiet"});
    if (!emulator.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(exe));
        return 1;
    }
    QByteArray line;
    waitFor(
        [&] {
            line += emulator.readAllStandardOutput();
            return line.contains('\n');
        },
        20000);
    const QString base = QString::fromUtf8(line.trimmed()).section(' ', 1);
    if (!base.startsWith("https://")) {
        std::fprintf(stderr, "emulator did not start: %s\n", line.constData());
        return 1;
    }
    Bench bench;
    bench.apiUrl = base;
    bench.caFile = root.path() + "/emu/ca.pem";
    qputenv("NUVEXA_CA_CERTS", QFile::encodeName(bench.caFile));
    Settings::instance().setText(keys::ApiUrl, base);
    if (!bench.signIn()) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }

    UploadModel model;
    if (parallel > 0) {
        model.setMaxConcurrentUploads(parallel);
        model.setMaxAddressRequests(parallel);
    }
    const double idleRss = currentRssMiB();

    // 1. One large file.
    if (sizeMiB > 0) {
        const QString big = root.path() + "/files/big.bin";
        const qint64 size = sizeMiB << 20;
        if (!writeRandomFile(big, size)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(big));
            return 1;
        }
        std::vector<double> clientSecs, curlSecs, clientCpu, curlCpu;
        // Stored uploads are dropped between runs (the state keeps their records).
        auto dropBlobs = [&] {
            QDir blobs(root.path() + "/emu/blobs");
            for (const QFileInfo &fi : blobs.entryInfoList(QDir::Files))
                if (fi.size() > (64 << 20))
                    QFile::remove(fi.absoluteFilePath());
        };
        for (int r = 0; r < runs; ++r) {
            double c = -1, m = -1, cCpu = 0, mCpu = 0;
            for (int k = 0; k < 2; ++k) {
                if ((k == 0) == (r % 2 == 0))
                    c = bench.curlUpload(big, size, &cCpu);
                else
                    m = bench.modelUpload(model, big, &mCpu);
                dropBlobs();
            }
            if (c < 0 || m < 0) {
                std::fprintf(stderr, "upload failed (curl %.2f, client %.2f)\n", c, m);
                return 1;
            }
            curlSecs.push_back(c);
            curlCpu.push_back(cCpu);
            clientSecs.push_back(m);
            clientCpu.push_back(mCpu);
            std::printf("run %d: curl %.2f s, client %.2f s\n", r + 1, c, m);
            std::fflush(stdout);
        }
        const double mib = double(size) / (1 << 20);
        const double curlRate = mib / median(curlSecs);
        const double clientRate = mib / median(clientSecs);
        std::printf("file of %.0f MiB, median of %d runs\n", mib, runs);
        std::printf("  curl -T:      %.2f s, %.0f MiB/s, CPU %.2f s\n", median(curlSecs), curlRate, median(curlCpu));
        std::printf("  UploadModel:  %.2f s, %.0f MiB/s, CPU %.2f s\n", median(clientSecs), clientRate,
                    median(clientCpu));
        std::printf("  ratio client/curl: %.2f\n", clientRate / curlRate);
        std::printf("  client memory: %.1f MiB before, peak %.1f MiB\n", idleRss, peakRssMiB());
        std::fflush(stdout);
        QFile::remove(big);
    }

    // 2. A folder of many small files.
    if (files > 0) {
        const QString folder = root.path() + "/files/many";
        QDir().mkpath(folder);
        for (int i = 0; i < files; ++i) {
            QFile f(QStringLiteral("%1/f%2.txt").arg(folder).arg(i));
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            f.write(QByteArray(1024 + (i % 7) * 512, char('a' + i % 26)));
        }
        // The running-uploads list on screen. Qt paints it when it changes, as a screen would;
        // every paint of its rows is timed, and a 16 ms tick measures how long the event loop
        // was held up beyond one frame.
        std::unique_ptr<gui::TabUploading> list;
        PaintTimer paints;
        QTimer frames;
        QElapsedTimer sinceTick;
        double worstGapMs = 0;
        if (withView) {
            list = std::make_unique<gui::TabUploading>(&model, nullptr, &bench.store);
            list->resize(1280, 800);
            list->show();
            list->view()->viewport()->installEventFilter(&paints);
            frames.setTimerType(Qt::PreciseTimer);
            frames.setInterval(16);
            QObject::connect(&frames, &QTimer::timeout, [&] {
                if (sinceTick.isValid())
                    worstGapMs = std::max(worstGapMs, double(sinceTick.nsecsElapsed()) / 1e6 - 16.0);
                sinceTick.start();
            });
            frames.start();
        }
        const double rssBefore = currentRssMiB();
        const double threadCpuStart = threadCpuSeconds();
        double rssMax = rssBefore;
        int recorded = 0;
        QObject::connect(&model, &UploadModel::uploadingRemoved, [&] {
            if (++recorded % 50 == 0)
                rssMax = std::max(rssMax, currentRssMiB());
        });
        QElapsedTimer t;
        t.start();
        const double cpuStart = selfCpuSeconds();
        model.clearSelectedFileToUpload();
        model.setSelectedFileUploadLocation("bench-many");
        model.getDropFile({folder});
        const double walkSecs = double(t.nsecsElapsed()) / 1e9;
        model.getUploadUrl(&bench.store);
        model.acknowledgeAlert();
        const bool ok = waitFor([&] { return recorded == files; }, 1800000);
        const double secs = double(t.nsecsElapsed()) / 1e9;
        if (!ok) {
            std::fprintf(stderr, "folder upload did not finish\n");
            return 1;
        }
        const double mainCpu = threadCpuSeconds() - threadCpuStart;
        const double rssAtEnd = currentRssMiB();
        std::printf("folder of %d files: %.2f s (walk %.3f s), %.0f files/s, CPU %.2f s\n", files, secs, walkSecs,
                    files / secs, selfCpuSeconds() - cpuStart);
        if (!withView)
            std::printf("  main-thread CPU: %.2f s of %.2f s = %.1f %% of one core\n", mainCpu, secs,
                        100.0 * mainCpu / secs);
        if (withView) {
            frames.stop();
            // Memory after the last file, and again after a quiet while with the list shown.
            waitFor([] { return false; }, 5000);
            const double rssLater = currentRssMiB();
            std::printf("  with the running list on screen (%s):\n", qPrintable(QGuiApplication::platformName()));
            std::printf("    main-thread CPU: %.2f s of %.2f s = %.1f %% of one core (target <= 25 %%)\n", mainCpu,
                        secs, 100.0 * mainCpu / secs);
            std::printf("    frames: %lld paints of the list, worst %.2f ms, %lld over 16 ms (target: none); "
                        "longest event-loop stall beyond a frame %.2f ms\n",
                        paints.count, paints.worstMs, paints.slow, worstGapMs);
            std::printf("    memory: %.1f MiB before, %.1f MiB after the last file, %.1f MiB 5 s later "
                        "(change %+.1f MiB); rows left: %d\n",
                        rssBefore, rssAtEnd, rssLater, rssLater - rssAtEnd, list->rows()->rowCount());
        }
        std::printf("  client memory: %.1f MiB before, at most %.1f MiB during, %.1f MiB after; "
                    "records stored: %lld; most files open at once: %d\n",
                    rssBefore, rssMax, currentRssMiB(),
                    (long long)bench.store.fetchUploaded("demo@nuvexa.test")->size(),
                    model.engine()->peakOpenFileCount());
    }
    emulator.terminate();
    emulator.waitForFinished(10000);
    return 0;
}
