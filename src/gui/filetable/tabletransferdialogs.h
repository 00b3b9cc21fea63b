#pragma once
// The least dialogs that start a download or an upload from the file table: they list what
// will be sent and hand it to the engine. The download and upload areas' own dialogs take
// their place once they exist.
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QLabel;
class QListWidget;
class QPushButton;

namespace nuvexa {
class DownloadModel;
class UploadModel;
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

// Uploads the given local items (none: the list starts empty) into `folderUpload`.
class TableUploadDialog : public QDialog {
    Q_OBJECT
public:
    TableUploadDialog(UploadModel *uploader, const QString &folderUpload, const QList<QUrl> &items,
                      QWidget *parent);
    QString folderUpload() const { return m_folder; }
    QList<QUrl> items() const { return m_items; }
    QPushButton *uploadButton() const { return m_upload; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    QPointer<UploadModel> m_uploader;
    QString m_folder;
    QList<QUrl> m_items;
    QLabel *m_title;
    QListWidget *m_list;
    QPushButton *m_upload;
    QPushButton *m_cancel;
};

}  // namespace nuvexa::gui
