#pragma once
// The running uploads: one row per entry of the upload engine under four titles (name, size,
// upload location, status), several rows selectable, a row menu with "Delete", and a drop zone
// below the titles: local files and folders dropped there open the upload dialog with them
// picked. Each row shows its state, progress and the buttons that drive the engine.
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class QLabel;
class QMenu;

namespace nuvexa {
class PersistenceController;
class UploadModel;
class UploadingTableModel;
}  // namespace nuvexa

namespace nuvexa::gui {

class PopupUpload;
class TransferListView;

class TabUploading : public QWidget {
    Q_OBJECT
public:
    TabUploading(UploadModel *uploader, QWidget *parent = nullptr, PersistenceController *context = nullptr);

    // The row buttons, by key: the engine's state at the press decides what happens.
    void actionPressed(const QString &key);
    void cancelPressed(const QString &key);
    // "Delete" from the menu of the row with this key.
    void deleteUpload(const QString &key);

    // The keys of the selected rows, in the order shown.
    QStringList selectedKeys() const;
    TransferListView *view() const { return m_view; }
    // The rows as the list shows them (brought up to date about ten times a second).
    UploadingTableModel *rows() const { return m_rows; }
    bool showsEmptyState() const;
    QMenu *buildMenu(const QString &key, QWidget *parent);
    // Opens the upload dialog with dropped local items (what a drop does).
    void dropUrls(const QList<QUrl> &urls);
    PopupUpload *uploadDialog() const;

protected:
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void deleteKeys(const QStringList &keys);
    void updateEmptyState();
    void retranslate();

    QPointer<UploadModel> m_uploader;
    PersistenceController *m_context;
    UploadingTableModel *m_rows;
    TransferListView *m_view;
    QWidget *m_empty;  // over the rows' area, under the titles, while nothing runs
    QList<QLabel *> m_emptyTexts;
    QPointer<PopupUpload> m_dialog;
};

}  // namespace nuvexa::gui
