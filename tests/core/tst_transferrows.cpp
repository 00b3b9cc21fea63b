// The transfer-row contract of the running and finished tables: raw sort values, unknown
// progress, the row's texts and buttons by state, the finished records' search.
#include "emulatorfixture.h"
#include "modeltester.h"
#include "testenv.h"

#include "core/app/settings.h"
#include "core/downloads/downloadingtablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "core/store/persistencecontroller.h"
#include "core/transfers/finishedtablemodel.h"
#include "core/transfers/transferroles.h"
#include "core/uploads/uploadingtablemodel.h"
#include "core/uploads/uploadmodel.h"
#include "state.h"

#include <QDir>
#include <QFile>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

#include <memory>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;

// Each test builds its own models on the stack, feeds them entries or records, and compares what
// the table gives back through its roles. The running-upload sort takes real files through the
// emulator until their rows appear, while the other tests set states and sizes by hand. Test data
// comes in pairs: a function ending in _data fills the rows, and the function of the same name
// runs once for each. The emulator is the one object shared through a member, and init and cleanup
// replace it around every run, so no fault or sign-in carries over.
class TestTransferRows : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;

private slots:
    void init()
    {
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        m_emu->signIn();
    }
    // The size sort returns with its stall still set, so faults are lifted here. That has to come
    // before the reset, since it goes through the emulator object.
    void cleanup()
    {
        (*m_emu)->clearFaults();
        m_emu.reset();
    }

    // Running uploads sorted by size follow the byte counts, not the size texts ("10 MB"
    // before "2 KB" before "900 bytes" as text).
    void runningUploadsSortBySize()
    {
        QTemporaryDir dir;
        // Picked in an order that is neither ascending by number nor ascending by text, so a sort
        // that did nothing would fail as well.
        const QList<qint64> sizes{2000, 10'000'000, 900};
        QStringList paths;
        for (qint64 size : sizes) {
            // The name carries the size, so the sorted order can be read back from the path
            // column.
            const QString path = dir.filePath(QStringLiteral("f%1.bin").arg(size));
            // Closed at the end of each pass, which flushes the bytes: the file has its full size
            // on disk before the model is given its path.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write(QByteArray(size, 'x')) == size);
            paths << path;
        }
        // The storage host holds every upload, so the rows stay.
        m_emu->stall("/upload/");
        // Declared before the model, and so destroyed after it, because the model is handed a
        // pointer to it.
        PersistenceController store(true);
        UploadModel model;
        UploadingTableModel rows(&model);
        // Attached while the table is still empty, so it is already there when the rows are
        // inserted.
        test::attachModelTester(&rows);
        model.getDropFile(paths);
        model.getUploadUrl(&store);
        // Rows appear as the address replies come in, so the sort waits until all three are
        // listed.
        QTRY_COMPARE_WITH_TIMEOUT(rows.rowCount(), 3, 30000);

        QSortFilterProxyModel sorted;
        sorted.setSourceModel(&rows);
        test::attachModelTester(&sorted);
        // Without this the proxy would compare the display texts, its default, and put "10 MB"
        // first.
        sorted.setSortRole(UploadingTableModel::SortRole);
        sorted.sort(UploadingTableModel::SizeColumn, Qt::AscendingOrder);
        QStringList order;
        for (int r = 0; r < sorted.rowCount(); ++r)
            order << QFileInfo(sorted.index(r, UploadingTableModel::LocalPathColumn).data().toString()).fileName();
        QCOMPARE(order, (QStringList{"f900.bin", "f2000.bin", "f10000000.bin"}));
        // The uploads are still held by the host; they are ended before the models and the
        // temporary folder go.
        model.cancelAll();
    }

    // The bar of a running upload: its fraction, 1 when done, and "unknown" (-1, a busy bar)
    // while an upload runs whose size is not known.
    void uploadProgress_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<float>("progress");
        QTest::addColumn<double>("shown");
        QTest::newRow("running, size known") << int(UploadState::uploading) << qint64(2000) << 0.25f << 0.25;
        // A total of -1 means the size is not known. It gives the busy bar only in the uploading
        // state: the waiting row below has the same total and shows 0.
        QTest::newRow("running, size unknown") << int(UploadState::uploading) << qint64(-1) << 0.0f << -1.0;
        QTest::newRow("waiting, size unknown") << int(UploadState::waiting) << qint64(-1) << 0.0f << 0.0;
        QTest::newRow("paused") << int(UploadState::paused) << qint64(10) << 0.5f << 0.5;
        // The state decides here, not the stored fraction: progress is still 0 and the bar is
        // full.
        QTest::newRow("finished") << int(UploadState::finished) << qint64(10) << 0.0f << 1.0;
        // A fraction above 1 is held at 1, so 1.5 is shown as 1.0.
        QTest::newRow("past the end") << int(UploadState::uploading) << qint64(10) << 1.5f << 1.0;
    }
    void uploadProgress()
    {
        QFETCH(int, state);
        QFETCH(qint64, total);
        QFETCH(float, progress);
        QFETCH(double, shown);
        // The function under test is static and reads just the entry, so neither a model nor a
        // transfer is needed.
        Uploading u;
        u.status = UploadState(state);
        u.totalBytes = total;
        u.progress = progress;
        QCOMPARE(UploadingTableModel::shownProgress(u), shown);
    }

    // Every running download row: texts, buttons and bar by state.
    void downloadRowsByState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("bar");
        // Cancel is missing in two states, waiting and finished; the bar is missing in finished
        // alone.
        QTest::newRow("waiting") << int(DownloadState::waiting) << "Waiting"
                                 << "Download" << false << true;
        QTest::newRow("downloading") << int(DownloadState::downloading) << "Downloading ..."
                                     << "Pause" << true << true;
        QTest::newRow("paused") << int(DownloadState::paused) << "Paused"
                                << "Resume" << true << true;
        QTest::newRow("finished") << int(DownloadState::finished) << "Download completed"
                                  << "Download" << false << false;
        // A time-out offers a new download, while a network error offers Resume, as a pause does.
        QTest::newRow("timeout") << int(DownloadState::timeout) << "Request timeout"
                                 << "Re-download" << true << true;
        QTest::newRow("network error") << int(DownloadState::paused_network_error) << "Error network"
                                       << "Resume" << true << true;
    }
    void downloadRowsByState()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(QString, primary);
        QFETCH(bool, cancel);
        QFETCH(bool, bar);
        DownloadModel model;
        DownloadingTableModel rows(&model);
        test::attachModelTester(&rows);
        Downloading e(QStringLiteral("a.bin"), QStringLiteral("https://w/file/a"), QStringLiteral("/tmp"),
                      QStringLiteral("https://s/a.bin"));
        e.state = DownloadState(state);
        // The same fraction and sizes are used for every state, so the progress text must be
        // "50.0% of 1 MB" even where the bar is not shown.
        e.progress = 0.5f;
        // The raw count and the size text are set separately: the sort value is taken from the
        // first, the progress text from the second.
        e.totalBytes = 1000000;
        e.totalSize = QStringLiteral("1 MB");
        // The map key is the entry's storage link, the same value the row later gives as its key.
        model.setListDownloadingFile({{e.linkStorageDownload, e}});
        const QModelIndex i = rows.index(0, DownloadingTableModel::StateColumn);
        QCOMPARE(i.data(TransferRoles::KeyRole).toString(), QStringLiteral("https://s/a.bin"));
        QCOMPARE(i.data(TransferRoles::StateRole).toInt(), state);
        QCOMPARE(i.data(TransferRoles::StateTextRole).toString(), text);
        QCOMPARE(i.data(Qt::DisplayRole).toString(), text);
        QCOMPARE(i.data(TransferRoles::PrimaryActionRole).toString(), primary);
        QCOMPARE(i.data(TransferRoles::CancelActionRole).toBool(), cancel);
        QCOMPARE(i.data(TransferRoles::ProgressBarShownRole).toBool(), bar);
        QCOMPARE(i.data(TransferRoles::ProgressTextRole).toString(), QStringLiteral("50.0% of 1 MB"));
        // The sort value depends on the column, so it is asked of the size column and not of the
        // state cell used above.
        QCOMPARE(rows.index(0, DownloadingTableModel::SizeColumn).data(TransferRoles::SortRole).toLongLong(),
                 qint64(1000000));
        // The finished state alone does not hide a row. The success flag, left unset here, does
        // that, as downloadRowEdges shows.
        QVERIFY(!i.data(TransferRoles::HiddenRole).toBool());
    }

    // A new entry's progress text ends after "of"; a successful one draws nothing.
    void downloadRowEdges()
    {
        DownloadModel model;
        DownloadingTableModel rows(&model);
        test::attachModelTester(&rows);
        Downloading fresh(QStringLiteral("n"), QStringLiteral("l"), QStringLiteral("/tmp"),
                          QStringLiteral("https://s/n"));
        Downloading done = fresh;
        // The copy needs a link of its own, since the entries are keyed by it and two equal keys
        // would leave one row.
        done.linkStorageDownload = QStringLiteral("https://s/d");
        done.isSuccessDownload = true;
        done.state = DownloadState::finished;
        model.setListDownloadingFile({{fresh.linkStorageDownload, fresh}, {done.linkStorageDownload, done}});
        // Rows are looked up by key, so the test does not depend on the order in which the model
        // lists its entries.
        const QModelIndex a = rows.index(rows.rowOf(QStringLiteral("https://s/n")), DownloadingTableModel::StateColumn);
        QCOMPARE(a.data(TransferRoles::ProgressTextRole).toString(), QStringLiteral("0.0% of "));
        QCOMPARE(a.data(TransferRoles::ProgressRole).toDouble(), 0.0);
        // The hidden entry still has a row and can be found by its key. Its name is "n", copied
        // from the other entry, so the empty display value comes from the hiding and not from a
        // missing name.
        const QModelIndex d = rows.index(rows.rowOf(QStringLiteral("https://s/d")), DownloadingTableModel::NameColumn);
        QVERIFY(d.data(TransferRoles::HiddenRole).toBool());
        QVERIFY(d.data(Qt::DisplayRole).isNull());
    }

    // Finished records: the search keeps the full list, filters by name (case ignored,
    // untrimmed), and removal takes records out of both lists.
    void finishedSearchAndRemoval()
    {
        FinishedTableModel table(FinishedTableModel::downloadTitles());
        test::attachModelTester(&table);
        const FinishedRecord a{QUuid::createUuid(), "Report.pdf", "2 KB", "https://w/file/a", "/tmp"};
        const FinishedRecord b{QUuid::createUuid(), "movie.mkv", "1.5 GB", "https://w/file/b", "/tmp"};
        const FinishedRecord c{QUuid::createUuid(), "notes 2.txt", "999 bytes", "https://w/file/c", "/home"};
        table.setRecords({a, b, c});
        QCOMPARE(table.rowCount(), 3);
        table.setSearch(QStringLiteral("PDF"));
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(table.recordAt(0), a);
        table.setSearch(QStringLiteral("2 KB"));  // sizes are not searched
        QCOMPARE(table.rowCount(), 0);
        // The space counts as part of the search: "s 2" is found inside "notes 2.txt", and would
        // not be if spaces were dropped.
        table.setSearch(QStringLiteral("s 2"));
        QCOMPARE(table.rowCount(), 1);
        table.setSearch(QString());
        QCOMPARE(table.rowCount(), 3);
        // A record holds its size as text only, so the sort value is worked out from it with
        // decimal units: "1.5 GB" is 1.5 x 1,000,000,000.
        QCOMPARE(table.index(1, FinishedTableModel::SizeColumn).data(TransferRoles::SortRole).toLongLong(),
                 qint64(1500000000));
        QCOMPARE(table.index(2, FinishedTableModel::SizeColumn).data(TransferRoles::SortRole).toLongLong(),
                 qint64(999));
        QCOMPARE(table.index(0, 0).data(TransferRoles::KeyRole).toString(), a.id.toString(QUuid::WithoutBraces));
        // All three names contain an "o", so the removal happens under an active search that hides
        // nothing, and both counts must fall from 3 to 2.
        table.setSearch(QStringLiteral("o"));
        table.removeIds({a.id});
        QCOMPARE(table.rowCount(), 2);
        QCOMPARE(table.records().size(), 2);
        table.setSearch(QString());
        QCOMPARE(table.records(), (QList<FinishedRecord>{b, c}));
        QCOMPARE(table.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Link"));
    }

    void finishedRemovalKeepsNamesAndRows_data()
    {
        QTest::addColumn<QString>("before");  // the search before the removal ("" none)
        QTest::addColumn<bool>("searchedOnce");  // a search was made and emptied before
        QTest::addColumn<QList<int>>("removed");
        // Covers the first row, the last row, an adjacent pair (2 and 3) and a lone row (7). Rows
        // 1, 4, 5, 6 and 8 stay.
        const QList<int> scattered{0, 2, 3, 7, 9};
        const QList<int> every{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        QTest::newRow("never searched, scattered") << QString() << false << scattered;
        QTest::newRow("never searched, every row") << QString() << false << every;
        QTest::newRow("search emptied, scattered") << QString() << true << scattered;
        QTest::newRow("search emptied, every row") << QString() << true << every;
        // "-1" shows file-1.bin alone, which is not among the removed: the full list loses five
        // records while the one visible row must stay.
        QTest::newRow("while searching, scattered") << QStringLiteral("-1") << false << scattered;
        // No listed record is removed; the test still passes one id that the table never had.
        QTest::newRow("unknown ids") << QString() << true << QList<int>{};
    }

    // Rows removed by id, with or without a search made or under way: the rows left, the full
    // list and what a later search finds all agree, as the rows removed run or are scattered.
    void finishedRemovalKeepsNamesAndRows()
    {
        QFETCH(QString, before);
        QFETCH(bool, searchedOnce);
        QFETCH(QList<int>, removed);
        FinishedTableModel table(FinishedTableModel::downloadTitles());
        test::attachModelTester(&table);
        QList<FinishedRecord> all;
        for (int i = 0; i < 10; ++i)
            all.append({QUuid::createUuid(), QStringLiteral("file-%1.bin").arg(i), "1 KB", "https://w/file", "/tmp"});
        table.setRecords(all);
        // Ends with every row shown, as if never searched, but after the table has been through a
        // filtered state.
        if (searchedOnce) {
            table.setSearch(QStringLiteral("file"));
            table.setSearch(QString());
        }
        table.setSearch(before);
        // Sent first in every case, so an unknown id must be skipped without stopping the removal
        // of those after it.
        QList<QUuid> ids{QUuid::createUuid()};  // one the list never had
        QList<FinishedRecord> left;
        for (int i = 0; i < all.size(); ++i) {
            if (removed.contains(i))
                ids.append(all.at(i).id);
            else
                left.append(all.at(i));
        }
        table.removeIds(ids);
        // The full list is compared while the search may still be active, so it must not be
        // narrowed to the rows shown.
        QCOMPARE(table.records(), left);
        const auto shownNames = [&] {
            QStringList out;
            for (int row = 0; row < table.rowCount(); ++row)
                out.append(table.recordAt(row).name);
            return out;
        };
        // Works out the expected names without the table. An empty part is contained in every
        // name, so it stands for no search.
        const auto namesOf = [](const QList<FinishedRecord> &records, const QString &part) {
            QStringList out;
            for (const FinishedRecord &r : records)
                if (r.name.contains(part))
                    out.append(r.name);
            return out;
        };
        QCOMPARE(shownNames(), namesOf(left, before));
        // After the scattered removal these find file-1.bin, file-8.bin and then all five left;
        // after removing every row, each finds nothing.
        for (const QString &part : {QStringLiteral("-1"), QStringLiteral("-8"), QString()}) {
            table.setSearch(part);
            QCOMPARE(shownNames(), namesOf(left, part));
        }
    }
};

// The class is declared in a source file, so its generated meta-object code is included below,
// after the full definition it needs.
NUVEXA_TEST_MAIN(TestTransferRows)
#include "tst_transferrows.moc"
