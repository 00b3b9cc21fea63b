#include "upload/uploadlocationtree.h"

#include "folders/foldertreemodel.h"
#include "transfers/uploadmodel.h"
#include "transfers/uploadtree.h"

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

FolderRowDelegate::FolderRowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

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
    const bool target = index.data(FolderTreeModel::IsTargetRole).toBool();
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
    : UploadLocationTree(uploader, forUpload(uploader, false), parent)
{
}

UploadLocationTree::UploadLocationTree(UploadModel *uploader, FolderTreeModel *tree, QWidget *parent)
    : QTreeView(parent), m_uploader(uploader), m_tree(tree)
{
    m_tree->setParent(this);
    setObjectName(QStringLiteral("uploadLocationTree"));
    setModel(m_tree);
    setItemDelegate(new FolderRowDelegate(this));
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
    connect(m_tree, &FolderTreeModel::expandedChanged, this,
            [this](const QModelIndex &index, bool expanded) { setExpanded(index, expanded); });
}

void UploadLocationTree::tap(const QModelIndex &index)
{
    if (!index.isValid() || index.model() != m_tree)
        return;
    m_tree->tap(index);
}

QModelIndex UploadLocationTree::findRow(const QString &linkCode) const
{
    return m_tree->indexOfLinkCode(linkCode);
}

}  // namespace nuvexa::gui
