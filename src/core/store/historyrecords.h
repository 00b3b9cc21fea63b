#pragma once
// The history rows of finished transfers, downloads or uploads: each is written to the object
// store once, on the store's own thread, together with the others that finish within a
// twentieth of a second (one commit per row cost more than the transfer of a small file), for
// the user signed in when it finished. The entry it belongs to stays listed until its row is
// stored. A row the store refuses (another program holds the file, the disk is full) is kept by
// the store and written when it can.
#include "core/store/persistencecontroller.h"

#include <QHash>
#include <QObject>
#include <QPointer>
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
    // Writes every row still waiting: the store writes them after everything asked of it before,
    // off the window's thread, and `stored` or `notStored` tells each when it is done.
    void flush();
    // flush(), then waits until those rows are written and told (the quit's and the model's end's
    // step: nothing finished is left to a thread about to stop).
    void writeNow();

signals:
    // The row of `entry`, listed under `key`, is stored.
    void stored(const QString &key, const QString &entry);
    // The row of `entry` is not stored now: the store is not open (it never will be in this run),
    // or it refused the row, which it keeps and writes again while the run lasts: `stored` follows
    // once it is written, and isRecording() holds meanwhile.
    void notStored(const QString &key, const QString &entry);

private:
    struct Pending {
        QString key;
        QString entry;
        PersistenceController *context = nullptr;
        QString email;
        Row row;
    };

    // The rows of a write ended.
    void written(const std::vector<Pending> &group, PersistenceController::Recorded recorded, const QString &error);
    // The rows of [first, end) as the table's records, their owner left to the store; `location`
    // is the table's location member.
    template <typename Entity>
    static QList<Entity> entities(const std::vector<Pending> &batch, size_t first, size_t end,
                                  QString Entity::*location);

    Table m_table;
    std::vector<Pending> m_pending;  // finished, not yet written
    QHash<QString, int> m_recording;  // their keys, until written (how many of each)
    QList<QPointer<PersistenceController>> m_stores;  // written to
    QTimer *m_timer;
};

}  // namespace nuvexa
