// The one folder walk behind the file table's drop and the upload picker: one small tree,
// walked with each set of options, on the calling thread and on the thread pool.
#include "stdoutcapture.h"
#include "tempdir.h"
#include "testenv.h"

#include "core/fs/folderwalk.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace nuvexa;
using nuvexa::test::TempDir;

namespace {

using Bundles = FolderWalkOptions::Bundles;
using Unreadable = FolderWalkOptions::Unreadable;

void writeFile(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// What a walk reported, with paths made relative to the tree's root.
struct Seen {
    QStringList entries;  // "path folder|file uploadPath [size]", in walk order
    QStringList refused;
    QStringList skipped;
    bool operator==(const Seen &) const = default;
};

class Recorder {
public:
    explicit Recorder(QString root) : m_root(std::move(root)) {}
    void operator()(const WalkItem &item)
    {
        switch (item.kind) {
        case WalkItem::Entry: {
            const WalkEntry &e = item.entry;
            QString text = rel(e.path) + (e.type == QLatin1String("0") ? " folder " : " file ") + e.uploadPath;
            if (e.type == QLatin1String("1"))
                text += QStringLiteral(" %1").arg(e.size);
            // The record's own fields agree with its path.
            if (e.path != item.path || e.name != QFileInfo(e.path).fileName() || e.fullName != e.name)
                text += QStringLiteral(" MISMATCH");
            // A file is opened for its upload by the place the walk noted: that place is the file.
            if (e.type == QLatin1String("1") && e.validName && !placeIsTheFile(e))
                text += QStringLiteral(" PLACE");
            if (!e.validName)
                text += QStringLiteral(" ODD");
            seen.entries.append(text);
            break;
        }
        case WalkItem::Refused: seen.refused.append(rel(item.path)); break;
        case WalkItem::Skipped: seen.skipped.append(rel(item.path)); break;
        }
    }
    QString rel(const QString &path) const { return QDir(m_root).relativeFilePath(path); }
    static bool placeIsTheFile(const WalkEntry &e)
    {
        struct stat byPath {
        }, byPlace{};
        const int fd = fs::openPicked(e.place, O_RDONLY | O_NONBLOCK);
        const bool same = fd >= 0 && ::fstat(fd, &byPlace) == 0
            && ::stat(QFile::encodeName(e.path).constData(), &byPath) == 0 && byPath.st_ino == byPlace.st_ino;
        if (fd >= 0)
            ::close(fd);
        return same;
    }
    Seen seen;

private:
    QString m_root;
};

}  // namespace

Q_DECLARE_METATYPE(Bundles)
Q_DECLARE_METATYPE(Unreadable)

class TestFolderWalk : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> m_tree;  // holds names that are not valid UTF-8
    QString p(const QString &rel) const { return m_tree->filePath(rel); }

    void lock(const QString &rel, QFileDevice::Permissions perms) { QVERIFY(QFile::setPermissions(p(rel), perms)); }

private slots:
    void initTestCase()
    {
        m_tree = std::make_unique<TempDir>();
        QVERIFY(m_tree->isValid());
        // top: plain files, a hidden one, a sub-folder, a bundle folder, a pipe and a link
        // to a folder elsewhere.
        writeFile(p("top/a.txt"), "abc");
        writeFile(p("top/.hidden"));
        writeFile(p("top/sub/b.txt"), "12345");
        writeFile(p("top/Tool.app/Contents/Info.plist"));
        QCOMPARE(::mkfifo(QFile::encodeName(p("top/p-pipe")).constData(), 0600), 0);
        writeFile(p("outside/x.txt"), "xy");
        QVERIFY(QFile::link(p("outside"), p("top/z-link")));
        // Top-level links, bundles and a missing item.
        QVERIFY(QFile::link(p("outside"), p("top-link")));
        QVERIFY(QFile::link(p("nowhere"), p("dangling-link")));
        writeFile(p("Single.app"));
        writeFile(p("Single.app.zip"));
        QVERIFY(QDir().mkpath(p("Folder.app/inner")));
        // mixed: a folder and a file nobody may read between readable ones.
        writeFile(p("mixed/a-locked/inside.txt"));
        writeFile(p("mixed/b.txt"));
        writeFile(p("mixed/c-locked.txt"));
        lock("mixed/a-locked", {});
        lock("mixed/c-locked.txt", {});
        // outer: a folder that can be listed but whose children cannot be read (no search
        // permission), before a readable file.
        writeFile(p("outer/a-half/c1.txt"));
        writeFile(p("outer/a-half/c2.txt"));
        writeFile(p("outer/z.txt"));
        lock("outer/a-half", QFileDevice::ReadOwner | QFileDevice::ReadUser);
        // odd: names that are not valid UTF-8 (0xff; 0xc3 0x28, a cut sequence) between plain
        // ones, a folder with such a name, and a pipe.
        writeFile(p("odd/a.txt"), "1");
        writeRaw("odd/bad\xff.txt", "22");
        writeRaw("odd/bad\xc3\x28.txt", "333");
        const QByteArray oddDir = QFile::encodeName(p("odd")) + "/dir\xff";
        QCOMPARE(::mkdir(oddDir.constData(), 0700), 0);
        writeRaw("odd/dir\xff/in.txt", "4444");
        QCOMPARE(::mkfifo(QFile::encodeName(p("odd/pipe")).constData(), 0600), 0);
        writeFile(p("odd/z.txt"), "55555");
    }

