#pragma once
// The least dialog that starts a download from the file table: it lists the links and hands
// them to the engine. The download area's own dialogs take its place once they exist.
#include <QDialog>
#include <QPointer>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

namespace nuvexa {
class DownloadModel;
}

namespace nuvexa::gui {

// Downloads the given web links (one: the single-link download; several: the multi-link one).
class TableDownloadDialog : public QDialog {
    Q_OBJECT
public:
    TableDownloadDialog(DownloadModel *downloader, const QStringList &links, QWidget *parent);
    QStringList links() const { return m_links; }
    QPushButton *downloadButton() const { return m_download; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    QPointer<DownloadModel> m_downloader;
    QStringList m_links;
    QLabel *m_title;
    QListWidget *m_list;
    QPushButton *m_download;
    QPushButton *m_cancel;
};

}  // namespace nuvexa::gui
