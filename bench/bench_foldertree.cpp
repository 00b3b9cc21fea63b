// A folder of many folders in a folder tree: the upload dialog's location tree (offscreen)
// against an account whose folder "Many" holds N folders (20,000 by default). Each round opens
// the dialog, opens "Home", then "Many", waits until all N rows are in the tree, and closes the
// dialog; a first dialog showing only the top level comes before, so that what any first
// showing costs is not counted as the folders'. Prints for each round the main thread's CPU time from the tap on "Many"
// until its rows are in (the listing's reply read included), and the memory (RSS) before the dialog opened, with the
// rows shown and after the dialog closed; then what the rows cost per folder in the first round, and the last round's
// memory against the first's (targets: under 1 KiB a folder, the last round within 1.5 x the first).
//
//   bench_foldertree [--folders N] [--rounds R]
//
// The emulator runs as its own process (nuvexa-emulator next to this build), so the memory
// printed is the client's alone.
#include "benchhome.h"

#include "core/app/settings.h"
#include "core/folders/foldertreemodel.h"
#include "core/net/apiclient.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadmodel.h"
#include "gui/upload/popupupload.h"
#include "gui/upload/uploadlocationtree.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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
#include <ctime>
#include <functional>
#include <sys/prctl.h>
#include <vector>

using namespace nuvexa;
using namespace nuvexa::gui;

namespace {

const char *const kEmail = "tree@nuvexa.test";
const char *const kPassword = "tree-pass-2026";

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double currentRssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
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

// Lets the event loop run for `ms` (animations end, deferred deletions happen).
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    waitFor([&] { return t.elapsed() >= ms; }, ms + 1000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

bool writeSeed(const QString &path, int folders)
{
    const QJsonObject many{
        {"name", "Many"},
        {"type", "folder"},
        {"code", "Many000001"},
        {"children",
         QJsonArray{QJsonObject{{"generate", QJsonObject{{"count", folders}, {"prefix", "Folder "}, {"type", "0"}}}}}}};
    const QJsonObject account{{"email", kEmail},
                              {"password", kPassword},
                              {"userId", "3001"},
                              {"name", "Tree Bench"},
                              {"files", QJsonArray{many}}};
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    bench::usePrivateHome(home);
    QApplication app(argc, argv);
    bench::nameAndSecrets();
    const QStringList args = app.arguments();
    const int folders = std::max(1, argValue(args, QStringLiteral("--folders"), 20000));
    const int rounds = std::max(1, argValue(args, QStringLiteral("--rounds"), 8));

    QTemporaryDir root(QDir::tempPath() + "/nuvexa-bench-tree-XXXXXX");
    const QString seed = root.path() + "/seed.json";
    if (!writeSeed(seed, folders)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(seed));
        return 1;
    }
    QProcess emulator;
    const QString exe = QCoreApplication::applicationDirPath() + "/../emulator/nuvexa-emulator";
    // The emulator ends with this program, however it ends.
    emulator.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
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
        60000);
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
    // The upload page lists the account's top level when it is shown; the dialog shows it.
    model.getFolderList();
    if (!waitFor([&] { return !model.listFolder().isEmpty(); }, 30000)) {
        std::fprintf(stderr, "no top listing\n");
        return 1;
    }
    settle(200);

    // A first dialog, its top level shown, and closed: what any first showing costs (styles,
    // caches, the connection) is not counted as the folders'.
    {
        auto *dialog = new PopupUpload(&model, {}, nullptr, &store);
        dialog->resize(900, 700);
        dialog->show();
        waitFor([&] { return dialog->tree()->findRow(QStringLiteral("Many000001")).isValid(); }, 30000);
        settle(400);
        delete dialog;
        settle(300);
    }
    std::printf("upload dialog's tree, a folder of %d folders, %d rounds\n", folders, rounds);
    std::vector<double> cpu, shown, closed;
    double firstBefore = 0;
    for (int r = 0; r < rounds; ++r) {
        const double before = currentRssMiB();
        if (r == 0)
            firstBefore = before;
        auto *dialog = new PopupUpload(&model, {}, nullptr, &store);
        dialog->resize(900, 700);
        dialog->show();
        UploadLocationTree *tree = dialog->tree();
        FolderTreeModel *nodes = tree->folderTree();
        if (!waitFor([&] { return tree->findRow(QStringLiteral("home")).isValid(); }, 30000)) {
            std::fprintf(stderr, "no tree\n");
            return 1;
        }
        const QModelIndex top = tree->findRow(QStringLiteral("home"));
        if (!nodes->isExpanded(top))
            tree->tap(top);
        if (!waitFor([&] { return tree->findRow(QStringLiteral("Many000001")).isValid(); }, 30000)) {
            std::fprintf(stderr, "no folder Many\n");
            return 1;
        }
        settle(400);  // the slide ends
        const QPersistentModelIndex many = tree->findRow(QStringLiteral("Many000001"));
        const double start = threadCpuMs();
        tree->tap(many);
        if (!waitFor([&] { return many.isValid() && nodes->rowCount(many) == folders; }, 120000)) {
            std::fprintf(stderr, "the folder's rows did not come\n");
            return 1;
        }
        QCoreApplication::processEvents();
        const double ms = threadCpuMs() - start;
        settle(1500);
        const double withRows = currentRssMiB();
        dialog->close();
        delete dialog;
        settle(300);
        const double after = currentRssMiB();
        cpu.push_back(ms);
        shown.push_back(withRows);
        closed.push_back(after);
        std::printf("round %d: rows in with %.0f ms of main-thread CPU; RSS %.1f MiB before, %.1f MiB with the rows, "
                    "%.1f MiB closed\n",
                    r + 1, ms, before, withRows, after);
        std::fflush(stdout);
    }
    std::printf("main-thread CPU from the tap to the rows: median %.0f ms\n", median(cpu));
    std::printf("first round: %.0f bytes a folder (RSS with the rows over RSS before, target < 1024)\n",
                (shown.front() - firstBefore) * 1024.0 * 1024.0 / folders);
    std::printf("last round against the first: %.2f x with the rows, %.2f x closed (target <= 1.5)\n",
                shown.back() / shown.front(), closed.back() / closed.front());
    return 0;
}
