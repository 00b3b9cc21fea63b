/*
 * Builds the move and copy dialogs on one shared base. The base lays out the prompt, the folder
 * tree and the button row; each subclass keeps the codes it was opened for and supplies submit().
 * Submission reads the target from the tree at that moment and hands the operation the model
 * starts to follow().
 */
#include "gui/filetable/foldertargetsheets.h"

#include "core/app/localization.h"
#include "core/browser/fileoperations.h"
#include "core/browser/listfiletablemodel.h"
#include "gui/components/dialogparts.h"
#include "gui/components/screenframe.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nuvexa::gui {

// ---- FolderTargetSheet -------------------------------------------------------------------

FolderTargetSheet::FolderTargetSheet(ListFileTableModel *model, FileOperations::Action op, FolderTargetTree::Kind kind,
                                     const char *title, const char *confirmText, QWidget *parent)
    : TableSheet(model, op, title, true, parent)
{
    const QRect screen = mainScreenFrame();
    // The square side is the screen width over 2.5, at least 420: a width of 1600 gives 640, while
    // 1000 gives 400 and is raised to 420. An empty frame falls back to 576.
    const int side = screen.isEmpty() ? 576 : qMax(420, qRound(screen.width() / 2.5));
    setFixedSize(side, side);
    content()->setContentsMargins(16, 0, 16, 0);
    m_choose = new QLabel(this);
    m_choose->setFont(scaledFont(font(), 1.35));
    m_tree = new FolderTargetTree(model, kind, this);
    content()->addWidget(m_choose);
    content()->addWidget(m_tree, 1);
    // Inserted at the button row's own index, so the rule lands directly above the buttons.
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
    // The base check still applies; this one only adds the demand for rows to move.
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
