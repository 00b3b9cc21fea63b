/*
 * Shows one folder of the user's files with a header of navigation, search and actions, and opens
 * the dialogs that change them. Rows pass from the listing model through an item model and a
 * filtering proxy to the view, so a row number from the view must be mapped back before it indexes
 * the model's list. Navigation keeps a breadcrumb list whose last entry is the open folder; its
 * length decides whether the back button and back row appear. The selection is never stored: it is
 * read from the view whenever it is needed, and each change of it or of the list rebuilds the
 * Action menu.
 */
#include "gui/filetable/listfiletable.h"

#include "core/app/localization.h"
#include "core/browser/listfiletableitemmodel.h"
#include "core/browser/listfiletablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/elidedlabel.h"
#include "gui/components/keyboardmenu.h"
#include "gui/components/listsearchbar.h"
#include "gui/components/listviewbase.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/messagealert.h"
#include "gui/components/symbols.h"
#include "gui/download/downloadopener.h"
#include "gui/filetable/filetablesheets.h"
#include "gui/filetable/filetableview.h"
#include "gui/filetable/foldertargetsheets.h"
#include "gui/upload/uploadfilepopup.h"

#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nuvexa::gui {

namespace {

// The code of the top folder. It is the first breadcrumb's code, so it also becomes the
// destination when rows are dropped on the back row one level down.
const char *const kHome = "0";
// This and the next are row codes treated apart: such a row gets an empty row menu, and a
// selection holding one hides the Action button.
const char *const kPhotos = "Photos";
const char *const kMusic = "Music";

QToolButton *symbolButton(const QString &symbol, int size, QWidget *parent, const char *name)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setIcon(symbolIcon(symbol, parent->palette().color(QPalette::WindowText), size));
    b->setIconSize(QSize(size, size));
    return b;
}

}  // namespace

// Members are initialised in the order they are declared, not the order listed here, so m_model
// must be declared before m_items and both before m_proxy: each is handed to the ones after it.
ListFileTable::ListFileTable(DownloadModel *downloader, UploadModel *uploader, QWidget *parent)
    : QWidget(parent),
      m_downloader(downloader),
      m_uploader(uploader),
      m_model(new ListFileTableModel(this)),
      m_items(new ListFileTableItemModel(m_model, this)),
      m_proxy(new FileTableProxy(m_model, m_items, this))
{
    setObjectName(QStringLiteral("listFileTable"));
    m_breadCumList = {BreadCumFileManager{QStringLiteral("Home"), QString(), QString::fromLatin1(kHome)}};

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);
    // Runs before m_view exists. The header's handlers look the view up only when they fire, so
    // buildHeader() itself must not use it. The Action menu it makes is needed further down.
    layout->addLayout(buildHeader());

    m_view = new FileTableView(this);
    m_view->setModel(m_proxy);
    // The list shows the refusing cursor where a drop would move nothing.
    m_view->setRowDropJudge(
        [this](const QString &draggedCode, int viewRow) { return rowDrop(draggedCode, viewRow).has_value(); });
    m_view->setItemDelegateForColumn(ListFileTableItemModel::BadgeColumn, new BadgeDelegate(m_view));
    layout->addWidget(m_view, 1);
    // The Action menu never outlives the selection it was opened for: an entry chosen after a
    // new page emptied it would act on nothing.
    closeMenuOnSelectionChange(m_actionMenu, m_view);

    // Created after the view because a later child stacks above its earlier siblings, and left out
    // of the layout so that it takes no room from the table.
    m_loading = new LoadingScreen(this);

    // A double-click opens a folder from its name; Return from any of its cells. Both go up
    // from the back row.
    const auto openRow = [this](const QModelIndex &index, bool anyColumn) {
        // An empty type marks the back row, which is why it is tested before isFolder().
        const FileTable *row = rowAt(index.row());
        if (!row)
            return;
        if (row->type.isEmpty())
            goUp();
        else if (row->isFolder() && (anyColumn || index.column() == ListFileTableItemModel::NameColumn))
            openFolder(*row);
    };
    connect(m_view, &QAbstractItemView::doubleClicked, this, [openRow](const QModelIndex &i) { openRow(i, false); });
    connect(m_view, &FileTableView::openRequested, this, [openRow](const QModelIndex &i) { openRow(i, true); });
    connect(m_view, &QWidget::customContextMenuRequested, this, &ListFileTable::showRowMenu);
    connect(m_view, &FileTableView::rowDropped, this, &ListFileTable::dropRows);
    connect(m_view, &FileTableView::localFilesDropped, this, &ListFileTable::openUploadDialog);
    // The view receives its selection model in setModel(), so this connection has to come after
    // that call; setting another model later would leave it on the old selection model.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ListFileTable::selectHighlight);
    // Every new list (a page, a reload, another folder, a changed row) empties the selection.
    connect(m_model, &ListFileTableModel::listFileTableChanged, this, [this] {
        resetSelectedfile();
        // A reset list empties the selection without a word from the selection model.
        selectHighlight();
    });
    // A failed first page leaves the table empty: rather than pass for an empty folder, the
    // empty area says why, until a page is answered.
    connect(m_model, &ListFileTableModel::listingPageHandled, this, [this](const ListingPageOutcome &page) {
        // A failed later page, or a failed first page while rows are still listed, matches neither
        // branch and leaves the text as it was.
        if (page.answered) {
            m_view->setEmptyText(QString());
        } else if (page.firstPage && m_model->listFileTable().isEmpty()) {
            m_view->setEmptyText(page.failure);
        }
    });
    // The zero timer puts the check off until control is back in the event loop, when the view can
    // take in the new rows. With m_view as its context, the call is dropped if the view goes
    // first.
    connect(m_model, &ListFileTableModel::isLoadingGetFileChanged, this, [this] {
        updateBusy();
        // A page that left the last row in view asks for the next one.
        if (!m_model->isLoadingGetFile())
            QTimer::singleShot(0, m_view, &FileTableView::fetchMoreIfNeeded);
    });
    connect(m_model, &ListFileTableModel::isLoadingSetDirectLinkFileChanged, this, &ListFileTable::updateBusy);
    connect(m_model, &ListFileTableModel::isLoadingChangeSecureFileChanged, this, &ListFileTable::updateBusy);
    connect(m_model, &ListFileTableModel::isLoadingDeleteChanged, this, &ListFileTable::updateBusy);
    connect(m_model, &ListFileTableModel::isLoadingMoveChanged, this, &ListFileTable::updateBusy);

    retranslate();
    updateHeader();
}

