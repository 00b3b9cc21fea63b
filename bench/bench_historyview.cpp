// The finished lists of a large history: an on-disk history of N finished downloads and N
// finished uploads of one user (100,000 each by default), shown in the download page's
// "Downloaded" list and the upload page's "Uploaded" list on the offscreen platform. Prints,
// for each list, the main thread's time of its first showing and of the showings after it (the
// other list of the page and back, the page hidden and shown again), how many times the
// history was read from the file, and then deleting every record of the list as a user does:
// Ctrl+A, a right press on the first row, "Delete" clicked in the menu that opened. It prints
// the window's thread's time of each gesture (for "Delete": until the rows are gone and the
// deletion stored). Both the first read and the deletion run on the store's own thread: the
// figures are the window's thread's time, and the wall time until the rows were in or the
// deletion stored.
//
//   bench_historyview [--records N] [--rounds R]
//
// With --finish-during-deletion: a download that finishes while the store's thread deletes the
// N records of the history, R times; prints the window's thread's wall time of recording it (the
// call that hands the finished record to the store) and whether it was stored.
#include "benchhome.h"

#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/store/historyrecords.h"
#include "core/store/persistencecontroller.h"
#include "core/transfers/finishedtablemodel.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/transferlistview.h"
#include "gui/download/tabdownload.h"
#include "gui/download/tabdownloaded.h"
#include "gui/upload/tabupload.h"
#include "gui/upload/tabuploaded.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>
#include <vector>

using namespace nuvexa;
using namespace nuvexa::gui;

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The bench's user in a fresh store: its row id, or 0 (said on standard error).
qint64 addUser(PersistenceController &store, const QString &email)
{
    if (!store.isOpen() || !store.insertUser({0, email, QString(), QUuid::createUuid()})) {
        std::fprintf(stderr, "history: %s\n", qPrintable(store.lastError()));
        return 0;
    }
    return store.fetchUsers(email).value_or(QList<UserEntity>()).value(0).rowId;
}

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

// The main thread's CPU time of `step` and of the turns of the event loop it left behind
// (layouts, paints), in milliseconds.
double timed(const std::function<void()> &step)
{
    const double start = threadCpuMs();
    step();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return threadCpuMs() - start;
}

