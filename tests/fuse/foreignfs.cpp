// A folder as the file system of a memory stick keeps one, for the tests of save folders and
// homes there (the kernel of a test machine may have FUSE and no vfat). Everything passes through
// to a backing folder, except that, as vfat and exFAT do:
//   - a new name holding * ? < > | " : or ending in a space is refused with EINVAL, and one
//     longer than LONGEST bytes with ENAMETOOLONG;
//   - no permissions are kept: chmod and chown are refused with EPERM, and every file and
//     folder shows MODE, whatever its mode in the backing folder;
//   - with BIGGEST (bytes, 0: no limit), no file grows past it: a write is cut there and one
//     past it refused with EFBIG, as vfat does at 4 GiB.
//
//   foreignfs BACKING MOUNTPOINT MODE LONGEST [BIGGEST]
//
// Mounted, it says "mounted" on a line of its own on standard output, and serves until it is
// unmounted or ended (SIGTERM, SIGINT, or the end of the process that started it).
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

int g_backing = -1;
mode_t g_shown = 0755;
size_t g_longest = 255;
off_t g_biggest = 0;

// 0, or EFBIG where a file would end past the biggest file kept.
int tooBig(off_t end) { return g_biggest > 0 && end > g_biggest ? -EFBIG : 0; }

// The backing folder's relative path of a path in the mount.
const char *rel(const char *path) { return path[1] ? path + 1 : "."; }

// 0, or why the last component of `path` is refused as a new name.
int refusal(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    const std::string name = slash ? slash + 1 : path;
    if (name.size() > g_longest)
        return -ENAMETOOLONG;
    if (name.find_first_of("*?<>|\":") != std::string::npos || (!name.empty() && name.back() == ' '))
        return -EINVAL;
    return 0;
}

int result(int r) { return r < 0 ? -errno : 0; }

void show(struct stat *st)
{
    if (!S_ISLNK(st->st_mode))
        st->st_mode = (st->st_mode & S_IFMT) | g_shown;
}

void *onInit(fuse_conn_info *, fuse_config *cfg)
{
    // Every look asks again: the tests judge files by their size and times as they are now.
    cfg->use_ino = 1;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    return nullptr;
}

int onGetattr(const char *path, struct stat *st, fuse_file_info *fi)
{
    const int r = fi ? ::fstat(int(fi->fh), st) : ::fstatat(g_backing, rel(path), st, AT_SYMLINK_NOFOLLOW);
    if (r == 0)
        show(st);
    return result(r);
}

