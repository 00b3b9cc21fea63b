#pragma once
// Test programs that need a read-only mount or a small disk of their own: such a case runs the
// program again under a private mount namespace (made by unshare, which needs root), where its
// mounts are seen by it alone and go with it.
#include <QByteArray>
#include <QProcess>
#include <QString>

#include <sys/types.h>

namespace nuvexa::test {

struct SelfRun {
    bool passed = false;  // exited 0: no test function of it failed
    bool skipped = false;  // a test function of it was skipped
    QByteArray said;  // its output, standard error with it
};

// Runs this program again with the environment variable `variable` set to `value`, under a
// private mount namespace when `ownMounts`; waits for its end.
SelfRun runSelf(const char *variable, const QString &value, bool ownMounts);

// Mounts `folder` again on itself, read-only. In a private mount namespace only.
bool bindReadOnly(const QString &folder);
// Mounts a disk of `size` (16 KiB unless told: "256k"), owner-only, on `folder`. In a private
// mount namespace only.
bool mountSmallDisk(const QString &folder, const char *size = "16k");
// Fills the disk that holds `folder` with a file named "filler".
void fillDisk(const QString &folder);

// A folder as the file system of a memory stick (vfat, exFAT) keeps one, mounted on `folder` while
// this lives (in a private mount namespace only), holding what is in `backing`: a new name holding
// * ? < > | " : or ending in a space is refused with EINVAL, one longer than `longest` bytes with
// ENAMETOOLONG; no permissions are kept (chmod and chown refused with EPERM) and every file and
// folder shows `shownMode`; with `biggest`, no file grows past that many bytes (EFBIG), as vfat's
// stop at 4 GiB.
class ForeignFolder {
public:
    ForeignFolder(const QString &backing, const QString &folder, mode_t shownMode, int longest = 255,
                  qint64 biggest = 0);
    ~ForeignFolder();
    ForeignFolder(const ForeignFolder &) = delete;
    ForeignFolder &operator=(const ForeignFolder &) = delete;
    // Empty once it is mounted; else why not.
    QByteArray failure() const { return m_failure; }

    // Empty where such a folder can be mounted here; else why not (no /dev/fuse).
    static QByteArray unavailable();

private:
    QProcess m_fs;
    QByteArray m_failure;
};

}  // namespace nuvexa::test
