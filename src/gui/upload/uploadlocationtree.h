#pragma once
// The upload-location tree of the upload page's dialog: "Home" with the account's folders,
// listed folder by folder as nodes expand. A single click on a row chooses that folder as the
// upload target, or clears the target when it is the chosen one, and in the same click expands
// or collapses the node; every expansion of a folder other than "Home" lists it again. The
// target's name is drawn red. Rows are indented 20 points a level, each with a divider under
// it, and have no disclosure mark.
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace nuvexa {
class FolderTreeModel;
class UploadModel;
}  // namespace nuvexa

namespace nuvexa::gui {

class UploadLocationTree : public QTreeView {
    Q_OBJECT
public:
    explicit UploadLocationTree(UploadModel *uploader, QWidget *parent = nullptr);
    // Over a tree of its own (made for `uploader`'s target, with the upload tap rule); the
    // view takes it over. The developer previews show a sample node this way.
    UploadLocationTree(UploadModel *uploader, FolderTreeModel *tree, QWidget *parent = nullptr);

    // The tap on a row: target first, then expansion.
    void tap(const QModelIndex &index);
    // The row of the node with this link code among the rows shown; invalid when none.
    QModelIndex findRow(const QString &linkCode) const;

    FolderTreeModel *folderTree() const { return m_tree; }

protected:
    // No disclosure marks: nothing shows whether a folder holds others or is expanded.
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}

private:
    QPointer<UploadModel> m_uploader;
    // The shared folder tree with the upload tree's tap rule: it chooses the target and
    // decides the expansion; the view follows its expandedChanged().
    FolderTreeModel *m_tree;
};

// Draws a row of a folder tree (FolderTreeModel): a gray folder, the name in bold (red while it
// is the target), and a divider under the row.
class FolderRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FolderRowDelegate(QObject *parent);
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static QFont nameFont(const QFont &base);
};

}  // namespace nuvexa::gui
