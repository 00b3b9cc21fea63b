#include "core/transfers/uploadmodel.h"

#include "core/app/diagnostics.h"
#include "core/store/persistencecontroller.h"

#include <QTimer>
#include <QUuid>

namespace nuvexa {

void UploadModel::record(const QString &key, PersistenceController *context)
{
    // Written with the other records that finish within kRecordGatherMs, in one transaction
    // (one commit per record cost more than the upload of a small file); the entry
    // leaves the list once its record is stored. Everything the record needs is taken now,
    // the signed-in user included, so that a sign-out or a delete before the write changes
    // nothing of it.
    const Uploading &entry = m_uploading[key];
    PendingRecord pending;
    pending.key = key;
    pending.entryId = entry.id;
    pending.context = context;
    pending.email = logUserEmail();
    pending.record.id = QUuid::createUuid();
    pending.record.name = entry.uploadFromLocation;
    pending.record.size = entry.size;
    pending.record.linkCode = entry.linkCode;
    pending.record.locationUpload = entry.uploadToLocation;
    m_pendingRecords.push_back(std::move(pending));
    m_recording.insert(key);
    if (!m_recordTimer->isActive())
        m_recordTimer->start();
}

void UploadModel::flushRecords()
{
    m_recordTimer->stop();
    std::vector<PendingRecord> batch = std::exchange(m_pendingRecords, {});
    // One write per store and user, in the order the uploads finished.
    for (size_t first = 0; first < batch.size();) {
        size_t end = first + 1;
        while (end < batch.size() && batch[end].context == batch[first].context
               && batch[end].email == batch[first].email)
            ++end;
        PersistenceController &store = batch[first].context ? *batch[first].context : PersistenceController::shared();
        const auto users = store.fetchUsers(batch[first].email);
        bool stored = false;
        if (users && !users->isEmpty()) {
            QList<UploadedEntity> records;
            records.reserve(qsizetype(end - first));
            for (size_t i = first; i < end; ++i) {
                batch[i].record.ofUser = users->first().rowId;
                records.append(batch[i].record);
            }
            stored = store.insertUploaded(records);
        }
        // A failed lookup or write is reported for each record; without a user the entries
        // stay listed as finished, with their links.
        if (!users || (!users->isEmpty() && !stored)) {
            const QString line = QStringLiteral("save uploaded file error : ") + store.lastError();
            for (size_t i = first; i < end; ++i)
                diag(line);
        }
        for (size_t i = first; i < end; ++i) {
            const PendingRecord &done = batch[i];
            m_recording.remove(done.key);
            if (!stored)
                continue;
            diagSoon(QStringLiteral("uploaded file saved."));
            // Only the entry this record belongs to (a repeated address lists a new one).
            if (auto it = m_uploading.constFind(done.key); it != m_uploading.cend() && it->id == done.entryId)
                removeEntry(done.key);
        }
        first = end;
    }
}

}  // namespace nuvexa
