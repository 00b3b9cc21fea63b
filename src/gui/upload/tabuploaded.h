#pragma once
// The finished uploads of the signed-in user, from the local store: four columns under fixed
// titles, filtered by the page's search text, several rows selectable, and a row menu with
// "Download", "Copy link code" and "Delete". A menu entry acts on the clicked row alone when
// it is not selected and on every selected row when it is; a right-press leaves the selection.
#include "core/transfers/finishedtablemodel.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>

class QMenu;

namespace nuvexa {
class DownloadModel;
class PersistenceController;
}  // namespace nuvexa

namespace nuvexa::gui {

class LoadingScreen;
class TransferListView;

class TabUploaded : public QWidget {
    Q_OBJECT
public:
    // `store`: the local store (nullptr: the application's).
    TabUploaded(DownloadModel *downloader, PersistenceController *store = nullptr, QWidget *parent = nullptr);

    // Reads the signed-in user's finished uploads ("log_UserEmail"), as far as the store no longer
    // keeps them; between readings the rows follow the store's writes.
    void fetchUploadedFile();
    // The page's search text: every change empties the selection and filters anew.
    void setSearch(const QString &search);
    QString search() const;

    // What the list holds, and what it shows.
    QList<FinishedRecord> listUploadedEntity() const;
    QList<FinishedRecord> tempList() const;
    // The selected records, in the order shown.
    QList<FinishedRecord> selectedUploadedItemList() const;
    void resetSelection();

    // The menu entries for the row `row` as shown.
    void copyLinkCode(int row);
    void download(int row);
    void deleteFile(int row);

    TransferListView *view() const { return m_view; }
    bool showsEmptyState() const;
    QMenu *buildMenu(int row, QWidget *parent);

    // How "Download" hands its links on: by default the single-link download dialog (one
    // link, set as the download model's link) or the multi-link one, over this list.
    using DownloadHandOff = std::function<void(QWidget *parent, DownloadModel *, const QStringList &links)>;
    void setDownloadHandOff(DownloadHandOff handOff) { m_handOff = std::move(handOff); }

signals:
    void selectionChanged();

protected:
    // Each showing reads what the store no longer keeps (another start's writes).
    void showEvent(QShowEvent *event) override;

private:
    QStringList linksOf(const QModelIndexList &rows) const;
    void copyRows(const QModelIndexList &rows);
    void downloadRows(const QModelIndexList &rows);
    void deleteRows(const QModelIndexList &rows);
    QModelIndex rowIndex(int row) const;

    QPointer<DownloadModel> m_downloader;
    QPointer<QMessageBox> m_alert;
    PersistenceController *m_store;
    FinishedTableModel *m_model;
    TransferListView *m_view;
    LoadingScreen *m_loading;
    DownloadHandOff m_handOff;
};

}  // namespace nuvexa::gui
