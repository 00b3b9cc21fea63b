#pragma once
// Records of the download model's tables: one running download, and one file of a listed
// folder link.
#include "core/fs/folderanchor.h"

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <optional>

namespace nuvexa {

class PersistenceController;

// What a download is asked for with, taken when the user asks (Download pressed) and carried by
// its call and its rows to the end, whatever the dialogs choose meanwhile: the folder its file
// goes into, the store that records it once finished (null: it is not recorded) and the user it
// is recorded for. The folder is also held by what its path led to at the press (`folderId`,
// noted by the request that takes the target when it is null): its files are made and placed in
// that folder, or in one that stands in for it at its real path (see fs::openNotedFolder), only.
// The folder noted stays open (`folderHold`) while its rows live: their partial files are removed
// through it even where its path leads elsewhere by then.
struct DownloadTarget {
    QString folder;
    PersistenceController *store = nullptr;
    QString userEmail;
    fs::FolderId folderId;
    fs::FolderHold folderHold;
};

// Whether downloads may be saved into `folder`: an absolute path of an existing folder. A
// relative path would be taken against wherever the program happened to be started from.
bool isSaveFolder(const QString &folder);

struct Downloading {
    enum class DownloadState { waiting, downloading, paused, finished, timeout, paused_network_error };

    QString name;
    QString linkCode;
    QString systemSavingLocation;
    QString linkStorageDownload;
    float progress = 0;
    float downloadedAmount = 0;
    QString downloadedAmountWithTotalByte;
    QString totalSize;
    QByteArray resumeData;  // null = absent (nothing fills it: resumes go by Range)
    bool isSuccessDownload = false;
    DownloadState state = DownloadState::waiting;

    // Beyond the shown fields: exact byte counts (total -1 while the size is unknown, when
    // views show indeterminate progress), the last failure in words, and where the finished
    // file was saved. The failure is one of the program's fixed English texts, looked up in the
    // interface language whenever it is shown; `errorDetail` (what went wrong, as the system
    // said it) fills its "%1".
    qint64 receivedBytes = 0;
    qint64 totalBytes = -1;
    QString errorMessage;
    QString errorDetail;
    QString savedPath;
    // Where the finished file is recorded, as its call was asked (see DownloadTarget): rows
    // listed by hand carry none and are not recorded.
    PersistenceController *store = nullptr;
    QString userEmail;
    // The folder `systemSavingLocation` led to when Download was pressed (see DownloadTarget),
    // noted again at each press of the row's Download; null for rows listed by hand: whatever
    // folder the path leads to. Kept open while the row lives (`savingFolderHold`).
    fs::FolderId savingFolder;
    fs::FolderHold savingFolderHold;

    Downloading() = default;
    Downloading(QString name, QString linkCode, QString systemSavingLocation, QString linkStorageDownload,
                float progress = 0, float downloadedAmount = 0, QString downloadedAmountWithTotalByte = {},
                QString totalSize = {}, QByteArray resumeData = {}, bool isSuccessDownload = false,
                DownloadState state = DownloadState::waiting)
        : name(std::move(name)),
          linkCode(std::move(linkCode)),
          systemSavingLocation(std::move(systemSavingLocation)),
          linkStorageDownload(std::move(linkStorageDownload)),
          progress(progress),
          downloadedAmount(downloadedAmount),
          downloadedAmountWithTotalByte(std::move(downloadedAmountWithTotalByte)),
          totalSize(std::move(totalSize)),
          resumeData(std::move(resumeData)),
          isSuccessDownload(isSuccessDownload),
          state(state)
    {}

    // Progress for a bar: 0..1, or nullopt when the size is unknown (indeterminate).
    std::optional<float> shownProgress() const;
    // The failure in the language of the moment; empty when there is none.
    QString shownError() const;
};

using DownloadState = Downloading::DownloadState;

struct FileFromFolder {
    QString id;
    QString name;
    QString linkcode;
    bool isCheck = false;

    FileFromFolder() = default;
    FileFromFolder(QString id, QString name, QString linkcode, bool isCheck = false)
        : id(std::move(id)),
          name(std::move(name)),
          linkcode(std::move(linkcode)),
          isCheck(isCheck)
    {}
    bool operator==(const FileFromFolder &) const = default;
};

using DownloadingMap = QMap<QString, Downloading>;
using FileFromFolderMap = QMap<QString, FileFromFolder>;

}  // namespace nuvexa

Q_DECLARE_METATYPE(nuvexa::Downloading)
Q_DECLARE_METATYPE(nuvexa::FileFromFolder)
