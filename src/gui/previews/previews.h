#pragma once
// The developer previews: each builds one screen or dialog on fresh models, with the sample
// data its design gives. The list is data: a screen that does not exist yet is one line in
// missingPreviews() until it does.
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace nuvexa {
class DownloadModel;
class FileManagerModel;
class FollowingFolderModel;
class ListFileTableModel;
class UploadModel;
class UserModel;
}  // namespace nuvexa

namespace nuvexa::gui {

// Fresh models for one preview, made on first use and owned by the environment.
class PreviewEnv : public QObject {
    Q_OBJECT
public:
    explicit PreviewEnv(QObject *parent = nullptr) : QObject(parent) {}
    FileManagerModel *fileManager();
    ListFileTableModel *fileTable();
    DownloadModel *downloader();
    UploadModel *uploader();
    UserModel *user();
    FollowingFolderModel *following();

private:
    FileManagerModel *m_fileManager = nullptr;
    ListFileTableModel *m_fileTable = nullptr;
    DownloadModel *m_downloader = nullptr;
    UploadModel *m_uploader = nullptr;
    UserModel *m_user = nullptr;
    FollowingFolderModel *m_following = nullptr;
};

struct Preview {
    QString name;  // "MoveSheet_Previews"
    // Builds the preview's top-level widget over `host` (dialogs are children of it).
    std::function<QWidget *(PreviewEnv &env, QWidget *host)> build;
};

const QList<Preview> &allPreviews();
// Named previews not built, each with the reason.
QList<QPair<QString, QString>> missingPreviews();

}  // namespace nuvexa::gui