// The main thread's CPU time from `step` until `done` holds, waiting for what other threads
// bring, and the wall time it took, in milliseconds.
std::pair<double, double> timedUntil(const std::function<void()> &step, const std::function<bool()> &done)
{
    QElapsedTimer wall;
    wall.start();
    const double start = threadCpuMs();
    step();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return {threadCpuMs() - start, double(wall.nsecsElapsed()) / 1e6};
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A download finishing during a deletion of `count` records, `rounds` times.
int finishDuringDeletion(const QString &email, int count, int rounds)
{
    QTemporaryDir data;
    PersistenceController store(false, data.filePath(QStringLiteral("history.sqlite")));
    const qint64 owner = addUser(store, email);
    if (owner <= 0)
        return 1;
    HistoryRecords records(HistoryRecords::Table::Downloaded);
    int stored = 0;
    int lost = 0;
    QObject::connect(&records, &HistoryRecords::stored, [&] { ++stored; });
    QObject::connect(&records, &HistoryRecords::notStored, [&] { ++lost; });
    std::vector<double> waits;
    for (int round = 0; round < rounds; ++round) {
        QList<DownloadedFileEntity> fill;
        QList<QUuid> ids;
        fill.reserve(count);
        for (int i = 0; i < count; ++i) {
            fill.append({QUuid::createUuid(), QStringLiteral("https://web.nuvexa.test/file/%1").arg(i),
                         QStringLiteral("/home/user/Downloads"), QStringLiteral("file-%1.bin").arg(i),
                         QStringLiteral("1.2 MB"), owner});
            ids.append(fill.last().id);
        }
        if (!store.insertDownloaded(fill)) {
            std::fprintf(stderr, "history: %s\n", qPrintable(store.lastError()));
            return 1;
        }
        const int before = stored + lost;
        store.deleteInBackground(PersistenceController::History::Downloaded, ids, email);
        // The store's thread has begun and holds the file for writing.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 30)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QString key = QStringLiteral("https://storage.nuvexa.test/%1").arg(round);
        QElapsedTimer wall;
        wall.start();
        records.record(key, key, &store, email,
                       {QUuid::createUuid(), key, QStringLiteral("/home/user/Downloads"),
                        QStringLiteral("finished.bin"), QStringLiteral("1 KB")});
        records.flush();
        waits.push_back(double(wall.nsecsElapsed()) / 1e6);
        while (store.deletionsOut() > 0 || stored + lost == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::printf("finish during a deletion of %d records: window thread %.2f ms (median of %d, max %.2f), "
                "stored %d, lost %d\n",
                count, median(waits), rounds, *std::max_element(waits.cbegin(), waits.cend()), stored, lost);
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    bench::usePrivateHome(home);
    QApplication app(argc, argv);
    bench::nameAndSecrets();
    const QStringList args = app.arguments();
    const int count = argValue(args, QStringLiteral("--records"), 100000);
    const int rounds = std::max(1, argValue(args, QStringLiteral("--rounds"), 5));

    const QString email = QStringLiteral("bench@nuvexa.test");
    Settings::instance().setText(keys::UserEmail, email);
    if (args.contains(QStringLiteral("--finish-during-deletion")))
        return finishDuringDeletion(email, count, rounds);
    QTemporaryDir data;
    PersistenceController store(false, data.filePath(QStringLiteral("history.sqlite")));
    const qint64 owner = addUser(store, email);
    if (owner <= 0)
        return 1;
    {
        QList<DownloadedFileEntity> downloads;
        QList<UploadedEntity> uploads;
        downloads.reserve(count);
        uploads.reserve(count);
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("file-%1.bin").arg(i);
            const QString link = QStringLiteral("https://web.nuvexa.test/file/%1").arg(i, 10, 10, QLatin1Char('0'));
            downloads.append({QUuid::createUuid(), link, QStringLiteral("/home/user/Downloads"), name,
                              QStringLiteral("1.2 MB"), owner});
            uploads.append({QUuid::createUuid(), link, QStringLiteral("/Photos/2024"),
                            QStringLiteral("/home/user/Pictures/") + name, QStringLiteral("3.4 MB"), owner});
        }
        if (!store.insertDownloaded(downloads) || !store.insertUploaded(uploads)) {
            std::fprintf(stderr, "history: %s\n", qPrintable(store.lastError()));
            return 1;
        }
    }
    // What the inserts kept is not what a start finds: a new store on the file, as at a start.
    PersistenceController history(false, store.filePath());

    DownloadModel downloader;
    UploadModel uploader;
    TabDownload downloads(&downloader, nullptr, &history);
    TabUpload uploadPage(&uploader, &downloader, nullptr, &history);
    for (QWidget *page : {static_cast<QWidget *>(&downloads), static_cast<QWidget *>(&uploadPage)}) {
        page->resize(1100, 700);
        page->show();
    }
    QCoreApplication::processEvents();

    struct List {
        const char *name;
        QWidget *page;
        QPushButton *finished;
        QPushButton *running;
        std::function<int()> rows;
        TransferListView *(*view)(QWidget *page);
    };
    const List lists[] = {
        {"Downloaded", &downloads, downloads.downloadedButton(), downloads.downloadingButton(),
         [&] { return downloads.downloadedList() ? downloads.downloadedList()->table()->rowCount() : -1; },
         [](QWidget *page) { return static_cast<TabDownload *>(page)->downloadedList()->list(); }},
        {"Uploaded", &uploadPage, uploadPage.uploadedButton(), uploadPage.uploadingButton(),
         [&] { return uploadPage.uploadedList() ? int(uploadPage.uploadedList()->listUploadedEntity().size()) : -1; },
         [](QWidget *page) { return static_cast<TabUpload *>(page)->uploadedList()->view(); }},
    };
    std::printf("history: %d finished downloads and %d finished uploads of one user\n", count, count);
    for (const List &list : lists) {
        const int readsBefore = history.historyReads();
        // The history is read off the window's thread: the time is the window's until every row is in.
        const auto [first, firstWall] =
            timedUntil([&] { list.finished->click(); }, [&] { return list.rows() == count; });
        const int rows = list.rows();
        std::vector<double> again;
        std::vector<double> reshown;
        for (int r = 0; r < rounds; ++r) {
            timed([&] { list.running->click(); });
            again.push_back(timed([&] { list.finished->click(); }));
            timed([&] { list.page->hide(); });
            reshown.push_back(timed([&] { list.page->show(); }));
        }
        std::printf("%s: %d rows; first showing %.1f ms (rows in after %.1f ms); again from the other list %.1f ms "
                    "(median of %d); page shown again %.1f ms; history reads %d\n",
                    list.name, rows, first, firstWall, median(again), rounds, median(reshown),
                    history.historyReads() - readsBefore);
    }
    for (const List &list : lists) {
        list.finished->click();
        QCoreApplication::processEvents();
        // The running lists dropped at each switch are deleted later, by the window's event loop,
        // which this program does not run: until then one lies over the finished list.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TransferListView *view = list.view(list.page);
        view->setFocus();
        view->scrollToTop();
        QCoreApplication::processEvents();
        const int shown = list.rows();
        const double selectAll = timed([&] { QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier); });
        const int selected = int(view->selectedRowsInOrder().size());
        // The press goes through the window, where a right press becomes the context-menu event.
        QWidget *window = view->window();
        const QPoint at = view->viewport()->mapTo(window, view->visualRect(view->model()->index(0, 0)).center());
        QMenu *menu = nullptr;
        const double opening = timed([&] {
            QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, at);
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        });
        QAction *entry = menu ? menu->findChild<QAction *>(QStringLiteral("deleteAction")) : nullptr;
        if (!entry) {
            std::fprintf(stderr, "%s: no row menu with Delete opened\n", list.name);
            return 1;
        }
        const QPoint onEntry = menu->actionGeometry(entry).center();
        const auto [deletion, deletionWall] =
            timedUntil([&] { QTest::mouseClick(menu, Qt::LeftButton, {}, onEntry); },
                       [&] { return list.rows() == 0 && history.deletionsOut() == 0; });
        std::printf("%s: Ctrl+A over %d rows %.1f ms; the row menu opens in %.1f ms; Delete of %d records %.1f ms "
                    "(rows gone and stored after %.1f ms); %d rows left\n",
                    list.name, shown, selectAll, opening, selected, deletion, deletionWall, list.rows());
    }
    return 0;
}
