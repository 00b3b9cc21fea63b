// Local files and folders dropped on the file table become upload entries.
#include "testenv.h"

#include "core/browser/listfiletablemodel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

using namespace nuvexa;

namespace {

// Creates the missing parent folders first, so one path is enough to describe a whole tree. A
// failed QVERIFY in here returns from this helper alone: the test is marked as failed but goes on.
// The content is on disk on return, because the QFile closes when it leaves scope.
void writeFile(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QList<QUrl> urls(const QStringList &paths)
{
    QList<QUrl> out;
    for (const QString &p : paths)
        out.append(QUrl::fromLocalFile(p));
    return out;
}

// Drops and waits until every entry of the drop has been stored.
bool drop(ListFileTableModel &model, const QList<QUrl> &items)
{
    // The spy has to exist before the drop starts, or an early signal would go unseen.
    QSignalSpy done(&model, &ListFileTableModel::dropWalkFinished);
    model.getDropFile(items);
    // QSignalSpy::wait counts signals that arrive while it waits, so this relies on the walk
    // announcing its end through the event loop, after getDropFile has returned. The result is
    // false after five seconds without the signal.
    return done.wait(5000);
}

// upload path of every entry, keyed by the path below `root`
QMap<QString, QString> uploadPaths(const ListFileTableModel &model, const QString &root)
{
    // The map is keyed by local path, and the keys are made relative so that the expected maps
    // need not know the random name of the temporary folder.
    QMap<QString, QString> out;
    const auto entries = model.selectedFileFolderToUpload();
    for (auto it = entries.begin(); it != entries.end(); ++it)
        out.insert(QDir(root).relativeFilePath(it.key()), it->uploadPath);
    return out;
}

}  // namespace

class TestDropWalk : public QObject {
    Q_OBJECT
private slots:
    void nestedFolders()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("Photos/a.jpg"), "12345");
        writeFile(dir.filePath("Photos/2020/b.jpg"));
        ListFileTableModel model;
        QVERIFY(drop(model, urls({dir.filePath("Photos")})));
        // A folder's upload path includes its own name, while a file carries that of the folder
        // holding it: Photos/2020 and Photos/2020/b.jpg both give "Photos/2020".
        const QMap<QString, QString> expected{{"Photos", "Photos"},
                                              {"Photos/a.jpg", "Photos"},
                                              {"Photos/2020", "Photos/2020"},
                                              {"Photos/2020/b.jpg", "Photos/2020"}};
        QCOMPARE(uploadPaths(model, dir.path()), expected);

