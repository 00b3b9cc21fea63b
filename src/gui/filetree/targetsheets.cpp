/*
 * Lets the user pick a destination folder and starts a move or a copy of the selected item into
 * it. The base sheet builds the folder tree for its operation, opens it when first shown and asks
 * the tree view for the destination at the moment of submitting. The subclasses supply the texts
 * and the model call.
 */
#include "gui/filetree/targetsheets.h"

#include "core/app/localization.h"
#include "core/filetree/filemanagertrees.h"
#include "core/folders/foldertreemodel.h"
#include "gui/components/fonts.h"
#include "gui/sheets/foldertargettree.h"

#include "core/app/diagnostics.h"
#include <QGuiApplication>

#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace nuvexa::gui {

TargetFolderSheet::TargetFolderSheet(FileManagerModel *model, FileOperations::Action op, const char *title,
                                     const char *confirmText, QWidget *parent)
    : TreeSheet(model, op, title, true, parent)
{
    // A square of 0.4 of the screen's width, within reason when there is no screen.
    const QScreen *screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    // A screen 1920 wide gives 768; one of 1000 gives 400, raised to 420; one of 2560 gives 1024,
    // cut to 900.
    const int side = screen ? qBound(420, int(screen->availableGeometry().width() / 2.5), 900) : 520;
    resize(side, side);
    m_choose = new QLabel(this);
    applyStyle(m_choose, TextStyle::Title);
    m_tree = op == FileOperations::Move ? forMove(model, this) : forCopy(model, this);
    // The table's target tree view, over this browser's tree.
    m_view = new FolderTargetTree(m_tree, this);
    content()->addWidget(m_choose);
    content()->addWidget(m_view, 1);
    addButtons(confirmText, true);
    enableLoadingScreen();
}

void TargetFolderSheet::tap(const QModelIndex &index) { m_view->tap(index); }

QString TargetFolderSheet::destination() const { return m_view->destination(); }

void TargetFolderSheet::showEvent(QShowEvent *event)
{
    // The flag limits this to one open() per sheet, so showing the same sheet again does not open
    // its tree anew.
    if (!event->spontaneous() && !m_opened) {
        m_opened = true;
        m_tree->open();
    }
    TreeSheet::showEvent(event);
}

void TargetFolderSheet::retranslateContent() { m_choose->setText(NTR("Choose Nuvexa Folder")); }

MoveSheet::MoveSheet(FileManagerModel *model, QWidget *parent)
    : TargetFolderSheet(model, FileOperations::Move, N_NOOP("Move File/Folder"), N_NOOP("Move"), parent)
{}

void MoveSheet::submit()
{
    const std::optional<File> item = selected();
    if (!item)
        return;
    // Used without a null check because selected() returns an item only while the model exists.
    // The completion checks again, as the model may be gone by then.
    QPointer<FileManagerModel> m = model();
    follow(m->move(*item, destination(), [m](const File &f) {
        if (m)
            m->writeBackSelected(f);
    }));
}

DuplicateSheet::DuplicateSheet(FileManagerModel *model, QWidget *parent)
    : TargetFolderSheet(model, FileOperations::Duplicate, N_NOOP("Duplicate File"), N_NOOP("OK"), parent)
{}

void DuplicateSheet::submit()
{
    // Unlike a move, a copy passes no completion, so nothing is written back to the selection.
    const std::optional<File> item = selected();
    if (item)
        follow(model()->duplicateFile(item->linkcode, destination()));
}

}  // namespace nuvexa::gui