// The model is a child of this widget just as the dialogs are, so leaving all of them to the base
// destructor could destroy it before a dialog that still uses it.
ListFileTable::~ListFileTable()
{
    // Dialogs first: they watch the model.
    delete m_sheet;
    delete m_newFolderSheet;
    delete m_uploadDialog;
}

QLayout *ListFileTable::buildHeader()
{
    auto *bar = new QHBoxLayout;
    bar->setSpacing(10);
    bar->setContentsMargins(12, 0, 12, 0);
    m_back = symbolButton(QStringLiteral("chevron.backward"), 15, this, "backButton");
    // One line, cut at the front when it does not fit, the whole path as tooltip.
    m_breadcrumb = new ElidedLabel(this, Qt::ElideLeft);
    m_breadcrumb->setObjectName(QStringLiteral("breadcrumb"));
    m_reload = symbolButton(QStringLiteral("gobackward"), 15, this, "reloadButton");
    m_searchBar = new ListSearchBar(this);
    m_searchBar->setObjectName(QStringLiteral("searchBar"));
    m_newFolder = symbolButton(QStringLiteral("folder.badge.plus"), 20, this, "newFolderButton");
    m_upload = symbolButton(QStringLiteral("arrow.up.doc"), 20, this, "uploadButton");
    m_action = new QToolButton(this);
    m_action->setObjectName(QStringLiteral("actionButton"));
    m_action->setPopupMode(QToolButton::InstantPopup);
    m_action->setFixedWidth(100);
    m_actionMenu = new QMenu(m_action);
    m_actionMenu->setObjectName(QStringLiteral("actionMenu"));
    m_action->setMenu(m_actionMenu);
    keyboardmenu::watchButton(m_action);
    bar->addWidget(m_back);
    bar->addWidget(m_breadcrumb);
    bar->addWidget(m_reload);
    // Always there, so the controls after it stay at the trailing edge at the root too.
    bar->addStretch(1);
    bar->addWidget(m_searchBar);
    bar->addWidget(m_newFolder);
    bar->addWidget(m_upload);
    bar->addWidget(m_action);

    connect(m_back, &QToolButton::clicked, this, &ListFileTable::goUp);
    connect(m_reload, &QToolButton::clicked, this, &ListFileTable::reload);
    // The selection is cleared before the filter changes, so none is carried over to the newly
    // filtered rows. Paging rests while a search text is set, so emptying the text has to start it
    // again in case the last row is already in view.
    connect(m_searchBar, &ListSearchBar::searchChanged, this, [this](const QString &text) {
        resetSelectedfile();
        m_proxy->setSearch(text);
        if (text.isEmpty())
            QTimer::singleShot(0, m_view, &FileTableView::fetchMoreIfNeeded);
    });
    connect(m_newFolder, &QToolButton::clicked, this, &ListFileTable::openNewFolderDialog);
    connect(m_upload, &QToolButton::clicked, this, [this] { openUploadDialog({}); });
    return bar;
}

