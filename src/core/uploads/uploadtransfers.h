#pragma once
// The running uploads: one entry per upload address, each file streamed to its address on the
// transfer thread, its progress and state mirrored into the entry, and the controls of the
// running-upload list (cancel, pause, resume, delete, sign-out).
#include "core/net/transferengine.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploading.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <deque>

namespace nuvexa {

class UploadModel;
class HistoryRecords;

class UploadTransfers : public QObject {
    Q_OBJECT
public:
    // Sends through `engine`; finished uploads go to `records`; the refusal flag and the
    // interface language are `model`'s, which owns this object.
    UploadTransfers(UploadModel *model, TransferEngine *engine, HistoryRecords *records);
    // Nothing of ours keeps sending once the model is gone.
    ~UploadTransfers() override;

    // The running uploads, keyed by upload address.
    const QHash<QString, Uploading> &entries() const { return m_uploading; }
    // Lists `entry` under its address (a new one when `added`), replacing what was there.
    void putEntry(const Uploading &entry, bool added);
    // Sends the listed entry's file soon, with the others whose addresses arrive together.
    void startSoon(const QString &key, PersistenceController *context);
    // Waiting to be handed to the engine.
    bool isQueued(const QString &key) const { return m_queued.contains(key); }
    // Sending, or waiting for a slot (in this object's queue or the engine's).
    bool isSending(const QString &key) const;
    // Its last body went out and failed where the address may have been spent on it: the file
    // changed while it was sent, or the host refused the body (any "error" answer, whatever its
    // text; a host that stored the file but whose answer was lost refuses the address from then on).
    bool addressMayBeSpent(const QString &key) const { return m_spent.contains(key); }
    // Whether its row's finished upload waits for its record to be written.
    bool isRecording(const QString &key) const;
    // Where its upload is recorded once it finishes (nullptr: the application's store).
    PersistenceController *contextOf(const QString &key) const { return m_entryContext.value(key); }

    void uploadFileToServer(const QString &key, PersistenceController *context);
    // The folder the entry's file was picked in, noted again from its path (see fs::notedAgain).
    void notePlaceAgain(const QString &key);
    // Sign-out: every transfer ends and every entry leaves.
    void cancelAll();
    void cancelUpload(const QString &key, bool isError);
    void pauseUpload(const QString &key, bool isError);
    void resumeUpload(const QString &key);
    void deleteUpload(const QString &key);

    void setMaxConcurrentUploads(int n);
    int maxConcurrentUploads() const { return m_maxConcurrent; }
    void setIdleTimeout(int seconds) { m_idleTimeoutSec = qMax(1, seconds); }
    int liveUploadCount() const { return int(m_live.size()); }
    int queuedUploadCount() const { return int(m_queue.size()); }
    TransferEngine *engine() const { return m_engine; }

signals:
    // Any change of the running uploads, and the fine-grained ones for views.
    void listUploadingFileChanged();
    void uploadingAdded(const QString &key);
    void uploadingUpdated(const QString &key);
    void uploadingRemoved(const QString &key);
    void uploadingReset();

private:
    struct Live {
        QString key;
        PersistenceController *context = nullptr;
        bool paused = false;
        bool cancelled = false;
        bool resumedAfterPause = false;  // resumed, and not yet clearly past the pause
        qint64 resumeMark = -1;  // bytes of the first report after the resume (-1: none yet)
    };

    bool enqueue(const QString &key, PersistenceController *context);  // false: left alone
    void pumpQueue();
    void schedulePump();
    QList<TransferId> liveIds(const QString &key) const;
    void onProgress(TransferId id, qint64 done, qint64 total);
    void onFinished(TransferId id, const TransferResult &result);
    void handleUploadReply(const QString &key, const Live &live, const TransferResult &result);
    // `message` is a fixed English text looked up when shown, unless `asSent`. `cause`: whether
    // the service's answer failed it or something on this computer did.
    enum class Cause { Service, Local };
    void markFailed(const QString &key, const QString &message, bool asSent, Cause cause);
    // The entry leaves the list once its record is stored (not a newer one of the address).
    void onStored(const QString &key, const QString &entry);
    // Its record is not stored: the finished entry stays listed, shown as finished.
    void onNotStored(const QString &key, const QString &entry);
    void removeEntry(const QString &key);
    void announce(const QString &key);  // the entry under `key` changed
    // "Server error", kept in English and looked up when shown.
    static QString serverErrorText();

    UploadModel *m_model;
    TransferEngine *m_engine;
    HistoryRecords *m_records;
    QHash<QString, Uploading> m_uploading;
    QHash<TransferId, Live> m_live;
    QMultiHash<QString, TransferId> m_keyIds;
    std::deque<QPair<QString, PersistenceController *>> m_queue;  // not yet handed to the engine
    QSet<QString> m_queued;
    QHash<QString, PersistenceController *> m_entryContext;  // where each upload is recorded
    QSet<QString> m_spent;  // see addressMayBeSpent()
    bool m_pumpScheduled = false;
    int m_maxConcurrent = 4;
    int m_idleTimeoutSec = 60;
};

}  // namespace nuvexa
