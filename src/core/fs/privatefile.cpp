#include "core/fs/privatefile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexa::fs {

PrivateFile makePrivateFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // An exclusive create never follows a link, not even a dangling one.
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const auto linked = [&name] {
        struct stat target {};
        return ::stat(name.constData(), &target) == 0 && S_ISREG(target.st_mode) ? PrivateFile::Linked
                                                                                 : PrivateFile::NotAFile;
    };
    if (fd < 0 && errno == EEXIST) {
        // Looked at before anything is opened: a FIFO or a device in its place is never opened.
        struct stat found {};
        if (::lstat(name.constData(), &found) != 0)
            return PrivateFile::Failed;
        if (S_ISLNK(found.st_mode))
            return linked();
        if (!S_ISREG(found.st_mode))
            return PrivateFile::NotAFile;
        // Non-blocking all the same: a FIFO put in its place meanwhile must not hold the start.
        // A file of ours that we may not read is still ours to make owner-only: opened for
        // writing (never truncated).
        constexpr int kLook = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        fd = ::open(name.constData(), O_RDONLY | kLook);
        if (fd < 0 && errno == EACCES)
            fd = ::open(name.constData(), O_WRONLY | kLook);
    }
    if (fd < 0)
        return errno == ELOOP ? linked() : PrivateFile::Failed;
    struct stat st {};
    PrivateFile result = PrivateFile::Failed;
    if (::fstat(fd, &st) == 0) {
        result = S_ISREG(st.st_mode) ? PrivateFile::Regular : PrivateFile::NotAFile;
        // Another user's file keeps its mode (the call fails); nothing else to do about it here.
        if (result == PrivateFile::Regular && (st.st_mode & 07777) != 0600)
            (void)::fchmod(fd, 0600);
    }
    ::close(fd);
    return result;
}

}  // namespace nuvexa::fs
