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

// Removes every entry of the open folder `fd` (taken over: closed here).
bool removeEntries(int fd)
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
        if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            ::fchmodat(at, name, S_IRWXU, 0);  // a folder the test locked
            const int child = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ok = child >= 0 && removeEntries(child) && ok;
            ok = ::unlinkat(at, name, AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = ::unlinkat(at, name, 0) == 0 && ok;
        }
    }
    ::closedir(dir);
    return ok;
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
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    const int at = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QByteArray path = prefix + name;
        out << QStringLiteral("%1 (%2)").arg(shownName(path)).arg(st.st_uid);
        if (S_ISDIR(st.st_mode))
            if (const int child = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); child >= 0)
                listEntries(child, path + '/', out);
    }
    ::closedir(dir);
}

}  // namespace

QStringList treeOf(const QString &folder)
{
    QStringList out;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        listEntries(fd, {}, out);
    out.sort();
    return out;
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
