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
    m_recording.insert(key);
    m_pending.push_back({key, entry, context, email, row});
    if (!m_timer->isActive())
        m_timer->start();
}

template <typename Entity>
QList<Entity> HistoryRecords::entities(const std::vector<Pending> &batch, size_t first, size_t end, qint64 owner,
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
        e.ofUser = owner;
        out.append(e);
    }
    return out;
}

bool HistoryRecords::write(PersistenceController &store, const std::vector<Pending> &batch, size_t first, size_t end,
                           qint64 owner) const
{
    if (m_table == Table::Uploaded)
        return store.insertUploaded(entities(batch, first, end, owner, &UploadedEntity::locationUpload));
    return store.insertDownloaded(entities(batch, first, end, owner, &DownloadedFileEntity::location));
}

void HistoryRecords::flush()
{
    m_timer->stop();
    const bool uploads = m_table == Table::Uploaded;
    // Taken first: a listener of `stored` may record again.
    const std::vector<Pending> batch = std::exchange(m_pending, {});
    // One write per store and user, in the order the transfers finished.
    for (size_t first = 0; first < batch.size();) {
        size_t end = first + 1;
        while (end < batch.size() && batch[end].context == batch[first].context
               && batch[end].email == batch[first].email)
            ++end;
        PersistenceController &store = batch[first].context ? *batch[first].context : PersistenceController::shared();
        const auto users = store.fetchUsers(batch[first].email);
        bool written = false;
        if (users && !users->isEmpty())
            written = write(store, batch, first, end, users->first().rowId);
        // A failed lookup or write is reported for each row; without a user the entries stay
        // listed as finished.
        const bool failed = !users || (!users->isEmpty() && !written);
        if (failed) {
            const QString line =
                (uploads ? QStringLiteral("save uploaded file error : ") : QStringLiteral("file error: "))
                + store.lastError();
            for (size_t i = first; i < end; ++i)
                diag(line);
        }
        for (size_t i = first; i < end; ++i) {
            const Pending &done = batch[i];
            m_recording.remove(done.key);
            if (failed)
                emit notStored(done.key, done.entry);
            if (!written)
                continue;
            diagSoon(uploads ? QStringLiteral("uploaded file saved.") : QStringLiteral("Order saved."));
            emit stored(done.key, done.entry);
        }
        first = end;
    }
}

}  // namespace nuvexa
