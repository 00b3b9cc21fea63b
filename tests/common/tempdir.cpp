#include "tempdir.h"

#include "historyfiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexa::test {

namespace {

// Calls `visit(at, name, st)` for every entry of the open folder `fd` (taken over: closed here)
// but "." and "..", `st` null where the entry cannot be looked at; true when the folder could be
// read and every visit returned true.
template <typename Visit>
bool forEachEntry(int fd, Visit visit)
{
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    const int at = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st {};
        ok = visit(at, name, ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? &st : nullptr) && ok;
    }
    ::closedir(dir);
    return ok;
}

// Removes every entry of the open folder `fd` (taken over: closed here).
bool removeEntries(int fd)
{
    return forEachEntry(fd, [](int at, const char *name, const struct stat *st) {
        if (!st)
            return false;
        if (!S_ISDIR(st->st_mode))
            return ::unlinkat(at, name, 0) == 0;
        ::fchmodat(at, name, S_IRWXU, 0);  // a folder the test locked
        const int child = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const bool emptied = child >= 0 && removeEntries(child);
        return ::unlinkat(at, name, AT_REMOVEDIR) == 0 && emptied;
    });
}

// A name as text: as it reads where it is valid UTF-8, else its bytes past ASCII as \xNN, so that
// two names Qt would read alike (one with U+FFFD where the other has a byte it cannot read) are
// told apart.
QString shownName(const QByteArray &bytes)
{
    if (const QString text = QFile::decodeName(bytes); QFile::encodeName(text) == bytes)
        return text;
    QString out;
    for (const char c : bytes) {
        const auto byte = uchar(c);
        out += byte < 0x80 ? QString(QLatin1Char(c)) : QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Every entry below the open folder `fd` (taken over: closed here), by its bytes, links not
// followed, as "path (owner)" with `prefix` before the path.
void listEntries(int fd, const QByteArray &prefix, QStringList &out)
{
    forEachEntry(fd, [&](int at, const char *name, const struct stat *st) {
        if (!st)
            return true;
        const QByteArray path = prefix + name;
        out << QStringLiteral("%1 (%2)").arg(shownName(path)).arg(st->st_uid);
        if (S_ISDIR(st->st_mode))
            if (const int child = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); child >= 0)
                listEntries(child, path + '/', out);
        return true;
    });
}

}  // namespace

QStringList treeOf(const QString &folder)
{
    QStringList out;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        listEntries(fd, {}, out);
    out.sort();
    return out;
}

bool writeByBytes(const QByteArray &path, const QByteArray &bytes)
{
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        if (::mkdir(path.left(slash).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

QByteArray contentByBytes(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "(unreadable)";
    QByteArray out(64 << 10, '\0');
    const ssize_t n = ::read(fd, out.data(), size_t(out.size()));
    ::close(fd);
    return n < 0 ? QByteArray("(unreadable)") : out.left(n);
}

bool removeTree(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray raw = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(raw.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(raw.constData()) == 0;
    ::chmod(raw.constData(), S_IRWXU);
    const int fd = ::open(raw.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool emptied = fd >= 0 && removeEntries(fd);
    return ::rmdir(raw.constData()) == 0 && emptied;
}

QString unopenableHistoryPath(const QTemporaryDir &dir, const QString &place)
{
    if (place == QLatin1String("folder")) {
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        return QDir().mkdir(path) ? path : QString();
    }
    if (place == QLatin1String("newer")) {
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        return writeHistory(path, stampedByAnother(7, QStringLiteral("someone@example.test"))) ? path : QString();
    }
    QFile blocker(dir.filePath(QStringLiteral("data")));
    if (!blocker.open(QIODevice::WriteOnly))
        return {};
    return dir.filePath(QStringLiteral("data/Nuvexa/DownloadFile.sqlite"));
}

}  // namespace nuvexa::test
