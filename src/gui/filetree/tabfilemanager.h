#pragma once
// The tree browser page: the item tree beside the detail panel. Showing the page resets the
// tree to its root; a busy overlay covers both columns while a new-folder, move, rename or
// delete request runs.
#include "core/filetree/filemanagermodel.h"

#include <QPointer>
#include <QSplitter>
#include <QTreeWidget>
#include <QWidget>

namespace nuvexa {
class DownloadModel;
class UploadModel;
}  // namespace nuvexa

namespace nuvexa::gui {

class FileDetail;
class LoadingScreen;

// The tree column: the model's items; choosing a row selects its item, and a folder row also
// lists its contents and opens. Opening a folder by its arrow lists it when it was not listed.
class FileItem : public QTreeWidget {
    Q_OBJECT
public:
    explicit FileItem(FileManagerModel *model, QWidget *parent = nullptr);
    // The row of an item, by its uuid.
    QTreeWidgetItem *rowOf(const QUuid &uuid) const;
    void choose(QTreeWidgetItem *row);

private:
    void rebuild();
    void addRows(QTreeWidgetItem *parent, const FileList &items);
    QPointer<FileManagerModel> m_model;
    QSet<QUuid> m_open;
    bool m_quiet = false;  // rows opened by the tree itself, not by the user
};

class TabFileManager : public QWidget {
    Q_OBJECT
public:
    TabFileManager(FileManagerModel *model, DownloadModel *downloader = nullptr, UploadModel *uploader = nullptr,
                   QWidget *parent = nullptr);
    FileItem *tree() const { return m_tree; }
    FileDetail *detail() const { return m_detail; }
    LoadingScreen *loadingScreen() const { return m_loading; }
    // The four operations that cover the page.
    bool loadingCondition() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateLoading();
    QPointer<FileManagerModel> m_model;
    FileItem *m_tree;
    FileDetail *m_detail;
    LoadingScreen *m_loading;
    QSplitter *m_split;
    bool m_sized = false;
};

}  // namespace nuvexa::gui
