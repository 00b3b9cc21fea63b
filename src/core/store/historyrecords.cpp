#include "core/store/historyrecords.h"

#include "core/app/diagnostics.h"

#include <QTimer>

namespace nuvexa {

namespace {
// How long finished transfers wait to be recorded together. Sign-out and the model's end write
// them at once.
constexpr int kRecordGatherMs = 50;
}  // namespace

HistoryRecords::HistoryRecords(Table table, QObject *parent)
    : QObject(parent),
      m_table(table),
      m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(kRecordGatherMs);
    connect(m_timer, &QTimer::timeout, this, &HistoryRecords::flush);
}

void HistoryRecords::record(const QString &key, const QString &entry, PersistenceController *context,
                            const QString &email, const Row &row)
{
    ++m_recording[key];
    m_pending.push_back({key, entry, context, email, row});
    if (!m_timer->isActive())
        m_timer->start();
}

template <typename Entity>
QList<Entity> HistoryRecords::entities(const std::vector<Pending> &batch, size_t first, size_t end,
                                       QString Entity::*location)
{
    QList<Entity> out;
    out.reserve(qsizetype(end - first));
    for (size_t i = first; i < end; ++i) {
        const Row &row = batch[i].row;
        Entity e;
        e.id = row.id;
        e.linkCode = row.linkCode;
        e.*location = row.location;
        e.name = row.name;
        e.size = row.size;
        out.append(e);
    }
    return out;
}

void HistoryRecords::flush()
{
    m_timer->stop();
    // Taken first: a listener of `stored` may record again.
    const std::vector<Pending> batch = std::exchange(m_pending, {});
    // One write per store and user, in the order the transfers finished. The store writes off
    // the window's thread and after everything asked of it before: the entries stay listed
    // until their rows are stored.
    for (size_t first = 0; first < batch.size();) {
        size_t end = first + 1;
        while (end < batch.size() && batch[end].context == batch[first].context
               && batch[end].email == batch[first].email)
            ++end;
        PersistenceController &store = batch[first].context ? *batch[first].context : PersistenceController::shared();
        if (!m_stores.contains(&store))
            m_stores.append(&store);
        std::vector<Pending> group(batch.begin() + qsizetype(first), batch.begin() + qsizetype(end));
        auto done = [this, group](PersistenceController::Recorded recorded, const QString &error) {
            written(group, recorded, error);
        };
        if (m_table == Table::Uploaded)
            store.recordInBackground(entities(group, 0, group.size(), &UploadedEntity::locationUpload),
                                     group.front().email, this, std::move(done));
        else
            store.recordInBackground(entities(group, 0, group.size(), &DownloadedFileEntity::location),
                                     group.front().email, this, std::move(done));
        first = end;
    }
}

void HistoryRecords::writeNow()
{
    flush();
    // Rows handed over by an earlier flush may still be on their way too.
    for (const QPointer<PersistenceController> &store : std::as_const(m_stores))
        if (store)
            store->waitForWrites();
}

void HistoryRecords::written(const std::vector<Pending> &group, PersistenceController::Recorded recorded,
                             const QString &error)
{
    using Recorded = PersistenceController::Recorded;
    const bool uploads = m_table == Table::Uploaded;
    // A failed or kept write is reported for each row; the entries stay listed as finished.
    const bool failed = recorded != Recorded::Stored;
    if (failed) {
        const QString line =
            (uploads ? QStringLiteral("save uploaded file error : ") : QStringLiteral("file error: ")) + error;
        for (size_t i = 0; i < group.size(); ++i)
            diag(line);
    }
    for (const Pending &done : group) {
        // A later finish under the same key waits for its own write; a refused row the store
        // keeps is still to be written.
        if (recorded != Recorded::Kept)
            if (const auto it = m_recording.find(done.key); it != m_recording.end() && --*it <= 0)
                m_recording.erase(it);
        if (failed)
            emit notStored(done.key, done.entry);
        if (recorded != Recorded::Stored)
            continue;
        diag(uploads ? QStringLiteral("uploaded file saved.") : QStringLiteral("Order saved."));
        emit stored(done.key, done.entry);
    }
}

}  // namespace nuvexa
