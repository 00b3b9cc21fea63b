// Picking local files and folders for upload: the picker's choice, drops, folder walks and refusals.
#include "stdoutcapture.h"
#include "testenv.h"

#include "core/fs/folderwalk.h"

#include "core/uploads/uploadmodel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <unistd.h>

using namespace nuvexa;

namespace {

void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

}  // namespace

class TestUploadPick : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString p(const QString &rel) const { return m_dir->path() + QLatin1Char('/') + rel; }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void folderChosenDirectlyIsWalked()
    {
        writeFile(p("Photos/a.jpg"), 10);
        writeFile(p("Photos/2020/b.jpg"), 20);
        writeFile(p("notes.txt"), 3);
        UploadModel model;
        const QStringList chosen{p("Photos"), p("notes.txt")};
        QSignalSpy changed(&model, &UploadModel::selectedFileToUploadChanged);
        model.getFile(chosen);

        const auto &sel = model.selectedFileToUpload();
        QCOMPARE(sel.size(), 5);
        QCOMPARE(changed.count(), 1);  // one change for the whole pick
        QCOMPARE(sel.value(p("Photos")).type, QStringLiteral("0"));
        QCOMPARE(sel.value(p("Photos")).uploadPath, QStringLiteral("Photos"));
        QCOMPARE(sel.value(p("Photos/a.jpg")).type, QStringLiteral("1"));
        QCOMPARE(sel.value(p("Photos/a.jpg")).uploadPath, QStringLiteral("Photos"));
        QCOMPARE(sel.value(p("Photos/a.jpg")).size, 10);
        QCOMPARE(sel.value(p("Photos/a.jpg")).fullName, QStringLiteral("a.jpg"));
        QCOMPARE(sel.value(p("Photos/2020")).uploadPath, QStringLiteral("Photos/2020"));
        QCOMPARE(sel.value(p("Photos/2020/b.jpg")).uploadPath, QStringLiteral("Photos/2020"));
        QCOMPARE(sel.value(p("notes.txt")).uploadPath, QString());
        QCOMPARE(model.fileUploadLocation(), p("notes.txt"));
    }

    // Diagnostic lines of a pick: the chosen path, then every path a folder walk reads (before
    // reading it, so a refused bundle is named too), then the count.
    void walkPrintsEachPath()
    {
        writeFile(p("Photos/a.jpg"), 1);
        writeFile(p("Photos/2020/b.jpg"), 1);
        writeFile(p("Photos/.hidden"), 1);
        QDir().mkpath(p("Photos/Tool.app"));
        UploadModel model;
        const QStringList chosen{p("Photos")};
        QStringList lines;
        {
            test::StdoutCapture out;
            model.getFile(chosen);
            lines = out.lines();
        }
        QCOMPARE(lines,
                 (QStringList{p("Photos"), p("Photos/2020"), p("Photos/2020/b.jpg"), p("Photos/Tool.app"),
                              p("Photos/a.jpg"), QStringLiteral("selection: 4 items")}));

        // A dropped folder's walk prints its paths the same way.
        model.clearSelectedFileToUpload();
        {
            test::StdoutCapture out;
            model.getDropFile({p("Photos/2020")});
            lines = out.lines();
        }
        QCOMPARE(lines, QStringList{p("Photos/2020/b.jpg")});
    }

    void cancelKeepsEverythingAndOkReplaces()
    {
        writeFile(p("one.txt"), 1);
        writeFile(p("two.txt"), 2);
        UploadModel model;
        model.getDropFile({p("one.txt")});
        QCOMPARE(model.selectedFileToUpload().size(), 1);

        model.getFile({});  // cancelled: the picker hands nothing over
        QCOMPARE(model.selectedFileToUpload().keys(), QStringList{p("one.txt")});
        QVERIFY(!model.isShowAlert());
        QCOMPARE(model.fileUploadLocation(), QString());

        model.getFile({p("two.txt")});  // discards the dropped record
        QCOMPARE(model.selectedFileToUpload().keys(), QStringList{p("two.txt")});
    }

    void hiddenEntries()
    {
        writeFile(p("box/.secret"), 1);
        writeFile(p("box/seen.txt"), 1);
        writeFile(p(".direct"), 1);
        UploadModel model;
        model.getDropFile({p("box"), p(".direct")});
        const auto keys = model.selectedFileToUpload().keys();
        QVERIFY(keys.contains(p(".direct")));  // chosen directly: accepted
        QVERIFY(keys.contains(p("box/seen.txt")));
        QVERIFY(!keys.contains(p("box/.secret")));  // inside a folder: skipped
    }

    void symbolicLinksInsideFoldersAreNotFollowed()
    {
        writeFile(p("outside/secret.txt"), 99);
        writeFile(p("tree/real.txt"), 5);
        QVERIFY(QFile::link(p("outside/secret.txt"), p("tree/link.txt")));
        QVERIFY(QFile::link(p("tree"), p("tree/loop")));  // points back up
        QVERIFY(QFile::link(p("outside"), p("tree/elsewhere")));
        QVERIFY(QFile::link(p("missing"), p("tree/broken")));
        UploadModel model;
        model.getDropFile({p("tree")});
        const auto keys = model.selectedFileToUpload().keys();
        QCOMPARE(keys, (QStringList{p("tree"), p("tree/real.txt")}));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");
        QTest::newRow("Tool.app") << "Tool.app" << true;
        QTest::newRow("trailing space") << "Tool.app " << true;
        QTest::newRow("app alone") << "app" << true;
        QTest::newRow("upper case") << "Tool.APP" << false;
        QTest::newRow("zipped") << "Tool.app.zip" << false;
        QTest::newRow("plain") << "Tool" << false;
    }
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(bool, refused);
        QCOMPARE(folderwalk::isApplicationBundleName(name), refused);
    }

    void everyRefusalRaisesTheMessage()
    {
        QDir().mkpath(p("A.app/Contents"));
        QDir().mkpath(p("B.app"));
        writeFile(p("dir/Inner.app/x"), 1);
        writeFile(p("dir/after.txt"), 1);
        UploadModel model;
        const QStringList chosen{p("A.app"), p("B.app")};
        QSignalSpy raised(&model, &UploadModel::isShowAlertChanged);
        model.getFile(chosen);
        // Both refusals of the pick are named in one message, raised once.
        QVERIFY(model.isShowAlert());
        QCOMPARE(raised.count(), 1);
        QCOMPARE(model.alertMsg(),
                 QStringLiteral("Please zip file %1 before upload.\nPlease zip file %2 before upload.")
                     .arg(p("A.app"), p("B.app")));
        QVERIFY(model.isValidUploadFile());  // flipped once per refusal: twice
        QCOMPARE(model.fileUploadLocation(), QString());
        QVERIFY(model.selectedFileToUpload().isEmpty());
        QVERIFY(model.acknowledgeAlert() == false);
        QVERIFY(!model.isShowAlert());
        QCOMPARE(model.alertMsg(), QString());
        QVERIFY(!model.isValidUploadFile());

        // Inside a folder: refused with its own path, the walk goes on.
        model.getDropFile({p("dir")});
        QCOMPARE(model.alertMsg(), QStringLiteral("Please zip file %1 before upload.").arg(p("dir/Inner.app")));
        const auto keys = model.selectedFileToUpload().keys();
        QVERIFY(keys.contains(p("dir/after.txt")));
        QVERIFY(!keys.contains(p("dir/Inner.app/x")));
    }

    // The flag is a toggle per refused item, in the panel's picks and in drops alike, and the
    // message's OK clears it whatever it holds.
    void validFlagFlipsPerRefusal_data()
    {
        QTest::addColumn<int>("refusals");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<bool>("flag");
        for (bool drop : {false, true}) {
            const char *how = drop ? "dropped" : "picked";
            QTest::addRow("%s, none", how) << 0 << drop << true;
            QTest::addRow("%s, one", how) << 1 << drop << false;
            QTest::addRow("%s, two", how) << 2 << drop << true;
            QTest::addRow("%s, three", how) << 3 << drop << false;
        }
    }
    void validFlagFlipsPerRefusal()
    {
        QFETCH(int, refusals);
        QFETCH(bool, drop);
        QFETCH(bool, flag);
        writeFile(p("ok.txt"), 1);
        QStringList items{p("ok.txt")};
        for (int i = 0; i < refusals; ++i) {
            QDir().mkpath(p(QStringLiteral("T%1.app").arg(i)));
            items << p(QStringLiteral("T%1.app").arg(i));
        }
        UploadModel model;
        if (drop)
            model.getDropFile(items);
        else
            model.getFile(items);
        QCOMPARE(model.isValidUploadFile(), flag);
        QCOMPARE(model.isShowAlert(), refusals > 0);
        model.acknowledgeAlert();
        QVERIFY(!model.isValidUploadFile());
    }

    void dropsAddOneRecordPerPath()
    {
        writeFile(p("f/x.txt"), 1);
        UploadModel model;
        model.getDropFile({p("f"), p("f/x.txt")});
        model.getDropFile({p("f/x.txt"), p("f/x.txt")});
        QCOMPARE(model.selectedFileToUpload().size(), 2);
        // A dropped file directly goes to the target folder itself.
        QCOMPARE(model.selectedFileToUpload().value(p("f/x.txt")).uploadPath, QString());
    }

    void onlyLocalFileUrlsAreTaken()
    {
        writeFile(p("u.txt"), 1);
        UploadModel model;
        model.getDropUrls(
            QList<QUrl>{QUrl::fromLocalFile(p("u.txt")), QUrl("https://example.org/x"), QUrl("data:,hello")});
        QCOMPARE(model.selectedFileToUpload().keys(), QStringList{p("u.txt")});
    }

    void missingItemsAreSkipped()
    {
        writeFile(p("ok.txt"), 1);
        UploadModel model;
        model.getDropFile({p("nope.txt"), p("ok.txt")});
        QCOMPARE(model.selectedFileToUpload().keys(), QStringList{p("ok.txt")});
        QVERIFY(!model.isShowAlert());
    }

    void unreadableFolderKeepsItsRecord()
    {
        if (::geteuid() == 0)
            QSKIP("file permissions do not bind the superuser");
        writeFile(p("locked/inner.txt"), 1);
        writeFile(p("open.txt"), 1);
        QFile::setPermissions(p("locked"), QFileDevice::Permissions());
        UploadModel model;
        model.getDropFile({p("locked"), p("open.txt")});
        QFile::setPermissions(p("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const auto keys = model.selectedFileToUpload().keys();
        QCOMPARE(keys, (QStringList{p("locked"), p("open.txt")}));
    }
};

NUVEXA_TEST_MAIN(TestUploadPick)
#include "tst_uploadpick.moc"