QStringList ListFileTable::breadCumListName() const
{
    QStringList names;
    for (const BreadCumFileManager &level : m_breadCumList)
        names.append(level.name);
    return names;
}

QString ListFileTable::search() const { return m_searchBar->search(); }

// Goes through the bar, which search() reads back. In this class the proxy's filter is set nowhere
// but in the searchChanged handler.
void ListFileTable::setSearch(const QString &text) { m_searchBar->setSearch(text); }

// Null for a row outside the view or the list. Callers read the record at once or copy it, since
// the list it belongs to is replaced on every navigation.
const FileTable *ListFileTable::rowAt(int viewRow) const
{
    const int row = sourceRow(viewRow);
    return row >= 0 ? m_items->rowAt(row) : nullptr;
}

// Turns a view row into an index in the model's list, or -1. Any result of 0 or more may be used
// on that list directly; a mapped row at or past the list's end is refused too. An invalid index
// has row -1 and is caught by the first test.
int ListFileTable::sourceRow(int viewRow) const
{
    if (viewRow < 0 || viewRow >= m_proxy->rowCount())
        return -1;
    const int row = m_proxy->mapToSource(m_proxy->index(viewRow, 0)).row();
    return row < m_model->listFileTable().size() ? row : -1;
}

// Searches only the rows the proxy lets through, so a row hidden by the search text gives -1
// although it is in the model's list.
int ListFileTable::viewRowOfCode(const QString &code) const
{
    const FileTableList &rows = m_model->listFileTable();
    for (int r = 0; r < m_proxy->rowCount(); ++r)
        if (const int s = sourceRow(r); s >= 0 && rows.view(s, &FileTable::code) == code)
            return r;
    return -1;
}

// Gives the selected rows as indices into the model's list, in view order, without the back row.
QList<int> ListFileTable::selectedSourceRows() const
{
    // Read from the selection's ranges: a selection of every row of a large folder is one range,
    // and nothing here is done per column or builds a record.
    QList<std::pair<int, int>> spans;
    for (const QItemSelectionRange &range : m_view->selectionModel()->selection())
        if (range.isValid() && !range.parent().isValid())
            spans.append({range.top(), range.bottom()});
    std::sort(spans.begin(), spans.end());
    const FileTableList &rows = m_model->listFileTable();
    QList<int> out;
    int next = 0;  // ranges may overlap: each row once
    // Sorted by their first row, the ranges need just one marker for what has been taken: 2 to 5
    // followed by 4 to 8 gives 2, 3, 4, 5, then starts at 6 and gives 6, 7, 8.
    for (const auto &[top, bottom] : std::as_const(spans)) {
        for (int r = std::max(top, next); r <= bottom; ++r)
            if (const int s = sourceRow(r); s >= 0 && !rows.isBackRow(s))
                out.append(s);
        next = std::max(next, bottom + 1);
    }
    return out;
}

QList<FileTable> ListFileTable::selectedFile() const
{
    // Records built afresh: a large selection leaves nothing behind in the rows' list.
    const FileTableList &rows = m_model->listFileTable();
    QList<FileTable> out;
    for (int s : selectedSourceRows())
        out.append(rows.row(s));
    return out;
}

// Reads a single text field of each selected row. The order is that of selectedSourceRows(), so
// the file codes and link codes of one selection match position by position.
QStringList ListFileTable::selectedTexts(QString FileTable::*field) const
{
    const FileTableList &rows = m_model->listFileTable();
    QStringList out;
    for (int s : selectedSourceRows())
        out.append(rows.text(s, field));
    return out;
}

QStringList ListFileTable::selectedFileCode() const { return selectedTexts(&FileTable::code); }

