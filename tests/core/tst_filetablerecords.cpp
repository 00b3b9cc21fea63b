// The listing row and tree node records, the row builder, the date and size columns, and the
// JSON bodies of the file operations.
#include "testenv.h"

#include "core/fs/folderwalk.h"

#include "core/browser/fileoperationparams.h"
#include "core/browser/filetable.h"
#include "core/browser/listfiletablemodel.h"
#include "core/browser/listingrows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

using namespace nuvexa;

namespace {

// An item with all the fields the row tests read. Most values are texts, even the numbers, but
// allow_follow is a real bool and num_follower a real number. "modified2" is no number on purpose:
// the date shown has to come from "modified".
QJsonObject fullItem()
{
    return QJsonObject{
        {"id", "17"},
        {"linkcode", "AbC123"},
        {"name", "report 100% + final.pdf"},
        {"secure", "1"},
        {"is_public", "-1"},
        {"shared", "0"},
        {"directlink", "0"},
        {"type", "1"},
        {"path", "/Documents"},
        {"owner_id", "1001"},
        {"pid", "Fold01"},
        {"size", "1500000"},
        {"downloadcount", "3"},
        {"deleted", "0"},
        {"mimetype", "application/pdf"},
        {"created", "1735560000"},
        {"modified2", "x"},
        {"modified", "1735560000"},
        {"file_type", "file"},
        {"pwd", "hunter2"},
        {"crc32", "abcd"},
        {"folder_path", "Documents"},
        {"storage_id", "1"},
        {"realname", "r.pdf"},
        {"lastdownload", "0"},
        {"allow_follow", true},
        {"num_follower", 4},
    };
}

}  // namespace

// Qt Test runs a function ending in _data first and then calls its partner once for each row of
// the table. A failed QVERIFY or QCOMPARE returns from the test function at once, so whatever a
// test must put back has to be put back before its checks.
class TestFileTableRecords : public QObject {
    Q_OBJECT
private slots:
    void rowFromFullItem()
    {
        const auto row = ListFileTableModel::rowFromItem(fullItem(), QStringLiteral("https://web.example/"));
        QVERIFY(row);
        QCOMPARE(row->id, QStringLiteral("17"));
        // The row keeps both forms: code is the bare link code, linkcode the whole web link made
        // from the prefix, "file/" for type "1", and the code.
        QCOMPARE(row->code, QStringLiteral("AbC123"));
        QCOMPARE(row->linkcode, QStringLiteral("https://web.example/file/AbC123"));
        QCOMPARE(row->name, QStringLiteral("report 100% + final.pdf"));
        QCOMPARE(row->secure, QStringLiteral("1"));
        QCOMPARE(row->is_public, QStringLiteral("-1"));
        QCOMPARE(row->pid, std::optional<QString>(QStringLiteral("Fold01")));
        // Size and modified hold the text to show, while created keeps the seconds as they came.
        // 1500000 bytes are 1.5 million, and 1735560000 is 12:00 UTC on 30 December 2024.
        QCOMPARE(row->size, QStringLiteral("1.5 MB"));
        QCOMPARE(row->modified, std::optional<QString>(QStringLiteral("30/12/2024")));
        QCOMPARE(row->created, std::optional<QString>(QStringLiteral("1735560000")));
        QCOMPARE(row->pwd, QStringLiteral("hunter2"));
        QCOMPARE(row->allow_follow, std::optional<bool>(true));
        QCOMPARE(row->num_follower, QStringLiteral("4"));
        // The item has no uuid; the builder gives the row one.
        QVERIFY(!row->uuid.isNull());
    }

    void webLinkByType_data()
    {
        QTest::addColumn<QJsonValue>("type");
        QTest::addColumn<QString>("expected");
        // Only the text "0" makes a folder link. Everything else, even the word "folder" or no
        // type at all, gives a file link.
        QTest::newRow("folder") << QJsonValue("0") << "https://w/folder/C1";
        QTest::newRow("file") << QJsonValue("1") << "https://w/file/C1";
        QTest::newRow("empty") << QJsonValue("") << "https://w/file/C1";
        QTest::newRow("other") << QJsonValue("folder") << "https://w/file/C1";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "https://w/file/C1";
    }
    void webLinkByType()
    {
        QFETCH(QJsonValue, type);
        QFETCH(QString, expected);
        QJsonObject item{{"linkcode", "C1"}};
        // An undefined value stands for a key that is not there, so it is left out of the item.
        if (!type.isUndefined())
            item.insert("type", type);
        const auto row = ListFileTableModel::rowFromItem(item, QStringLiteral("https://w/"));
        QVERIFY(row);
        QCOMPARE(row->linkcode, expected);
    }

