#pragma once
// The download model's address requests: a single link (with its password), the links of a
// multi-link or folder pick, and the listing of a folder link. Each resolved address becomes
// a listed entry whose download starts at once.
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/downloads/downloading.h"

namespace nuvexa {

class BackgroundRequests;
class DownloadModel;
class DownloadRuns;
class Operation;
class OperationCall;
struct OperationResult;

// Reads the model's published state; what it changes reaches the model as signals, and each
// resolved address goes down to the transfers (`runs`) to start.
class DownloadLinks : public QObject {
    Q_OBJECT
public:
    // `model` is also its parent.
    DownloadLinks(DownloadModel &model, DownloadRuns &runs);

    Operation *singleLink() const { return m_singleLink; }
    Operation *multiLink() const { return m_multiLink; }
    Operation *folderListing() const { return m_folderListing; }

    // Each request gives back its call (see DownloadModel); the listing gives none for a file
    // link, which it ignores.
    OperationCall *getStorageDownloadLink(const QString &linkCode, const QString &password);
    OperationCall *getStorageDownloadMultiLink(const QStringList &links);
    OperationCall *getListFileFromFolderLinkCode(const QString &linkCode);
    // Every request still out is dropped: its late answer starts nothing.
    void dropAll();

signals:
    // The single-link dialog's message, and that of the multi-link and folder dialogs.
    void alert(const QString &message);
    void popupAlert(const QString &message);
    // The same for a call that its starter abandoned (its dialog closed while it ran): `link`
    // is what the outcome is about, `ok` tells a started download from a failure.
    void abandonedAlert(const QString &message, const QString &link, bool ok);
    void abandonedPopupAlert(const QString &message, const QString &link, bool ok);
    // A single link's download started.
    void singleLinkStarted();
    // A resolved address to list (its download starts next), or to take out again when it
    // could not start.
    void entryListed(const QString &key, const nuvexa::Downloading &entry);
    void entryDropped(const QString &key);
    // Files of a folder listing, to add to those listed (null or empty: none).
    void folderListed(const std::shared_ptr<nuvexa::FileFromFolderMap> &files);

private:
    // The text that tells why nothing can be saved into the chosen folder; empty when it can.
    QString saveFolderProblem() const;
    // Lists and starts the download of a resolved address; on failure nothing stays listed and
    // the text says what failed.
    bool acceptLocation(const QString &location, const QString &linkCode, bool nameFromOriginal, QString *failure);
    QString shownText(const OperationResult &r) const;
    // Gathers a failure of `link` of a multi-link batch into the model's message and the
    // batch's own.
    struct Batch;
    void multiLinkFailed(Batch &batch, const QString &link, const QString &msg);

    const DownloadModel &m;
    DownloadRuns &m_runs;
    Operation *m_singleLink;
    Operation *m_multiLink;
    Operation *m_folderListing;
    BackgroundRequests *m_addressBatch;  // the multi-link requests, sent off this thread
    quint64 m_multiBatch = 0;  // the newest batch, whose refusals the message gathers
};

}  // namespace nuvexa
