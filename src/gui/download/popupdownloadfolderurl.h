#pragma once
// The folder-link download dialog: lists the files of a shared folder link ("Get list"), lets
// the user tick files (one by one, all, none), and downloads the ticked ones into the chosen
// save folder. Listings of several links add up, also while one is out; a file listed again
// keeps its tick, so the selection holds each ticked link once. A listing that filled its one
// page is told: the folder may hold more. The model's message shows in the message sheet,
// whose OK closes the dialog (a refused save folder: the sheet only, the ticks stay).
#include "core/downloads/downloadmodel.h"
#include "gui/download/downloaddialogparts.h"

#include <QHash>
#include <QPointer>

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace nuvexa::gui {

class PopupDownloadFolderUrl : public DownloadDialog {
    Q_OBJECT
public:
    // `link`: the folder link the dialog starts with.
    PopupDownloadFolderUrl(DownloadModel *downloader, const QString &link, QWidget *parent,
                           PersistenceController *viewContext = nullptr);
    ~PopupDownloadFolderUrl() override;

    using DownloadDialog::linkField;
    QPushButton *getListButton() const { return m_getList; }
    QPushButton *selectAllButton() const { return m_selectAll; }
    QPushButton *deselectAllButton() const { return m_deselectAll; }
    QListWidget *checklist() const { return m_list; }
    // Shown while a listed folder filled its one page and may hold more.
    QLabel *mayHoldMoreNote() const { return m_mayHoldMore; }
    int countSelectedFile() const { return m_countSelectedFile; }

    // Ticks or unticks the listed file under `key` (its web link); nothing when not listed.
    void selectFile(const QString &key);
    void selectAll();
    void deSelectAll();

public slots:
    void getList();
    void download() override;

protected:
    void showEvent(QShowEvent *event) override;
    void retranslate() override;
    void updateEnabled() override;
    void disappear() override;

private:
    void rebuildList();
    void fillRows(const FileFromFolderMap &files);

    QPushButton *m_getList;
    QPushButton *m_selectAll;
    QPushButton *m_deselectAll;
    QListWidget *m_list;
    QLabel *m_mayHoldMore;
    using ListingsOut = QHash<QString, QPointer<OperationCall>>;
    ListingsOut m_listingsOut;  // the listings still out, by the link listed
    QHash<QString, QListWidgetItem *> m_items;  // the row of each listed file, by its key
    // The web links of the ticked files, in the order ticked: what Download asks for. The
    // model's listFileSelectedToDownload mirrors it.
    QStringList m_selected;
    int m_countSelectedFile = 0;
    bool m_rebuilding = false;
};

}  // namespace nuvexa::gui
