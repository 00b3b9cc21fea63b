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
class QStackedWidget;
class QTreeView;

namespace nuvexa {
class PersistenceController;
class UploadModel;
class UploadingTableModel;
}  // namespace nuvexa

namespace nuvexa::gui {

class PopupUpload;

class TabUploading : public QWidget {
    Q_OBJECT
public:
    TabUploading(UploadModel *uploader, QWidget *parent = nullptr,
                 PersistenceController *context = nullptr);

    // The row buttons, by key: the engine's state at the press decides what happens.
    void actionPressed(const QString &key);
    void cancelPressed(const QString &key);
    // "Delete" from the menu of the row with this key.
    void deleteUpload(const QString &key);

    // The keys of the selected rows, in the order shown.
    QStringList selectedKeys() const;
    QTreeView *view() const { return m_view; }
    UploadingTableModel *rows() const { return m_rows; }
    bool showsEmptyState() const;
    QMenu *buildMenu(const QString &key, QWidget *parent);
    // Opens the upload dialog with dropped local items (what a drop does).
    void dropUrls(const QList<QUrl> &urls);
    PopupUpload *uploadDialog() const;

    // The label of the action button and whether "Cancel" shows, for a state.
    static QString actionLabel(int state);
    static bool showsCancel(int state);
    static QString stateText(int state);

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStringList actingKeys(const QString &key) const;
    void updateColumns();
    void updateEmptyState();
    void retranslate();
    void showMenu(const QPoint &pos);

    QPointer<UploadModel> m_uploader;
    PersistenceController *m_context;
    UploadingTableModel *m_rows;
    QWidget *m_header;
    QList<QLabel *> m_titles;
    QStackedWidget *m_stack;
    QWidget *m_empty;
    QList<QLabel *> m_emptyTexts;
    QTreeView *m_view;
    QPointer<PopupUpload> m_dialog;
};

}  // namespace nuvexa::gui
