#pragma once
// Finished downloads put in place off the window's thread: placing waits on the disk (the
// checks, the sync of the file's bytes, the rename, the sync of its folder), and a save folder on
// a slow or hung mount would stop the window. Each save folder has a thread of its own while it
// has files to place, so a slow folder delays only its own rows. The files that finish while
// their folder's thread is busy are placed together and their folder synced once for them all;
// their outcomes come back together, in the order they were asked for, on the thread that asked.
#include "core/downloads/downloadsaver.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace nuvexa {

class DownloadPlacer : public QObject {
    Q_OBJECT
public:
    using Ticket = quint64;

    explicit DownloadPlacer(QObject *parent = nullptr);
    // Lets go of the placings still out, as abandon() does: nothing reaches this object after.
    ~DownloadPlacer() override;

    // Places the finished `entry`'s partial file (DownloadSaver::place); its outcome comes by
    // `placed` with the ticket returned here.
    Ticket place(const QString &key, const Downloading &entry, const QString &partPath, const FileIdentity &written);
    // Waits up to `wait` for the placings out, then delivers every outcome that came; true when
    // none is out any more.
    bool settle(std::chrono::milliseconds wait);
    // The quit: a placing not begun yet is not made (its partial file is removed where it is
    // still the download's, by the folder's thread when it gets to it) and no outcome comes any
    // more; one stuck in a call on its folder is left to the process's end, as a transfer thread
    // stuck in an open is.
    void abandon();

signals:
    // `placed.path` empty: not placed, `placed.fault` says why.
    void placed(nuvexa::DownloadPlacer::Ticket ticket, const QString &key, const nuvexa::DownloadSaver::Placed &placed);

private:
    struct Shared;  // with the folders' threads
    // The thread of one folder: places what waits for it until nothing has come for a moment.
    static void placeInFolder(const std::shared_ptr<Shared> &d, const QString &folder);
    void deliver();

    std::shared_ptr<Shared> d;
    Ticket m_last = 0;
};

}  // namespace nuvexa
