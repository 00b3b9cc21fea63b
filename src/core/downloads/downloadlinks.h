#pragma once
// The download model's address requests: a single link (with its password), the links of a
// multi-link or folder pick, and the listing of a folder link. Each resolved address becomes
// a listed entry whose download starts at once.
#include <QObject>
#include <QString>
#include <QStringList>

namespace nuvexa {

class BackgroundRequests;
class DownloadModel;
class Operation;
class OperationCall;
struct OperationResult;

class DownloadLinks : public QObject {
    Q_OBJECT
public:
    explicit DownloadLinks(DownloadModel &model);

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

private:
    // Lists and starts the download of a resolved address; on failure nothing stays listed and
    // the text says what failed.
    bool acceptLocation(const QString &location, const QString &linkCode, bool nameFromOriginal, QString *failure);
    QString shownText(const OperationResult &r) const;
    // Gathers a failure of a multi-link batch into the model's message and the batch's own.
    struct Batch;
    void multiLinkFailed(Batch &batch, const QString &msg);

    DownloadModel &m;
    Operation *m_singleLink;
    Operation *m_multiLink;
    Operation *m_folderListing;
    BackgroundRequests *m_addressBatch;  // the multi-link requests, sent off this thread
    quint64 m_multiBatch = 0;  // the newest batch, whose refusals the message gathers
};

}  // namespace nuvexa
