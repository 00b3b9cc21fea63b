#pragma once
// Test programs that need a read-only mount or a small disk of their own: such a case runs the
// program again under a private mount namespace (made by unshare, which needs root), where its
// mounts are seen by it alone and go with it.
#include <QByteArray>
#include <QString>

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

}  // namespace nuvexa::test