QStringList ListFileTable::selectedFileLinkcode() const { return selectedTexts(&FileTable::linkcode); }

bool ListFileTable::isSelectFileContainFolder() const
{
    const FileTableList &rows = m_model->listFileTable();
    const QList<int> selected = selectedSourceRows();
    return std::any_of(selected.begin(), selected.end(), [&rows](int s) { return rows.isFolder(s); });
}

// ---- navigation --------------------------------------------------------------------------

void ListFileTable::resetSelectedfile()
{
    if (m_view->selectionModel()->hasSelection())
        m_view->clearSelection();
}

// The page counter and the more-to-load flag go back first, so whatever reacts to the emptied list
// already finds a listing that starts over.
void ListFileTable::resetList()
{
    m_model->setCurrentPage(0);
    m_model->setCanLoadMore(true);
    m_model->setListFileTable({});
}

// The one way into a folder, used for opening, going up and appearing. The code is kept because
// the New Folder dialog is given it as the folder to work in. The breadcrumb is left to the
// caller.
void ListFileTable::navigateTo(const QString &path, const QString &code)
{
    // The path first: a listing still out for the folder left is then dropped.
    m_model->setCurrentPathFolder(path);
    resetList();
    m_model->getFiles(path, false);
    m_currentFileLinkcode = code;
}

// The folder is taken by value: its name and code are still needed for the breadcrumb after
// navigateTo() has emptied the list it came from.
void ListFileTable::openFolder(FileTable folder)
{
    resetSelectedfile();
    QString path;
    // Row paths start with a slash and listing paths do not. A folder "Work" in "/" becomes
    // "Work"; in "/Docs" it becomes "Docs/Work".
    if (folder.path.isEmpty())
        path = QString();
    else if (folder.path == QLatin1String("/"))
        path = folder.name;
    else
        path = folder.path.mid(1) + QLatin1Char('/') + folder.name;
    navigateTo(path, folder.code);
    m_breadCumList.append(BreadCumFileManager{folder.name, path, folder.code});
    // Has to follow the append, as the header is judged by the number of levels.
    updateHeader();
}

// With Home / A / B the entry at size - 2 is A, which is listed again before B is removed. At the
// root only one entry is left and nothing happens.
void ListFileTable::goUp()
{
    if (m_breadCumList.size() < 2)
        return;
    resetSelectedfile();
    const BreadCumFileManager parent = m_breadCumList.at(m_breadCumList.size() - 2);
    navigateTo(parent.path, parent.code);
    m_breadCumList.removeLast();
    updateHeader();
}

// Lists the same folder from its first page. The breadcrumb and the search text stay; the
// selection goes with the old list.
void ListFileTable::reload()
{
    resetList();
    m_model->getFiles(m_model->currentPathFolder(), false);
}

// Starts a visit from scratch at Home. The search is emptied before the listing is requested,
// because the proxy asks for no further pages while a text is set.
void ListFileTable::appear()
{
    m_breadCumList = {BreadCumFileManager{QStringLiteral("Home"), QString(), QString::fromLatin1(kHome)}};
    setSearch(QString());
    resetSelectedfile();
    navigateTo(QString(), QString::fromLatin1(kHome));
    updateHeader();
}

void ListFileTable::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window restored from the task bar is no new visit.
    if (!event->spontaneous())
        appear();
    updateColumns();
}

void ListFileTable::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Rows and search are dropped when the table is really hidden, not when its window is
    // minimised. The next real show lists Home again through appear(), so nothing has to be
    // restored.
    if (!event->spontaneous()) {
        resetList();
        setSearch(QString());
    }
}

void ListFileTable::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The search bar takes 35% of the width but no less than 120: a table 1000 wide gives it 350,
    // one 300 wide would give 105 and is raised to 120.
    m_searchBar->setFixedWidth(qMax(120, qRound(width() * 0.35)));
    updateColumns();
}

void ListFileTable::updateColumns()
{
    // Name 0.4 of the width; the four narrow columns share the rest, each title centred over
    // its column.
    const int w = m_view->viewport()->width();
    if (w <= 0)
        return;
    // The last column takes what the division leaves over, so the sum is exact: for 1003, name is
    // 401, three columns get 150 each and the last gets 152.
    const int name = qRound(w * 0.4);
    const int small = (w - name) / 4;
    QHeaderView *h = m_view->horizontalHeader();
    h->resizeSection(ListFileTableItemModel::NameColumn, name);
    for (int c = ListFileTableItemModel::BadgeColumn; c < ListFileTableItemModel::ColumnCount; ++c)
        h->resizeSection(c, c == ListFileTableItemModel::ColumnCount - 1 ? w - name - 3 * small : small);
}

