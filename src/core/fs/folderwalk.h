#pragma once
// Local files and folders picked or dropped for upload, turned into upload entries: every
// item below a folder gets an entry of its own, depth first, each folder's entry before its
// contents. Both the file table's drop and the upload picker walk through here; the ways in
// which they differ are the options below.
//
// Rules for every walk:
// - Top-level items (the ones the user picked or dropped) are read through a final symbolic
//   link: a link the user chose is described by its target. A link found inside a walked
//   folder is never followed (it may point anywhere, also back up the tree): it gets no entry.
// - Inside a folder, hidden items (names starting with ".") are left out; a top-level item is
//   not tested for being hidden. Children are taken in name order.
// - Application bundles are recognised by name alone (`isApplicationBundleName`); one gets no
//   entry and, when it is a folder, is not walked.
// - Entry fields: `path` the cleaned absolute path, `name` and `fullName` its last component,
//   `type` "0" for a folder and "1" for a regular file, `size` the size the file system
//   reports for the item itself. `uploadPath`: a top-level folder gets its own name, a
//   top-level file ""; inside a folder whose entry has P, a file gets P and a folder P/name.
// - Only regular files and folders become entries: pipes, sockets and devices have no bytes
//   that could be sent (reading a pipe would block for ever).
// - Every name a folder holds is walked by the bytes the folder gave, valid UTF-8 or not. An
//   item with a name that is not, or below a folder with such a name, gets its entry with
//   `validName` false, its name shown by `folderwalk::readableName`.
// - An item that cannot be read never ends its folder's walk: it is left out (Skipped) and
//   its siblings go on.
#include "core/fs/walkentry.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

template <typename T>
class QFutureWatcher;

namespace nuvexa {

// One thing a walk met, in walk order.
struct WalkItem {
    enum Kind {
        Entry,  // `entry` is to be uploaded
        Refused,  // an application bundle at `path`, with Bundles::Refuse
        Skipped,  // `path` got no entry (or, for a folder that could not be listed, no contents)
    };
    Kind kind = Entry;
    WalkEntry entry;  // Entry only
    QString path;  // the item's path (the entry's path for Entry)
};

struct FolderWalkOptions {
    // What an application bundle gets.
    enum class Bundles {
        Skip,  // left out without a word (the file table's drop)
        Refuse,  // reported as Refused so that the caller can ask for it zipped (the picker)
    };
    // How strictly items are read, and what an item that cannot be read does to its folder.
    enum class Unreadable {
        // The file table's drop. Every item that cannot be uploaded as it is -- its attributes
        // cannot be read, it may not be read (a folder: listed and entered), it is a symbolic
        // link inside a folder, or it is neither a regular file nor a folder -- gets no entry,
        // is reported as Skipped and named on standard output ("Skipped symbolic link <path>"
        // or "No information available for <path>"); its siblings are still walked.
        SkipItem,
        // The upload picker. An item whose attributes cannot be read is named ("No
        // information available for <path>") and reported as Skipped. Read access is not
        // checked ahead: a file keeps its entry (it fails when it is sent), a folder that
        // cannot be listed keeps its entry with nothing below it. Links inside folders and
        // special files are left out without a line (reported as Skipped).
        KeepUnchecked,
    };
    Bundles bundles = Bundles::Skip;
    Unreadable unreadable = Unreadable::SkipItem;
    // Print the path of every child a folder walk reads, in order with the walk's other
    // lines (the picker's diagnostic trail); on the main thread they are written together, by
    // the time the walk returns.
    bool printEachChild = false;
};

using WalkSink = std::function<void(const WalkItem &)>;

namespace folderwalk {

// The refusal test for application bundles: the name, trimmed of white space, cut at every
// "."; the last piece is exactly "app" (so "app" alone is one, "Tool.APP" is not).
bool isApplicationBundleName(const QString &fileName);

// A name as the bytes a folder holds it by: valid UTF-8 as its text; otherwise each valid
// sequence as its character and every other byte as "\xHH" (upper-case hex), with `exact`
// (when given) set false.
QString readableName(const QByteArray &raw, bool *exact = nullptr);

// The path a walk gives a picked or dropped item: absolute and cleaned (no trailing "/").
QString itemPath(const QString &rawPath);

// The bytes the file system knows a dropped or picked local item by, read from its URL's
// path as it is encoded (a name that is not valid UTF-8 keeps its bytes, where
// QUrl::toLocalFile would turn them into U+FFFD). Empty for anything but a local file URL.
QByteArray localItemBytes(const QUrl &url);
// The same for a list, in order; other URLs are left out.
QList<QByteArray> localItemBytes(const QList<QUrl> &urls);

// Walks the top-level items `paths` in order on the calling thread, handing every item met to
// `sink` as it goes. An empty path is ignored; an item that does not exist is reported as
// Skipped and named ("No information available for <path>") with either option.
// `stopRequested`, when given, is asked before each item: true ends the walk there.
void walk(const QStringList &paths, const FolderWalkOptions &options, const WalkSink &sink,
          const std::function<bool()> &stopRequested = {});
// The same for items given by their bytes (`localItemBytes`): an item whose name is not valid
// UTF-8 gets its entry with `validName` false, as one inside a folder does.
void walk(const QList<QByteArray> &nativePaths, const FolderWalkOptions &options, const WalkSink &sink,
          const std::function<bool()> &stopRequested = {});

// Walks the contents of one folder whose entry is `folder` (its `path` and `uploadPath` are
// used; the folder's own entry is not reported), on the calling thread.
void walkFolder(const WalkEntry &folder, const FolderWalkOptions &options, const WalkSink &sink,
                const std::function<bool()> &stopRequested = {});

}  // namespace folderwalk

// A walk on the application's thread pool whose items arrive on this object's thread, one
// `itemFound` each in walk order, then `finished`. Starting another walk, or destroying this
// object, abandons the one running: it stops at its next item and nothing more of it arrives.
class FolderWalker : public QObject {
    Q_OBJECT
public:
    explicit FolderWalker(const FolderWalkOptions &options, QObject *parent = nullptr);
    ~FolderWalker() override;

    void start(const QStringList &paths);
    void start(const QList<QByteArray> &nativePaths);
    // Abandons the walk running, if any: nothing more of it arrives, not even `finished`.
    void stop() { abandon(); }
    bool isRunning() const { return m_watcher != nullptr; }

signals:
    void itemFound(const nuvexa::WalkItem &item);
    void finished();

private:
    void abandon();
    // Hands over the batches that have arrived, a slice of time at a time: a walk that found
    // thousands of items while this thread was busy does not hold it for all of them at once.
    void deliver();
    void scheduleDelivery();

    FolderWalkOptions m_options;
    QFutureWatcher<QList<WalkItem>> *m_watcher = nullptr;  // items arrive in batches
    int m_next = 0;  // the next batch to hand over
    int m_ready = 0;  // the batches that have arrived
    bool m_walkEnded = false;
    bool m_deliveryQueued = false;
};

}  // namespace nuvexa
