// The compact rows of a listing: every text reads back exactly as it was stored (null, empty,
// absent, long, outside the Basic Multilingual Plane), across pages joined together, changes
// of single texts and removed rows.
#include "filetablecheck.h"
#include "testenv.h"

#include "core/browser/filetablelist.h"
#include "core/browser/listfiletablemodel.h"

#include <QJsonObject>

using namespace nuvexa;

namespace {

using test::sameExactly;
// These are pointers to members, so the loops below reach a row's texts as row.*m and no field has
// to be named.
const QList<QString FileTable::*> &kTexts = test::fileTableTexts();
const QList<std::optional<QString> FileTable::*> &kOptionalTexts = test::fileTableOptionalTexts();

// The number varies what a row holds: the type is "0" when n divides by 3, odd rows have a
// password, and even rows have an empty one and allow_follow set. full(6) is thus a "0" row with
// an empty password, full(7) a "1" row with "hunter2". Names and codes differ from row to row,
// while path, owner and mimetype repeat. Two calls with the same n still give unequal rows, as
// each gets its own uuid, so a test must keep the row it appended.
FileTable full(int n)
{
    auto row = ListFileTableModel::rowFromItem(
        QJsonObject{
            {"id", QString::number(n)},
            {"linkcode", QStringLiteral("Code%1").arg(n)},
            {"name", QStringLiteral("file %1.bin").arg(n)},
            {"secure", "1"},
            {"is_public", "-1"},
            {"shared", "0"},
            {"directlink", "0"},
            {"type", n % 3 ? "1" : "0"},
            {"path", "/Docs"},
            {"owner_id", "1001"},
            {"pid", "Fold01"},
            {"size", QString::number(1000 * n)},
            {"downloadcount", "3"},
            {"deleted", "0"},
            {"mimetype", "application/pdf"},
            {"created", QString::number(1735560000 + n)},
            {"modified2", QString::number(1735560000 + n)},
            {"modified", "1735560000"},
            {"file_type", "file"},
            {"pwd", n % 2 ? "hunter2" : ""},
            {"crc32", ""},
            {"folder_path", QStringLiteral("Docs/file %1.bin").arg(n)},
            {"storage_id", "1"},
            {"realname", QStringLiteral("file %1.bin").arg(n)},
            {"lastdownload", "0"},
            {"allow_follow", n % 2 == 0},
            {"num_follower", n},
        },
        QStringLiteral("https://web.example/"));
    // The builder returns an optional that is empty for an item without a link code. The item
    // above must keep its linkcode, or this dereference is undefined behaviour.
    return *row;
}

// Starts from full(7) and changes only the fields the shape is about. A name that matches no
// branch, "full" among them, returns that row unchanged, so a misspelt shape would go unnoticed.
FileTable shaped(const QString &shape)
{
    FileTable row = full(7);
    if (shape == QLatin1String("absent optionals")) {
        // No value at all, as opposed to the next two shapes, where a value is present but null or
        // empty. allow_follow holds a bool, so the list of texts does not cover it.
        for (auto m : kOptionalTexts)
            (row.*m).reset();
        row.allow_follow.reset();
    } else if (shape == QLatin1String("null optionals")) {
        for (auto m : kOptionalTexts)
            row.*m = QString();
    } else if (shape == QLatin1String("empty optionals")) {
        // Built from a literal of length zero, the string is empty but not null, unlike QString().
        // The == of QString takes the two as equal.
        for (auto m : kOptionalTexts)
            row.*m = QString(QLatin1String(""));
    } else if (shape == QLatin1String("null texts")) {
        for (auto m : kTexts)
            row.*m = QString();
    } else if (shape == QLatin1String("empty texts")) {
        for (auto m : kTexts)
            row.*m = QString(QLatin1String(""));
    } else if (shape == QLatin1String("long texts")) {
        // The lengths lie on both sides of what 16 bits can count: 65535 still fits, 70000 does
        // not.
        row.name = QString(70000, QLatin1Char('n'));
        row.id = QString(65535, QLatin1Char('i'));
        row.secure = QString(70000, QLatin1Char('s'));
    } else if (shape == QLatin1String("other scripts")) {
        // The emoji here and the clef in the path each take two UTF-16 units in a QString, so the
        // length in units is greater than the number of characters.
        row.name = QStringLiteral("Tài liệu 🎉 文件.txt");
        row.realname = row.name;
        row.path = QStringLiteral("/Thư mục 𝄞");
    } else if (shape == QLatin1String("back row")) {
        row = FileTable::backRow();
    }
    return row;
}

}  // namespace

