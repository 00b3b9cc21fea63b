// Lists a folder of 100,000 items (200 pages of 500) from the emulator into the file table
// model and its table adapter, and reports the main thread's busy time per page (reading the
// reply, parsing it, building and appending the rows) and the memory taken per row.
// Then the same folder is listed into the file table page on the offscreen platform, paged in
// by scrolling to its end, and scrolled from top to bottom a screen at a time: it reports the
// main thread's time per page (now with the table's filter, layout and painting) and the
// worst scroll step. Last, over all those rows: Ctrl+A, a Shift+click across them, the Action
// menu's opening and reading the selection's link codes.
// Then Ctrl+A in the finished lists over as many records: the Uploaded list, whose rows take
// the height of their wrapped paths, and the Downloaded list.
//
//   bench_listing [items]
#include "benchhome.h"
#include "core/app/settings.h"
#include "core/browser/listfiletableitemmodel.h"
#include "core/browser/listfiletablemodel.h"
#include "core/store/persistencecontroller.h"
#include "gui/components/transferlistview.h"
#include "gui/download/tabdownloaded.h"
#include "gui/filetable/filetableview.h"
#include "gui/filetable/listfiletable.h"
#include "gui/upload/tabuploaded.h"
#include "state.h"

#include <nuvexa/emulator.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUuid>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

long rssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    nuvexa::bench::usePrivateHome(home);
    QApplication app(argc, argv);
    nuvexa::bench::nameAndSecrets();
    using namespace nuvexa;
    using namespace nuvexa::gui;

    const long items = argc > 1 ? std::max(1L, std::atol(argv[1])) : 100000L;
    const QString seed = home.path() + "/seed.json";
    {
        QFile f(seed);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(QStringLiteral(R"({"accounts":[{"email":"bench@nuvexa.test","password":"p","userId":"1",
            "files":[{"name":"Big","type":"folder","children":[
            {"generate":{"count":%1,"prefix":"item","suffix":".bin","type":"1","size":123456}}]}]}]})")
                    .arg(items)
                    .toUtf8());
    }
    emu::Options options;
    options.seedFile = seed.toStdString();
    options.dataDir = (home.path() + "/emu").toStdString();
    emu::Emulator emulator(options);
    std::string error;
    if (!emulator.start(&error)) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return 1;
    }
    qputenv("NUVEXA_CA_CERTS", QFile::encodeName(QString::fromStdString(emulator.caFile())));
    const emu::Session session = emulator.state().createSession("1");
    auto &settings = Settings::instance();
    settings.setText(keys::ApiUrl, QString::fromStdString(emulator.baseUrl()));
    settings.setText(keys::WebClientUrl, QStringLiteral("https://web.example/"));
    settings.setText(keys::SessionId, QString::fromStdString(session.id));
    settings.setText(keys::Token, QString::fromStdString(session.token));

    ListFileTableModel model;
    ListFileTableItemModel table(&model);
    auto *dispatcher = QAbstractEventDispatcher::instance();
    const long rssBefore = rssKiB();
    std::vector<double> busyMs;
    QElapsedTimer wall;
    wall.start();
    while (model.canLoadMore()) {
        model.getFiles(QStringLiteral("Big"));
        double busy = 0;
        // Poll without blocking; only the calls that did work count as main-thread time.
        while (model.isLoadingGetFile()) {
            QElapsedTimer t;
            t.start();
            const bool worked = dispatcher->processEvents(QEventLoop::AllEvents);
            if (worked)
                busy += double(t.nsecsElapsed()) / 1e6;
        }
        busyMs.push_back(busy);
    }
    const double wallMs = double(wall.elapsed());
    const long rssAfter = rssKiB();
    std::vector<double> sorted = busyMs;
    std::sort(sorted.begin(), sorted.end());
    const auto pct = [&](double p) { return sorted[size_t(p * double(sorted.size() - 1))]; };
    std::printf("rows %lld in %zu pages, wall %.0f ms\n", qint64(table.rowCount()), busyMs.size(), wallMs);
    std::printf("main-thread time per page: median %.2f ms, p90 %.2f ms, max %.2f ms (target < 10 ms)\n", pct(0.5),
                pct(0.9), sorted.back());
    std::printf("memory: %.0f bytes per row (target < 1024)\n",
                double(rssAfter - rssBefore) * 1024.0 / double(std::max(1, table.rowCount())));

    // --- the page: the same folder listed into the table by scrolling, then scrolled through.
    {
        // The page's rows are counted from here: the model listed above stays alive, so what
        // the page takes is not hidden by memory freed before it.
        const long rssBeforePage = rssKiB();
        gui::ListFileTable page(nullptr, nullptr);
        page.resize(1280, 800);
        page.show();
        ListFileTableModel *m = page.listFileTableModel();
        // The main thread's own CPU time: the emulator's threads share the process and the
        // machine, and wall time would count their turns as the table's.
        const auto threadMs = [] {
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
        };
        const auto settle = [&] {
            // Runs queued work (replies, layout, painting) until nothing is left; returns the
            // time of the rounds that did work (not the waiting).
            double busy = 0;
            for (int idle = 0; idle < 3;) {
                const double t0 = threadMs();
                if (dispatcher->processEvents(QEventLoop::AllEvents)) {
                    busy += threadMs() - t0;
                    idle = 0;
                } else if (!m->isLoadingGetFile()) {
                    ++idle;
                }
            }
            return busy;
        };
        settle();
        FileTable big;
        for (const FileTable &row : m->listFileTable())
            if (row.name == QLatin1String("Big"))
                big = row;
        page.openFolder(big);
        settle();
        QScrollBar *bar = page.view()->verticalScrollBar();
        // How often the rows are painted while the pages come: what each page costs beyond its
        // model is mostly painting.
        struct PaintCount : QObject {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    ++paints;
                return false;
            }
        } tablePaints;
        page.view()->viewport()->installEventFilter(&tablePaints);
        std::vector<double> pageMs;
        while (m->canLoadMore()) {
            const double t0 = threadMs();
            bar->setValue(bar->maximum());  // the last row comes into view: the next page
            const double asked = threadMs() - t0;
            pageMs.push_back(asked + settle());
        }
        page.view()->viewport()->removeEventFilter(&tablePaints);
        const qint64 rows = page.proxy()->rowCount();
        std::vector<double> stepMs;
        bar->setValue(0);
        settle();
        for (int v = 0; v < bar->maximum();) {
            v = std::min(bar->maximum(), v + bar->pageStep());
            const double t0 = threadMs();
            bar->setValue(v);
            page.view()->viewport()->repaint();
            const double painted = threadMs() - t0;
            stepMs.push_back(painted + settle());
        }
        std::sort(pageMs.begin(), pageMs.end());
        std::sort(stepMs.begin(), stepMs.end());
        const auto at = [](const std::vector<double> &v, double p) { return v[size_t(p * double(v.size() - 1))]; };
        std::printf("table page: rows %lld in %zu pages\n", rows, pageMs.size() + 1);
        std::printf("table page: main-thread CPU time per page: median %.2f ms, p90 %.2f ms, max %.2f ms (target "
                    "median < 10 ms)\n",
                    at(pageMs, 0.5), at(pageMs, 0.9), pageMs.back());
        std::printf("table page: the rows painted %d times over %zu further pages\n", tablePaints.paints,
                    pageMs.size());
        std::printf("table page: %zu scroll steps of a screen: median %.2f ms, worst %.2f ms (target < 16 ms)\n",
                    stepMs.size(), at(stepMs, 0.5), stepMs.back());
        std::printf("table page: memory %.0f bytes per row, the page's model and view together\n",
                    double(rssKiB() - rssBeforePage) * 1024.0 / double(std::max<qint64>(1, rows)));

        // Selecting: the user's keys and clicks, each timed until the page has settled.
        QWidget *viewport = page.view()->viewport();
        const auto timed = [&](const std::function<void()> &act) {
            const double t0 = threadMs();
            act();
            return threadMs() - t0 + settle();
        };
        const auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
            page.view()->scrollTo(page.proxy()->index(row, 0));
            settle();
            const QPoint at = page.view()->visualRect(page.proxy()->index(row, 0)).center();
            return timed([&] {
                for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                    QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, modifiers);
                    QApplication::sendEvent(viewport, &event);
                }
            });
        };
        page.view()->setFocus();
        const double selectAllMs = timed([&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
            QApplication::sendEvent(page.view(), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier);
            QApplication::sendEvent(page.view(), &release);
        });
        const qsizetype selectedAll = page.selectedFileCode().size();
        QMenu *menu = page.actionMenu();
        const double menuMs = timed([&] { menu->popup(page.actionButton()->mapToGlobal(QPoint(0, 0))); });
        menu->close();
        settle();
        QStringList codes;
        const double codesMs = timed([&] { codes = page.selectedFileCode(); });
        click(10, Qt::NoModifier);
        const double shiftMs = click(int(rows) - 10, Qt::ShiftModifier);
        const qsizetype spanned = page.selectedFileCode().size();
        std::printf("selection: Ctrl+A over %lld rows selects %lld in %.2f ms (target < 100 ms)\n", rows,
                    qint64(selectedAll), selectAllMs);
        std::printf("selection: Shift+click across %lld rows in %.2f ms (target < 100 ms)\n", qint64(spanned), shiftMs);
        std::printf("selection: the Action menu opens over them in %.2f ms (target < 100 ms)\n", menuMs);
        std::printf("selection: the link codes of %lld selected rows read in %.2f ms (target < 100 ms)\n",
                    qint64(codes.size()), codesMs);
    }

    // --- the finished lists: Ctrl+A over a history of as many records.
    {
        const auto threadMs = [] {
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
        };
        const auto settle = [&] {
            double busy = 0;
            for (int idle = 0; idle < 3;) {
                const double t0 = threadMs();
                if (dispatcher->processEvents(QEventLoop::AllEvents)) {
                    busy += threadMs() - t0;
                    idle = 0;
                } else {
                    ++idle;
                }
            }
            return busy;
        };
        const QString email = QStringLiteral("bench@nuvexa.test");
        settings.setText(keys::UserEmail, email);
        PersistenceController store(false, home.filePath(QStringLiteral("history.sqlite")));
        if (!store.isOpen() || !store.insertUser({0, email, QString(), QUuid::createUuid()})) {
            std::fprintf(stderr, "history: %s\n", qPrintable(store.lastError()));
            return 1;
        }
        const qint64 owner = store.fetchUsers(email).value_or(QList<UserEntity>()).value(0).rowId;
        QList<DownloadedFileEntity> downloads;
        QList<UploadedEntity> uploads;
        downloads.reserve(items);
        uploads.reserve(items);
        // Every seventh upload came from deep down: its path wraps over more lines, and its row
        // is taller.
        const QString deep =
            QStringLiteral("/home/user/Pictures/") + QStringLiteral("a rather long folder name/").repeated(8);
        for (long i = 0; i < items; ++i) {
            const QString name = QStringLiteral("file-%1.bin").arg(i);
            const QString link = QStringLiteral("https://web.nuvexa.test/file/%1").arg(i, 10, 10, QLatin1Char('0'));
            downloads.append({QUuid::createUuid(), link, QStringLiteral("/home/user/Downloads"), name,
                              QStringLiteral("1.2 MB"), owner});
            uploads.append({QUuid::createUuid(), link, QStringLiteral("/Photos/2024"),
                            (i % 7 == 0 ? deep : QStringLiteral("/home/user/Pictures/")) + name,
                            QStringLiteral("3.4 MB"), owner});
        }
        if (!store.insertDownloaded(downloads) || !store.insertUploaded(uploads)) {
            std::fprintf(stderr, "history: %s\n", qPrintable(store.lastError()));
            return 1;
        }
        const auto selectAll = [&](QWidget *list, const char *name) {
            list->window()->resize(1100, 700);
            list->window()->show();
            settle();
            // A large history is read off the window's thread: its rows come a little later.
            auto *model = static_cast<TransferListView *>(list)->model();
            for (QDeadlineTimer until(120000); model->rowCount() < items && !until.hasExpired();)
                dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            settle();
            list->setFocus();
            settle();
            const double t0 = threadMs();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
            QApplication::sendEvent(list, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier);
            QApplication::sendEvent(list, &release);
            const double ms = threadMs() - t0 + settle();
            auto *view = static_cast<TransferListView *>(list);
            std::printf("selection: Ctrl+A in the %s list over %d rows selects %lld in %.2f ms (target < 100 ms)\n",
                        name, view->model()->rowCount(), qint64(view->selectedRowsInOrder().size()), ms);
        };
        {
            TabUploaded uploaded(nullptr, &store);
            selectAll(uploaded.view(), "Uploaded");
        }
        {
            TabDownloaded downloaded(&store);
            selectAll(downloaded.list(), "Downloaded");
        }
    }
    emulator.stop();
    return 0;
}
