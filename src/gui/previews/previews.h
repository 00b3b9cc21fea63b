#pragma once
// The developer previews: each builds one screen, dialog, menu or row on fresh models, with the
// sample data its design gives. The list is data: one entry per preview.
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace nuvexa {
class DownloadModel;
class FileManagerModel;
class FollowingFolderModel;
class HomeViewModel;
class ListFileTableModel;
class PersistenceController;
class UploadModel;
class UserModel;
}  // namespace nuvexa

namespace nuvexa::gui {

// Fresh models for one preview, made on first use and owned by the environment.
class PreviewEnv : public QObject {
    Q_OBJECT
public:
    explicit PreviewEnv(QObject *parent = nullptr);
    ~PreviewEnv() override;
    FileManagerModel *fileManager();
    ListFileTableModel *fileTable();
    DownloadModel *downloader();
    UploadModel *uploader();
    UserModel *user();
    FollowingFolderModel *following();
    HomeViewModel *homeData();
    // Keeps a store of this preview alone (in memory) as long as the environment.
    PersistenceController *keep(std::unique_ptr<PersistenceController> store);

private:
    FileManagerModel *m_fileManager = nullptr;
    ListFileTableModel *m_fileTable = nullptr;
    DownloadModel *m_downloader = nullptr;
    UploadModel *m_uploader = nullptr;
    UserModel *m_user = nullptr;
    FollowingFolderModel *m_following = nullptr;
    HomeViewModel *m_homeData = nullptr;
    std::vector<std::unique_ptr<PersistenceController>> m_stores;
};

class ListSearchBar;

// The search bar on a page of its own, bound to a text that this preview keeps and that starts
// empty: what is typed goes to the text, and the text to the bar.
class SearchBarPreview : public QWidget {
    Q_OBJECT
public:
    explicit SearchBarPreview(QWidget *parent = nullptr);
    ListSearchBar *bar() const { return m_bar; }
    QString search() const { return m_search; }

private:
    QString m_search;
    ListSearchBar *m_bar;
};

struct Preview {
    QString name;  // "MoveSheet_Previews"
    // Builds the preview's top-level widget over `host` (dialogs are children of it).
    std::function<QWidget *(PreviewEnv &env, QWidget *host)> build;
};

const QList<Preview> &allPreviews();

// Builds the preview and shows it as it is meant to be seen: a dialog opened over `host`, a
// menu popped up on it, a page as a window of its own. The caller deletes the widget unless
// `host` owns it.
QWidget *showPreview(const Preview &preview, PreviewEnv &env, QWidget *host);

}  // namespace nuvexa::gui