// Brings everything that depends on the depth into line with the breadcrumb list, so it must be
// called after each change to that list. Two entries or more mean a folder below the root.
void ListFileTable::updateHeader()
{
    const bool below = m_breadCumList.size() >= 2;
    m_back->setVisible(below);
    m_breadcrumb->setVisible(below);
    // The cast holds because buildHeader() creates this member as an ElidedLabel.
    static_cast<ElidedLabel *>(m_breadcrumb)->setWholeText(breadCumListName().join(QStringLiteral(" / ")));
    m_proxy->setShowBackRow(below);
    selectHighlight();
}

// One overlay serves five operations. It is worked out from all their flags each time, so one that
// ends does not uncover the table while another is still running.
void ListFileTable::updateBusy()
{
    // Any listing covers the table, a further page too: the rows already there and the scroll
    // position stay as they are under the overlay, and the new rows come below them.
    m_loading->setActive(m_model->isLoadingGetFile() || m_model->isLoadingSetDirectLinkFile()
                         || m_model->isLoadingChangeSecureFile() || m_model->isLoadingDelete()
                         || m_model->isLoadingMove());
}

// ---- selection and menus -----------------------------------------------------------------

void ListFileTable::selectHighlight()
{
    // Counted and looked at in place, without building a record per selected row.
    const FileTableList &rows = m_model->listFileTable();
    const QList<int> selected = selectedSourceRows();
    const bool special = std::any_of(selected.begin(), selected.end(), [&rows](int s) {
        const QStringView code = rows.view(s, &FileTable::code);
        return code == QLatin1String(kPhotos) || code == QLatin1String(kMusic);
    });
    // The button is for several rows at once: a single selected row has its context menu instead,
    // and one special row in the selection is enough to hide it.
    m_action->setVisible(selected.size() >= 2 && !special);
    // Comes after setVisible(), because rebuildActionMenu() leaves the menu empty when the button
    // is hidden.
    rebuildActionMenu(std::any_of(selected.begin(), selected.end(), [&rows](int s) { return rows.isFolder(s); }));
}

void ListFileTable::rebuildActionMenu(bool containsFolder)
{
    m_actionMenu->clear();
    // isVisibleTo() asks whether the button would show if this widget did, so the menu is also
    // built while the table itself is not on screen.
    if (!m_action->isVisibleTo(this))
        return;  // nothing to act on
    // Every entry reads the selection as it is when chosen, and does nothing when it is empty.
    const auto onSelection = [this](auto act) {
        // The codes are fetched at the moment of the click and passed on. The download and copy
        // entries ignore them and read the link codes instead, so for those the codes only prove
        // that something is selected.
        return [this, act] {
            if (const QStringList codes = selectedFileCode(); !codes.isEmpty())
                act(codes);
        };
    };
    // These entries apply to files only. With a folder in the selection, Move, Copy link code and
    // Delete are what remains.
    if (!containsFolder) {
        m_actionMenu->addAction(NTR("Download"), this, onSelection([this](const QStringList &) {
                                    openDownload(ActiveSheet::downloadMulti, selectedFileLinkcode());
                                }));
        m_actionMenu->addSeparator();
        m_actionMenu->addAction(NTR("Turn on Secure Storage"), this, onSelection([this](const QStringList &codes) {
                                    present(ActiveSheet::secure, new OnOffSecureTableSheet(m_model, 1, codes, this));
                                }));
        m_actionMenu->addAction(NTR("Turn off Secure Storage"), this, onSelection([this](const QStringList &codes) {
                                    present(ActiveSheet::secure, new OnOffSecureTableSheet(m_model, 0, codes, this));
                                }));
        m_actionMenu->addSeparator();
        m_actionMenu->addAction(NTR("Turn on Directlink"), this, onSelection([this](const QStringList &codes) {
                                    present(ActiveSheet::directLink,
                                            new SetDirectlinkTableSheet(m_model, 1, codes, this));
                                }));
        m_actionMenu->addAction(NTR("Turn off Directlink"), this, onSelection([this](const QStringList &codes) {
                                    present(ActiveSheet::directLink,
                                            new SetDirectlinkTableSheet(m_model, 0, codes, this));
                                }));
        m_actionMenu->addSeparator();
    }
    m_actionMenu->addAction(NTR("Move"), this, onSelection([this](const QStringList &codes) {
                                present(ActiveSheet::move, new MoveTableSheet(m_model, codes, this));
                            }));
    m_actionMenu->addAction(NTR("Copy link code"), this,
                            onSelection([this](const QStringList &) { copyLinkcode(selectedFileLinkcode()); }));
    m_actionMenu->addAction(NTR("Delete"), this, onSelection([this](const QStringList &codes) {
                                present(ActiveSheet::delete_, new DeleteConfirmTableSheet(m_model, codes, this));
                            }));
}