        const auto entries = model.selectedFileFolderToUpload();
        // value() returns a default entry for an unknown key, so the path is compared first to
        // show that the entry was really found. The five bytes written above give the size, and
        // the type is "1" for a file and "0" for a folder.
        const FileUpload a = entries.value(dir.filePath("Photos/a.jpg"));
        QCOMPARE(a.path, dir.filePath("Photos/a.jpg"));
        QCOMPARE(a.name, QStringLiteral("a.jpg"));
        QCOMPARE(a.fullName, QStringLiteral("a.jpg"));
        QCOMPARE(a.type, QStringLiteral("1"));
        QCOMPARE(a.size, qint64(5));
        QCOMPARE(entries.value(dir.filePath("Photos/2020")).type, QStringLiteral("0"));
    }

    void droppedFileAndEmptyFolder()
    {
        QTemporaryDir dir;
        // The space, percent sign and plus have to survive the way into a file URL and back to a
        // path; decoding the name once too often would change it.
        writeFile(dir.filePath("report 100% + final.txt"), "abc");
        QVERIFY(QDir(dir.path()).mkdir("Empty"));
        ListFileTableModel model;
        QVERIFY(drop(model, urls({dir.filePath("report 100% + final.txt"), dir.filePath("Empty")})));
        // A file dropped directly has no folder above it in the drop, so its upload path is empty.
        // A folder gets an entry even with nothing in it, otherwise it would be lost from the
        // upload.
        const QMap<QString, QString> expected{{"report 100% + final.txt", ""}, {"Empty", "Empty"}};
        QCOMPARE(uploadPaths(model, dir.path()), expected);
        QCOMPARE(model.selectedFileFolderToUpload().value(dir.filePath("Empty")).type, QStringLiteral("0"));
        QCOMPARE(model.selectedFileFolderToUpload().value(dir.filePath("report 100% + final.txt")).size, qint64(3));
    }

    void hiddenItems()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("F/.hidden"));
        writeFile(dir.filePath("F/.cache/inside"));
        writeFile(dir.filePath("F/shown"));
        writeFile(dir.filePath(".dropped"));
        ListFileTableModel model;
        QVERIFY(drop(model, urls({dir.filePath("F"), dir.filePath(".dropped")})));
        // Inside a walked folder, names starting with a dot are left out, and .cache takes its
        // content with it. The same kind of name dropped directly is kept, since the user picked
        // it.
        const QMap<QString, QString> expected{{"F", "F"}, {"F/shown", "F"}, {".dropped", ""}};
        QCOMPARE(uploadPaths(model, dir.path()), expected);
    }

    void applicationBundlesSkipped()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("Tool.app/Contents/Info.plist"));
        writeFile(dir.filePath("Tools/Inner.app/x"));
        writeFile(dir.filePath("Tools/Loud.APP"));
        writeFile(dir.filePath("Tools/app"));
        writeFile(dir.filePath("Single.app"));
        ListFileTableModel model;
        QVERIFY(drop(model, urls({dir.filePath("Tool.app"), dir.filePath("Tools"), dir.filePath("Single.app")})));
        // The rule holds for folders and plain files, dropped or nested, and depends on letter
        // case: Loud.APP stays while Inner.app goes. The file named just "app" is left out as
        // well, although its name has no dot.
        const QMap<QString, QString> expected{{"Tools", "Tools"}, {"Tools/Loud.APP", "Tools"}};
        QCOMPARE(uploadPaths(model, dir.path()), expected);
    }

    // A link inside a walked folder is never followed: the walk names it and goes on with the
    // siblings. A link dropped directly is what the user chose and is followed, as the upload
    // dialog follows one picked directly.
    void symbolicLinksNotFollowed()
    {
        QTemporaryDir dir;
        QTemporaryDir outside;
        writeFile(outside.filePath("secret/key.pem"));
        // The link names sort between "a" and "z", so in a walk by name the entry for "z" shows
        // that it went on after the links.
        writeFile(dir.filePath("F/a"));
        writeFile(dir.filePath("F/z"));
        QVERIFY(QFile::link(outside.filePath("secret"), dir.filePath("F/m-linked-folder")));
        QVERIFY(QFile::link(dir.filePath("F/a"), dir.filePath("F/n-linked-file")));
        QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath("F/o-dangling")));
        QVERIFY(QFile::link(outside.filePath("secret"), dir.filePath("dropped-link")));
        ListFileTableModel model;
        QSignalSpy skipped(&model, &ListFileTableModel::dropItemSkipped);
        QVERIFY(drop(model, urls({dir.filePath("F"), dir.filePath("dropped-link")})));
        // The directly dropped link keeps its own name in both the key and the upload path; the
        // name of its target, "secret", appears nowhere.
        const QMap<QString, QString> expected{{"F", "F"},
                                              {"F/a", "F"},
                                              {"F/z", "F"},
                                              {"dropped-link", "dropped-link"},
                                              {"dropped-link/key.pem", "dropped-link"}};
        QCOMPARE(uploadPaths(model, dir.path()), expected);
        // The first signal argument is the skipped path. The names are sorted because the order of
        // the reports is not part of what is checked.
        QStringList named;
        for (const auto &args : skipped)
            named.append(QDir(dir.path()).relativeFilePath(args.at(0).toString()));
        named.sort();
        QCOMPARE(named, QStringList({"F/m-linked-folder", "F/n-linked-file", "F/o-dangling"}));
    }

    // A child that cannot be uploaded (a named pipe: reading it would block for ever) is
    // named and skipped; the children after it are still walked.
    void unreadableChildSkipped()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("F/a"));
        // encodeName turns the path into the bytes the file system uses, which the C call needs. A
        // result of 0 means the pipe was created; without it the case would prove nothing.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("F/b-pipe")).constData(), 0600), 0);
        writeFile(dir.filePath("F/c/d"));
        ListFileTableModel model;
        QSignalSpy skipped(&model, &ListFileTableModel::dropItemSkipped);
        QVERIFY(drop(model, urls({dir.filePath("F")})));
        const QMap<QString, QString> expected{{"F", "F"}, {"F/a", "F"}, {"F/c", "F/c"}, {"F/c/d", "F/c"}};
        QCOMPARE(uploadPaths(model, dir.path()), expected);
        QCOMPARE(skipped.size(), 1);
        QCOMPARE(skipped.at(0).at(0).toString(), dir.filePath("F/b-pipe"));
    }

    void unlistableFolderKeepsItsSiblings()
    {
        if (::geteuid() == 0)
            QSKIP("permissions do not stop root from listing a folder; the pipe case covers skipping");
        QTemporaryDir dir;
        writeFile(dir.filePath("F/a-locked/inside"));
        writeFile(dir.filePath("F/b"));
        // Leaving just the write right takes away reading and entering, so the folder exists but
        // cannot be listed. This has to come after the file inside it was written.
        QVERIFY(QFile::setPermissions(dir.filePath("F/a-locked"), QFileDevice::WriteOwner));
        ListFileTableModel model;
        QSignalSpy skipped(&model, &ListFileTableModel::dropItemSkipped);
        QVERIFY(drop(model, urls({dir.filePath("F")})));
        // The rights come back before the comparisons, because a failed QCOMPARE returns at once
        // and the temporary folder could then not be removed.
        QFile::setPermissions(dir.filePath("F/a-locked"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Unlike an empty folder, one that cannot be listed gets no entry of its own.
        const QMap<QString, QString> expected{{"F", "F"}, {"F/b", "F"}};
        QCOMPARE(uploadPaths(model, dir.path()), expected);
        QCOMPARE(skipped.size(), 1);
        QCOMPARE(skipped.at(0).at(0).toString(), dir.filePath("F/a-locked"));
    }

    void newDropStartsEmpty()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("one"));
        writeFile(dir.filePath("two"));
        ListFileTableModel model;
        QVERIFY(drop(model, urls({dir.filePath("one")})));
        QCOMPARE(model.selectedFileFolderToUpload().size(), 1);
        // The second drop replaces the first instead of adding to it, and the same URL given twice
        // ends up as one entry.
        QVERIFY(drop(model, urls({dir.filePath("two"), dir.filePath("two")})));
        QCOMPARE(model.selectedFileFolderToUpload().keys(), QStringList{dir.filePath("two")});
    }

    void onlyLocalFiles()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("local"));
        ListFileTableModel model;
        // A web address, an empty URL and a missing path are passed over, and the drop still
        // reports its end.
        QVERIFY(drop(model,
                     {QUrl("https://example.com/x"), QUrl(), QUrl::fromLocalFile(dir.filePath("gone")),
                      QUrl::fromLocalFile(dir.filePath("local"))}));
        QCOMPARE(model.selectedFileFolderToUpload().keys(), QStringList{dir.filePath("local")});

        // An empty drop changes nothing.
        model.getDropFile({});
        QCOMPARE(model.selectedFileFolderToUpload().size(), 1);
    }

    void walkOfOneFolder()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("Top/x"));
        ListFileTableModel model;
        // The upload path differs from the local name on purpose: the child must take "Target/Top"
        // from the entry handed in, not rebuild it from "Top".
        const FileUpload top(dir.filePath("Top"), "Top", "Top", "0", 0, "Target/Top");
        model.getFileInFolder(top);
        // A count of one means that the folder itself is not added, just its child. The check
        // polls because the result may come after the call has returned.
        QTRY_COMPARE(model.selectedFileFolderToUpload().size(), 1);
        QCOMPARE(model.selectedFileFolderToUpload().value(dir.filePath("Top/x")).uploadPath,
                 QStringLiteral("Target/Top"));
    }
};

NUVEXA_TEST_MAIN(TestDropWalk)
#include "tst_dropwalk.moc"
