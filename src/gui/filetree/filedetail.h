#pragma once
// The detail panel of the tree browser: the selected item's name and facts, and its "Action"
// rows, each of which opens one dialog (or copies the item's web link). With nothing selected
// it shows "File detail". An item whose link code is empty (moved or deleted) offers nothing.
#include "core/filetree/filemanagermodel.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QDialog;

namespace nuvexa {
class DownloadModel;
class UploadModel;
}  // namespace nuvexa

namespace nuvexa::gui {

class FileDetail : public QWidget {
    Q_OBJECT
public:
    // The labels of the action rows, in order (English keys), for the item.
    static QStringList actionRows(const std::optional<File> &item);
    // The web link of an item: web base URL, "folder/" or "file/", the link code as one segment.
    static QString webLink(const QString &webBase, const File &item);

    // `downloader` and `uploader` may be absent (the previews give none): their rows then only
    // store what they would hand over.
    FileDetail(FileManagerModel *model, DownloadModel *downloader, UploadModel *uploader, QWidget *parent = nullptr);

    // The rows shown now, and pressing one by its English label.
    QStringList shownRows() const;
    QPushButton *rowButton(const QString &label) const;
    void press(const QString &label);

    QString folderUpload() const { return m_folderUpload; }
    // The dialog opened by the last press, while it is shown.
    QDialog *openDialog() const { return m_dialog; }
    QLabel *placeholder() const { return m_placeholder; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void present(QDialog *dialog);
    QPointer<FileManagerModel> m_model;
    QPointer<DownloadModel> m_downloader;
    QPointer<UploadModel> m_uploader;
    QString m_folderUpload;
    QLabel *m_placeholder;
    QWidget *m_detail;
    QLabel *m_name;
    QLabel *m_facts;
    QLabel *m_actionTitle;
    QVBoxLayout *m_rows;
    QList<QPushButton *> m_buttons;
    QPointer<QDialog> m_dialog;
};

}  // namespace nuvexa::gui