int onReadlink(const char *path, char *buf, size_t size)
{
    const ssize_t n = ::readlinkat(g_backing, rel(path), buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

int onMkdir(const char *path, mode_t)
{
    if (const int refused = refusal(path))
        return refused;
    return result(::mkdirat(g_backing, rel(path), 0755));
}

int onUnlink(const char *path) { return result(::unlinkat(g_backing, rel(path), 0)); }

int onRmdir(const char *path) { return result(::unlinkat(g_backing, rel(path), AT_REMOVEDIR)); }

int onSymlink(const char *target, const char *path)
{
    if (const int refused = refusal(path))
        return refused;
    return result(::symlinkat(target, g_backing, rel(path)));
}

int onRename(const char *from, const char *to, unsigned int flags)
{
    if (const int refused = refusal(to))
        return refused;
    return result(::renameat2(g_backing, rel(from), g_backing, rel(to), flags));
}

int onLink(const char *from, const char *to)
{
    if (const int refused = refusal(to))
        return refused;
    return result(::linkat(g_backing, rel(from), g_backing, rel(to), 0));
}

int onChmod(const char *, mode_t, fuse_file_info *) { return -EPERM; }

int onChown(const char *, uid_t, gid_t, fuse_file_info *) { return -EPERM; }

int onTruncate(const char *path, off_t size, fuse_file_info *fi)
{
    if (const int refused = tooBig(size))
        return refused;
    if (fi)
        return result(::ftruncate(int(fi->fh), size));
    const int fd = ::openat(g_backing, rel(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int r = result(::ftruncate(fd, size));
    ::close(fd);
    return r;
}

int onOpen(const char *path, fuse_file_info *fi)
{
    const int fd = ::openat(g_backing, rel(path), fi->flags | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int onCreate(const char *path, mode_t, fuse_file_info *fi)
{
    if (const int refused = refusal(path))
        return refused;
    const int fd = ::openat(g_backing, rel(path), fi->flags | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int onRead(const char *, char *buf, size_t size, off_t offset, fuse_file_info *fi)
{
    const ssize_t n = ::pread(int(fi->fh), buf, size, offset);
    return n < 0 ? -errno : int(n);
}

int onWrite(const char *, const char *buf, size_t size, off_t offset, fuse_file_info *fi)
{
    // What fits is written; the write after it is refused.
    if (g_biggest > 0 && offset + off_t(size) > g_biggest) {
        if (offset >= g_biggest)
            return -EFBIG;
        size = size_t(g_biggest - offset);
    }
    const ssize_t n = ::pwrite(int(fi->fh), buf, size, offset);
    return n < 0 ? -errno : int(n);
}

int onStatfs(const char *, struct statvfs *st)
{
    const int r = ::fstatvfs(g_backing, st);
    st->f_namemax = g_longest;
    return result(r);
}

int onFlush(const char *, fuse_file_info *) { return 0; }

int onRelease(const char *, fuse_file_info *fi) { return result(::close(int(fi->fh))); }

int onFsync(const char *, int dataOnly, fuse_file_info *fi)
{
    return result(dataOnly ? ::fdatasync(int(fi->fh)) : ::fsync(int(fi->fh)));
}

int onOpendir(const char *path, fuse_file_info *fi)
{
    const int fd = ::openat(g_backing, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        return -err;
    }
    fi->fh = reinterpret_cast<uint64_t>(dir);
    return 0;
}

int onReaddir(const char *, void *buf, fuse_fill_dir_t fill, off_t, fuse_file_info *fi, fuse_readdir_flags)
{
    DIR *dir = reinterpret_cast<DIR *>(fi->fh);
    ::rewinddir(dir);
    while (const dirent *e = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = mode_t(DTTOIF(e->d_type));
        if (fill(buf, e->d_name, &st, 0, fuse_fill_dir_flags(0)) != 0)
            break;
    }
    return 0;
}

int onReleasedir(const char *, fuse_file_info *fi)
{
    ::closedir(reinterpret_cast<DIR *>(fi->fh));
    return 0;
}

int onAccess(const char *path, int mask) { return result(::faccessat(g_backing, rel(path), mask, 0)); }

int onUtimens(const char *path, const timespec tv[2], fuse_file_info *fi)
{
    return result(fi ? ::futimens(int(fi->fh), tv) : ::utimensat(g_backing, rel(path), tv, AT_SYMLINK_NOFOLLOW));
}

int onFallocate(const char *, int mode, off_t offset, off_t length, fuse_file_info *fi)
{
    if (const int refused = tooBig(offset + length))
        return refused;
    return result(::fallocate(int(fi->fh), mode, offset, length));
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT MODE LONGEST [BIGGEST]\n", argv[0]);
        return 2;
    }
    // Never left serving a folder nobody looks at any more.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    g_backing = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_backing < 0) {
        std::perror(argv[1]);
        return 1;
    }
    g_shown = mode_t(std::strtoul(argv[3], nullptr, 8)) & 07777;
    g_longest = std::strtoul(argv[4], nullptr, 10);
    if (argc == 6)
        g_biggest = off_t(std::strtoll(argv[5], nullptr, 10));

    fuse_operations ops{};
    ops.init = onInit;
    ops.getattr = onGetattr;
    ops.readlink = onReadlink;
    ops.mkdir = onMkdir;
    ops.unlink = onUnlink;
    ops.rmdir = onRmdir;
    ops.symlink = onSymlink;
    ops.rename = onRename;
    ops.link = onLink;
    ops.chmod = onChmod;
    ops.chown = onChown;
    ops.truncate = onTruncate;
    ops.open = onOpen;
    ops.create = onCreate;
    ops.read = onRead;
    ops.write = onWrite;
    ops.statfs = onStatfs;
    ops.flush = onFlush;
    ops.release = onRelease;
    ops.fsync = onFsync;
    ops.opendir = onOpendir;
    ops.readdir = onReaddir;
    ops.releasedir = onReleasedir;
    ops.access = onAccess;
    ops.utimens = onUtimens;
    ops.fallocate = onFallocate;

    char name[] = "foreignfs";
    char *args[] = {name, nullptr};
    fuse_args fargs = FUSE_ARGS_INIT(1, args);
    fuse *fs = fuse_new(&fargs, &ops, sizeof ops, nullptr);
    if (!fs)
        return 1;
    if (fuse_mount(fs, argv[2]) != 0) {
        fuse_destroy(fs);
        return 1;
    }
    std::printf("mounted\n");
    std::fflush(stdout);
    int rc = 1;
    if (fuse_set_signal_handlers(fuse_get_session(fs)) == 0) {
        rc = fuse_loop(fs) < 0 ? 1 : 0;
        fuse_remove_signal_handlers(fuse_get_session(fs));
    }
    fuse_unmount(fs);
    fuse_destroy(fs);
    return rc;
}