    // A file at a path given as bytes below the tree.
    void writeRaw(const QByteArray &rel, const QByteArray &content)
    {
        const QByteArray path = QFile::encodeName(m_tree->path()) + '/' + rel;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
        ::close(fd);
    }

    void cleanupTestCase()
    {
        const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        lock("mixed/a-locked", all);
        lock("mixed/c-locked.txt", all);
        lock("outer/a-half", all);
    }

    void walk_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<Bundles>("bundles");
        QTest::addColumn<Unreadable>("unreadable");
        QTest::addColumn<bool>("printEachChild");
        QTest::addColumn<bool>("needsPermissions");  // root reads anything
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<QStringList>("lines");  // standard output of the walk, in order

        const QStringList topEntries{"top folder top", "top/a.txt file top 3", "top/sub folder top/sub",
                                     "top/sub/b.txt file top/sub 5"};
        const QStringList topSkipped{"top/p-pipe", "top/z-link"};
        QTest::newRow("folder, as the drop")
            << QStringList{"top"} << Bundles::Skip << Unreadable::SkipItem << false << false << topEntries
            << QStringList{} << topSkipped
            << QStringList{"No information available for top/p-pipe", "Skipped symbolic link top/z-link"};
        QTest::newRow("folder, as the picker")
            << QStringList{"top"} << Bundles::Refuse << Unreadable::KeepUnchecked << true << false << topEntries
            << QStringList{"top/Tool.app"} << topSkipped
            << QStringList{"top/Tool.app", "top/a.txt", "top/p-pipe", "top/sub", "top/sub/b.txt", "top/z-link"};
        QTest::newRow("folder, bundles refused, items named")
            << QStringList{"top"} << Bundles::Refuse << Unreadable::SkipItem << false << false << topEntries
            << QStringList{"top/Tool.app"} << topSkipped
            << QStringList{"No information available for top/p-pipe", "Skipped symbolic link top/z-link"};
        QTest::newRow("folder, bundles skipped, quiet")
            << QStringList{"top"} << Bundles::Skip << Unreadable::KeepUnchecked << false << false << topEntries
            << QStringList{} << topSkipped << QStringList{};

        // A link picked or dropped itself is followed; a dangling one or a missing item is
        // named and skipped; the same with either option set.
        for (const Unreadable u : {Unreadable::SkipItem, Unreadable::KeepUnchecked}) {
            const char *how = u == Unreadable::SkipItem ? "drop" : "picker";
            QTest::newRow(qPrintable(QStringLiteral("top-level link followed, %1").arg(how)))
                << QStringList{"top-link/", "dangling-link", "gone", ""} << Bundles::Skip << u << false << false
                << QStringList{"top-link folder top-link", "top-link/x.txt file top-link 2"} << QStringList{}
                << QStringList{"dangling-link", "gone"}
                << QStringList{"No information available for dangling-link", "No information available for gone"};
        }

        // Bundles picked or dropped themselves, file or folder: never walked.
        QTest::newRow("top-level bundles skipped")
            << QStringList{"Single.app", "Folder.app", "Single.app.zip"} << Bundles::Skip << Unreadable::SkipItem
            << false << false << QStringList{"Single.app.zip file  1"} << QStringList{} << QStringList{}
            << QStringList{};
        QTest::newRow("top-level bundles refused")
            << QStringList{"Single.app", "Folder.app", "Single.app.zip"} << Bundles::Refuse << Unreadable::KeepUnchecked
            << true << false << QStringList{"Single.app.zip file  1"} << QStringList{"Single.app", "Folder.app"}
            << QStringList{} << QStringList{};

