// The keyed table of the running lists. With its rows paced, as the running list uses it, what
// the table did between two ticks reaches the view together, in the table's order, with
// neighbouring removals as one range; unpaced, rows come and go at once.
#include "modeltester.h"
#include "testenv.h"

#include "core/transfers/keyedrowsmodel.h"

#include <QSignalSpy>

using namespace nuvexa;

namespace {

class Table : public KeyedRowsModel {
public:
    explicit Table(int pacing = 0)
    {
        setRowPacing(pacing);
        test::attachModelTester(this);
    }
    using KeyedRowsModel::addKey;
    using KeyedRowsModel::addKeys;
    using KeyedRowsModel::refreshKey;
    using KeyedRowsModel::removeKey;
    using KeyedRowsModel::removeKeys;
    using KeyedRowsModel::resetKeys;
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(keyAt(index.row())) : QVariant();
    }
};

QStringList shown(const KeyedRowsModel &rows)
{
    QStringList keys;
    for (int r = 0; r < rows.rowCount(); ++r) {
        keys << rows.keyAt(r);
        if (rows.rowOf(rows.keyAt(r)) != r || rows.index(r, 0).data().toString() != rows.keyAt(r))
            keys << QStringLiteral("<row %1 inconsistent>").arg(r);
    }
    return keys;
}

}  // namespace

class TestKeyedRowsModel : public QObject {
    Q_OBJECT
private slots:
    void rowsHeldAlreadyShowAtOnce()
    {
        Table table;
        table.addKey("a");
        table.addKey("b");
        QCOMPARE(shown(table), (QStringList{"a", "b"}));
        table.setRowPacing(100000);
        QCOMPARE(shown(table), (QStringList{"a", "b"}));
        // Turning pacing off delivers what waited.
        table.addKey("c");
        QCOMPARE(shown(table), (QStringList{"a", "b"}));
        table.setRowPacing(0);
        QCOMPARE(shown(table), (QStringList{"a", "b", "c"}));
    }

    void changesOfAnIntervalArriveTogether()
    {
        Table table(50);
        Table &rows = table;
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        for (const char *k : {"a", "b", "c", "d", "e"})
            table.addKey(QString::fromLatin1(k));
        QCOMPARE(rows.rowCount(), 0);  // not before the interval
        QTRY_COMPARE(shown(rows), (QStringList{"a", "b", "c", "d", "e"}));
        QCOMPARE(inserted.count(), 1);  // one block

        QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
        inserted.clear();
        table.removeKey("b");
        table.removeKey("c");
        table.removeKey("e");
        table.addKey("f");
        table.addKey("b");  // gone and listed again: it joins at the end
        table.addKey("g");
        table.removeKey("g");  // never shown
        QCOMPARE(shown(rows), (QStringList{"a", "b", "c", "d", "e"}));  // still as it was
        rows.flushChanges();
        QCOMPARE(shown(rows), (QStringList{"a", "d", "f", "b"}));
        QCOMPARE(removed.count(), 2);  // the neighbours b, c as one range, e alone
        QCOMPARE(removed.at(0).at(1).toInt(), 4);
        QCOMPARE(removed.at(1).at(1).toInt(), 1);
        QCOMPARE(removed.at(1).at(2).toInt(), 2);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(rows.rowOf("g"), -1);
        QCOMPARE(rows.rowOf("c"), -1);
    }

    void changedRowsAsOneRange()
    {
        Table table(100000);
        for (const char *k : {"a", "b", "c", "d", "e", "f", "g", "h"})
            table.addKey(QString::fromLatin1(k));
        table.flushChanges();
        QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
        table.refreshKey("b");
        table.refreshKey("c");
        table.refreshKey("f");
        table.flushChanges();
        QCOMPARE(changed.count(), 2);  // b and c together, f alone
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 5);
        QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.at(1).at(1).toModelIndex().row(), 2);
        QCOMPARE(changed.at(1).at(1).toModelIndex().column(), 1);
    }

    void resetComparesEverything()
    {
        Table table(100000);
        for (const char *k : {"a", "b", "c"})
            table.addKey(QString::fromLatin1(k));
        table.removeKey("b");
        table.resetKeys({"c", "x", "y"});  // what waited is dropped with the old rows
        QCOMPARE(shown(table), (QStringList{"c", "x", "y"}));
        table.flushChanges();
        QCOMPARE(shown(table), (QStringList{"c", "x", "y"}));
        table.removeKey("x");
        table.flushChanges();
        QCOMPARE(shown(table), (QStringList{"c", "y"}));
    }

    // Unpaced, a batch is one insertion and each run of neighbours one removal, at once.
    void unpacedBatchesAreRanges()
    {
        Table table;
        QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&table, &QAbstractItemModel::rowsRemoved);
        table.addKeys({"a", "b", "c", "d", "e", "b"});
        QCOMPARE(shown(table), (QStringList{"a", "b", "c", "d", "e"}));
        QCOMPARE(inserted.count(), 1);
        table.removeKeys({"d", "b", "c", "zz"});
        QCOMPARE(shown(table), (QStringList{"a", "e"}));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 1);
        QCOMPARE(removed.first().at(2).toInt(), 3);
    }
};

NUVEXA_TEST_MAIN(TestKeyedRowsModel)
#include "tst_keyedrowsmodel.moc"