// The tests keep the appended rows outside the list as well and compare the list with them after
// each kind of operation.
class TestFileTableList : public QObject {
    Q_OBJECT
private slots:
    void readsBackExactly_data()
    {
        QTest::addColumn<QString>("shape");
        for (const char *shape : {"full", "absent optionals", "null optionals", "empty optionals", "null texts",
                                  "empty texts", "long texts", "other scripts", "back row"})
            QTest::newRow(shape) << QString::fromLatin1(shape);
    }
    void readsBackExactly()
    {
        QFETCH(QString, shape);
        // Built once and kept: a second call would give a row with another uuid, and indexOf below
        // would not find it.
        const FileTable row = shaped(shape);
        FileTableList list;
        // The row under test sits between two others, so a read that starts or ends in the wrong
        // place picks up a neighbour's text instead of going unnoticed at an end.
        list.append(full(1));
        list.append(row);
        list.append(full(2));
        QCOMPARE(list.size(), 3);
        QVERIFY(sameExactly(list.at(1), row));
        QVERIFY(sameExactly(list.row(1), row));
        for (auto m : kTexts) {
            QCOMPARE(list.text(1, m), row.*m);
            // QCOMPARE uses ==, for which a null and an empty text are the same, so the difference
            // needs a check of its own.
            QCOMPARE(list.text(1, m).isNull(), (row.*m).isNull());
            QCOMPARE(list.view(1, m).toString(), row.*m);
        }
        for (auto m : kOptionalTexts)
            QCOMPARE(list.text(1, m), row.*m);
        QCOMPARE(list.isFolder(1), row.isFolder());
        QCOMPARE(list.isBackRow(1), row.isBackRow());
        QCOMPARE(list.indexOf(row), 1);
        // A copy of the list reads the same.
        const FileTableList copy = list;
        QVERIFY(sameExactly(copy.at(1), row));
    }

    // Pages built apart are joined: texts repeated across them and texts of one row both read
    // back, and the order of the rows is kept.
    void pagesJoin()
    {
        QList<FileTable> all;
        FileTableList first;
        first.append(FileTable::backRow());
        // The copy is taken from the list, as another call of backRow() would give a row that is
        // not equal to this one.
        all.append(first.at(0));
        for (int n = 1; n <= 40; ++n) {
            all.append(full(n));
            first.append(all.last());
        }
        FileTableList second;
        for (int n = 41; n <= 90; ++n) {
            // One row without optional texts stands in the middle of the page, so its neighbours
            // on both sides show whether absent values shift what is read.
            all.append(n == 60 ? shaped(QStringLiteral("absent optionals")) : full(n));
            second.append(all.last());
        }
        FileTableList third(
            QList<FileTable>{shaped(QStringLiteral("long texts")), shaped(QStringLiteral("empty texts"))});
        // The rows are copied out before the page is moved into the joined list below; after that
        // the three pages are not read again.
        all.append(third.at(0));
        all.append(third.at(1));
        FileTableList list;
        list.append(std::move(first));
        list.append(std::move(second));
        list.append(std::move(third));
        // One back row, 40 rows, 50 rows and 2 rows make 93.
        QCOMPARE(list.size(), all.size());
        for (qsizetype i = 0; i < all.size(); ++i)
            QVERIFY2(sameExactly(list.at(i), all.at(i)), qPrintable(QString::number(i)));
        QVERIFY(list.toList() == all);
        // The iterators must give the same rows in the same order as at(), and stop after the last
        // one.
        qsizetype walked = 0;
        for (const FileTable &row : list)
            QVERIFY(sameExactly(row, all.at(walked++)));
        QCOMPARE(walked, all.size());
    }

    void changesReadBack()
    {
        QList<FileTable> all;
        FileTableList list;
        for (int n = 1; n <= 10; ++n) {
            all.append(full(n));
            list.append(all.last());
        }
        QCOMPARE(list.at(9).name, QStringLiteral("file 10.bin"));
        // Index 2 holds full(3). Each change is made to the plain list too, so the comparison
        // after the removals covers changed and untouched rows alike.
        list.setText(2, &FileTable::name, QStringLiteral("renamed.txt"));
        all[2].name = QStringLiteral("renamed.txt");
        list.setText(3, &FileTable::secure, QStringLiteral("0"));
        all[3].secure = QStringLiteral("0");
        // Index 4 holds full(5), whose password was "hunter2" and becomes null; index 5 holds
        // full(6), whose empty password becomes a longer text.
        list.setText(4, &FileTable::pwd, QString());
        all[4].pwd = QString();
        list.setText(5, &FileTable::pwd, QStringLiteral("new secret"));
        all[5].pwd = QStringLiteral("new secret");
        // The arguments are an index and a count: full(7) and full(8) go, then full(1). Seven rows
        // stay, and the changed ones move from indexes 2 to 5 down to 1 to 4.
        list.remove(6, 2);
        all.remove(6, 2);
        list.remove(0);
        all.remove(0);
        QCOMPARE(list.size(), all.size());
        for (qsizetype i = 0; i < all.size(); ++i)
            QVERIFY2(sameExactly(list.at(i), all.at(i)), qPrintable(QString::number(i)));
        // A changed copy is another row's value: not found.
        FileTable other = all.at(3);
        other.name = QStringLiteral("x");
        // The uuid is still that of row 3, so a match on the uuid alone would wrongly find it.
        QCOMPARE(list.indexOf(other), -1);
        QCOMPARE(list.indexOf(all.at(3)), 3);
        // Emptied, the list starts over.
        list.remove(0, list.size());
        QVERIFY(list.isEmpty());
        list.append(full(11));
        QVERIFY(sameExactly(list.first(), list.last()));
        QCOMPARE(list.first().name, QStringLiteral("file 11.bin"));
    }
};

NUVEXA_TEST_MAIN(TestFileTableList)
#include "tst_filetablelist.moc"
