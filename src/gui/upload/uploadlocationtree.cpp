#include "upload/uploadlocationtree.h"

#include "folders/uploadfoldertreemodel.h"
#include "transfers/uploadmodel.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>

namespace nuvexa::gui {

namespace {
constexpr int kRowIndent = 20;  // every level, the first included, sits 20 points further right
constexpr int kIcon = 15;
}  // namespace

// ------------------------------------------------------------------ delegate

FolderRowDelegate::FolderRowDelegate(UploadModel *uploader, int linkCodeRole, QObject *parent)
    : QStyledItemDelegate(parent), m_uploader(uploader), m_linkCodeRole(linkCodeRole)
{
}

QFont FolderRowDelegate::nameFont(const QFont &base)
{
    QFont f = base;
    const qreal pt = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    f.setPointSizeF(pt * 1.25);
    f.setBold(true);
    return f;
}

QSize FolderRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFontMetrics fm(nameFont(option.font));
    const QString name = index.data(Qt::DisplayRole).toString();
    return QSize(kRowIndent + kIcon + 8 + fm.horizontalAdvance(name) + 8,
                 qMax(kIcon, fm.height()) + 10);
}

void FolderRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    painter->save();
    const QRect r = option.rect;
    const bool target = m_uploader &&
                        !m_uploader->selectedFileUploadLocationLinkCode().isEmpty() &&
                        index.data(m_linkCodeRole).toString() ==
                            m_uploader->selectedFileUploadLocationLinkCode();
    const int x = r.left() + kRowIndent;
    const QRect iconRect(x, r.top() + (r.height() - 1 - kIcon) / 2, kIcon, kIcon);
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    // Gray, as the row asks for, whatever colours the style's folder has.
    QPixmap pm = icon.pixmap(kIcon, kIcon, QIcon::Disabled);
    painter->drawPixmap(iconRect, pm);

    painter->setFont(nameFont(option.font));
    painter->setPen(target ? QColor(Qt::red) : option.palette.color(QPalette::Text));
    const QRect textRect(iconRect.right() + 8, r.top(), r.right() - iconRect.right() - 8,
                         r.height() - 1);
    // A folder's name as the service gives it, never looked up.
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());

    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(x, r.bottom(), r.right(), r.bottom());
    painter->restore();
}

// ------------------------------------------------------------------ tree

UploadLocationTree::UploadLocationTree(UploadModel *uploader, QWidget *parent)
    : QTreeView(parent), m_uploader(uploader), m_tree(new UploadFolderTreeModel(uploader, this))
{
    setObjectName(QStringLiteral("uploadLocationTree"));
    setModel(m_tree);
    setItemDelegate(new FolderRowDelegate(uploader, UploadFolderTreeModel::LinkCodeRole, this));
    setHeaderHidden(true);
    setIndentation(kRowIndent);
    setRootIsDecorated(false);    // no disclosure mark
    setItemsExpandable(false);    // only the tap expands
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setAnimated(false);
    connect(this, &QTreeView::clicked, this, &UploadLocationTree::tap);
    if (uploader)
        connect(uploader, &UploadModel::selectedFileUploadLocationLinkCodeChanged,
                viewport(), qOverload<>(&QWidget::update));
}

void UploadLocationTree::tap(const QModelIndex &index)
{
    if (!index.isValid() || index.model() != m_tree)
        return;
    const QPersistentModelIndex at(index);
    selectFolderToUpload(at);
    if (at.isValid())
        selectDeselect(at);
}

void UploadLocationTree::selectFolderToUpload(const QModelIndex &index)
{
    if (!m_uploader)
        return;
    const QString code = index.data(UploadFolderTreeModel::LinkCodeRole).toString();
    if (m_uploader->selectedFileUploadLocationLinkCode() == code) {
        m_uploader->setSelectedFileUploadLocationLinkCode(QString());
        m_uploader->setSelectedFileUploadLocation(QString());
    } else {
        m_uploader->setSelectedFileUploadLocationLinkCode(code);
        m_uploader->setSelectedFileUploadLocation(
            index.data(UploadFolderTreeModel::LocationRole).toString());
    }
}

void UploadLocationTree::selectDeselect(const QModelIndex &index)
{
    if (isExpanded(index)) {
        // The children go with their own expansion; the listed names stay for the next time.
        collapseSubtree(index);
        m_tree->collapse(index);
        return;
    }
    expand(index);           // shows what is listed already (the view may start the listing)
    m_tree->expand(index);   // lists it anew; nothing for "Home" or a listing in flight
}

void UploadLocationTree::collapseSubtree(const QModelIndex &index)
{
    for (int row = 0; row < m_tree->rowCount(index); ++row) {
        const QModelIndex child = m_tree->index(row, 0, index);
        if (isExpanded(child)) {
            collapseSubtree(child);
            m_tree->collapse(child);
        }
    }
    collapse(index);
}

QModelIndex UploadLocationTree::findRow(const QString &linkCode) const
{
    const QModelIndexList hits = m_tree->match(m_tree->index(0, 0), UploadFolderTreeModel::LinkCodeRole,
                                               linkCode, 1,
                                               Qt::MatchExactly | Qt::MatchRecursive);
    return hits.value(0);
}

}  // namespace nuvexa::gui
