#pragma once
// Folders that tests make and remove again. Qt removes a folder by the names it reads as text,
// which fails on a name that is not valid UTF-8 (the tests make such names on purpose), so the
// folder would stay behind; these remove by the names' bytes.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace nuvexa::test {

// Removes `path` and everything below it, by the names' bytes, never following a link; a folder
// a test locked is unlocked first. True when nothing of it is left.
bool removeTree(const QString &path);

// Every entry below `folder` with its owner's id, links not followed, sorted: what a run left
// there, to compare with what was there before. A name that is not valid UTF-8 shows its other
// bytes as \xNN, apart from the name Qt would read it as.
QStringList treeOf(const QString &folder);

// Writes `bytes` to `path`, a name of any bytes (which a QString cannot hold), its missing folders
// made first (owner-only); true when all was written.
bool writeByBytes(const QByteArray &path, const QByteArray &bytes);
// The first 64 KiB of the file at `path`, named by its bytes; "(unreadable)" when it cannot be read.
QByteArray contentByBytes(const QByteArray &path);

// A history path under `dir` that cannot be opened: with `place` "folder" a folder stands in its
// place; with "blocked" its data folder cannot be made (a file holds that name); with "newer" it
// holds a history stamped by a later version of the client. Empty when the obstacle could not be
// made.
QString unopenableHistoryPath(const QTemporaryDir &dir, const QString &place);

// A QTemporaryDir that is removed whole when it goes, whatever its names.
class TempDir : public QTemporaryDir {
public:
    using QTemporaryDir::QTemporaryDir;
    ~TempDir()
    {
        if (isValid() && autoRemove())
            removeTree(path());
    }
};

}  // namespace nuvexa::test
