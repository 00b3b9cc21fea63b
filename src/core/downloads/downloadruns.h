#pragma once
// The download model's transfers: starts each listed download on the transfer thread, pauses,
// resumes and cancels it, follows its progress and end into the entry, and keeps the partial
// file that the engine made for it when it started.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/downloads/downloadsaver.h"
#include "core/net/transferengine.h"

namespace nuvexa {

class DownloadModel;

// Reads the model's published table; changes reach the model (which owns the table) as signals.
class DownloadRuns : public QObject {
    Q_OBJECT
public:
    // `model` is also its parent.
    DownloadRuns(DownloadModel &model, TransferEngine *engine);
    ~DownloadRuns() override;

    TransferEngine *engine() const { return m_engine; }
    void setIdleTimeoutSec(int s) { m_idleTimeoutSec = s; }
    void setMaxConcurrent(int n);
    int maxConcurrent() const { return m_maxConcurrent; }

    // A fresh transfer for a listed entry (a second start of the same address ends the first);
    // false when none could start, the entry then says why.
    bool startFresh(const QString &key);
    void pause(const QString &key, bool isError);
    void resume(const QString &key);
    void cancel(const QString &key);
    // Ends the transfers of the keys as one step and removes their partial files.
    void drop(const QStringList &keys);
    void dropAll() { drop(m_transfers.keys()); }
    QStringList keys() const { return m_transfers.keys(); }
    TransferId transferIdOf(const QString &key) const { return m_transfers.value(key).id; }

signals:
    // A listed entry changes; an entry fails back to `state` with a reason (progress reset):
    // a fixed English text, looked up when shown, whose "%1" is `detail`.
    void entryChanged(const QString &key, const nuvexa::EntryChange &change);
    void entryFailed(const QString &key, nuvexa::DownloadState state, const QString &reason,
                     const QString &detail = {});
    // A saved and recorded download leaves the table.
    void entryLeft(const QString &key);

private:
    struct Transfer {
        TransferId id = 0;  // 0: no live transfer
        QString partPath;  // the partial file in the save folder, once the transfer made it
        QByteArray etag;  // validator for a Range resume
        qint64 resumedAt = -1;  // bytes held when the user resumed; -1 when not resumed since
        bool reconnected = false;
    };

    bool startTransfer(const QString &key, qint64 resumeFrom);
    void onReserved(TransferId id, const QString &path);
    void onProgress(TransferId id, qint64 done, qint64 total);
    void onFinished(TransferId id, const TransferResult &result);
    void onDropped(bool discard, const TransferResult &result);
    void finish(const QString &key);
    // Hands memory back once a burst is over (nothing runs, no address request is out).
    void trimWhenIdle();

    const DownloadModel &m;
    DownloadSaver m_saver;
    TransferEngine *m_engine;
    int m_idleTimeoutSec = 60;
    int m_maxConcurrent = 6;
    QHash<QString, Transfer> m_transfers;  // key -> its transfer and partial file
    QHash<TransferId, QString> m_idToKey;  // live transfer -> key
    QHash<TransferId, bool> m_dropped;  // ended by us -> whether its file goes too
    bool m_trimAsked = false;  // this burst has asked for its trim
};

}  // namespace nuvexa
