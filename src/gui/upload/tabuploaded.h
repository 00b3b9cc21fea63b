#pragma once
// The finished uploads of the signed-in user, from the local store: four columns under fixed
// titles, filtered by the page's search text, several rows selectable, and a row menu with
// "Download", "Copy link code" and "Delete". A menu entry acts on the clicked row alone when
// it is not selected and on every selected row when it is.
#include "store/persistencecontroller.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QMenu;
class QStackedWidget;
class QTreeView;

namespace nuvexa {
class DownloadModel;
class UploadedTableModel;
}  // namespace nuvexa

namespace nuvexa::gui {

class TabUploaded : public QWidget {
    Q_OBJECT
public:
    // `store`: the local store (nullptr: the application's).
    TabUploaded(DownloadModel *downloader, PersistenceController *store = nullptr,
                QWidget *parent = nullptr);

    // Reads the signed-in user's finished uploads again ("log_UserEmail").
    void fetchUploadedFile();
    // The page's search text: every change empties the selection and filters anew.
    void setSearch(const QString &search);
    QString search() const { return m_search; }

    // What the list holds and shows.
    QList<UploadedEntity> listUploadedEntity() const { return m_all; }
    QList<UploadedEntity> tempList() const;
    // The selected records, in the order shown.
    QList<UploadedEntity> selectedUploadedItemList() const;
    void resetSelection();

    // The menu actions, for the row `row` of the list as shown.
    void copyLinkCode(int row);
    void download(int row);
    void deleteFile(int row);

    QTreeView *view() const { return m_view; }
    QLabel *emptyLabel() const { return m_empty; }
    bool showsEmptyState() const;
    // The menu of a row, as it would open (for tests and screenshots).
    QMenu *buildMenu(int row, QWidget *parent);

    // How "Download" hands its links on; by default the download dialogs over this list.
    using DownloadHandOff = std::function<void(QWidget *parent, DownloadModel *, const QStringList &links)>;
    void setDownloadHandOff(DownloadHandOff handOff) { m_handOff = std::move(handOff); }

signals:
    void selectionChanged();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The rows an entry acts on: the clicked one alone, or every selected one with it.
    QList<int> actingRows(int row) const;
    void applyFilter();
    void updateColumns();
    void retranslate();
    void showMenu(const QPoint &pos);

    QPointer<DownloadModel> m_downloader;
    PersistenceController *m_store;
    QList<UploadedEntity> m_all;
    QString m_search;
    UploadedTableModel *m_model;
    QWidget *m_header;
    QList<QLabel *> m_titles;
    QStackedWidget *m_stack;
    QTreeView *m_view;
    QLabel *m_empty;
    DownloadHandOff m_handOff;
};

}  // namespace nuvexa::gui
