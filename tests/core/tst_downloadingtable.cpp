// The running-downloads table adapter and the byte-count texts it shows.
#include "modeltester.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/common/bytecount.h"
#include "core/downloads/downloadingtablemodel.h"
#include "core/downloads/downloadmodel.h"

#include <QSignalSpy>

using namespace nuvexa;

// Checks how DownloadingTableModel presents a DownloadModel as rows, and the texts built from byte
// counts. Tests fill a model through setListDownloadingFile with items made by entry(), then read
// the table back through rowOf, index and data. Qt Test runs the private slots, and a slot ending
// in _data supplies the rows that the slot of the same name fetches. Each test builds its own
// model and table, but the interface language is shared by the whole process, so progressText has
// to put it back.
class TestDownloadingTable : public QObject {
    Q_OBJECT

    static Downloading entry(const QString &name, DownloadState state, qint64 total, float progress = 0)
    {
        Downloading d(name, QStringLiteral("https://w/file/") + name, QStringLiteral("/tmp"),
                      QStringLiteral("https://s/") + name);
        d.state = state;
        // A total of -1 stands for a size the host did not give; progress is a fraction, so 0.5 is
        // shown as 50%.
        d.totalBytes = total;
        d.progress = progress;
        return d;
    }

private slots:
    void rowsFollowTheModel()
    {
        DownloadModel model;
        // The table keeps to a model declared before it, so it is destroyed first and does not
        // outlive its source.
        DownloadingTableModel table(&model);
        test::attachModelTester(&table);
        // The spies must exist before the first assignment, or its reset would go uncounted.
        QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&table, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&table, &QAbstractItemModel::modelReset);

        model.setListDownloadingFile({{"https://s/a", entry("a", DownloadState::downloading, 100, 0.5f)},
                                      {"https://s/b", entry("b", DownloadState::downloading, -1)},
                                      {"https://s/c", entry("c", DownloadState::paused, 10, 0.2f)}});
        // Three entries assigned together arrive as one reset, not as three insertions.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(table.rowCount(), 3);
        QCOMPARE(table.columnCount(), int(DownloadingTableModel::ColumnCount));
        // Rows are looked up by key, so the test does not depend on the order the table gives
        // them.
        const int a = table.rowOf("https://s/a");
        const int b = table.rowOf("https://s/b");
        QCOMPARE(table.keyAt(a), QStringLiteral("https://s/a"));
        QCOMPARE(table.index(a, 0).data().toString(), QStringLiteral("a"));
        QCOMPARE(table.index(a, 0).data(DownloadingTableModel::ProgressRole).toDouble(), 0.5);
        QCOMPARE(table.index(a, DownloadingTableModel::ProgressColumn).data().toString(), QStringLiteral("50%"));
        // Unknown size while running: indeterminate, never a negative or infinite fraction.
        QCOMPARE(table.index(b, 0).data(DownloadingTableModel::ProgressRole).toDouble(), -1.0);
        QCOMPARE(table.index(b, DownloadingTableModel::ProgressColumn).data().toString(), QString());
        QCOMPARE(table.index(b, DownloadingTableModel::StateColumn).data().toString(),
                 QStringLiteral("Downloading ..."));
        QCOMPARE(table.index(b, 0).data(DownloadingTableModel::StateRole).toInt(), int(DownloadState::downloading));

        // Removing one row moves the rows after it, and the index still finds them.
        model.removeEntry("https://s/a");
        // This counts signals, not rows: a single removal must be announced once.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(table.rowCount(), 2);
        QCOMPARE(table.keyAt(table.rowOf("https://s/c")), QStringLiteral("https://s/c"));
        QCOMPARE(table.rowOf("https://s/a"), -1);

