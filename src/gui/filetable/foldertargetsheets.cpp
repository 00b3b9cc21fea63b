#include "filetable/foldertargetsheets.h"

#include "app/localization.h"
#include "browser/listfiletablemodel.h"
#include "components/screenframe.h"
#include "components/symbols.h"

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
    : QTreeView(parent), m_model(model), m_kind(kind),
      m_tree(kind == Kind::Copy ? FolderTreeModel::forCopy(model, this) : FolderTreeModel::forMove(model, this))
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
    setFocusPolicy(Qt::NoFocus);
    setUniformRowHeights(true);
    QFont f = font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    setFont(f);
    connect(this, &QTreeView::clicked, this, &FolderTargetTree::tap);
    connect(m_tree, &FolderTreeModel::expandedChanged, this,
            [this](const QModelIndex &index, bool expanded) { setExpanded(index, expanded); });
    // The dialog is being shown: ask for the top level (the copy tree also forgets its target).
    m_tree->open();
}

QString FolderTargetTree::target() const
{
    if (!m_model)
        return {};
    return m_kind == Kind::Copy ? m_model->selectedDuplicateToLocationLinkCode()
                                : m_model->selectedFileMoveLocationLinkCode();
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
    if (index.isValid())
        m_tree->tap(index);
}

// ---- FolderTargetSheet -------------------------------------------------------------------

FolderTargetSheet::FolderTargetSheet(ListFileTableModel *model, const QString &actionName,
                                     FolderTargetTree::Kind kind, const char *title, const char *confirmText,
                                     QWidget *parent)
    : TableSheet(model, actionName, parent), m_titleText(title), m_confirmText(confirmText)
{
    const QRect screen = mainScreenFrame();
    const int side = screen.isEmpty() ? 576 : qMax(420, qRound(screen.width() / 2.5));
    setFixedSize(side, side);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    QFont tf = font();
    tf.setPointSizeF(tf.pointSizeF() * 1.8);
    m_title->setFont(tf);
    layout->addWidget(m_title);
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);
    auto *area = new QVBoxLayout;
    area->setContentsMargins(16, 0, 16, 0);
    area->setSpacing(10);
    m_choose = new QLabel(this);
    QFont cf = font();
    cf.setPointSizeF(cf.pointSizeF() * 1.35);
    m_choose->setFont(cf);
    m_tree = new FolderTargetTree(model, kind, this);
    area->addWidget(m_choose);
    area->addWidget(m_tree, 1);
    layout->addLayout(area, 1);
    auto *rule2 = new QFrame(this);
    rule2->setFrameShape(QFrame::HLine);
    rule2->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule2);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *confirm = new QPushButton(this);
    auto *cancel = new QPushButton(this);
    buttons->addStretch(1);
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(confirm, &QPushButton::clicked, this, [this] {
        if (!busy())
            submit();
    });
    setButtons(confirm, cancel);
    enableLoadingScreen();
    retranslate();
}

QString FolderTargetSheet::destination() const
{
    const QString chosen = m_tree->target();
    return chosen == QLatin1String("home") ? QStringLiteral("0") : chosen;
}

void FolderTargetSheet::retranslate()
{
    setWindowTitle(QCoreApplication::translate(NUVEXA_TR_CONTEXT, m_titleText));
    m_title->setText(QCoreApplication::translate(NUVEXA_TR_CONTEXT, m_titleText));
    m_choose->setText(NTR("Choose Nuvexa Folder"));
    confirmButton()->setText(QCoreApplication::translate(NUVEXA_TR_CONTEXT, m_confirmText));
    cancelButton()->setText(NTR("Cancel"));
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
