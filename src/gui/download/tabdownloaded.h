#pragma once
// The signed-in user's finished downloads from the history: Name, Size, Link, Location,
// filtered by the page's search text, with "Delete", "Copy link code" and "Show in folder"
// in each row's menu. Records are fetched each time the list comes into view; the store keeps
// what it read and tells its writes, which the rows follow: a large history is read once, off
// the window's thread, under the busy overlay.
#include <QAbstractItemModel>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "core/store/persistencecontroller.h"

namespace nuvexa {
class FinishedTableModel;
}

namespace nuvexa::gui {

class LoadingScreen;
class TransferListView;

class TabDownloaded : public QWidget {
    Q_OBJECT
public:
    // `viewContext`: the history (default: the application's store).
    explicit TabDownloaded(PersistenceController *viewContext = nullptr, QWidget *parent = nullptr);

    TransferListView *list() const { return m_list; }
    FinishedTableModel *table() const { return m_table; }
    QMessageBox *alert() const { return m_alert; }
    // The records of the current selection, in list order (those without an id left out).
    QList<DownloadedFileEntity> selectedItemListEntity() const;

    void fetchDownloadedFile();
    // Every change empties the selection first.
    void setSearch(const QString &text);

    // The menu's actions, on the rows they act on.
    void deleteRecords(const QModelIndexList &rows);
    void copyLinkCode(const QModelIndexList &rows);
    void goToFinder(const QModelIndex &row);

signals:
    // The selection changed: selectedItemListEntity() tells its records.
    void selectedItemListEntityChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void resetSelection();

    PersistenceController *m_viewContext;
    FinishedTableModel *m_table;
    TransferListView *m_list;
    LoadingScreen *m_loading;
    QPointer<QMessageBox> m_alert;
};

}  // namespace nuvexa::gui
