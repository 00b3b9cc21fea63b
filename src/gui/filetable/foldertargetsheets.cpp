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
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {

constexpr int IdRole = Qt::UserRole + 1;
constexpr int LinkCodeRole = Qt::UserRole + 2;
constexpr int OpenRole = Qt::UserRole + 3;

quint64 idOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, IdRole).toULongLong() : 0;
}

}  // namespace

// ---- FolderTargetTree --------------------------------------------------------------------

FolderTargetTree::FolderTargetTree(ListFileTableModel *model, const char *targetProperty, QWidget *parent)
    : QTreeWidget(parent), m_model(model), m_targetProperty(targetProperty)
{
    setObjectName(QStringLiteral("folderTargetTree"));
    setHeaderHidden(true);
    setColumnCount(1);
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
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { tap(item); });
    if (m_model) {
        connect(m_model, &ListFileTableModel::listFolderChanged, this, &FolderTargetTree::rebuild);
        connect(m_model, &ListFileTableModel::selectedFileMoveLocationLinkCodeChanged, this,
                &FolderTargetTree::paintTarget);
        connect(m_model, &ListFileTableModel::selectedDuplicateToLocationLinkCodeChanged, this,
                &FolderTargetTree::paintTarget);
    }
    rebuild();
}

QString FolderTargetTree::target() const
{
    return m_model ? m_model->property(m_targetProperty).toString() : QString();
}

QTreeWidgetItem *FolderTargetTree::itemForLinkCode(const QString &linkcode) const
{
    for (QTreeWidgetItem *item : m_items)
        if (item->data(0, LinkCodeRole).toString() == linkcode)
            return item;
    return nullptr;
}

bool FolderTargetTree::isOpen(const QTreeWidgetItem *item) const
{
    return item && item->data(0, OpenRole).toBool();
}

void FolderTargetTree::rebuild()
{
    // Rows start closed, from the tree the model holds now.
    for (auto it = m_tickets.cbegin(); it != m_tickets.cend(); ++it)
        if (m_model)
            m_model->cancelSubFolderMoveToList(it.value());
    m_tickets.clear();
    m_items.clear();
    m_nodes.clear();
    clear();
    if (!m_model)
        return;
    for (const MoveListFolderTable &node : m_model->listFolder())
        addItem(nullptr, node);
    paintTarget();
}

QTreeWidgetItem *FolderTargetTree::addItem(QTreeWidgetItem *parent, const MoveListFolderTable &node)
{
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    const quint64 id = m_nextId++;
    item->setData(0, IdRole, id);
    item->setData(0, LinkCodeRole, node.linkcode);
    item->setData(0, OpenRole, false);
    item->setText(0, node.name);  // shown as it is: a name, never a translated text
    item->setIcon(0, symbolIcon(node.icon, QColor(Qt::gray), 15));
    item->setForeground(0, node.linkcode == target() ? QBrush(Qt::red) : palette().brush(QPalette::Text));
    m_items.insert(id, item);
    m_nodes.insert(id, node);
    return item;
}

void FolderTargetTree::tap(QTreeWidgetItem *item)
{
    if (!item || !m_model || !m_items.contains(idOf(item)))
        return;
    const QString linkcode = item->data(0, LinkCodeRole).toString();
    // Choose first; opening and closing then read the target as the choice left it.
    m_model->setProperty(m_targetProperty, target() == linkcode ? QString() : linkcode);
    if (isOpen(item)) {
        if (target() != linkcode)
            close(item);
    } else {
        open(item);
    }
}

void FolderTargetTree::open(QTreeWidgetItem *item)
{
    const quint64 id = idOf(item);
    item->setData(0, OpenRole, true);
    const MoveListFolderTable node = m_nodes.value(id);
    if (node.path.isEmpty()) {
        // The root's children came with the tree.
        fillChildren(item, node);
        return;
    }
    // Shown again until the new listing arrives.
    fillChildren(item, node);
    if (const quint64 old = m_tickets.take(id))
        m_model->cancelSubFolderMoveToList(old);
    QPointer<FolderTargetTree> self(this);
    const quint64 ticket = m_model->getSubFolderMoveToList(
        node.ownPathText(), node,
        [self, id](const MoveListFolderTable &filled) {
            if (!self)
                return;
            self->m_tickets.remove(id);
            QTreeWidgetItem *row = self->m_items.value(id);
            if (!row || !self->isOpen(row))
                return;
            self->m_nodes.insert(id, filled);
            self->fillChildren(row, filled);
        },
        this);
    m_tickets.insert(id, ticket);
}

void FolderTargetTree::close(QTreeWidgetItem *item)
{
    item->setData(0, OpenRole, false);
    if (const quint64 ticket = m_tickets.take(idOf(item)))
        m_model->cancelSubFolderMoveToList(ticket);
    dropChildren(item);
}

void FolderTargetTree::fillChildren(QTreeWidgetItem *item, const MoveListFolderTable &node)
{
    dropChildren(item);
    if (node.subMoveListFolder)
        for (const MoveListFolderTable &child : *node.subMoveListFolder)
            addItem(item, child);
    item->setExpanded(true);
}

void FolderTargetTree::dropChildren(QTreeWidgetItem *item)
{
    const QList<QTreeWidgetItem *> children = item->takeChildren();
    for (QTreeWidgetItem *child : children) {
        forget(child);
        delete child;
    }
}

void FolderTargetTree::forget(QTreeWidgetItem *item)
{
    for (int i = 0; i < item->childCount(); ++i)
        forget(item->child(i));
    const quint64 id = idOf(item);
    if (const quint64 ticket = m_tickets.take(id); ticket && m_model)
        m_model->cancelSubFolderMoveToList(ticket);
    m_items.remove(id);
    m_nodes.remove(id);
}

void FolderTargetTree::paintTarget()
{
    const QString chosen = target();
    for (QTreeWidgetItem *item : std::as_const(m_items))
        item->setForeground(0, item->data(0, LinkCodeRole).toString() == chosen && !chosen.isEmpty()
                                   ? QBrush(Qt::red)
                                   : palette().brush(QPalette::Text));
}

// ---- FolderTargetSheet -------------------------------------------------------------------

FolderTargetSheet::FolderTargetSheet(ListFileTableModel *model, const QString &actionName,
                                     const char *targetProperty, const char *title, const char *confirmText,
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
    m_tree = new FolderTargetTree(model, targetProperty, this);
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
    : FolderTargetSheet(model, QStringLiteral("move"), "selectedFileMoveLocationLinkCode", N_NOOP("Move File/Folder"),
                        N_NOOP("Move"), parent),
      m_fileCodes(fileCodes)
{
    setObjectName(QStringLiteral("moveTableSheet"));
    model->getFolderMoveToList();
}

void MoveTableSheet::submit()
{
    model()->move(m_fileCodes, destination(), false);
}

DuplicateTableSheet::DuplicateTableSheet(ListFileTableModel *model, const QString &code, QWidget *parent)
    : FolderTargetSheet(model, QStringLiteral("duplicate"), "selectedDuplicateToLocationLinkCode",
                        N_NOOP("Duplicate File"), N_NOOP("OK"), parent),
      m_code(code)
{
    setObjectName(QStringLiteral("duplicateTableSheet"));
    model->getFolderMoveToList();
    model->setSelectedDuplicateToLocationLinkCode(QString());
}

void DuplicateTableSheet::submit()
{
    model()->duplicateFile(m_code, destination());
}

}  // namespace nuvexa::gui
