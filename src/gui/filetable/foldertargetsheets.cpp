#include "filetable/foldertargetsheets.h"

#include "app/localization.h"
#include "components/dialogparts.h"
#include "browser/filetabletrees.h"
#include "browser/listfiletablemodel.h"
#include "components/screenframe.h"
#include "components/symbols.h"
#include "filetree/file.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {

// Draws a row's name red while it is the target, with its folder symbol.
class TargetDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->icon = symbolIcon(index.data(FolderTreeModel::IconNameRole).toString(), QColor(Qt::gray), 15);
        option->decorationSize = QSize(15, 15);
        if (index.data(FolderTreeModel::IsTargetRole).toBool()) {
            option->palette.setColor(QPalette::Text, Qt::red);
            option->palette.setColor(QPalette::HighlightedText, Qt::red);
        }
    }
};

}  // namespace

// ---- FolderTargetTree --------------------------------------------------------------------

FolderTargetTree::FolderTargetTree(ListFileTableModel *model, Kind kind, QWidget *parent)
    : FolderTargetTree(kind == Kind::Copy ? forCopy(model) : forMove(model), parent)
{
    m_tree->setParent(this);
    // The dialog is being shown: ask for the top level (the copy tree also forgets its target).
    m_tree->open();
}

FolderTargetTree::FolderTargetTree(FolderTreeModel *tree, QWidget *parent) : QTreeView(parent), m_tree(tree)
{
    setUp();
}

void FolderTargetTree::setUp()
{
    setObjectName(QStringLiteral("folderTargetTree"));
    setModel(m_tree);
    setItemDelegate(new TargetDelegate(this));
    setHeaderHidden(true);
    setIndentation(20);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A scroll view with its indicators shown.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::NoFocus);
    setUniformRowHeights(true);
    QFont f = font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    setFont(f);
    connect(this, &QTreeView::clicked, this, &FolderTargetTree::tap);
    connect(m_tree, &FolderTreeModel::expandedChanged, this,
            [this](const QModelIndex &index, bool expanded) { setExpanded(index, expanded); });
}

QString FolderTargetTree::target() const
{
    return m_tree->targetLinkCode();
}

QString FolderTargetTree::destination() const
{
    return File::folderArgument(target());
}

QModelIndex FolderTargetTree::indexOfLinkCode(const QString &linkcode) const
{
    return m_tree->indexOfLinkCode(linkcode);
}

bool FolderTargetTree::isOpen(const QModelIndex &index) const
{
    return m_tree->isExpanded(index);
}

void FolderTargetTree::tap(const QModelIndex &index)
{
    if (index.isValid() && index.model() == m_tree)
        m_tree->tap(index);
}

// ---- FolderTargetSheet -------------------------------------------------------------------

FolderTargetSheet::FolderTargetSheet(ListFileTableModel *model, const QString &actionName,
                                     FolderTargetTree::Kind kind, const char *title, const char *confirmText,
                                     QWidget *parent)
    : TableSheet(model, actionName, title, true, parent)
{
    const QRect screen = mainScreenFrame();
    const int side = screen.isEmpty() ? 576 : qMax(420, qRound(screen.width() / 2.5));
    setFixedSize(side, side);
    content()->setContentsMargins(16, 0, 16, 0);
    m_choose = new QLabel(this);
    m_choose->setFont(scaledFont(font(), 1.35));
    m_tree = new FolderTargetTree(model, kind, this);
    content()->addWidget(m_choose);
    content()->addWidget(m_tree, 1);
    frame()->insertWidget(frame()->indexOf(buttonRow()), horizontalRule(this));
    addButtons(confirmText, true);
    enableLoadingScreen();
}

QString FolderTargetSheet::destination() const
{
    return m_tree->destination();
}

void FolderTargetSheet::retranslateContent()
{
    m_choose->setText(NTR("Choose Nuvexa Folder"));
}

MoveTableSheet::MoveTableSheet(ListFileTableModel *model, const QStringList &fileCodes, QWidget *parent)
    : FolderTargetSheet(model, QStringLiteral("move"), FolderTargetTree::Kind::Move, N_NOOP("Move File/Folder"),
                        N_NOOP("Move"), parent),
      m_fileCodes(fileCodes)
{
    setObjectName(QStringLiteral("moveTableSheet"));
}

void MoveTableSheet::submit()
{
    model()->move(m_fileCodes, destination(), false);
}

DuplicateTableSheet::DuplicateTableSheet(ListFileTableModel *model, const QString &code, QWidget *parent)
    : FolderTargetSheet(model, QStringLiteral("duplicate"), FolderTargetTree::Kind::Copy, N_NOOP("Duplicate File"),
                        N_NOOP("OK"), parent),
      m_code(code)
{
    setObjectName(QStringLiteral("duplicateTableSheet"));
}

void DuplicateTableSheet::submit()
{
    model()->duplicateFile(m_code, destination());
}

}  // namespace nuvexa::gui