    // A link code is one path segment of the web link, whatever it holds.
    void webLinkEncodesTheCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "AbC123"
                               << "https://w/file/AbC123";
        // The slash becomes %2F, so the code cannot add a segment to the path. The dots need no
        // encoding and mean nothing special while the segment holds more than them.
        QTest::newRow("slash") << "../admin"
                               << "https://w/file/..%2Fadmin";
        QTest::newRow("query and fragment") << "a?b=1#c"
                                            << "https://w/file/a%3Fb%3D1%23c";
        // The percent sign is encoded as well; left as it is, it would read as the start of an
        // escape.
        QTest::newRow("space and percent") << "a b%"
                                           << "https://w/file/a%20b%25";
        // The letter is encoded by its UTF-8 bytes, here the three bytes E1 BB 95.
        QTest::newRow("non-ASCII") << "ổ"
                                   << "https://w/file/%E1%BB%95";
    }
    void webLinkEncodesTheCode()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        const auto row = ListFileTableModel::rowFromItem(QJsonObject{{"linkcode", code}, {"type", "1"}},
                                                         QStringLiteral("https://w/"));
        QVERIFY(row);
        QCOMPARE(row->code, code);  // requests still name the item by its own code
        QCOMPARE(row->linkcode, expected);
    }

    // A malformed element never crashes the builder: it is skipped, or read with empty texts.
    void malformedItems_data()
    {
        QTest::addColumn<QJsonValue>("item");
        QTest::addColumn<bool>("isRow");
        QTest::newRow("number") << QJsonValue(42) << false;
        QTest::newRow("text") << QJsonValue("item") << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
        // A good item inside an array is still no row: the builder does not look into the array.
        QTest::newRow("array") << QJsonValue(QJsonArray{fullItem()}) << false;
        QTest::newRow("empty object") << QJsonValue(QJsonObject{}) << false;
        QTest::newRow("no linkcode") << QJsonValue(QJsonObject{{"name", "a"}, {"type", "1"}}) << false;
        QTest::newRow("linkcode object") << QJsonValue(QJsonObject{{"linkcode", QJsonObject{}}}) << false;
        // The link code is all an item needs to become a row; everything else has a fallback.
        QTest::newRow("only linkcode") << QJsonValue(QJsonObject{{"linkcode", "L"}}) << true;
        // Every field but the link code has a type other than the expected one. The number for
        // size is still used, but those for modified, pwd and pid are not, nor are the texts for
        // allow_follow and num_follower.
        QTest::newRow("wrong types") << QJsonValue(QJsonObject{{"linkcode", "L"},
                                                               {"name", QJsonArray{}},
                                                               {"size", 12},
                                                               {"modified", 1735560000},
                                                               {"allow_follow", "true"},
                                                               {"num_follower", "12"},
                                                               {"pwd", 5},
                                                               {"pid", 3},
                                                               {"secure", 1}})
                                     << true;
    }
    void malformedItems()
    {
        QFETCH(QJsonValue, item);
        QFETCH(bool, isRow);
        const auto row = ListFileTableModel::rowFromItem(item, QStringLiteral("https://w/"));
        QCOMPARE(bool(row), isRow);
        // The remaining checks serve both accepted items, which give the same row apart from the
        // size: 12 when the item has one, otherwise 0.
        if (!row)
            return;
        QCOMPARE(row->code, QStringLiteral("L"));
        QCOMPARE(row->name, QString());
        // A number where a text belongs is read as its decimal text.
        QCOMPARE(row->size, item.toObject().contains("size") ? QStringLiteral("12 bytes") : QStringLiteral("0 bytes"));
        QCOMPARE(row->modified, std::optional<QString>(QStringLiteral("undefined")));
        QVERIFY(!row->allow_follow.has_value());
        QCOMPARE(row->num_follower, QStringLiteral("0"));
        QCOMPARE(row->pwd, QString());
        QVERIFY(!row->pid.has_value());
    }

    // The update column: calendar year, local time; anything that is not a number text is
    // "undefined". Instants are at 12:00 UTC, the same date in nearly every time zone.
    void dateColumn_data()
    {
        QTest::addColumn<QJsonValue>("modified");
        QTest::addColumn<QString>("expected");
        // Near New Year the year of the ISO week can differ from the calendar year. 30 December
        // 2024 is the Monday of week 1 of 2025, so a week-based year in the format would show
        // 30/12/2025.
        QTest::newRow("30 December 2024 (week-based year 2025)") << QJsonValue("1735560000") << "30/12/2024";
        QTest::newRow("1 January 2021 (week-based year 2020)") << QJsonValue("1609502400") << "01/01/2021";
        QTest::newRow("31 December 2018 (ISO week 1 of 2019)") << QJsonValue("1546257600") << "31/12/2018";
        QTest::newRow("fraction") << QJsonValue("1735560000.75") << "30/12/2024";
        QTest::newRow("epoch noon") << QJsonValue("43200") << "01/01/1970";
        // Seconds below zero count back from 1970: -31536000 is the start of 1969, and 43200 more
        // is its first noon.
        QTest::newRow("before 1970") << QJsonValue("-31492800") << "01/01/1969";
        // The same instant as in the first row, but as a JSON number: this column takes texts
        // only.
        QTest::newRow("number value") << QJsonValue(1735560000) << "undefined";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "undefined";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "undefined";
        QTest::newRow("empty") << QJsonValue("") << "undefined";
        QTest::newRow("letters") << QJsonValue("yesterday") << "undefined";
        QTest::newRow("digits and letters") << QJsonValue("1735560000abc") << "undefined";
        QTest::newRow("not a number") << QJsonValue("nan") << "undefined";
        QTest::newRow("infinite") << QJsonValue("inf") << "undefined";
        // A finite number, but far beyond what a 64-bit count of seconds can hold, so it must be
        // turned away before it is converted to an integer.
        QTest::newRow("too far") << QJsonValue("1e300") << "undefined";
    }
    void dateColumn()
    {
        QFETCH(QJsonValue, modified);
        QFETCH(QString, expected);
        QJsonObject item{{"linkcode", "L"}};
        if (!modified.isUndefined())
            item.insert("modified", modified);
        const auto row = ListFileTableModel::rowFromItem(item, {});
        QVERIFY(row);
        // An absent value would show up as "<absent>", so it cannot pass for the text "undefined".
        QCOMPARE(row->modified.value_or(QStringLiteral("<absent>")), expected);
    }

    // Local midnight in zones whose offsets are not whole hours. (tzdata ships with Debian; a
    // zone that is missing would fall back to UTC and fail loudly.)
    void dateInTimeZones_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        // Kolkata is 5:30 ahead of UTC, so 31 December begins there at 18:30 UTC on the 30th,
        // which is 1735583400. One second earlier still belongs to the 30th.
        QTest::newRow("Kolkata before midnight") << QByteArray("Asia/Kolkata") << 1735583399.0 << "30/12/2024";
        QTest::newRow("Kolkata at midnight") << QByteArray("Asia/Kolkata") << 1735583400.0 << "31/12/2024";
        // St John's is 3:30 behind UTC in winter, so its midnight comes at 03:30 UTC on the 31st,
        // 1735615800.
        QTest::newRow("St John's before midnight") << QByteArray("America/St_Johns") << 1735615799.0 << "30/12/2024";
        QTest::newRow("St John's at midnight") << QByteArray("America/St_Johns") << 1735615800.0 << "31/12/2024";
        // Fourteen hours ahead of UTC: the 31st begins at 10:00 UTC on the 30th.
        QTest::newRow("Kiritimati at midnight") << QByteArray("Pacific/Kiritimati") << 1735552800.0 << "31/12/2024";
    }
    void dateInTimeZones()
    {
        QFETCH(QByteArray, zone);
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        // qgetenv gives an empty value both for an unset variable and for an empty one, so either
        // case ends with TZ unset below.
        const QByteArray previous = qgetenv("TZ");
        qputenv("TZ", zone);
        // As the listing does before each page: the dates remembered belong to one zone.
        listingrows::checkDateTextZone();
        const QString text = ListFileTableModel::convertDate(seconds);
        // The zone is put back before the comparison. A failing QCOMPARE returns at once and would
        // leave the tests that follow in the wrong zone.
        if (previous.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", previous);
        // The zone has changed again, so the check is repeated; otherwise dates remembered for the
        // test's zone could reach later tests.
        listingrows::checkDateTextZone();
        QCOMPARE(text, expected);
    }

    // The date shown is the local date of the time itself, just after and just before local
    // midnight, in a zone whose offset was not a whole quarter hour (Monrovia, -0:44:30 until
    // 1972), in common zones, and on days an offset change makes shorter or longer (at 02:00
    // in Berlin; at midnight itself in Sao Paulo, where 23:00..23:59 came twice). Each time is
    // asked for alone and then after its neighbours, which the date texts remembered from them
    // must not change.
    void dateNearLocalMidnight_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("local");  // in the zone, from the time zone database
        QTest::addColumn<QString>("expected");
        // Builds the time from its local date and clock time with an explicit QTimeZone, so the
        // instant does not depend on the TZ in force when the table is made.
        const auto at = [](const char *zone, int y, int mo, int d, int h, int mi, int s) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone(zone));
        };
        // Each zone gets a time 5 seconds and one 5 minutes after midnight, and one 5 seconds
        // before it. Monrovia's offset of 44 minutes 30 seconds shows in the 1970 rows: a day
        // start rounded to a whole quarter hour misses the real midnight by 30 seconds, more than
        // those 5.
        for (const char *zone : {"Africa/Monrovia", "Europe/Berlin", "America/New_York", "UTC"}) {
            QTest::addRow("%s, 1970, 00:00:05", zone)
                << QByteArray(zone) << at(zone, 1970, 6, 15, 0, 0, 5) << "15/06/1970";
            QTest::addRow("%s, 1970, 00:05", zone)
                << QByteArray(zone) << at(zone, 1970, 6, 15, 0, 5, 0) << "15/06/1970";
            QTest::addRow("%s, 1970, 23:59:55", zone)
                << QByteArray(zone) << at(zone, 1970, 6, 14, 23, 59, 55) << "14/06/1970";
            QTest::addRow("%s, 2024, 00:05", zone)
                << QByteArray(zone) << at(zone, 2024, 12, 31, 0, 5, 0) << "31/12/2024";
        }
        // This day has 23 hours. Its first row is at UTC+1 and its second at UTC+2, so they lie
        // 22:59:50 apart. A day taken as 86400 seconds from its start would run one hour into 1
        // April.
        QTest::newRow("Berlin, the spring change's day, 00:00:05")
            << QByteArray("Europe/Berlin") << at("Europe/Berlin", 2024, 3, 31, 0, 0, 5) << "31/03/2024";
        QTest::newRow("Berlin, the spring change's day, 23:59:55")
            << QByteArray("Europe/Berlin") << at("Europe/Berlin", 2024, 3, 31, 23, 59, 55) << "31/03/2024";
        // The clocks went back from midnight to 23:00, so 16 February lasted 25 hours. The 17th at
        // 00:00:05 is 03:00:05 UTC, while 24 hours after the 16th began it was still the 16th.
        QTest::newRow("Sao Paulo, the day after the clocks went back, 00:00:05")
            << QByteArray("America/Sao_Paulo") << at("America/Sao_Paulo", 2019, 2, 17, 0, 0, 5) << "17/02/2019";
        // 23:30 after the clocks went back (02:30 UTC): the 16th, though the 17th had begun.
        QTest::newRow("Sao Paulo, 23:30 a second time")
            << QByteArray("America/Sao_Paulo") << QDateTime(QDate(2019, 2, 17), QTime(2, 30), QTimeZone::utc())
            << "16/02/2019";
        // This day has no 00:00; it starts at 01:00. The neighbour 30 seconds earlier is therefore
        // 23:59:35 on the 3rd.
        QTest::newRow("Sao Paulo, the clocks went forward at midnight, 01:00:05")
            << QByteArray("America/Sao_Paulo") << at("America/Sao_Paulo", 2018, 11, 4, 1, 0, 5) << "04/11/2018";
    }
    void dateNearLocalMidnight()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, local);
        QFETCH(QString, expected);
        // A zone that is not installed stops the row here, under its own name and before TZ is
        // touched, rather than as a puzzling wrong date.
        QVERIFY2(QTimeZone(zone).isValid(), zone.constData());
        QVERIFY(local.isValid());
        const qint64 seconds = local.toSecsSinceEpoch();
        const QByteArray previous = qgetenv("TZ");
        qputenv("TZ", zone);
        // What the listing does before each page: the texts remembered belong to one zone.
        listingrows::checkDateTextZone();
        // Qt's own conversion agrees with the time zone database (the zone is installed).
        const QDate own = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).date();
        // Asked before the loop, so none of the neighbours below has been looked up yet in this
        // run. The added quarter of a second must not change the date.
        const QString alone = ListFileTableModel::convertDate(double(seconds) + 0.25);
        QStringList afterNeighbours;
        // The steps reach from a day before to a day after, and the time itself is asked for again
        // after each one. For 00:00:05, the step of -5 is midnight, still the same day, and -30 is
        // 23:59:35 the day before, whose remembered text must not be given for the time itself.
        for (const qint64 step : {-86400, -3600, -900, -60, -30, -5, 5, 30, 60, 900, 3600, 86400}) {
            ListFileTableModel::convertDate(double(seconds + step));
            afterNeighbours << ListFileTableModel::convertDate(double(seconds));
        }
        // Both the zone and the remembered dates are restored before the first comparison, since a
        // failure there ends the function.
        if (previous.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", previous);
        listingrows::checkDateTextZone();
        // This compares Qt's date with the expected text first, so a fault in the table or the
        // zone data is told apart from one in convertDate.
        QCOMPARE(own.toString(QStringLiteral("dd/MM/yyyy")), expected);
        QCOMPARE(alone, expected);
        for (const QString &text : std::as_const(afterNeighbours))
            QCOMPARE(text, expected);
    }

    void sizeColumn_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("expected");
        // Units go in steps of 1000, not 1024. KB show no decimals, MB up to one, and GB and EB up
        // to two.
        QTest::newRow("zero") << "0"
                              << "0 bytes";
        QTest::newRow("one") << "1"
                             << "1 byte";
        QTest::newRow("bytes") << "999"
                               << "999 bytes";
        QTest::newRow("1 KB") << "1000"
                              << "1 KB";
        // 1.499 rounds to 1, and 1500 in the next row, being 1.5, rounds up to 2.
        QTest::newRow("KB rounds down") << "1499"
                                        << "1 KB";
        QTest::newRow("KB rounds up") << "1500"
                                      << "2 KB";
        QTest::newRow("just under 1 MB") << "999499"
                                         << "999 KB";
        // 999.5 KB would round to 1000 KB, so the size moves to the next unit. The unit thus
        // depends on the rounded value, and the row above, at 999.499, stays in KB. A decimal of
        // zero is not shown: "1 MB", not "1.0 MB".
        QTest::newRow("rounds into MB") << "999500"
                                        << "1 MB";
        QTest::newRow("MB one decimal") << "1500000"
                                        << "1.5 MB";
        // 5242880 is 5 times 1024 times 1024, but counted in millions it is 5.24288, shown with
        // one decimal.
        QTest::newRow("MB whole") << "5242880"
                                  << "5.2 MB";
        QTest::newRow("GB two decimals") << "1234567890"
                                         << "1.23 GB";
        QTest::newRow("1 GiB") << "1073741824"
                               << "1.07 GB";
        // The greatest signed 64-bit number, about 9.22 times 10 to the 18th. The last row below
        // does not fit in 64 bits and counts as zero instead of wrapping round.
        QTest::newRow("largest") << "9223372036854775807"
                                 << "9.22 EB";
        QTest::newRow("negative") << "-1000"
                                  << "-1 KB";
        QTest::newRow("plus sign") << "+5"
                                   << "5 bytes";
        // The text has to be a whole number from its first character to its last. A fraction,
        // trailing letters, nothing at all or a leading blank each make it 0, with no attempt to
        // use the digits that are there.
        QTest::newRow("fraction") << "12.5"
                                  << "0 bytes";
        QTest::newRow("letters") << "12abc"
                                 << "0 bytes";
        QTest::newRow("empty") << ""
                               << "0 bytes";
        // QString's own number parsing skips leading whitespace, so this needs a stricter check
        // than a plain toLongLong.
        QTest::newRow("blank") << " 12"
                               << "0 bytes";
        QTest::newRow("overflow") << "99999999999999999999"
                                  << "0 bytes";
    }
    void sizeColumn()
    {
        QFETCH(QString, size);
        QFETCH(QString, expected);
        const auto row = ListFileTableModel::rowFromItem(QJsonObject{{"linkcode", "L"}, {"size", size}}, {});
        QVERIFY(row);
        QCOMPARE(row->size, expected);
    }

    void rowsEqualOnlyTheirCopies()
    {
        const auto a = ListFileTableModel::rowFromItem(fullItem(), {});
        const auto b = ListFileTableModel::rowFromItem(fullItem(), {});
        QVERIFY(a && b);
        QVERIFY(*a != *b);  // same item, two listings: different uuids
        FileTable copy = *a;
        QVERIFY(copy == *a);
        // Rows that compare equal must hash equal, or a QSet or QHash would miss a row it holds.
        QCOMPARE(qHash(copy), qHash(*a));
        copy.name = QStringLiteral("other");
        QVERIFY(copy != *a);

        FileTable absent = *a;
        // Equality tells an absent pid from one that is present but null, as the optional compares
        // whether it has a value before the value.
        absent.pid.reset();
        FileTable empty = absent;
        empty.pid = QString();
        QVERIFY(absent != empty);
    }

    void backRows()
    {
        const FileTable a = FileTable::backRow();
        const FileTable b = FileTable::backRow();
        QCOMPARE(a.code, QStringLiteral("back"));
        QCOMPARE(a.linkcode, QStringLiteral("back"));
        QCOMPARE(a.name, QStringLiteral("...."));
        QCOMPARE(a.id, QString());
        QCOMPARE(a.type, QString());
        // Present but empty, so not the same as a row without a pid.
        QCOMPARE(a.pid, std::optional<QString>(QString()));
        QCOMPARE(a.allow_follow, std::optional<bool>(false));
        // The type is empty, not "0", so the back row does not count as a folder.
        QVERIFY(a.isBackRow() && !a.isFolder());
        // The two agree in every field checked above and still differ, as two builds of one item
        // do; only a copy of a back row equals it.
        QVERIFY(a != b);
    }

    void treeNodes()
    {
        const MoveListFolderTable root = MoveListFolderTable::root();
        QCOMPARE(root.id, 1);
        QCOMPARE(root.name, QStringLiteral("Home"));
        QCOMPARE(root.linkcode, QStringLiteral("home"));
        QCOMPARE(root.folder_path, std::optional<QString>(QString()));
        QCOMPARE(root.secure, QStringLiteral("1"));
        QCOMPARE(root.icon, QStringLiteral("folder.fill"));
        QVERIFY(!root.subFolders);
        // The root adds nothing to a path although it has a name, so paths of the folders below it
        // do not begin with "Home".
        QCOMPARE(root.ownPathText(), QString());

        MoveListFolderTable top;
        top.name = QStringLiteral("A");
        top.path = QStringLiteral("/");
        // The path is that of the parent, and the leading slash is dropped: "/" and "A" give "A",
        // "/A/B" and "C" give "A/B/C".
        QCOMPARE(top.ownPathText(), QStringLiteral("A"));
        MoveListFolderTable deep;
        deep.name = QStringLiteral("C");
        deep.path = QStringLiteral("/A/B");
        QCOMPARE(deep.ownPathText(), QStringLiteral("A/B/C"));

        // Children take part in equality; an absent list differs from an empty one.
        MoveListFolderTable withChildren = root;
        withChildren.subFolders = QList<MoveListFolderTable>{};
        QVERIFY(withChildren != root);
        MoveListFolderTable other = withChildren;
        QVERIFY(other == withChildren);
        QCOMPARE(qHash(other), qHash(withChildren));
        // The appended child goes into this copy alone: QList shares its data until one side is
        // changed, so withChildren keeps its empty list and the two become unequal.
        other.subFolders->append(top);
        QVERIFY(other != withChildren);
    }

    void requestBodies_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QByteArray>("expected");
        // A null token is sent as an empty text; the key is neither left out nor set to null.
        // QJsonObject keeps its keys sorted, so the expected bytes have them in alphabetical order
        // whatever order toJson() fills them in.
        QTest::newRow("delete, nothing, no token")
            << DeleteParameters{QString(), {}}.toJson() << QByteArray("{\"items\":[],\"token\":\"\"}");
        // The items go out as given: not sorted, no duplicate merged and no empty text dropped.
        QTest::newRow("delete keeps order and duplicates")
            << DeleteParameters{"t", {"b", "a", "b", ""}}.toJson()
            << QByteArray("{\"items\":[\"b\",\"a\",\"b\",\"\"],\"token\":\"t\"}");
        // The status is the bare number 1, not the text "1".
        QTest::newRow("secure status is a number") << ChangeSecureFileParam{{"a"}, 1, "t"}.toJson()
                                                   << QByteArray("{\"items\":[\"a\"],\"status\":1,\"token\":\"t\"}");
        QTest::newRow("direct link off") << SetDirectLinkParam{{"a"}, 0, "t"}.toJson()
                                         << QByteArray("{\"items\":[\"a\"],\"status\":0,\"token\":\"t\"}");
        // Removing a password means sending an empty text, which a null QString becomes here.
        QTest::newRow("password removed") << SetPassParam{{"a"}, QString(), "t"}.toJson()
                                          << QByteArray("{\"items\":[\"a\"],\"pass\":\"\",\"token\":\"t\"}");
        QTest::newRow("copy confirms with true")
            << DuplicateFileParam{"t", "f", "0", true}.toJson()
            << QByteArray("{\"confirm\":true,\"linkcode\":\"f\",\"path\":\"0\",\"token\":\"t\"}");
        // The item is a"b\c. In JSON the quote and the backslash each get a backslash before them,
        // and the C++ literal below doubles those once more.
        QTest::newRow("move escapes quotes")
            << MoveTableParameters{"t", {"a\"b\\c"}, "d"}.toJson()
            << QByteArray("{\"items\":[\"a\\\"b\\\\c\"],\"to\":\"d\",\"token\":\"t\"}");
    }
    void requestBodies()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QByteArray, expected);
        QCOMPARE(QJsonDocument(body).toJson(QJsonDocument::Compact), expected);
    }

    void applicationBundles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("skipped");
        // What counts is the part after the last dot, or the whole name if there is none, with
        // blanks at the end ignored. "notes.app " is skipped, while "my.app.zip" ends in "zip" and
        // "webapp" has no dot and is not "app".
        QTest::newRow("Tool.app") << "Tool.app" << true;
        QTest::newRow("trailing blank") << "notes.app " << true;
        QTest::newRow("trailing newline") << "notes.app\n" << true;
        QTest::newRow("whole name") << "app" << true;
        // The comparison is case-sensitive, so a name ending in ".APP" is treated like any other.
        QTest::newRow("upper case") << "Tool.APP" << false;
        QTest::newRow("app inside") << "my.app.zip" << false;
        // After the last dot nothing is left, so this is not a bundle name; only whitespace is
        // ignored at the end, not a dot.
        QTest::newRow("trailing dot") << "Tool.app." << false;
        QTest::newRow("plain") << "apple" << false;
        QTest::newRow("suffix") << "webapp" << false;
    }
    void applicationBundles()
    {
        QFETCH(QString, name);
        QFETCH(bool, skipped);
        QCOMPARE(folderwalk::isApplicationBundleName(name), skipped);
    }
};

NUVEXA_TEST_MAIN(TestFileTableRecords)
#include "tst_filetablerecords.moc"
