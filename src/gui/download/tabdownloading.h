#pragma once
// The running downloads: Name, Location and the status block (state, bar, main button,
// "Cancel", progress text) per download, a hint while there is none, and "Delete" in each
// row's menu. The buttons act on the entry's state at the moment of the press.
#include <QPointer>
#include <QWidget>

namespace nuvexa {
class DownloadModel;
class DownloadingTableModel;
}  // namespace nuvexa

namespace nuvexa::gui {

class TransferListView;

class TabDownloading : public QWidget {
    Q_OBJECT
public:
    TabDownloading(DownloadModel *downloader, QWidget *parent = nullptr);

    TransferListView *list() const { return m_list; }
    DownloadingTableModel *table() const { return m_table; }

    // The main button of the row of `key`.
    void downloadButtonClicked(const QString &key);
    // "Delete": ends whatever transfer the keys have and takes them out of the table.
    void deleteItems(const QStringList &keys);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QPointer<DownloadModel> m_downloader;
    DownloadingTableModel *m_table;
    TransferListView *m_list;
};

}  // namespace nuvexa::gui
