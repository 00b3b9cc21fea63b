#include "core/fs/filenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexa::fs {

namespace {

constexpr int kMaxCandidates = 10000;

int utf8Size(const QString &s) { return int(s.toUtf8().size()); }

// The longest prefix of `s` that fits in `bytes` bytes of UTF-8, never splitting a character.
QString fitBytes(const QString &s, int bytes)
{
    if (bytes <= 0)
        return {};
    if (utf8Size(s) <= bytes)
        return s;
    QString out;
    int used = 0;
    for (qsizetype i = 0; i < s.size();) {
        const qsizetype len = (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ? 2 : 1;
        const QString ch = s.mid(i, len);
        const int n = utf8Size(ch);
        if (used + n > bytes)
            break;
        out += ch;
        used += n;
        i += len;
    }
    return out;
}

// The system's refusal: its number taken at once, before anything else can change errno.
Created refused(int err) { return {{}, QString::fromLocal8Bit(strerror(err)), err}; }

// Names refused by the folder first are made of what other systems' file systems take: a
// memory stick's (vfat, exFAT) refuses these, and a name ending in a blank, with EINVAL.
bool refusedElsewhere(char16_t u)
{
    return u == '*' || u == '?' || u == '<' || u == '>' || u == '|' || u == '"' || u == ':';
}

// `name` in the form those file systems take, when it differs: true, and `name` is that form.
bool toNameTakenElsewhere(QString &name)
{
    QString out = name;
    for (QChar &c : out)
        if (refusedElsewhere(c.unicode()))
            c = QLatin1Char('_');
    qsizetype end = out.size();
    while (end > 0 && (out.at(end - 1).isSpace() || out.at(end - 1) == QLatin1Char('.')))
        --end;
    out.truncate(end);
    out = sanitizeFileName(out);
    if (out == name)
        return false;
    name = out;
    return true;
}

// C0 and C1 control characters, DEL, and the bidirectional embeddings, overrides and isolates:
// the latter make a name read differently from what it is ("exe.pdf" shown for "fdp.exe").
bool isControlOrOverride(char16_t u)
{
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

// Moves `from` to `to` (names in the folder `dirFd`, or paths with AT_FDCWD) unless something is
// there; false with errno set (EEXIST: something is).
bool moveWithoutReplacing(int dirFd, const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(dirFd, from.constData(), dirFd, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // No atomic no-replace rename here (or the name is refused): a hard link fails on an existing
    // name just the same.
    if (::linkat(dirFd, from.constData(), dirFd, to.constData(), 0) == 0) {
        ::unlinkat(dirFd, from.constData(), 0);
        return true;
    }
    if (errno == EEXIST)
        return false;
    // Neither (some foreign file systems): check, then rename. A link there, even one leading
    // nowhere, is something.
    struct stat st {};
    if (::fstatat(dirFd, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(dirFd, from.constData(), dirFd, to.constData()) == 0;
}

// A candidate refused as too long only for what was added to the name (a suffix, a counter):
// true the first time, and the candidates from then on are kept within the name's own length.
bool keptWithinOwnLength(const QString &candidate, const QString &name, bool &ownLength)
{
    if (ownLength || utf8Size(candidate) <= utf8Size(name))
        return false;
    ownLength = true;
    return true;
}

}  // namespace

QString sanitizeFileName(const QString &name, const QString &fallback)
{
    // A leading dot would make a hidden file, which a shell may run unseen (".bash_profile").
    qsizetype start = 0;
    while (start < name.size() && name.at(start) == QLatin1Char('.'))
        ++start;
    QString out;
    out.reserve(name.size() - start);
    for (const QChar c : QStringView(name).mid(start)) {
        const char16_t u = c.unicode();
        if (u == '/' || u == '\\' || isControlOrOverride(u))
            out += QLatin1Char('_');
        else
            out += c;
    }
    if (out.isEmpty())
        out = fallback;
    if (utf8Size(out) > kMaxNameBytes)
        out = candidateName(out, 0);
    return out;
}

NameParts splitExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {name, {}};
    return {name.left(dot), name.mid(dot)};
}

QString candidateName(const QString &name, int n, const QString &suffix, int maxBytes)
{
    NameParts parts = splitExtension(name);
    const QString counter = n > 0 ? QStringLiteral(" (%1)").arg(n) : QString();
    // An extension too long to keep whole is treated as part of the stem.
    if (utf8Size(parts.ext) + utf8Size(counter) + utf8Size(suffix) > maxBytes / 2) {
        parts.stem += parts.ext;
        parts.ext.clear();
    }
    const int room = maxBytes - utf8Size(counter) - utf8Size(parts.ext) - utf8Size(suffix);
    const QString stem = fitBytes(parts.stem, room);
    // Nothing of the name left would make a hidden file (".part") or one of another's name.
    if (stem.isEmpty() && !parts.stem.isEmpty())
        return {};
    return stem + counter + parts.ext + suffix;
}

QString confinedPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || name.isEmpty())
        return {};
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString joined = QDir::cleanPath(base + QLatin1Char('/') + name);
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (!joined.startsWith(prefix) || joined.size() == prefix.size())
        return {};
    if (joined.mid(prefix.size()).contains(QLatin1Char('/')))
        return {};  // more than one component
    return joined;
}

Created createFreeFile(const QString &folder, const QString &name, const QString &suffix, int *keptOpen, int folderFd)
{
    QString safe = sanitizeFileName(name);
    bool ownLength = false;
    for (int n = 0; n < kMaxCandidates; ++n) {
        const QString candidate = candidateName(safe, n, suffix, ownLength ? utf8Size(safe) : kMaxNameBytes);
        if (candidate.isEmpty())
            return refused(ENAMETOOLONG);
        const QString path = confinedPath(folder, candidate);
        if (path.isEmpty())
            return {{}, QStringLiteral("invalid file name")};
        const int fd = folderFd >= 0
            ? ::openat(folderFd, QFile::encodeName(candidate).constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)
            : ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (keptOpen)
                *keptOpen = fd;
            else
                ::close(fd);
            return {path, {}};
        }
        const int err = errno;
        if (err == EINVAL && toNameTakenElsewhere(safe)) {
            n = -1;  // the candidates of that form, from the first
            continue;
        }
        if (err == ENAMETOOLONG && keptWithinOwnLength(candidate, safe, ownLength)) {
            n = -1;
            continue;
        }
        if (err != EEXIST)
            return refused(err);
    }
    return {{}, QStringLiteral("no free file name")};
}

Created renameToFreeName(const QString &source, const QString &folder, const QString &name, int folderFd)
{
    QString safe = sanitizeFileName(name);
    const int dirFd = folderFd >= 0 ? folderFd : AT_FDCWD;
    const QByteArray from = QFile::encodeName(folderFd >= 0 ? QFileInfo(source).fileName() : source);
    bool ownLength = false;
    for (int n = 0; n < kMaxCandidates; ++n) {
        const QString candidate = candidateName(safe, n, {}, ownLength ? utf8Size(safe) : kMaxNameBytes);
        if (candidate.isEmpty())
            return refused(ENAMETOOLONG);
        const QString path = confinedPath(folder, candidate);
        if (path.isEmpty())
            return {{}, QStringLiteral("invalid file name")};
        const QByteArray to = QFile::encodeName(folderFd >= 0 ? candidate : path);
        if (moveWithoutReplacing(dirFd, from, to))
            return {path, {}};
        const int err = errno;
        if (err == EEXIST)
            continue;
        if (err == EINVAL && toNameTakenElsewhere(safe)) {
            n = -1;  // the candidates of that form, from the first
            continue;
        }
        if (err == ENAMETOOLONG && keptWithinOwnLength(candidate, safe, ownLength)) {
            n = -1;
            continue;
        }
        return refused(err);
    }
    return {{}, QStringLiteral("no free file name")};
}

}  // namespace nuvexa::fs
