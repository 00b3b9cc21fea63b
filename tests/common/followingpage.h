#pragma once
// The page "follow" as its tests build it, over one following model and one download model,
// and what they wait for: the model at rest, the result box and its text. The row buttons of the
// folder tabs are painted by their table: a click goes to the viewport where the button is
// drawn, found from the row's visualRect.
#include "modeltester.h"

#include "core/downloads/downloadmodel.h"
#include "core/following/followingfoldermodel.h"
#include "gui/following/folderlists.h"
#include "gui/following/followingtable.h"
#include "gui/following/tabfollowingfolder.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include <memory>

namespace nuvexa::test::following {

// No listing, follow or favourite call of the model is out.
inline void settle(FollowingFolderModel &m)
{
    QTRY_VERIFY_WITH_TIMEOUT(!m.isLoadingGetListFollowFolderData() && !m.isLoadingGetTopFollowFolderData()
                                 && !m.isLoadingActionFollowFolderData() && !m.isLoadingGetFileFromFolderData()
                                 && !m.isLoadingGetFavoriteListData() && !m.isLoadingActionFavoriteData(),
                             15000);
}

// The text of the result box the view opened (empty when none opens).
inline QString alertText(QWidget *view)
{
    QMessageBox *box = nullptr;
    if (!QTest::qWaitFor([&] { return (box = view->findChild<QMessageBox *>()) && box->isVisible(); }, 10000))
        return {};
    return box->text();
}

// The result box the view opened: OK closes it.
inline void acceptAlert(QWidget *view)
{
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = view->findChild<QMessageBox *>()) && box->isVisible());
    box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
    QTRY_VERIFY(!box->isVisible());
}

struct Page {
    FollowingFolderModel model;
    DownloadModel downloader;
    std::unique_ptr<gui::TabFollowingFolder> page;
    Page()
    {
        page = std::make_unique<gui::TabFollowingFolder>(&model, &downloader);
        attachModelTesters<gui::FollowTableModel>(page.get());
        page->resize(1100, 700);
        page->show();
    }
};

// Where a row's button is painted, on the table's viewport.
inline QPoint rowButtonPoint(gui::FolderListBase *list, int row) { return list->table()->rowButtonRect(row).center(); }

// A click on a row's painted button, once the row is on screen.
inline void clickRowButton(gui::FolderListBase *list, int row)
{
    QTRY_VERIFY(list->isVisible() && !list->table()->rowButtonRect(row).isEmpty());
    QTest::mouseClick(list->table()->viewport(), Qt::LeftButton, {}, rowButtonPoint(list, row));
}

}  // namespace nuvexa::test::following
