// Memory over many small uploads one after another: N files of a few KiB (1,000 by default),
// each picked and sent on its own through UploadModel once the one before it is recorded, as a
// user sends one file after another. Prints, every K uploads, the client's memory (RSS) and
// the allocator's live heap and free bytes it holds, then the growth per upload over the second
// half of the run (target: levelled, about nothing) and the memory again after a quiet while.
//
//   bench_uploadrss [--uploads N] [--every K] [--gap-ms G] [--dialog]
//
// --gap-ms waits G ms after each record before the next pick (0 by default: at once).
// --dialog sends each file as a user does (offscreen): the upload page's dialog opens with the
// file dropped on it and lists the top level, its folder "Inbox" is tapped, the terms are agreed to and
// Upload is clicked, while the running-uploads list is shown. The
// emulator runs as its own process (nuvexa-emulator next to this build), so the memory printed
// is the client's alone; its data and the files live in /dev/shm when there is one.
#include "benchhome.h"

#include "core/app/settings.h"
#include "core/net/apiclient.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadmodel.h"
#include "gui/upload/popupupload.h"
#include "gui/upload/tabuploading.h"
#include "gui/upload/uploadlocationtree.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QUrl>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/prctl.h>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace nuvexa;

namespace {

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

double currentRssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

// The allocator's bytes in use (live heap) and the free bytes its arenas keep, in MiB.
struct Heap {
    double liveMiB = 0;
    double freeMiB = 0;
};
Heap heapNow()
{
    Heap h;
#if defined(__GLIBC__)
    const struct mallinfo2 m = mallinfo2();
    h.liveMiB = double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
    h.freeMiB = double(m.fordblks) / (1024.0 * 1024.0);
#endif
    return h;
}

// Runs the event loop until `done` holds or `ms` have passed.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QTimer tick;
    tick.start(50);  // wakes the loop even when nothing else happens
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

const char *const kEmail = "rss@nuvexa.test";
const char *const kPassword = "rss-pass-2026";

// An account with one folder, "Inbox", the dialog's target.
bool writeSeed(const QString &path)
{
    const QJsonObject inbox{{"name", "Inbox"}, {"type", "folder"}, {"code", "Inbox00001"}, {"children", QJsonArray{}}};
    const QJsonObject account{{"email", kEmail},
                              {"password", kPassword},
                              {"userId", "3002"},
                              {"name", "Rss Bench"},
                              {"files", QJsonArray{inbox}}};
    QFile f(path);
    return f.open(QIODevice::WriteOnly)
        && f.write(QJsonDocument(QJsonObject{{"accounts", QJsonArray{account}}}).toJson()) > 0;
}

bool signIn(const QString &apiUrl)
{
    bool done = false, ok = false;
    const QJsonObject body{{"user_email", kEmail}, {"password", kPassword}, {"app_key", Settings::instance().appKey()}};
    ApiClient::shared().post(apiUrl + "api/user/login", {{"Content-Type", "application/json; charset=UTF-8"}}, body,
                             qApp, [&](const ApiOutcome &o) {
                                 const QJsonObject r = o.object();
                                 if (o.isReply() && r.value("code").toInt() == 200) {
                                     auto &s = Settings::instance();
                                     s.setText(keys::SessionId, r.value("session_id").toString());
                                     s.setText(keys::Token, r.value("token").toString());
                                     s.setText(keys::UserEmail, QString::fromLatin1(kEmail));
                                     ok = true;
                                 }
                                 done = true;
                             });
    waitFor([&] { return done; }, 20000);
    return ok;
}

}  // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    bench::usePrivateHome(home);
    QApplication app(argc, argv);
    bench::nameAndSecrets();
    const QStringList args = app.arguments();
    const bool dialog = args.contains(QStringLiteral("--dialog"));
    const int uploads = std::max(2, argValue(args, QStringLiteral("--uploads"), 1000));
    const int every = std::max(1, argValue(args, QStringLiteral("--every"), 100));
    const int gapMs = std::max(0, argValue(args, QStringLiteral("--gap-ms"), 0));

    const QString tmp =
        QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir root(tmp + "/nuvexa-bench-uploadrss-XXXXXX");
    const QString files = root.path() + "/files";
    QDir().mkpath(files);
    QStringList paths;
    for (int i = 0; i < uploads; ++i) {
        const QString path = QStringLiteral("%1/note-%2.txt").arg(files).arg(i, 5, 10, QLatin1Char('0'));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(1024 + (i % 7) * 512, char('a' + i % 26))) <= 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        paths << path;
    }

    QProcess emulator;
    const QString exe = QCoreApplication::applicationDirPath() + "/../emulator/nuvexa-emulator";
    // The emulator ends with this program, however it ends.
    emulator.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    const QString seed = root.path() + "/seed.json";
    if (!writeSeed(seed)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(seed));
        return 1;
    }
    emulator.start(exe, {"--seed", seed, "--data", root.path() + "/emu", "--quiet"});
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
    qputenv("NUVEXA_CA_CERTS", QFile::encodeName(root.path() + "/emu/ca.pem"));
    Settings::instance().setText(keys::ApiUrl, base);
    if (!signIn(base)) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    PersistenceController store(true);
    if (!store.insertUser({0, QString::fromLatin1(kEmail), QString(), QUuid::createUuid()})) {
        std::fprintf(stderr, "cannot make the history\n");
        return 1;
    }

    UploadModel model;
    int recorded = 0;
    QObject::connect(&model, &UploadModel::uploadingRemoved, [&] { ++recorded; });
    std::unique_ptr<gui::TabUploading> running;
    if (dialog) {
        running = std::make_unique<gui::TabUploading>(&model, nullptr, &store);
        running->resize(1280, 800);
        running->show();
        // The upload page lists the account's top level when it is shown; the dialog shows it.
        model.getFolderList();
        if (!waitFor([&] { return !model.listFolder().isEmpty(); }, 30000)) {
            std::fprintf(stderr, "no top listing\n");
            return 1;
        }
    }
    // One upload through the upload page's dialog, as a user sends it.
    const auto sendByDialog = [&](const QString &path) {
        auto dlg = std::make_unique<gui::PopupUpload>(&model, QList<QUrl>{QUrl::fromLocalFile(path)}, nullptr, &store);
        dlg->resize(900, 700);
        dlg->show();
        gui::UploadLocationTree *tree = dlg->tree();
        if (!waitFor([&] { return tree->findRow(QStringLiteral("Inbox00001")).isValid(); }, 30000))
            return false;
        tree->tap(tree->findRow(QStringLiteral("Inbox00001")));
        dlg->termsCheckBox()->setChecked(true);
        if (!waitFor([&] { return dlg->uploadButton()->isEnabled(); }, 30000))
            return false;
        dlg->uploadButton()->click();
        model.acknowledgeAlert();
        dlg->close();
        return true;
    };
    std::printf("%d uploads of 1-4 KiB one after another%s%s\n", uploads,
                gapMs > 0 ? qPrintable(QStringLiteral(", %1 ms apart").arg(gapMs)) : "",
                dialog ? ", each through the upload dialog" : "");
    std::printf("%8s %10s %12s %12s\n", "uploads", "RSS MiB", "live MiB", "free MiB");
    const Heap h0 = heapNow();
    std::printf("%8d %10.1f %12.1f %12.1f\n", 0, currentRssMiB(), h0.liveMiB, h0.freeMiB);
    std::fflush(stdout);
    std::vector<double> rss;  // after each K uploads
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < uploads; ++i) {
        if (dialog) {
            if (!sendByDialog(paths.at(i))) {
                std::fprintf(stderr, "the upload dialog did not send upload %d\n", i + 1);
                return 1;
            }
        } else {
            model.clearSelectedFileToUpload();
            model.getDropFile({paths.at(i)});
            model.setSelectedFileUploadLocation(QStringLiteral("bench-rss"));
            model.setIsSaveToSecureArea(false);
            model.getUploadUrl(&store);
            model.acknowledgeAlert();
        }
        if (!waitFor([&] { return recorded == i + 1; }, 60000)) {
            std::fprintf(stderr, "upload %d was not recorded\n", i + 1);
            return 1;
        }
        if (gapMs > 0)
            waitFor([] { return false; }, gapMs);
        if ((i + 1) % every == 0 || i + 1 == uploads) {
            const Heap h = heapNow();
            rss.push_back(currentRssMiB());
            std::printf("%8d %10.1f %12.1f %12.1f\n", i + 1, rss.back(), h.liveMiB, h.freeMiB);
            std::fflush(stdout);
        }
    }
    const double secs = double(t.nsecsElapsed()) / 1e9;
    // The growth from the middle sample to the last, per upload.
    const std::size_t mid = (rss.size() - 1) / 2;
    const int between = int(rss.size() - 1 - mid) * every;
    std::printf("%d uploads in %.1f s; RSS growth over the second half: %.1f KiB an upload (%.1f -> %.1f MiB)\n",
                uploads, secs, between > 0 ? (rss.back() - rss.at(mid)) * 1024.0 / between : 0.0, rss.at(mid),
                rss.back());
    waitFor([] { return false; }, 2000);
    const Heap h = heapNow();
    std::printf("after 2 s quiet: RSS %.1f MiB, live %.1f MiB, free %.1f MiB\n", currentRssMiB(), h.liveMiB, h.freeMiB);
    emulator.terminate();
    emulator.waitForFinished(10000);
    return 0;
}