void ListFileTable::copyLinkcode(const QStringList &links)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(links.join(QLatin1Char('\n')));
}

// Returns a new menu owned by the parent. For the back row and the special rows it is empty rather
// than null, and the caller has to check for that.
QMenu *ListFileTable::rowMenu(const FileTable &row, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("rowMenu"));
    if (row.type.isEmpty() || row.code == QLatin1String(kPhotos) || row.code == QLatin1String(kMusic))
        return menu;
    // The menu acts on its own row alone, as the row was when the menu was built; the
    // selection is neither read nor changed.
    const FileTable r = row;
    const bool file = r.type == QLatin1String("1");
    menu->addAction(NTR("Download"), this, [this, r] { openDownload(ActiveSheet::downloadSingle, {r.linkcode}); });
    menu->addAction(NTR("Copy link code"), this, [this, r] { copyLinkcode({r.linkcode}); });
    menu->addAction(NTR("Rename"), this,
                    [this, r] { present(ActiveSheet::rename, new RenameTableSheet(m_model, r.name, r.code, this)); });
    menu->addSeparator();
    menu->addAction(NTR("Move"), this,
                    [this, r] { present(ActiveSheet::move, new MoveTableSheet(m_model, {r.code}, this)); });
    if (file) {
        menu->addAction(NTR("Make a Copy"), this,
                        [this, r] { present(ActiveSheet::duplicate, new DuplicateTableSheet(m_model, r.code, this)); });
        menu->addSeparator();
        menu->addAction(NTR("Set Password"), this, [this, r] {
            present(ActiveSheet::password, new SetPasswordTableSheet(m_model, r.code, !r.pwd.isEmpty(), this));
        });
        // Captured by the action along with the label, so the entry does what it says even if the
        // row's state changes while the menu is open. The secure entry below works the same way.
        const bool linkOn = r.directlink == QLatin1String("1");
        menu->addAction(linkOn ? NTR("Turn off Directlink") : NTR("Turn on Directlink"), this, [this, r, linkOn] {
            present(ActiveSheet::directLink, new SetDirectlinkTableSheet(m_model, linkOn ? 0 : 1, {r.code}, this));
        });
        const bool secureOn = r.secure == QLatin1String("1");
        menu->addAction(
            secureOn ? NTR("Turn off Secure Storage") : NTR("Turn on Secure Storage"), this, [this, r, secureOn] {
                present(ActiveSheet::secure, new OnOffSecureTableSheet(m_model, secureOn ? 0 : 1, {r.code}, this));
            });
    }
    menu->addSeparator();
    menu->addAction(NTR("Delete"), this,
                    [this, r] { present(ActiveSheet::delete_, new DeleteConfirmTableSheet(m_model, {r.code}, this)); });
    return menu;
}

void ListFileTable::showRowMenu(const QPoint &pos)
{
    // A click below the rows gives an invalid index, whose row is -1, so rowAt() answers null and
    // no menu opens.
    const FileTable *row = rowAt(m_view->indexAt(pos).row());
    if (!row)
        return;
    if (m_rowMenu)
        m_rowMenu->deleteLater();
    QMenu *menu = rowMenu(*row, this);
    if (menu->isEmpty()) {
        // This menu was never shown, so it can be deleted at once; the earlier one above is
        // deleted later because it may still be handling an event.
        delete menu;
        return;
    }
    m_rowMenu = menu;
    // Its row may leave with a new list: the menu goes with it.
    closeMenuOnSelectionChange(menu, m_view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_view->viewport()->mapToGlobal(pos));
}

// ---- dialogs -----------------------------------------------------------------------------