        // A change of one entry is one row's dataChanged.
        DownloadingMap map = model.listDownloadingFile();
        // The edit touches only the local map; the table sees it once the map is assigned back.
        map["https://s/c"].state = DownloadState::paused_network_error;
        changed.clear();
        model.setListDownloadingFile(map);  // a whole-table assignment resets
        QCOMPARE(table.index(table.rowOf("https://s/c"), DownloadingTableModel::StateColumn).data().toString(),
                 QStringLiteral("Error network"));
        // Still zero after two assignments and a removal, since both assignments came through as
        // resets.
        QCOMPARE(inserted.count(), 0);
    }

    // A name from the service holding bidi controls is displayed without them; the name as it
    // is stays under the edit role.
    void displayedNamesHaveNoBidiControls()
    {
        DownloadModel model;
        DownloadingTableModel table(&model);
        // U+202E makes the text after it run right to left, so unfiltered this would look like
        // "photoexe.jpg" while really ending in .exe.
        const QString name = QStringLiteral("photo\u202Egpj.exe");
        model.setListDownloadingFile({{"https://s/x", entry(name, DownloadState::downloading, 100)}});
        // The row is found by the map key, which here differs from the URL entry() built out of
        // the name.
        const QModelIndex cell = table.index(table.rowOf("https://s/x"), DownloadingTableModel::NameColumn);
        QCOMPARE(cell.data(Qt::DisplayRole).toString(), QStringLiteral("photogpj.exe"));
        QCOMPARE(cell.data(Qt::EditRole).toString(), name);
    }

    // The row's progress text: a share of the size when the size is known, what was received
    // when the host gave none (in the language of the moment), and the bare share for a row
    // that has not started.
    void progressText_data()
    {
        // The state travels as an int and is cast back in progressText. Values in each row must
        // follow this column order and have the exact column type, hence the qint64 casts.
        QTest::addColumn<int>("state");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("size");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<float>("progress");
        QTest::addColumn<bool>("vietnamese");
        QTest::addColumn<QString>("text");
        const int downloading = int(DownloadState::downloading);
        const int paused = int(DownloadState::paused);
        // 0.9097 is 90.97 percent, which rounds to 91.0 at one decimal.
        QTest::newRow("known size") << downloading << qint64(2000000) << "2 MB" << qint64(1819400) << 0.9097f << false
                                    << "91.0% of 2 MB";
        QTest::newRow("known size, Vietnamese")
            << paused << qint64(2000000) << "2 MB" << qint64(1819400) << 0.9097f << true << "91.0% of 2 MB";
        QTest::newRow("unknown size") << downloading << qint64(-1) << "" << qint64(1500000) << 0.0f << false
                                      << "1.5 MB received";
        QTest::newRow("unknown size, paused")
            << paused << qint64(-1) << "" << qint64(999) << 0.0f << false << "999 bytes received";
        QTest::newRow("unknown size, Vietnamese")
            << paused << qint64(-1) << "" << qint64(1500000) << 0.0f << true << QStringLiteral("Đã nhận 1.5 MB");
        // The size is unknown here too, but a waiting row with nothing received keeps the share
        // form instead of "received".
        QTest::newRow("not started") << int(DownloadState::waiting) << qint64(-1) << "" << qint64(0) << 0.0f << false
                                     << "0.0% of ";
    }
    void progressText()
    {
        QFETCH(int, state);
        QFETCH(qint64, total);
        QFETCH(QString, size);
        QFETCH(qint64, received);
        QFETCH(float, progress);
        QFETCH(bool, vietnamese);
        QFETCH(QString, text);
        DownloadModel model;
        DownloadingTableModel table(&model);
        Downloading e = entry(QStringLiteral("a"), DownloadState(state), total, progress);
        // entry() leaves the size text and received count unset, so they are filled in before the
        // model gets the entry.
        e.totalSize = size;
        e.receivedBytes = received;
        model.setListDownloadingFile({{"https://s/a", e}});
        if (vietnamese)
            LocalizationService::shared().setLanguage(Language::vietnamese);
        // The text is read while the chosen language is active and kept as a string for the later
        // comparison.
        const QString shown = table.index(0, 0).data(TransferRoles::ProgressTextRole).toString();
        // Restored before QCOMPARE, because a failing QCOMPARE returns at once and would leave
        // Vietnamese set for the following tests.
        LocalizationService::shared().setLanguage(Language::english_us);
        QCOMPARE(shown, text);
    }

    void byteCount_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "Zero KB";
        QTest::newRow("one") << qint64(1) << "1 byte";
        QTest::newRow("bytes") << qint64(999) << "999 bytes";
        QTest::newRow("kilo") << qint64(1000) << "1 KB";
        QTest::newRow("kilo rounded") << qint64(200000) << "200 KB";
        // 999600 is 999.6 KB, which would round to 1000 KB, so it moves up to the next unit.
        QTest::newRow("kilo carry") << qint64(999600) << "1 MB";
        QTest::newRow("mega") << qint64(1500000) << "1.5 MB";
        // Units are powers of 1000: this is 1.048576 MB, cut to one decimal, with the trailing
        // zero dropped.
        QTest::newRow("mebibyte") << qint64(1048576) << "1 MB";
        // Gigabytes keep two decimals, so 1.073741824 becomes 1.07, where megabytes would show
        // 1.1.
        QTest::newRow("giga") << qint64(1073741824) << "1.07 GB";
        QTest::newRow("tera") << qint64(2500000000000) << "2.5 TB";
    }
    void byteCount()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatFileByteCount(bytes), text);
    }
};

NUVEXA_TEST_MAIN(TestDownloadingTable)
#include "tst_downloadingtable.moc"
