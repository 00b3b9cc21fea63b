#pragma once
// The folder-link download dialog: lists the files of a shared folder link ("Get list"), lets
// the user tick files (one by one, all, none), and downloads the ticked ones into the chosen
// save folder. Listings of several links add up; a file listed again keeps its tick, so the
// selection holds each ticked link once. The model's message shows in the message sheet,
// whose OK closes the dialog.
#include <QDialog>
#include <QPointer>

#include "download/downloadmessagesheet.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace nuvexa {
class DownloadModel;
class PersistenceController;
}  // namespace nuvexa

namespace nuvexa::gui {

class LoadingScreen;
class SaveFolderRow;

class PopupDownloadFolderUrl : public QDialog {
    Q_OBJECT
public:
    PopupDownloadFolderUrl(DownloadModel *downloader, QWidget *parent,
                           PersistenceController *viewContext = nullptr);
    ~PopupDownloadFolderUrl() override;

    QLineEdit *linkField() const { return m_link; }
    QPushButton *getListButton() const { return m_getList; }
    QPushButton *selectAllButton() const { return m_selectAll; }
    QPushButton *deselectAllButton() const { return m_deselectAll; }
    QListWidget *checklist() const { return m_list; }
    SaveFolderRow *saveFolderRow() const { return m_folderRow; }
    QPushButton *downloadButton() const { return m_download; }
    QPushButton *cancelButton() const { return m_cancel; }
    LoadingScreen *loadingScreen() const { return m_loading; }
    DownloadMessageSheet *messageSheet() const { return m_sheet; }
    int countSelectedFile() const { return m_countSelectedFile; }

    // Ticks or unticks the listed file under `key` (its web link); nothing when not listed.
    void selectFile(const QString &key);
    void selectAll();
    void deSelectAll();

public slots:
    void getList();
    void download();
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void updateEnabled();
    void rebuildList();
    void onAlertFlag(bool shown);
    void disappear();

    QPointer<DownloadModel> m_downloader;
    PersistenceController *m_viewContext;
    QLabel *m_title;
    QLabel *m_linkLabel;
    QLineEdit *m_link;
    QPushButton *m_getList;
    QPushButton *m_selectAll;
    QPushButton *m_deselectAll;
    QListWidget *m_list;
    SaveFolderRow *m_folderRow;
    QPushButton *m_download;
    QPushButton *m_cancel;
    LoadingScreen *m_loading;
    QPointer<DownloadMessageSheet> m_sheet;
    int m_countSelectedFile = 0;
    bool m_rebuilding = false;
    bool m_appeared = false;
    bool m_gone = false;
};

}  // namespace nuvexa::gui