void ListFileTable::present(ActiveSheet sheet, QDialog *dialog)
{
    if (m_sheet) {
        // One dialog at a time: a newer one replaces whatever is left.
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
    m_activeSheet = sheet;
    m_sheet = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // A replaced dialog may still finish after a newer one has taken its place. The comparison
        // keeps it from clearing the newer dialog's state.
        if (m_sheet == dialog) {
            m_sheet = nullptr;
            m_activeSheet.reset();
        }
        dialog->deleteLater();
    });
    dialog->open();
}

void ListFileTable::openDownload(ActiveSheet sheet, const QStringList &links)
{
    // Without a download model the Download entries do nothing.
    if (!m_downloader)
        return;
    const bool single = sheet == ActiveSheet::downloadSingle;
    present(sheet, makeDownloadDialog(m_downloader, single ? DownloadPick::File : DownloadPick::Files, links, this));
}

void ListFileTable::openNewFolderDialog()
{
    if (m_newFolderSheet)
        return;
    auto *dialog = new CreateNewFolderTableSheet(m_model, m_currentFileLinkcode, this);
    m_newFolderSheet = dialog;
    // Nothing here resets m_newFolderSheet, so the guard above counts on it turning null when the
    // dialog is deleted.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

void ListFileTable::openUploadDialog(const QList<QUrl> &items)
{
    // While an upload popup exists, a further request is ignored, along with any files dropped
    // with it.
    if (m_uploadDialog)
        return;
    m_uploadDialog = UploadFilePopup::present(this, m_uploader, m_model, m_model->currentPathFolder(), items);
}

// Works out what a drop would move and where to, or nothing when it would move no row. The view's
// cursor and the drop itself both ask here, so they follow the same rules.
std::optional<ListFileTable::RowDrop> ListFileTable::rowDrop(const QString &draggedCode, int viewRow) const
{
    const FileTable *row = rowAt(viewRow);
    if (!row || row->type == QLatin1String("1"))
        return std::nullopt;
    RowDrop drop;
    // The back row stands for the parent folder: with Home / A the list has two entries, index 0
    // is Home and the destination is "0".
    if (row->type.isEmpty()) {
        if (m_breadCumList.size() < 2)
            return std::nullopt;
        drop.destination = m_breadCumList.at(m_breadCumList.size() - 2).code;
    } else {
        drop.destination = row->code;
    }
    // The whole selection moves when the dragged row is part of it, else the dragged row alone;
    // a row is never moved into itself.
    const QStringList selected = selectedFileCode();
    // With A, B and C selected, dragging B onto folder C moves A and B. Dragging an unselected D
    // there moves D alone, and dragging C onto itself leaves no code, so the drop is refused.
    for (const QString &code : selected.contains(draggedCode) ? selected : QStringList{draggedCode})
        if (!code.isEmpty() && code != drop.destination)
            drop.codes.append(code);
    if (drop.codes.isEmpty())
        return std::nullopt;
    return drop;
}

void ListFileTable::dropRows(const QString &draggedCode, int viewRow)
{
    // Worked out again instead of kept from the drag, so the drop acts on the list and selection
    // as they are now.
    const std::optional<RowDrop> drop = rowDrop(draggedCode, viewRow);
    if (!drop)
        return;
    // Set before the request is made, so that the overlay can cover the table from the start of
    // the move.
    m_model->setIsLoadingMove(true);
    // A refused drag move is said, not swallowed: the rows simply stay where they were.
    m_calls.follow(m_model->move(drop->codes, drop->destination, true),
                   [this](const OperationResult &result, bool ended) {
                       if (ended && !result.ok)
                           MessageAlert::open(this, m_model->report(FileOperations::Move)->shownText(result));
                   });
}

// ---- language ----------------------------------------------------------------------------

void ListFileTable::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Sets the texts that were looked up once and would otherwise stay in the old language. It needs
// the header and the item model, so the constructor calls it after both exist.
void ListFileTable::retranslate()
{
    m_back->setToolTip(NTR("Back"));
    m_reload->setToolTip(NTR("Reload"));
    m_newFolder->setToolTip(NTR("New Folder"));
    m_upload->setToolTip(NTR("Upload"));
    m_action->setText(NTR("Action"));
    // Makes the column header read its titles again; the proxy passes the signal on to the view.
    emit m_items->headerDataChanged(Qt::Horizontal, 0, ListFileTableItemModel::ColumnCount - 1);
    // The Action menu's entries got their texts when they were added, so the menu is rebuilt.
    selectHighlight();
}

}  // namespace nuvexa::gui
