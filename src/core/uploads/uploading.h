#pragma once
// One running upload, keyed in the upload model by its upload address (`uploadUrl`).
#include "core/fs/fileidentity.h"
#include "core/fs/folderanchor.h"

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <QUuid>

namespace nuvexa {

struct Uploading {
    // Declared in this order; raw values are the positions.
    enum class UploadState {
        waiting,  // listed, nothing sending it (new, queued, or cancelled)
        uploading,  // a request is sending the file
        paused,  // suspended by the user
        finished,  // the storage host returned the file's link
        timeout,  // the request timed out
        paused_network_error,  // stopped by a network failure; resume sends it again
        server_busy,  // failed (refused, unreadable reply, unreadable file)
    };

    QUuid id = QUuid::createUuid();
    QString name;
    QString size;
    UploadState status = UploadState::waiting;
    float progress = 0.0f;
    QString uploadUrl;
    QString uploadToLocation;
    QString linkCode;
    QString uploadFromLocation;
    // Why a failed upload failed (shown as plain text); empty otherwise. One of the program's
    // fixed English texts, looked up in the interface language whenever it is shown, unless
    // `errorAsSent` (the service's own words, or a text worded when the row was made).
    QString errorMsg;
    bool errorAsSent = false;
    // It failed for a cause on this computer (the file changed while it was sent, could not be
    // read, is gone), not by the service's answer: its status is the reason alone.
    bool failedLocally = false;
    // The file's size in bytes (what `size` shows), -1 while it is not known.
    qint64 totalBytes = -1;
    // Whether its address was asked for the secure storage area.
    bool secured = true;
    // Finished, and the history has not stored its record (it could not be opened, or the write
    // was refused): the row shows it as finished, with its link, until the record is stored.
    bool recordNotStored = false;
    // The file as it was when its address was asked (its size is the one announced); null when
    // it could not be read then.
    fs::FileIdentity source;
    // Where the file is read from: beneath the folder it was picked or walked in (see
    // WalkEntry::place); null: at `uploadFromLocation`.
    fs::PickedPlace place;

    Uploading() = default;
    Uploading(QString name, QString size, float progress, QString uploadUrl, QString uploadToLocation, QString linkCode,
              QString uploadFromLocation, UploadState status = UploadState::waiting, QUuid id = QUuid::createUuid())
        : id(id),
          name(std::move(name)),
          size(std::move(size)),
          status(status),
          progress(progress),
          uploadUrl(std::move(uploadUrl)),
          uploadToLocation(std::move(uploadToLocation)),
          linkCode(std::move(linkCode)),
          uploadFromLocation(std::move(uploadFromLocation))
    {}

    friend bool operator==(const Uploading &a, const Uploading &b)
    {
        return a.id == b.id && a.name == b.name && a.size == b.size && a.status == b.status && a.progress == b.progress
            && a.uploadUrl == b.uploadUrl && a.uploadToLocation == b.uploadToLocation && a.linkCode == b.linkCode
            && a.uploadFromLocation == b.uploadFromLocation && a.errorMsg == b.errorMsg
            && a.errorAsSent == b.errorAsSent && a.failedLocally == b.failedLocally && a.totalBytes == b.totalBytes
            && a.secured == b.secured && a.recordNotStored == b.recordNotStored && a.source == b.source
            && a.place == b.place;
    }
    friend bool operator!=(const Uploading &a, const Uploading &b) { return !(a == b); }
};

inline size_t qHash(const Uploading &u, size_t seed = 0)
{
    return qHashMulti(seed, u.id, u.name, u.size, static_cast<int>(u.status), u.progress, u.uploadUrl,
                      u.uploadToLocation, u.linkCode, u.uploadFromLocation, u.errorMsg, u.errorAsSent, u.failedLocally,
                      u.totalBytes, u.secured, u.recordNotStored);
}

using UploadState = Uploading::UploadState;

// "waiting", "uploading", ... as in the enumeration.
QString uploadStateName(UploadState s);
// Why `u` failed, in the interface language (empty when it did not).
QString shownError(const Uploading &u);

}  // namespace nuvexa

Q_DECLARE_METATYPE(nuvexa::Uploading)
