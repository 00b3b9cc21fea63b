#pragma once
// The "file-manager" page: a remote folder as a table. Header bar (Back with the breadcrumb,
// Reload, search, New Folder, Upload, the Action menu for several rows), the table with its
// column titles, the row context menu, dragging rows onto folders, dropping local files to
// upload, and one file-operation dialog at a time.
#include "core/browser/filetable.h"
#include "core/operations/followedcalls.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <optional>

class QLabel;
class QLayout;
class QMenu;
class QToolButton;

namespace nuvexa {
class DownloadModel;
class ListFileTableItemModel;
class ListFileTableModel;
class UploadModel;
}  // namespace nuvexa

namespace nuvexa::gui {

class FileTableProxy;
class FileTableView;
class ListSearchBar;
class LoadingScreen;

// The dialog the page presents through its one routed slot.
enum class ActiveSheet {
    rename,
    delete_,
    secure,
    directLink,
    downloadMulti,
    downloadSingle,
    duplicate,
    password,
    move
};

// One level of the breadcrumb: the folder's name, its server path ("" for the root) and its
// link code ("0" for the root).
struct BreadCumFileManager {
    QString name;
    QString path;
    QString code;
};

class ListFileTable : public QWidget {
    Q_OBJECT
public:
    ListFileTable(DownloadModel *downloader, UploadModel *uploader, QWidget *parent = nullptr);
    ~ListFileTable() override;

    ListFileTableModel *listFileTableModel() const { return m_model; }
    FileTableView *view() const { return m_view; }
    FileTableProxy *proxy() const { return m_proxy; }
    LoadingScreen *loadingScreen() const { return m_loading; }

    // Header bar.
    QToolButton *backButton() const { return m_back; }
    QLabel *breadcrumbLabel() const { return m_breadcrumb; }
    QToolButton *reloadButton() const { return m_reload; }
    ListSearchBar *searchBar() const { return m_searchBar; }
    QToolButton *newFolderButton() const { return m_newFolder; }
    QToolButton *uploadButton() const { return m_upload; }
    QToolButton *actionButton() const { return m_action; }

    // Screen state.
    const QList<BreadCumFileManager> &breadCumList() const { return m_breadCumList; }
    QStringList breadCumListName() const;
    QString currentFileLinkcode() const { return m_currentFileLinkcode; }
    QString search() const;
    void setSearch(const QString &text);
    std::optional<ActiveSheet> activeSheet() const { return m_activeSheet; }
    // The routed dialog on screen, the new-folder dialog, the upload dialog.
    QDialog *sheet() const { return m_sheet; }
    QDialog *newFolderSheet() const { return m_newFolderSheet; }
    QDialog *uploadDialog() const { return m_uploadDialog; }

    // The selection, in table order, without the back row.
    QList<FileTable> selectedFile() const;
    QStringList selectedFileCode() const;
    QStringList selectedFileLinkcode() const;
    bool isSelectFileContainFolder() const;

    // The row shown at a table row (nullptr for none).
    const FileTable *rowAt(int viewRow) const;
    // The model's row shown at a table row (-1 for none).
    int sourceRow(int viewRow) const;
    int viewRowOfCode(const QString &code) const;

    // Navigation.
    void openFolder(FileTable folder);  // a copy: the listing it came from is emptied
    void goUp();
    void reload();
    void resetSelectedfile();
    void resetList();
    // Lists the root afresh: breadcrumb, selection and search start over with the listing.
    void appear();

    // Menus, built for the moment they are shown.
    QMenu *rowMenu(const FileTable &row, QWidget *parent);
    QMenu *actionMenu() const { return m_actionMenu; }
    void copyLinkcode(const QStringList &links);

    // Moves rows dragged onto the table row `viewRow` (a folder or the back row), and says it
    // when the move fails: no result box follows a drag.
    void dropRows(const QString &draggedCode, int viewRow);
    // Opens the upload dialog for the folder shown with these local items.
    void openUploadDialog(const QList<QUrl> &items);
    void openNewFolderDialog();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QLayout *buildHeader();
    void retranslate();
    void updateHeader();
    void updateBusy();
    void updateColumns();
    void selectHighlight();
    void rebuildActionMenu(bool containsFolder);
    // The model's rows of the selection, in table order, without the back row.
    QList<int> selectedSourceRows() const;
    QStringList selectedTexts(QString FileTable::*field) const;
    void showRowMenu(const QPoint &pos);
    // What a drop of the dragged row on the table row `viewRow` moves: the selection when the
    // dragged row is part of it, else the dragged row alone, less the target itself; and where
    // to. Nothing when the row takes no drop or nothing would move.
    struct RowDrop {
        QStringList codes;
        QString destination;
    };
    std::optional<RowDrop> rowDrop(const QString &draggedCode, int viewRow) const;
    void present(ActiveSheet sheet, QDialog *dialog);
    void navigateTo(const QString &path, const QString &code);
    void openDownload(ActiveSheet sheet, const QStringList &links);

    QPointer<DownloadModel> m_downloader;
    QPointer<UploadModel> m_uploader;
    ListFileTableModel *m_model;
    ListFileTableItemModel *m_items;
    FileTableProxy *m_proxy;
    FileTableView *m_view;
    LoadingScreen *m_loading;

    QToolButton *m_back;
    QLabel *m_breadcrumb;
    QToolButton *m_reload;
    ListSearchBar *m_searchBar;
    QToolButton *m_newFolder;
    QToolButton *m_upload;
    QToolButton *m_action;
    QMenu *m_actionMenu;

    QList<BreadCumFileManager> m_breadCumList;
    QString m_currentFileLinkcode;
    std::optional<ActiveSheet> m_activeSheet;
    QPointer<QDialog> m_sheet;
    QPointer<QDialog> m_newFolderSheet;
    QPointer<QDialog> m_uploadDialog;
    QPointer<QMenu> m_rowMenu;
    FollowedCalls m_calls;  // drag moves still running
};

}  // namespace nuvexa::gui
