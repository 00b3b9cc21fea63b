#pragma once
// The history rows of finished transfers, downloads or uploads: each is written to the object
// store once, together with the others that finish within a twentieth of a second (one commit
// per row cost more than the transfer of a small file), for the user signed in when it
// finished. The entry it belongs to stays listed until its row is stored.
#include "core/store/persistencecontroller.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <vector>

class QTimer;

namespace nuvexa {

class HistoryRecords : public QObject {
    Q_OBJECT
public:
    enum class Table { Downloaded, Uploaded };

    // What a row holds beside its owner, who is looked up when it is written.
    struct Row {
        QUuid id;
        QString linkCode;
        QString location;
        QString name;
        QString size;
    };

    explicit HistoryRecords(Table table, QObject *parent = nullptr);

    // Keeps the row of the entry listed under `key`, to be written for `email` into `context`
    // (nullptr: the application's store). `entry` tells this entry apart from a later one listed
    // under the same key; the caller takes everything now, so that a sign-out or a delete before
    // the write changes nothing of it.
    void record(const QString &key, const QString &entry, PersistenceController *context, const QString &email,
                const Row &row);
    // The entry under `key` has finished and its row waits to be written.
    bool isRecording(const QString &key) const { return m_recording.contains(key); }
    // Writes every row still waiting.
    void flush();

signals:
    // The row of `entry`, listed under `key`, is stored.
    void stored(const QString &key, const QString &entry);
    // The row of `entry` could not be stored (the store could not be read or written): it never
    // will be in this run.
    void notStored(const QString &key, const QString &entry);

private:
    struct Pending {
        QString key;
        QString entry;
        PersistenceController *context = nullptr;
        QString email;
        Row row;
    };

    // Writes the rows of [first, end) for the user `owner` in one transaction: all are stored,
    // or none.
    bool write(PersistenceController &store, const std::vector<Pending> &batch, size_t first, size_t end,
               qint64 owner) const;
    // The rows of [first, end) as the table's records; `location` is the table's location member.
    template <typename Entity>
    static QList<Entity> entities(const std::vector<Pending> &batch, size_t first, size_t end, qint64 owner,
                                  QString Entity::*location);

    Table m_table;
    std::vector<Pending> m_pending;  // finished, not yet written
    QSet<QString> m_recording;  // their keys
    QTimer *m_timer;
};

}  // namespace nuvexa
