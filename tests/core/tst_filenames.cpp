// Local file names made from names the service sends.
#include "testenv.h"

#include "core/fs/filenames.h"
#include "core/fs/folderanchor.h"
#include "core/fs/privatefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace nuvexa;

// Checks, on real files in temporary folders, how names from outside become local files. Plain
// name functions come first: sanitizeFileName cleans a name, candidateName adds a counter and
// suffix within a byte limit, and confinedPath joins it to a folder or returns nothing.
// createFreeFile and renameToFreeName are then run against occupied names, hostile names and a
// folder held open as a descriptor, and makePrivateFile against what may already stand at a path.
// Qt Test calls each private slot. A slot named with _data fills the table for the slot of the
// same name, whose QFETCH calls must match the column names and types. Folders are made afresh
// inside each test, so tests share no state.
class TestFileNames : public QObject {
    Q_OBJECT
private slots:
    // The rows fix these rules: the leading run of dots is dropped, each separator or control
    // character becomes one underscore, and a name with nothing left becomes "download". So
    // "../../etc/passwd" loses its first two dots, leaving "/../etc/passwd", and its three slashes
    // turn into "_.._etc_passwd". The inner ".." may stay because no separator is left to make it
    // a path step.
    void sanitize_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "report.pdf"
                               << "report.pdf";
        QTest::newRow("unicode") << "Báo cáo 2021.docx"
                                 << "Báo cáo 2021.docx";
        // An empty name still needs a file, so the fallback is a fixed word and not an empty
        // result that callers would have to handle.
        QTest::newRow("empty") << ""
                               << "download";
        QTest::newRow("dot") << "."
                             << "download";
        QTest::newRow("dotdot") << ".."
                                << "download";
        // No name from outside may make a hidden file: leading dots go first.
        QTest::newRow("dots only") << "...."
                                   << "download";
        QTest::newRow("three dots") << "..."
                                    << "download";
        QTest::newRow("hidden") << ".bashrc"
                                << "bashrc";
        QTest::newRow("hidden profile") << ".bash_profile"
                                        << "bash_profile";
        QTest::newRow("dots before a name") << "...x"
                                            << "x";
        // Only the unbroken run of dots at the start goes. Stripping stops at the space, so the
        // second dot stays, and the result starts with a space and is not hidden.
        QTest::newRow("dot space dot") << ". .x"
                                       << " .x";
        QTest::newRow("traversal to a dotfile") << "../../.bashrc"
                                                << "_.._.bashrc";
        QTest::newRow("inner and trailing dots kept") << "a..b."
                                                      << "a..b.";
        QTest::newRow("parent traversal") << "../x"
                                          << "_x";
        QTest::newRow("deep traversal") << "../../etc/passwd"
                                        << "_.._etc_passwd";
        QTest::newRow("slash") << "a/b"
                               << "a_b";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "_etc_passwd";
        // A backslash is an ordinary character in a Unix file name, but it is replaced like a
        // slash, so a Windows-style path also collapses to one name.
        QTest::newRow("backslash") << "a\\b"
                                   << "a_b";
        QTest::newRow("windows traversal") << "..\\..\\x"
                                           << "_.._x";
        QTest::newRow("only slash") << "/"
                                    << "_";
        // The literal is split because a hex escape takes every hex digit that follows: written in
        // one piece, the "b" would be read as part of the escape.
        QTest::newRow("DEL") << QStringLiteral("a\x7f"
                                               "b")
                             << "a_b";
        // Built from a QChar because a NUL inside a plain C string would end it, and the row would
        // then test only "a".
        QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << "a_b";
        QTest::newRow("spaces kept") << "  a b  "
                                     << "  a b  ";
        // Starts at 1 because NUL has its own row above, and ends at 0x1f, just before the space,
        // which is kept.
        for (int c = 1; c < 0x20; ++c)
            QTest::addRow("control %02x", c)
                << (QStringLiteral("x") + QChar(c) + QStringLiteral("y")) << QStringLiteral("x_y");
        // The second block of control characters, 0x80 to 0x9f. The no-break space right after it,
        // 0xa0, must survive, as a later row checks.
        for (int c = 0x80; c <= 0x9f; ++c)
            QTest::addRow("C1 control %02x", c)
                << (QStringLiteral("x") + QChar(c) + QStringLiteral("y")) << QStringLiteral("x_y");
        // The Unicode embedding, override and isolate controls. They are invisible but change the
        // order in which the text around them is shown.
        for (int c : {0x202a, 0x202b, 0x202c, 0x202d, 0x202e, 0x2066, 0x2067, 0x2068, 0x2069})
            QTest::addRow("bidi %04x", c)
                << (QStringLiteral("x") + QChar(c) + QStringLiteral("y")) << QStringLiteral("x_y");
        // With the right-to-left override in place the tail "fdp.exe" is displayed reversed, so
        // the name looks like "invoiceexe.pdf". With an underscore instead, the real ending shows.
        QTest::newRow("override disguise")
            << QString(QStringLiteral("invoice") + QChar(0x202e) + QStringLiteral("fdp.exe")) << "invoice_fdp.exe";
        // Neighbours of the replaced ranges are ordinary characters.
        QTest::newRow("no-break space kept") << QString(QStringLiteral("a") + QChar(0xa0) + QStringLiteral("b"))
                                             << QString(QStringLiteral("a") + QChar(0xa0) + QStringLiteral("b"));
        QTest::newRow("zero width joiner kept") << QString(QStringLiteral("a") + QChar(0x200d) + QStringLiteral("b"))
                                                << QString(QStringLiteral("a") + QChar(0x200d) + QStringLiteral("b"));
        QTest::newRow("per mille kept") << QString(QStringLiteral("a") + QChar(0x2030) + QStringLiteral("b"))
                                        << QString(QStringLiteral("a") + QChar(0x2030) + QStringLiteral("b"));
    }
    void sanitize()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(fs::sanitizeFileName(input), expected);
    }

    // Each input is longer than 255 bytes in UTF-8, but not always in characters: 200 two-byte
    // letters plus ".mp4" are 204 QChars and 404 bytes, and 100 emoji plus ".png" are 204 QChars
    // and 404 bytes. A cap counted in QChars would let those through.
    void lengthCap_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("ext");
        QTest::newRow("ascii 300") << QString(300, QLatin1Char('a')) + ".txt"
                                   << ".txt";
        QTest::newRow("two-byte 200") << QString(200, QChar(0x00e9)) + ".mp4"
                                      << ".mp4";
        QTest::newRow("three-byte 100") << QString(100, QChar(0x4e2d)) + ".zip"
                                        << ".zip";
        QTest::newRow("emoji 100") << QString::fromUtf8("😀").repeated(100) + ".png"
                                   << ".png";
        QTest::newRow("no extension") << QString(400, QLatin1Char('b')) << "";
    }
    // The cap has to shorten the stem and keep the extension. For the three-byte row, 255 less 4
    // for ".zip" leaves 251 bytes, room for 83 whole characters, which gives 253 bytes in all.
    // That is why the lower bound is 240 and not exactly 255.
    void lengthCap()
    {
        QFETCH(QString, input);
        QFETCH(QString, ext);
        const QString out = fs::sanitizeFileName(input);
        QVERIFY(out.toUtf8().size() <= 255);
        QVERIFY(out.toUtf8().size() > 240);  // shortened, not emptied
        QVERIFY(out.endsWith(ext));
        // Valid UTF-16: no lone surrogate left by the cut.
        QCOMPARE(QString::fromUtf8(out.toUtf8()), out);
        // The capped name is already near the limit, so the counter and suffix only fit if the
        // stem is cut again. Counters of one, two and four digits check that their own length is
        // counted: " (9999)" and ".part" together need 12 bytes.
        for (int n : {1, 10, 9999}) {
            const QString c = fs::candidateName(out, n, QStringLiteral(".part"));
            QVERIFY2(c.toUtf8().size() <= 255, qPrintable(c));
            QVERIFY(c.endsWith(ext + QStringLiteral(".part")));
            QVERIFY(c.contains(QStringLiteral(" (%1)").arg(n)));
        }
    }

    // Counter 0 means the plain name, and from 1 on " (n)" goes before the last extension. The
    // suffix comes after everything else. The limit is in bytes of UTF-8 and covers the whole
    // result.
    void candidates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("maxBytes");
        QTest::newRow("first") << "a.txt" << 0 << ""
                               << "a.txt" << 255;
        QTest::newRow("second") << "a.txt" << 1 << ""
                                << "a (1).txt" << 255;
        QTest::newRow("twelfth") << "a.txt" << 12 << ""
                                 << "a (12).txt" << 255;
        QTest::newRow("double ext") << "a.tar.gz" << 1 << ""
                                    << "a.tar (1).gz" << 255;
        QTest::newRow("no ext") << "README" << 2 << ""
                                << "README (2)" << 255;
        // A dot at the very start does not begin an extension, so the counter goes at the end.
        // candidateName leaves that dot in place: removing it is the job of sanitizeFileName.
        QTest::newRow("hidden") << ".profile" << 1 << ""
                                << ".profile (1)" << 255;
        // A dot with nothing after it is no extension either, so it stays with the stem and the
        // counter follows it.
        QTest::newRow("trailing dot") << "a." << 1 << ""
                                      << "a. (1)" << 255;
        QTest::newRow("part") << "a.txt" << 0 << ".part"
                              << "a.txt.part" << 255;
        QTest::newRow("part second") << "a.txt" << 1 << ".part"
                                     << "a (1).txt.part" << 255;
        // A folder taking names only as long as the name itself (143 bytes in an encrypted home):
        // the stem gives way to the suffix and the counter, never the name's extension.
        const QString long140 = QString(136, QLatin1Char('n')) + QStringLiteral(".txt");
        // The name is 136 letters plus ".txt", 140 bytes. Keeping ".txt" and ".part" takes 9 of
        // the 140 allowed, so 131 letters remain.
        QTest::newRow("part within the name's length")
            << long140 << 0 << ".part" << QString(131, QLatin1Char('n')) + QStringLiteral(".txt.part") << 140;
        QTest::newRow("counter within the name's length")
            << long140 << 1 << "" << QString(132, QLatin1Char('n')) + QStringLiteral(" (1).txt") << 140;
        // Here ".txt", " (2)" and ".part" take 13 bytes, leaving 127 letters of the 136.
        QTest::newRow("part and counter within the name's length")
            << long140 << 2 << ".part" << QString(127, QLatin1Char('n')) + QStringLiteral(" (2).txt.part") << 140;
        // Cut between characters, never inside one.
        QTest::newRow("three-byte characters within the name's length")
            << QString(45, QChar(0x1ec7)) + QStringLiteral(".txt") << 0 << ".part"
            << QString(43, QChar(0x1ec7)) + QStringLiteral(".txt.part") << 139;
        // Nothing of the name left: no candidate, never a hidden ".part".
        QTest::newRow("no room for the stem") << "a.txt" << 0 << ".part"
                                              << "" << 5;
    }
    void candidates()
    {
        QFETCH(QString, name);
        QFETCH(int, n);
        QFETCH(QString, suffix);
        QFETCH(QString, expected);
        QFETCH(int, maxBytes);
        QCOMPARE(fs::candidateName(name, n, suffix, maxBytes), expected);
    }

    // confinedPath refuses and does not repair: a name that is empty, is a dot entry or holds a
    // slash gives an empty path. The last row shows the two functions together, since "../x" is
    // accepted once sanitizing has made it "_x".
    void confined_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("inside");
        QTest::newRow("plain") << "a.txt" << true;
        QTest::newRow("dotdot") << ".." << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("traversal") << "../x" << false;
        QTest::newRow("nested") << "a/b" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("sanitized traversal") << fs::sanitizeFileName("../x") << true;
    }
    void confined()
    {
        QFETCH(QString, name);
        QFETCH(bool, inside);
        QTemporaryDir dir;
        const QString p = fs::confinedPath(dir.path(), name);
        QCOMPARE(!p.isEmpty(), inside);
        // Comparing the parent folder, and not a text prefix, proves that the file would lie
        // directly in the folder and not somewhere below it.
        if (inside)
            QCOMPARE(QFileInfo(p).absolutePath(), QDir(dir.path()).absolutePath());
    }

    // The taken name is the one with the suffix, so the search has to test the full candidate
    // "a.txt.part" and then move on to counter 1. The old file's bytes are read back to show that
    // it was neither truncated nor written to.
    void createFreeFileNeverOpensExisting()
    {
        QTemporaryDir dir;
        QFile existing(dir.filePath("a.txt.part"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep");
        existing.close();
        const fs::Created c = fs::createFreeFile(dir.path(), "a.txt", ".part");
        QCOMPARE(c.path, dir.filePath("a (1).txt.part"));
        QVERIFY(QFile::exists(c.path));
        QCOMPARE(QFileInfo(c.path).size(), 0);
        QFile check(existing.fileName());
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("keep"));
    }

    // Both "a.txt" and "a (1).txt" are taken, so the move must go on to counter 2. A plain rename
    // on a Unix system would silently replace the file at the target.
    void renameKeepsBothFiles()
    {
        QTemporaryDir dir;
        // This lambda has to return nothing, because QVERIFY leaves the enclosing function with a
        // bare return. The file is flushed and closed when f goes out of scope, before the rename
        // starts.
        auto write = [](const QString &path, const QByteArray &data) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(data);
        };
        write(dir.filePath("a.txt"), "old");
        write(dir.filePath("a (1).txt"), "older");
        write(dir.filePath("new.part"), "new");
        const fs::Created c = fs::renameToFreeName(dir.filePath("new.part"), dir.path(), "a.txt");
        QVERIFY2(c.error.isEmpty(), qPrintable(c.error));
        QCOMPARE(c.path, dir.filePath("a (2).txt"));
        QVERIFY(!QFile::exists(dir.filePath("new.part")));
        QFile a(dir.filePath("a.txt"));
        QVERIFY(a.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), QByteArray("old"));
        QFile b(c.path);
        QVERIFY(b.open(QIODevice::ReadOnly));
        QCOMPARE(b.readAll(), QByteArray("new"));
    }

    // A folder held open makes and moves its files in itself, whatever its path leads to by now;
    // opened again by its path, it is refused once another folder stands there.
    void filesStayInTheFolderHeldOpen()
    {
        // The order matters: the folder is noted and opened first, and only then is it moved away
        // and a link to another folder put at its path. From there on the path and the descriptor
        // lead to different folders, and each call shows which one it follows.
        QTemporaryDir dir;
        const QString chosen = dir.filePath("chosen");
        const QString other = dir.filePath("other");
        QVERIFY(QDir().mkpath(chosen));
        QVERIFY(QDir().mkpath(other));
        const fs::FolderId id = fs::folderIdOf(chosen);
        QVERIFY(!id.isNull());
        const int fd = fs::openNotedFolder(QFile::encodeName(chosen), id);
        QVERIFY(fd >= 0);
        QVERIFY(QDir().rename(chosen, chosen + ".real"));
        QVERIFY(QFile::link(other, chosen));
        // Cleared first so that the ENOENT checked below can only come from this call and not from
        // an earlier one.
        errno = 0;
        QCOMPARE(fs::openNotedFolder(QFile::encodeName(chosen), id), -1);
        QCOMPARE(errno, ENOENT);

        // With the descriptor passed in, the file is made in the folder that was moved away,
        // although the path given now leads to the other folder.
        const fs::Created part = fs::createFreeFile(chosen, "a.txt", ".part", nullptr, fd);
        QVERIFY2(part.error.isEmpty(), qPrintable(part.error));
        QCOMPARE(part.path, chosen + "/a.txt.part");  // named by the path the user chose
        // part.path cannot be opened as it stands, because its folder part now leads to the other
        // folder. The move works because the file is looked up in the held folder. The descriptor
        // stays the caller's: it is still usable after both calls and is closed here.
        const fs::Created moved = fs::renameToFreeName(part.path, chosen, "a.txt", fd);
        ::close(fd);
        QVERIFY2(moved.error.isEmpty(), qPrintable(moved.error));
        // Exactly one file means that the ".part" name is gone after the move, and the empty other
        // folder means that nothing followed the link.
        QCOMPARE(QDir(chosen + ".real").entryList(QDir::Files), QStringList{"a.txt"});
        QVERIFY(QDir(other).entryList(QDir::Files).isEmpty());
    }

    // What a noted save folder's path leads to later, judged from the folder opened then: the
    // folder itself; one made again at the same real path (a file system mounted again is the
    // same case: another device number at that path) stands in for it unless it is another
    // user's; a link put on the way to another folder, or something that is no folder, leads
    // elsewhere; nothing there is gone.
    void notedFolderLaterLeadsTo_data()
    {
        // Seven changes, each tried with the folder chosen directly and through a link, so the
        // outcome must not depend on how the user reached it. The enum values travel as int and
        // are cast back for comparison.
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("expected");  // fs::FolderNow
        QTest::addColumn<bool>("throughLink");  // chosen through a link of the user's own
        const int noted = int(fs::FolderNow::Noted);
        const int elsewhere = int(fs::FolderNow::Elsewhere);
        const int gone = int(fs::FolderNow::Gone);
        for (bool link : {false, true}) {
            const char *how = link ? "chosen through a link" : "chosen";
            QTest::addRow("%s, unchanged", how) << "none" << noted << link;
            QTest::addRow("%s, made again", how) << "made again" << noted << link;
            QTest::addRow("%s, another user's made again", how) << "others" << elsewhere << link;
            QTest::addRow("%s, a link to another folder", how) << "link" << elsewhere << link;
            QTest::addRow("%s, a file in its place", how) << "file" << elsewhere << link;
            QTest::addRow("%s, a link to nothing", how) << "dangling" << gone << link;
            QTest::addRow("%s, removed", how) << "removed" << gone << link;
        }
    }
    void notedFolderLaterLeadsTo()
    {
        QFETCH(QString, change);
        QFETCH(int, expected);
        QFETCH(bool, throughLink);
        // Giving a folder to another user needs root, so these rows are skipped, not failed, in an
        // ordinary run.
        if (change == QLatin1String("others") && ::geteuid() != 0)
            QSKIP("needs root: a folder of another user's");
        QTemporaryDir dir;
        const QString real = dir.filePath("real");
        const QString other = dir.filePath("other");
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QDir().mkpath(other));
        // The changes below are made at the real path, while the noted folder is always opened
        // again through the chosen one. With a link, that link itself stays untouched and only
        // what it points to changes.
        const QString chosen = throughLink ? dir.filePath("mine") : real;
        if (throughLink)
            QVERIFY(QFile::link(real, chosen));
        const fs::FolderId id = fs::folderIdOf(chosen);
        QVERIFY(!id.isNull());
        // The id holds the resolved path even when the folder was chosen through a link.
        // canonicalPath is used for the comparison because the temporary folder may itself lie
        // behind a link.
        QCOMPARE(id.realPath, QFile::encodeName(QDir(real).canonicalPath()));
        const QByteArray target = QFile::encodeName(real);
        // Every change but "none" starts by removing the folder, which frees the path for what is
        // put there next. "removed" needs no further step.
        if (change != QLatin1String("none"))
            QVERIFY(QDir(real).removeRecursively());
        if (change == QLatin1String("made again") || change == QLatin1String("others"))
            QVERIFY(QDir().mkpath(real));
        if (change == QLatin1String("others"))
            QCOMPARE(::chown(target.constData(), 4242, 4242), 0);
        if (change == QLatin1String("link"))
            QVERIFY(QFile::link(other, real));
        if (change == QLatin1String("dangling"))
            QVERIFY(QFile::link(dir.filePath("nothing"), real));
        if (change == QLatin1String("file")) {
            QFile f(real);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Starts as Gone, so the rows expecting Noted or Elsewhere pass only if the call really
        // writes its verdict.
        fs::FolderNow now = fs::FolderNow::Gone;
        const int fd = fs::openNotedFolder(QFile::encodeName(chosen), id, &now);
        // Saved at once, since close and the Qt calls after it may overwrite errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        QCOMPARE(int(now), expected);
        // A descriptor comes back only for Noted. Elsewhere and Gone both fail with ENOENT, so a
        // caller that must tell them apart needs the third argument.
        QCOMPARE(fd >= 0, expected == int(fs::FolderNow::Noted));
        if (fd < 0)
            QCOMPARE(error, ENOENT);
    }

    // The name is passed in unsanitized, so renameToFreeName must deal with it itself. The target
    // is a folder inside the temporary one, so a file that got out would land at a place the test
    // can check.
    void renameHostileNameStaysInside()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("inner");
        const QString folder = dir.filePath("inner");
        QFile f(folder + "/x.part");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const fs::Created c = fs::renameToFreeName(f.fileName(), folder, "../escaped");
        QVERIFY2(c.error.isEmpty(), qPrintable(c.error));
        QCOMPARE(QFileInfo(c.path).absolutePath(), QDir(folder).absolutePath());
        QVERIFY(!QFile::exists(dir.filePath("escaped")));
    }

    // The partial file and the saved file of a dotfile's name are both visible files.
    void dotNamesMakeNoHiddenFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saved");
        QTest::newRow("profile") << ".bash_profile"
                                 << "bash_profile";
        QTest::newRow("dots before") << "...x"
                                     << "x";
        QTest::newRow("traversal") << "../../.bashrc"
                                   << "_.._.bashrc";
        QTest::newRow("dots only") << "...."
                                   << "download";
    }
    // The same raw name goes to both steps, as in a download that is first partial and then
    // finished. Both must clean it in the same way: "...." gives "download.part" and then
    // "download".
    void dotNamesMakeNoHiddenFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, saved);
        QTemporaryDir dir;
        const fs::Created part = fs::createFreeFile(dir.path(), name, ".part");
        QVERIFY2(part.error.isEmpty(), qPrintable(part.error));
        QCOMPARE(part.path, dir.filePath(saved + ".part"));
        const fs::Created moved = fs::renameToFreeName(part.path, dir.path(), name);
        QVERIFY2(moved.error.isEmpty(), qPrintable(moved.error));
        QCOMPARE(moved.path, dir.filePath(saved));
        // Hidden files are listed too, so a dotfile left by either step would show up as an extra
        // entry.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{saved});
    }

    // The client's own file made owner-only through the opened file: what else stands at its
    // place keeps its mode, and a dangling link makes no file where it points.
    void privateFilePlaces_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<int>("kind");
        QTest::newRow("nothing there") << "missing" << int(fs::PrivateFile::Regular);
        QTest::newRow("its own file, open to others") << "file" << int(fs::PrivateFile::Regular);
        QTest::newRow("a link to a user's file") << "link" << int(fs::PrivateFile::Linked);
        QTest::newRow("a dangling link") << "dangling" << int(fs::PrivateFile::NotAFile);
        QTest::newRow("a folder") << "folder" << int(fs::PrivateFile::NotAFile);
        QTest::newRow("a FIFO") << "fifo" << int(fs::PrivateFile::NotAFile);
        QTest::newRow("a link to a device") << "device" << int(fs::PrivateFile::NotAFile);
        QTest::newRow("a link to a FIFO") << "link to fifo" << int(fs::PrivateFile::NotAFile);
        QTest::newRow("no folder to make it in") << "no folder" << int(fs::PrivateFile::Failed);
    }
    // Each branch sets up one kind of thing at the path, and the mode is compared before and after
    // the call. Only Regular may change anything, and it must end at 0600 whether the file was
    // there or not.
    void privateFilePlaces()
    {
        QFETCH(QString, place);
        QFETCH(int, kind);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("nuvexa.conf"));
        const QString target = dir.filePath(QStringLiteral("notes.txt"));
        // lstat looks at the entry itself, so for a link this is the link's own mode and not its
        // target's. The mask drops the file type bits, and -1 stands for nothing there.
        const auto modeOf = [](const QString &p) {
            struct stat st {};
            return ::lstat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        const auto chmodTo = [](const QString &p, int mode) {
            return ::chmod(QFile::encodeName(p).constData(), mode_t(mode)) == 0;
        };
        if (place == QLatin1String("file") || place == QLatin1String("link")) {
            QFile f(place == QLatin1String("file") ? path : target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("mine");
            f.close();
            // Set explicitly because the mode of a new file depends on the umask. It has to start
            // open to others for the change to 0600 to prove anything.
            QVERIFY(chmodTo(f.fileName(), 0644));
            if (place == QLatin1String("link"))
                QVERIFY(QFile::link(target, path));
        } else if (place == QLatin1String("dangling")) {
            QVERIFY(QFile::link(target, path));
        } else if (place == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
            QVERIFY(chmodTo(path, 0755));
        } else if (place == QLatin1String("fifo")) {
            // An ordinary blocking open of a FIFO waits for the other end, and nothing opens it
            // here. The call therefore has to return without waiting, or the test would hang.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        } else if (place == QLatin1String("device")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
        } else if (place == QLatin1String("link to fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
            QVERIFY(QFile::link(target, path));
        } else if (place == QLatin1String("no folder")) {
            // The folder "gone" is never made, so the file cannot be created. The mode reads -1
            // before and must still do so afterwards.
            path = dir.filePath(QStringLiteral("gone/nuvexa.conf"));
        }
        const int before = modeOf(path);

        QCOMPARE(int(fs::makePrivateFile(path)), kind);
        if (kind == int(fs::PrivateFile::Regular)) {
            QCOMPARE(modeOf(path), 0600);
        } else {
            QCOMPARE(modeOf(path), before);
        }
        // Tightening the mode of an existing file must not truncate it, so its content is read
        // back.
        if (place == QLatin1String("file")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("mine"));
        }
        // The check above saw only the link, so the user's file behind it is checked separately.
        if (place == QLatin1String("link"))
            QCOMPARE(modeOf(target), 0644);
        // Opening a dangling link with permission to create would normally make the file it points
        // to.
        if (place == QLatin1String("dangling"))
            QVERIFY(!QFileInfo::exists(target));
    }
};

// The class is declared in a source file and uses Q_OBJECT, so its generated moc code has to be
// included below, after the class definition.
NUVEXA_TEST_MAIN(TestFileNames)
#include "tst_filenames.moc"