        // Children nobody may read (mode 000): the drop names and skips them; the picker keeps
        // them (a file fails when sent, a folder keeps its entry with nothing below it).
        QTest::newRow("unreadable children, drop")
            << QStringList{"mixed"} << Bundles::Skip << Unreadable::SkipItem << false << true
            << QStringList{"mixed folder mixed", "mixed/b.txt file mixed 1"} << QStringList{}
            << QStringList{"mixed/a-locked", "mixed/c-locked.txt"}
            << QStringList{"No information available for mixed/a-locked",
                           "No information available for mixed/c-locked.txt"};
        QTest::newRow("unreadable children, picker")
            << QStringList{"mixed"} << Bundles::Refuse << Unreadable::KeepUnchecked << false << true
            << QStringList{"mixed folder mixed", "mixed/a-locked folder mixed/a-locked", "mixed/b.txt file mixed 1",
                           "mixed/c-locked.txt file mixed 1"}
            << QStringList{} << QStringList{"mixed/a-locked"}
            << QStringList{"No information available for mixed/a-locked"};

        // A child whose attributes cannot be read: the drop skips the folder that hides them;
        // the picker names each such child and goes on with its siblings.
        QTest::newRow("child unreadable, drop skips")
            << QStringList{"outer"} << Bundles::Skip << Unreadable::SkipItem << false << true
            << QStringList{"outer folder outer", "outer/z.txt file outer 1"} << QStringList{}
            << QStringList{"outer/a-half"} << QStringList{"No information available for outer/a-half"};
        QTest::newRow("child unreadable, picker goes on")
            << QStringList{"outer"} << Bundles::Refuse << Unreadable::KeepUnchecked << true << true
            << QStringList{"outer folder outer", "outer/a-half folder outer/a-half", "outer/z.txt file outer 1"}
            << QStringList{} << QStringList{"outer/a-half/c1.txt", "outer/a-half/c2.txt"}
            << QStringList{"outer/a-half",
                           "outer/a-half/c1.txt",
                           "No information available for outer/a-half/c1.txt",
                           "outer/a-half/c2.txt",
                           "No information available for outer/a-half/c2.txt",
                           "outer/z.txt"};

