#pragma once
// The records of finished uploads: each is written to the object store once, together with
// the others that finish within a twentieth of a second, for the user signed in when it
// finished.
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploading.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <vector>

class QTimer;

namespace nuvexa {

class UploadRecords : public QObject {
    Q_OBJECT
public:
    explicit UploadRecords(QObject *parent = nullptr);

    // Takes everything the record of the finished `entry` needs now, the signed-in user
    // included, so that a sign-out or a delete before the write changes nothing of it.
    // `context` is the store (nullptr: the application's).
    void record(const Uploading &entry, PersistenceController *context);
    // The entry under `key` has finished and its record waits to be written.
    bool isRecording(const QString &key) const { return m_recording.contains(key); }
    // Writes every record still waiting.
    void flush();

signals:
    // The record of the entry `entryId`, listed under `key`, is stored.
    void stored(const QString &key, const QUuid &entryId);

private:
    struct PendingRecord {
        QString key;
        QUuid entryId;
        PersistenceController *context = nullptr;
        QString email;
        UploadedEntity record;
    };

    std::vector<PendingRecord> m_pending;  // finished, not yet written
    QSet<QString> m_recording;  // their keys
    QTimer *m_timer;
};

}  // namespace nuvexa
