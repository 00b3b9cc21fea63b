// The running list's paced rows: what the table did between two updates reaches the view
// together, in the table's order, with neighbouring removals as one range.
#include "testenv.h"

#include "core/transfers/keyedrowsmodel.h"
#include "gui/upload/pacedrowsmodel.h"

#include <QSignalSpy>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::gui::PacedRowsModel;

namespace {

// Lifts the base's key operations into public reach, so that a case can drive the table by hand,
// one key at a time.
class Table : public KeyedRowsModel {
public:
    using KeyedRowsModel::addKey;
    using KeyedRowsModel::refreshKey;
    using KeyedRowsModel::removeKey;
    using KeyedRowsModel::resetKeys;
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Both columns show the row's key, so the text read through the paced rows tells which row
        // of the table it came from.
        return role == Qt::DisplayRole ? QVariant(keyAt(index.row())) : QVariant();
    }
};

// Gives the keys in row order and checks on the way that keyAt, rowOf and the display text agree
// on each row. A disagreement adds an entry of its own, so the caller's comparison fails and names
// the row.
QStringList shown(const PacedRowsModel &rows)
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

class TestPacedRows : public QObject {
    Q_OBJECT
private slots:
    void rowsHeldAlreadyShowAtOnce()
    {
        Table table;
        table.addKey("a");
        table.addKey("b");
        // An interval far longer than the case: the rows seen next come from the construction, not
        // from a timed update.
        PacedRowsModel rows(&table, 100000, nullptr);
        QCOMPARE(shown(rows), (QStringList{"a", "b"}));
    }

    void changesOfAnIntervalArriveTogether()
    {
        Table table;
        PacedRowsModel rows(&table, 50, nullptr);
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
        rows.sync();
        QCOMPARE(shown(rows), (QStringList{"a", "d", "f", "b"}));
        QCOMPARE(removed.count(), 2);  // the neighbours b, c as one range, e alone
        // The lower range goes first: e leaves row 4, then b and c leave rows 1 to 2, whose
        // numbers the first removal has not shifted.
        QCOMPARE(removed.at(0).at(1).toInt(), 4);
        QCOMPARE(removed.at(1).at(1).toInt(), 1);
        QCOMPARE(removed.at(1).at(2).toInt(), 2);
        // f and b stand side by side at the end of the table, so they come in as one block; g was
        // added and removed in between and causes no signal.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(rows.rowOf("g"), -1);
        QCOMPARE(rows.rowOf("c"), -1);
    }

    void changedRowsAsOneRange()
    {
        Table table;
        for (const char *k : {"a", "b", "c", "d"})
            table.addKey(QString::fromLatin1(k));
        PacedRowsModel rows(&table, 100000, nullptr);
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        table.refreshKey("b");
        table.refreshKey("c");
        // The table is flushed before the sync, so that both refreshes have left it when the paced
        // rows catch up.
        table.flushChanges();
        rows.sync();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), 2);
    }

    void resetComparesEverything()
    {
        Table table;
        for (const char *k : {"a", "b", "c"})
            table.addKey(QString::fromLatin1(k));
        PacedRowsModel rows(&table, 100000, nullptr);
        // Only c is in both lists, and it moves from row 2 to row 0; a and b go, x and y are new.
        table.resetKeys({"c", "x", "y"});
        rows.sync();
        QCOMPARE(shown(rows), (QStringList{"c", "x", "y"}));
        // A single removal after the reset shows that the rows still follow the table's ordinary
        // changes.
        table.removeKey("x");
        rows.sync();
        QCOMPARE(shown(rows), (QStringList{"c", "y"}));
    }
};

NUVEXA_GUI_TEST_MAIN(TestPacedRows)
#include "tst_pacedrows.moc"
