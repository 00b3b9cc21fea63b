// The records of the upload engine.
#include "testenv.h"

#include "core/folders/foldernode.h"
#include "core/uploads/uploading.h"
#include "core/uploads/uploadingtablemodel.h"

using namespace nuvexa;

// Checks the value types of the upload code with no emulator and no event loop: equality and
// hashing of the records, the progress text and the path used for listings. A slot ending in _data
// fills the table for the slot of the same name, so a new case is a new row.
class TestUploadRecords : public QObject {
    Q_OBJECT
private slots:
    void uploadingEqualityCoversEveryField()
    {
        Uploading a(QStringLiteral("a.txt"), QStringLiteral("12 bytes"), 0.5f, QStringLiteral("https://h/u/1"),
                    QStringLiteral("/Docs"), QString(), QStringLiteral("/tmp/a.txt"));
        // A copy keeps the id. Two separately built records differ even with equal texts, since a
        // default-built one already gets an id of its own.
        Uploading b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.id = QUuid::createUuid();  // only the id differs
        QVERIFY(a != b);
        b = a;
        b.status = UploadState::paused;
        QVERIFY(a != b);
        b = a;
        b.progress = 0.25f;
        QVERIFY(a != b);
        QCOMPARE(Uploading().status, UploadState::waiting);
        QVERIFY(Uploading().id != Uploading().id);
    }

    void progressText_data()
    {
        QTest::addColumn<float>("progress");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("expected");
        // 0.4567 is 45.67 percent, rounded to one decimal; the size text passes through as given.
        QTest::newRow("example") << 0.4567f << "12.3 MB"
                                 << "45.7% of 12.3 MB";
        QTest::newRow("zero") << 0.0f << "Zero KB"
                              << "0.0% of Zero KB";
        QTest::newRow("done") << 1.0f << "1 byte"
                              << "100.0% of 1 byte";
    }
    void progressText()
    {
        QFETCH(float, progress);
        QFETCH(QString, size);
        QFETCH(QString, expected);
        QCOMPARE(UploadingTableModel::progressText(progress, size), expected);
    }

    void folderNodes()
    {
        const UploadListFolder bare(3, QStringLiteral("Docs"), QStringLiteral("/"), std::nullopt, QStringLiteral("0"),
                                    QStringLiteral("folder.fill"), QStringLiteral("abc"), {QStringLiteral("abc")});
        // The nullopt must survive construction and not turn into an empty text.
        QVERIFY(!bare.folder_path.has_value());
        QVERIFY(!bare.subFolders.has_value());

        UploadListFolder emptyKids = bare;
        emptyKids.subFolders = QList<UploadListFolder>();
        QVERIFY(bare != emptyKids);  // absent is not an empty list

        UploadListFolder withKid = emptyKids;
        withKid.subFolders->append(bare);
        QVERIFY(withKid != emptyKids);  // deep comparison
        // Unequal values may share a hash in general. These two differ in nothing but the child,
        // so the hash has to take in the children.
        QVERIFY(qHash(withKid) != qHash(emptyKids));

        UploadListFolder emptyPath = bare;
        // A null QString still fills the optional, so this path is present but empty.
        emptyPath.folder_path = QString();
        QVERIFY(emptyPath != bare);
    }

    void listingPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("top level") << "/"
                                   << "Docs"
                                   << "Docs";
        // The leading slash goes, and the name is joined on with one slash.
        QTest::newRow("second level") << "/Docs"
                                      << "2021"
                                      << "Docs/2021";
        QTest::newRow("deeper") << "/Docs/2021"
                                << "May"
                                << "Docs/2021/May";
        // An empty path marks the root, whose own name stays out of the result.
        QTest::newRow("root") << ""
                              << "Home"
                              << "";
    }
    void listingPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        UploadListFolder f;
        f.path = path;
        f.name = name;
        QCOMPARE(f.listingPath(), expected);
    }
};

NUVEXA_TEST_MAIN(TestUploadRecords)
#include "tst_uploadrecords.moc"
