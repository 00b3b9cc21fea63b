#include "core/uploads/uploadrecords.h"

#include "core/app/diagnostics.h"
#include "core/app/settings.h"

#include <QTimer>

namespace nuvexa {

namespace {
// How long finished uploads wait to be recorded together. Sign-out and the model's end write
// them at once.
constexpr int kRecordGatherMs = 50;
}  // namespace

UploadRecords::UploadRecords(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(kRecordGatherMs);
    connect(m_timer, &QTimer::timeout, this, &UploadRecords::flush);
}

void UploadRecords::record(const Uploading &entry, PersistenceController *context)
{
    // Written with the other records that finish within kRecordGatherMs, in one transaction
    // (one commit per record cost more than the upload of a small file); the entry
    // leaves the list once its record is stored.
    PendingRecord pending;
    pending.key = entry.uploadUrl;
    pending.entryId = entry.id;
    pending.context = context;
    pending.email = Settings::instance().logUserEmail();
    pending.record.id = QUuid::createUuid();
    pending.record.name = entry.uploadFromLocation;
    pending.record.size = entry.size;
    pending.record.linkCode = entry.linkCode;
    pending.record.locationUpload = entry.uploadToLocation;
    m_recording.insert(pending.key);
    m_pending.push_back(std::move(pending));
    if (!m_timer->isActive())
        m_timer->start();
}

void UploadRecords::flush()
{
    m_timer->stop();
    std::vector<PendingRecord> batch = std::exchange(m_pending, {});
    // One write per store and user, in the order the uploads finished.
    for (size_t first = 0; first < batch.size();) {
        size_t end = first + 1;
        while (end < batch.size() && batch[end].context == batch[first].context
               && batch[end].email == batch[first].email)
            ++end;
        PersistenceController &store = batch[first].context ? *batch[first].context : PersistenceController::shared();
        const auto users = store.fetchUsers(batch[first].email);
        bool written = false;
        if (users && !users->isEmpty()) {
            QList<UploadedEntity> records;
            records.reserve(qsizetype(end - first));
            for (size_t i = first; i < end; ++i) {
                batch[i].record.ofUser = users->first().rowId;
                records.append(batch[i].record);
            }
            written = store.insertUploaded(records);
        }
        // A failed lookup or write is reported for each record; without a user the entries
        // stay listed as finished, with their links.
        if (!users || (!users->isEmpty() && !written)) {
            const QString line = QStringLiteral("save uploaded file error : ") + store.lastError();
            for (size_t i = first; i < end; ++i)
                diag(line);
        }
        for (size_t i = first; i < end; ++i) {
            const PendingRecord &done = batch[i];
            m_recording.remove(done.key);
            if (!written)
                continue;
            diagSoon(QStringLiteral("uploaded file saved."));
            emit stored(done.key, done.entryId);
        }
        first = end;
    }
}

}  // namespace nuvexa