        // Names that are not valid UTF-8 are walked by their bytes: their entries say so, show
        // the odd bytes as \xHH, and their siblings (and whatever is below an odd folder) go on.
        const QStringList oddEntries{"odd folder odd",
                                     "odd/a.txt file odd 1",
                                     "odd/bad\\xC3(.txt file odd 3 ODD",
                                     "odd/bad\\xFF.txt file odd 2 ODD",
                                     "odd/dir\\xFF folder odd/dir\\xFF ODD",
                                     "odd/dir\\xFF/in.txt file odd/dir\\xFF 4 ODD",
                                     "odd/z.txt file odd 5"};
        QTest::newRow("odd names, drop") << QStringList{"odd"} << Bundles::Skip << Unreadable::SkipItem << false
                                         << false << oddEntries << QStringList{} << QStringList{"odd/pipe"}
                                         << QStringList{"No information available for odd/pipe"};
        QTest::newRow("odd names, picker")
            << QStringList{"odd"} << Bundles::Refuse << Unreadable::KeepUnchecked << false << false << oddEntries
            << QStringList{} << QStringList{"odd/pipe"} << QStringList{};
    }

    void walk()
    {
        QFETCH(QStringList, items);
        QFETCH(Bundles, bundles);
        QFETCH(Unreadable, unreadable);
        QFETCH(bool, printEachChild);
        QFETCH(bool, needsPermissions);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, refused);
        QFETCH(QStringList, skipped);
        QFETCH(QStringList, lines);
        if (needsPermissions && ::geteuid() == 0)
            QSKIP("file permissions do not bind the superuser");

        const FolderWalkOptions options{bundles, unreadable, printEachChild};
        QStringList paths;
        for (const QString &item : items)
            paths.append(item.isEmpty() ? QString() : p(item));

        // On the calling thread.
        Recorder here(m_tree->path());
        QStringList printed;
        {
            test::StdoutCapture out;
            folderwalk::walk(paths, options, std::ref(here));
            printed = out.lines();
        }
        const QString prefix = m_tree->path() + QLatin1Char('/');
        for (QString &line : printed)
            line.replace(prefix, QString());
        QCOMPARE(here.seen.entries, entries);
        QCOMPARE(here.seen.refused, refused);
        QCOMPARE(here.seen.skipped, skipped);
        QCOMPARE(printed, lines);

        // On the thread pool: the same items in the same order, delivered on this thread.
        FolderWalker walker(options);
        Recorder pooled(m_tree->path());
        bool onThisThread = true;
        connect(&walker, &FolderWalker::itemFound, this, [&](const WalkItem &item) {
            onThisThread = onThisThread && QThread::currentThread() == thread();
            pooled(item);
        });
        QSignalSpy finished(&walker, &FolderWalker::finished);
        test::StdoutCapture quiet;  // its lines were checked above
        walker.start(paths);
        QVERIFY(finished.wait(5000));
        QVERIFY(onThisThread);
        QVERIFY(pooled.seen == here.seen);
        QVERIFY(!walker.isRunning());
    }

    // A folder's contents alone, below the upload path its entry gives.
    void walkOfOneFolder()
    {
        Recorder seen(m_tree->path());
        const WalkEntry sub(p("top/sub"), "sub", "sub", "0", 0, "Target/sub");
        folderwalk::walkFolder(sub, {}, std::ref(seen));
        QCOMPARE(seen.seen.entries, QStringList{"top/sub/b.txt file Target/sub 5"});
    }

    // A file is read for its upload beneath the folder it was picked or walked in, as that folder
    // was at the pick: another folder put at the folder's path, or a link put in the place of a
    // folder or file below it, leads nowhere. A link picked itself is the user's choice: followed.
    void placeStaysBeneathThePick_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("file");  // the entry opened
        QTest::addColumn<QString>("replaced");  // by a link to the same names elsewhere ("": nothing)
        QTest::addColumn<int>("error");  // 0: it opens, the file picked
        QTest::newRow("untouched") << "pick"
                                   << "pick/sub/b.txt"
                                   << "" << 0;
        QTest::newRow("picked folder swapped") << "pick"
                                               << "pick/sub/b.txt"
                                               << "pick" << ENOENT;
        QTest::newRow("sub-folder swapped") << "pick"
                                            << "pick/sub/b.txt"
                                            << "pick/sub" << ENOTDIR;
        QTest::newRow("file swapped") << "pick"
                                      << "pick/sub/b.txt"
                                      << "pick/sub/b.txt" << ELOOP;
        QTest::newRow("folder of a picked file swapped") << "pick/a.txt"
                                                         << "pick/a.txt"
                                                         << "pick" << ENOENT;
        QTest::newRow("link picked itself") << "pick/link.txt"
                                            << "pick/link.txt"
                                            << "" << 0;
        QTest::newRow("folder picked through a link") << "folder-link"
                                                      << "folder-link/sub/b.txt"
                                                      << "" << 0;
    }
    void placeStaysBeneathThePick()
    {
        QFETCH(QString, picked);
        QFETCH(QString, file);
        QFETCH(QString, replaced);
        QFETCH(int, error);
        TempDir tree;
        const auto at = [&](const QString &rel) { return tree.filePath(rel); };
        writeFile(at("pick/a.txt"), "ours");
        writeFile(at("pick/sub/b.txt"), "ours");
        writeFile(at("elsewhere/sub/b.txt"), "theirs");
        writeFile(at("elsewhere/a.txt"), "theirs");
        writeFile(at("elsewhere/b.txt"), "theirs");
        QVERIFY(QFile::link(at("pick/a.txt"), at("pick/link.txt")));
        QVERIFY(QFile::link(at("pick"), at("folder-link")));
        WalkEntry entry;
        folderwalk::walk({at(picked)}, {}, [&](const WalkItem &item) {
            if (item.kind == WalkItem::Entry && item.entry.path == at(file))
                entry = item.entry;
        });
        QCOMPARE(entry.path, at(file));
        if (!replaced.isEmpty()) {
            QVERIFY(QDir().rename(at(replaced), at(replaced + ".real")));
            const QString target = replaced == "pick/sub/b.txt" ? "elsewhere/b.txt"
                : replaced == "pick/sub"                        ? "elsewhere/sub"
                                                                : "elsewhere";
            QVERIFY(QFile::link(at(target), at(replaced)));
        }
        errno = 0;
        const int fd = fs::openPicked(entry.place, O_RDONLY | O_NONBLOCK);
        const int err = errno;
        if (error) {
            QCOMPARE(fd, -1);
            QCOMPARE(err, error);
            return;
        }
        QVERIFY(fd >= 0);
        char buffer[8] = {};
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        QCOMPARE(QByteArray(buffer, int(n)), QByteArray("ours"));
    }

    // A new walk abandons the one running: nothing of the first arrives, one end is announced.
    void newWalkAbandonsTheRunning()
    {
        FolderWalker walker(FolderWalkOptions{});
        Recorder seen(m_tree->path());
        connect(&walker, &FolderWalker::itemFound, this, [&](const WalkItem &item) { seen(item); });
        QSignalSpy finished(&walker, &FolderWalker::finished);
        walker.start({p("top")});
        walker.start({p("outside")});
        QVERIFY(finished.wait(5000));
        QTest::qWait(50);  // anything of the first walk still on its way would arrive now
        QCOMPARE(finished.size(), 1);
        QCOMPARE(seen.seen.entries, (QStringList{"outside folder outside", "outside/x.txt file outside 2"}));

        // Let go while running: nothing arrives, nothing breaks.
        auto *gone = new FolderWalker(FolderWalkOptions{});
        int arrived = 0;
        connect(gone, &FolderWalker::itemFound, this, [&] { ++arrived; });
        gone->start({p("top")});
        delete gone;
        QTest::qWait(50);  // the walker is gone: nothing is left to signal
        QCOMPARE(arrived, 0);
    }

    // A walk that ended while this thread was busy: every item arrives, in order, before the
    // end is announced; a stop from an item's slot ends it there, also between slices.
    void walkThatEndedWhileBusyArrivesWhole()
    {
        QTemporaryDir dir;
        constexpr int kFiles = 3000;
        QDir().mkpath(dir.filePath("many"));
        for (int i = 0; i < kFiles; ++i)
            writeFile(dir.filePath(QStringLiteral("many/f%1.txt").arg(i, 4, 10, QLatin1Char('0'))));
        FolderWalker walker(FolderWalkOptions{});
        QStringList arrived;
        qsizetype arrivedAtEnd = -1;
        // A receiver slow enough that the items take several turns of the loop.
        connect(&walker, &FolderWalker::itemFound, this, [&](const WalkItem &item) {
            arrived << item.path;
            QThread::usleep(20);
        });
        connect(&walker, &FolderWalker::finished, this, [&] { arrivedAtEnd = arrived.size(); });
        walker.start({dir.filePath("many")});
        QThreadPool::globalInstance()->waitForDone();  // every batch waits for this thread
        QTRY_VERIFY(arrivedAtEnd >= 0);
        QCOMPARE(arrivedAtEnd, qsizetype(kFiles + 1));
        QStringList sorted = arrived;
        sorted.sort();
        QCOMPARE(arrived, sorted);
        QVERIFY(!walker.isRunning());

        FolderWalker stopped(FolderWalkOptions{});
        int count = 0;
        connect(&stopped, &FolderWalker::itemFound, this, [&] {
            if (++count == 1000)
                stopped.stop();
        });
        QSignalSpy ended(&stopped, &FolderWalker::finished);
        stopped.start({dir.filePath("many")});
        QThreadPool::globalInstance()->waitForDone();
        QTRY_COMPARE(count, 1000);
        QTest::qWait(100);  // anything left of it would arrive now
        QCOMPARE(count, 1000);
        QCOMPARE(ended.size(), 0);
        QVERIFY(!stopped.isRunning());
    }

    void readableNames_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("exact");
        QTest::newRow("plain") << QByteArray("a.txt") << "a.txt" << true;
        QTest::newRow("utf-8") << QByteArray("\xe1\xbb\x95n.txt") << QString::fromUtf8("\xe1\xbb\x95n.txt") << true;
        QTest::newRow("lone 0xff") << QByteArray("a\xff") << "a\\xFF" << false;
        QTest::newRow("cut sequence") << QByteArray("\xc3\x28") << "\\xC3(" << false;
        QTest::newRow("valid around odd")
            << QByteArray("\xc3\xa9\xfe\xc3\xa9") << QString::fromUtf8("\xc3\xa9\\xFE\xc3\xa9") << false;
    }
    void readableNames()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, shown);
        QFETCH(bool, exact);
        bool isExact = !exact;
        QCOMPARE(folderwalk::readableName(raw, &isExact), shown);
        QCOMPARE(isExact, exact);
    }

    void applicationBundleNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bundle");
        QTest::newRow("Tool.app") << "Tool.app" << true;
        QTest::newRow("trailing blank") << "notes.app " << true;
        QTest::newRow("whole name") << "app" << true;
        QTest::newRow("upper case") << "Tool.APP" << false;
        QTest::newRow("zipped") << "Tool.app.zip" << false;
        QTest::newRow("trailing dot") << "Tool.app." << false;
        QTest::newRow("suffix") << "webapp" << false;
    }
    void applicationBundleNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, bundle);
        QCOMPARE(folderwalk::isApplicationBundleName(name), bundle);
    }
};

NUVEXA_TEST_MAIN(TestFolderWalk)
#include "tst_folderwalk.moc"
