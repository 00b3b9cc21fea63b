#include "gui/filetable/foldertargetsheets.h"

#include "core/app/localization.h"
#include "core/browser/fileoperations.h"
#include "core/browser/filetabletrees.h"
#include "core/browser/listfiletablemodel.h"
#include "core/filetree/file.h"
#include "gui/components/dialogparts.h"
#include "gui/components/screenframe.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nuvexa::gui {

// ---- FolderTargetTree --------------------------------------------------------------------

FolderTargetTree::FolderTargetTree(ListFileTableModel *model, Kind kind, QWidget *parent)
    : FolderTargetTree(kind == Kind::Copy ? forCopy(model) : forMove(model), parent)
{
    folderTree()->setParent(this);
    // The dialog is being shown: ask for the top level (the copy tree also forgets its target).
    folderTree()->open();
}

FolderTargetTree::FolderTargetTree(FolderTreeModel *tree, QWidget *parent) : FolderTreeView(tree, parent)
{
    setObjectName(QStringLiteral("folderTargetTree"));
}

QString FolderTargetTree::target() const { return folderTree()->targetLinkCode(); }

QString FolderTargetTree::destination() const { return File::folderArgument(target()); }

QModelIndex FolderTargetTree::indexOfLinkCode(const QString &linkcode) const
{
    return folderTree()->indexOfLinkCode(linkcode);
}

bool FolderTargetTree::isOpen(const QModelIndex &index) const { return folderTree()->isExpanded(index); }

void FolderTargetTree::tap(const QModelIndex &index)
{
    if (index.isValid() && index.model() == folderTree())
        folderTree()->tap(index);
}

// ---- FolderTargetSheet -------------------------------------------------------------------

FolderTargetSheet::FolderTargetSheet(ListFileTableModel *model, FileOperations::Action op, FolderTargetTree::Kind kind,
                                     const char *title, const char *confirmText, QWidget *parent)
    : TableSheet(model, op, title, true, parent)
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

QString FolderTargetSheet::destination() const { return m_tree->destination(); }

void FolderTargetSheet::retranslateContent() { m_choose->setText(NTR("Choose Nuvexa Folder")); }

MoveTableSheet::MoveTableSheet(ListFileTableModel *model, const QStringList &fileCodes, QWidget *parent)
    : FolderTargetSheet(model, FileOperations::Move, FolderTargetTree::Kind::Move, N_NOOP("Move File/Folder"),
                        N_NOOP("Move"), parent),
      m_fileCodes(fileCodes)
{
    setObjectName(QStringLiteral("moveTableSheet"));
    actOn(fileCodes);
}

bool MoveTableSheet::inputAcceptable() const
{
    return fileops::namesItems(m_fileCodes) && FolderTargetSheet::inputAcceptable();
}

void MoveTableSheet::submit() { follow(model()->move(m_fileCodes, destination(), false)); }

DuplicateTableSheet::DuplicateTableSheet(ListFileTableModel *model, const QString &code, QWidget *parent)
    : FolderTargetSheet(model, FileOperations::Duplicate, FolderTargetTree::Kind::Copy, N_NOOP("Duplicate File"),
                        N_NOOP("OK"), parent),
      m_code(code)
{
    setObjectName(QStringLiteral("duplicateTableSheet"));
    actOn({code});
}

void DuplicateTableSheet::submit() { follow(model()->duplicateFile(m_code, destination())); }

}  // namespace nuvexa::gui
