#pragma once
// The file table's upload dialog: local files and folders, picked here or dropped on the
// table, go into the folder the table shows. The target is fixed; there is no folder tree.
// Open it with present() (or construct it and call open()).
#include "upload/uploaddialogbase.h"

#include <QList>
#include <QPointer>
#include <QUrl>

namespace nuvexa {
class ListFileTableModel;
}

namespace nuvexa::gui {

class UploadFilePopup : public UploadDialogBase {
    Q_OBJECT
public:
    // `folderUpload`: the table's folder path ("" for the root). `table`: the file table's model,
    // which reads the dropped items (nullptr: one of the dialog's own). `droppedUrls`: the items
    // dropped on the table for this opening, empty when opened from the Upload button.
    UploadFilePopup(UploadModel *uploader, ListFileTableModel *table, const QString &folderUpload,
                    const QList<QUrl> &droppedUrls = {}, QWidget *parent = nullptr,
                    PersistenceController *context = nullptr);

    // Builds the dialog over `parent` and opens it (window-modal, deleted when closed).
    static QPointer<UploadFilePopup> present(QWidget *parent, UploadModel *uploader,
                                             ListFileTableModel *table,
                                             const QString &folderUpload,
                                             const QList<QUrl> &droppedUrls = {},
                                             PersistenceController *context = nullptr);

    QString folderUpload() const { return m_folderUpload; }
    QLabel *folderLabel() const { return m_folderValue; }

protected:
    void showEvent(QShowEvent *event) override;
    void retranslate() override;
    void upload() override;

private:
    void takeDroppedItems();

    QPointer<ListFileTableModel> m_table;
    QString m_folderUpload;
    QLabel *m_folderCaption;
    QLabel *m_folderValue;
    bool m_shown = false;
};

}  // namespace nuvexa::gui
