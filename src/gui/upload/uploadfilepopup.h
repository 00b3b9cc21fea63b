#pragma once
// The file table's upload dialog: local files and folders, picked here or dropped on the
// table, go into the folder the table shows. The target is fixed; there is no folder tree.
// Dropped folders are walked on the thread pool: while the walk runs a line reads "Reading N
// items…" and Upload stays disabled; when it ends, the items are listed at once and the line
// names what the walk skipped (nothing when it skipped nothing).
// Open it with present() (or construct it and call open()).
#include "gui/components/elidedlabel.h"
#include "gui/upload/uploaddialogbase.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QTimer;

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
    static QPointer<UploadFilePopup> present(QWidget *parent, UploadModel *uploader, ListFileTableModel *table,
                                             const QString &folderUpload, const QList<QUrl> &droppedUrls = {},
                                             PersistenceController *context = nullptr);

    ~UploadFilePopup() override;

    QString folderUpload() const { return m_folderUpload; }
    QLabel *folderLabel() const { return m_folderValue; }
    // The walk's line: its progress while it runs, then the items it skipped.
    QLabel *walkLine() const { return m_walkLine; }
    bool isReadingDrop() const { return m_walking; }

public slots:
    // Closing, whichever way, ends the walk of this opening's drop.
    void done(int result) override;

protected:
    void retranslate() override;
    void upload() override;
    bool canUpload() const override;

private:
    void takeDroppedItems();
    void droppedItemsChanged();
    void showWalkProgress();
    void walkEnded();
    void stopWalk();

    QPointer<ListFileTableModel> m_table;
    QString m_folderUpload;
    QLabel *m_folderCaption;
    ElidedLabel *m_folderValue;
    QLabel *m_walkLine;
    QTimer *m_walkTick;
    bool m_walking = false;
    QStringList m_skipped;
};

}  // namespace nuvexa::gui
