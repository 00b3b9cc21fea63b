/*
 * Builds a catalogue of named previews, each a function that makes one screen, sheet or small view
 * on demand, and shows the one chosen. PreviewEnv supplies the data behind them: models made on
 * first request and shared by whatever is built from the same env, and the stores that sample
 * records live in. The helpers page() and dialog() wrap typed builders into Preview entries, and
 * allPreviews() collects them once. showPreview() runs an entry's builder and then picks how to
 * show the result from its run-time type. The widgets get raw pointers to what the env holds, so
 * the env has to outlive them.
 */
#include "gui/previews/previews.h"

#include "core/account/homeviewmodel.h"
#include "core/account/usermodel.h"
#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "core/filetree/filemanagermodel.h"
#include "core/folders/foldertreemodel.h"
#include "core/following/followingfoldermodel.h"
#include "core/store/persistencecontroller.h"
#include "core/transfers/finishedtablemodel.h"
#include "core/uploads/uploadmodel.h"
#include "core/uploads/uploadtree.h"
#include "gui/app/contentview.h"
#include "gui/components/listsearchbar.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/placeholderpages.h"
#include "gui/components/transferlistview.h"
#include "gui/download/downloadmessagesheet.h"
#include "gui/download/popupdownloadfolderurl.h"
#include "gui/download/popupdownloadmultilink.h"
#include "gui/download/popupdownloadurl.h"
#include "gui/download/tabdownload.h"
#include "gui/download/tabdownloaded.h"
#include "gui/download/tabdownloading.h"
#include "gui/filetable/filetablesheets.h"
#include "gui/filetable/foldertargetsheets.h"
#include "gui/filetable/listfiletable.h"
#include "gui/filetree/filedetail.h"
#include "gui/filetree/tabfilemanager.h"
#include "gui/filetree/targetsheets.h"
#include "gui/filetree/treesheets.h"
#include "gui/following/favoritefileview.h"
#include "gui/following/filefolderfollowlist.h"
#include "gui/following/folderlists.h"
#include "gui/following/tabfollowingfolder.h"
#include "gui/home/home.h"
#include "gui/login/login.h"
#include "gui/upload/popupupload.h"
#include "gui/upload/tabupload.h"
#include "gui/upload/tabuploaded.h"
#include "gui/upload/tabuploading.h"
#include "gui/upload/uploadfilepopup.h"
#include "gui/upload/uploadlocationtree.h"
#include "gui/user/tabuserinfo.h"
#include "gui/user/userdetail.h"
#include "gui/user/userinfo.h"
#include "gui/user/userresource.h"

#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

namespace nuvexa::gui {

// Creates no model and no store; each comes into being when a builder first asks for it, so an env
// used for one preview pays only for the models that preview needs.
PreviewEnv::PreviewEnv(QObject *parent) : QObject(parent) {}

// The models go before the stores they may point into.
PreviewEnv::~PreviewEnv() { qDeleteAll(children()); }

// The first call creates the model with the env as its QObject parent, and later calls return the
// same object. Previews built from one env therefore share its state: what one sheet changes in
// this model, another sheet sees. For an untouched model, use a fresh env. The other model
// accessors work the same way.
FileManagerModel *PreviewEnv::fileManager()
{
    if (!m_fileManager)
        m_fileManager = new FileManagerModel(this);
    return m_fileManager;
}
ListFileTableModel *PreviewEnv::fileTable()
{
    if (!m_fileTable)
        m_fileTable = new ListFileTableModel(this);
    return m_fileTable;
}
DownloadModel *PreviewEnv::downloader()
{
    if (!m_downloader)
        m_downloader = new DownloadModel(this);
    return m_downloader;
}
UploadModel *PreviewEnv::uploader()
{
    if (!m_uploader)
        m_uploader = new UploadModel(this);
    return m_uploader;
}
UserModel *PreviewEnv::user()
{
    if (!m_user)
        m_user = new UserModel(this);
    return m_user;
}
FollowingFolderModel *PreviewEnv::following()
{
    if (!m_following)
        m_following = new FollowingFolderModel(this);
    return m_following;
}

HomeViewModel *PreviewEnv::homeData()
{
    if (!m_homeData)
        m_homeData = new HomeViewModel(this);
    return m_homeData;
}
// Takes ownership of the store and hands back a plain pointer for the widget that will read it.
// The pointer stays good when further stores are added, because growing the container moves the
// unique_ptrs and not the controllers they point to. Callers must not delete it.
PersistenceController *PreviewEnv::keep(std::unique_ptr<PersistenceController> store)
{
    m_stores.push_back(std::move(store));
    return m_stores.back().get();
}

// Stands in for a screen that owns the search text: the bar is given the text once and reports
// each edit, and this widget stores it in m_search. The bar is a child of the widget, so it is
// destroyed with it.
SearchBarPreview::SearchBarPreview(QWidget *parent) : QWidget(parent), m_bar(new ListSearchBar(this))
{
    setObjectName(QStringLiteral("SearchBarPreview"));
    auto *column = new QVBoxLayout(this);
    column->addWidget(m_bar);
    // The stretch takes up the spare height, so the bar stays at the top when showPreview() makes
    // the page at least 600 high.
    column->addStretch(1);
    // The starting text is set before the connection is made, so setting it cannot come back
    // through the handler below.
    m_bar->setSearch(m_search);
    // Passing `this` as the context ends the connection when the widget is destroyed, so the
    // lambda cannot write to a dead m_search.
    connect(m_bar, &ListSearchBar::searchChanged, this, [this](const QString &text) { m_search = text; });
}

namespace {

// Makes an entry whose builder needs no host. W has to be written out at the call, since it cannot
// be deduced from a lambda through std::function; it must be a complete type derived from QWidget
// for the returned pointer to convert, which is why the widget headers are included here.
template <typename W>
Preview page(const char *name, std::function<W *(PreviewEnv &)> make)
{
    // `make` is captured by value because the entry outlives this call. The host argument is
    // dropped, so a page gets no parent from it and appears as a window of its own.
    return {QString::fromLatin1(name), [make](PreviewEnv &env, QWidget *) -> QWidget * { return make(env); }};
}

// The counterpart of page() for sheets and popups: the host is passed on to the builder, which
// hands it to the widget's constructor or, for the folder-link message sheet, to the dialog
// beneath it.
template <typename D>
Preview dialog(const char *name, std::function<D *(PreviewEnv &, QWidget *)> make)
{
    return {QString::fromLatin1(name), [make](PreviewEnv &env, QWidget *host) -> QWidget * { return make(env, host); }};
}

// The sample the design names for the sheet previews: a name, an item code or a folder.
const QString kSampleName = QStringLiteral("hihihihih");
const QString kSampleFolder = QStringLiteral("hihuihihu");
// Used together with kSampleName by the table's rename sheet, which takes an item code besides the
// name; the tree's rename sheet takes the name alone.
const QString kSampleCode = QStringLiteral("123123123");

// An in-memory store whose one user is the signed-in one ("log_UserEmail"), so that the
// finished lists, which list that user's records, show what the preview puts in.
std::unique_ptr<PersistenceController> storeOfSignedInUser(qint64 *owner)
{
    // Each call makes a separate store, so records put in for one preview do not turn up in
    // another's list.
    auto store = std::make_unique<PersistenceController>(true);
    // The same address is used for the insert and for the lookup below, so the lookup asks for the
    // very user that was just added.
    const QString email = Settings::instance().logUserEmail();
    UserEntity user;
    user.email = email;
    user.userId = QUuid::createUuid();
    store->insertUser(user);
    // The row id is read back from the store, because finished records refer to their user by it
    // and not by the address or userId. If the fetch fails or finds nobody, the owner becomes 0
    // and the caller still gets its store.
    const auto users = store->fetchUsers(email);
    *owner = users && !users->isEmpty() ? users->first().rowId : 0;
    return store;
}

// One finished-download record with a fresh id and its four texts empty.
PersistenceController *storeWithEmptyDownload(PreviewEnv &env)
{
    // Overwritten by the call below with the user's row id, which must be known before the record
    // is filled in.
    qint64 owner = 0;
    auto store = storeOfSignedInUser(&owner);
    DownloadedFileEntity e;
    e.id = QUuid::createUuid();
    // Ties the record to the signed-in user. Without it the finished-downloads list, which shows
    // that user's records, would leave this one out.
    e.ofUser = owner;
    store->insertDownloaded(e);
    // The list widget receives only a plain pointer, so the env takes the store over; otherwise it
    // would be destroyed when this function returns.
    return env.keep(std::move(store));
}

// One finished-upload record with every attribute unset but its id (the list needs one).
PersistenceController *storeWithEmptyUpload(PreviewEnv &env)
{
    qint64 owner = 0;
    auto store = storeOfSignedInUser(&owner);
    UploadedEntity e;
    e.id = QUuid::createUuid();
    // As with the sample download, the record needs its owner to be listed; the remaining fields
    // keep their defaults.
    e.ofUser = owner;
    store->insertUploaded(e);
    return env.keep(std::move(store));
}

// The running-download row's sample: an entry under the sample key, every field at its
// default (waiting, nothing known yet). No transfer starts until its button is pressed.
DownloadModel *downloaderWithSampleRow(PreviewEnv &env)
{
    // This is the env's shared model and not a private copy, so other pages built on downloader()
    // from the same env work with the sample row too.
    DownloadModel *downloader = env.downloader();
    DownloadingMap rows;
    rows.insert(QStringLiteral("jrjrjrjrj"), Downloading());
    // Done before the caller constructs its TabDownloading, so the page finds the row already in
    // the model.
    downloader->setListDownloadingFile(rows);
    return downloader;
}

// One node of the upload-location tree made of placeholder texts: a top-level folder whose
// listing the upload model asks for when the node expands, with the model's own target.
UploadLocationTree *uploadNode(UploadModel *uploader)
{
    // The node's own code is also the single entry of the code list in the last argument, and the
    // two are kept the same here.
    const FolderNode node(2, QStringLiteral("Folder name"), QStringLiteral("/"), std::nullopt, QStringLiteral("0"),
                          QStringLiteral("folder.fill"), QStringLiteral("linkcode"), {QStringLiteral("linkcode")});
    auto *tree = forUpload(uploader, false, nullptr, QList<FolderNode>{node});
    return new UploadLocationTree(uploader, tree);
}

// The previews' store shown as the finished-downloads list shows records. Its records belong
// to no user, so the list of the signed-in user's downloads would show none of them.
QWidget *previewStoreList(PreviewEnv &env)
{
    // The env keeps the store, although the rows are copied out of it below and the list does not
    // read it again in this function.
    PersistenceController *store = env.keep(PersistenceController::preview());
    auto *list = new TransferListView;
    list->setObjectName(QStringLiteral("previewStoreList"));
    // The table model is a child of the list it feeds, so the two are destroyed together.
    // setModel() alone would not give the view ownership.
    auto *table = new FinishedTableModel(FinishedTableModel::downloadTitles(), list);
    list->setModel(table);
    // One share of the width for each of four columns; they add up to 0.9, which leaves a tenth
    // unassigned. A change in the number of titles needs a matching change here.
    list->setColumnFractions({0.4, 0.1, 0.2, 0.2});
    QList<FinishedRecord> rows;
    // A failed fetch yields no value and is replaced by an empty list, so the preview then shows
    // an empty table.
    for (const DownloadedFileEntity &e : store->fetchAllDownloaded().value_or(QList<DownloadedFileEntity>()))
        rows.append(FinishedRecord::fromDownloaded(e));
    // The records are set in one go after the loop, so the model takes a single update instead of
    // one for each row.
    table->setRecords(rows);
    return list;
}

// The busy overlay as a screen puts it over its content: shown, over the whole page.
QWidget *loadingPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("LoadingScreenPreview"));
    // The page has no layout and hence no valid size hint, so showPreview() also arrives at 900 by
    // 600. Giving it that size here means the overlay is created over a page that already has its
    // final size.
    page->resize(900, 600);
    auto *overlay = new LoadingScreen(page);
    // The overlay is switched on by hand, as no operation runs in this preview that would do it.
    overlay->setActive(true);
    return page;
}

}  // namespace

// Returns the one shared list, built on the first call and kept until the program ends, so
// references to it and its entries stay valid. Building the list creates no widget or model; that
// happens when an entry's build is called, and each call makes a new widget. Several entries use
// the same widget type with different data, such as TabDownloading with and without a sample row,
// so the name is what tells entries apart.
const QList<Preview> &allPreviews()
{
    static const QList<Preview> list{
        // The window's root and the small views many screens share. The root view makes its
        // own models, as it does in the window.
        page<ContentView>("ContentView_Previews", [](PreviewEnv &) { return new ContentView; }),
        page<QWidget>("LoadingScreen_Previews", [](PreviewEnv &) { return loadingPage(); }),
        page<SearchBarPreview>("ListSearchBar_Previews", [](PreviewEnv &) { return new SearchBarPreview; }),
        // The two placeholder pages, which no screen shows.
        page<TabSearch>("TabSearch_Previews", [](PreviewEnv &) { return new TabSearch; }),
        page<TabSetting>("TabSetting_Previews", [](PreviewEnv &) { return new TabSetting; }),
        // The tree browser.
        page<TabFileManager>(
            "TabFileManager_Previews",
            [](PreviewEnv &e) { return new TabFileManager(e.fileManager(), e.downloader(), e.uploader()); }),
        page<FileDetail>("FileDetail_Previews",
                         [](PreviewEnv &e) { return new FileDetail(e.fileManager(), nullptr, nullptr); }),
        dialog<MoveSheet>("MoveSheet_Previews",
                          [](PreviewEnv &e, QWidget *h) { return new MoveSheet(e.fileManager(), h); }),
        dialog<DuplicateSheet>("DuplicateSheet_Previews",
                               [](PreviewEnv &e, QWidget *h) { return new DuplicateSheet(e.fileManager(), h); }),
        dialog<RenameSheet>("RenameSheet_Previews",
                            [](PreviewEnv &e, QWidget *h) { return new RenameSheet(e.fileManager(), kSampleName, h); }),
        dialog<CreateNewFolderSheet>(
            "CreateNewFolderSheet_Previews",
            [](PreviewEnv &e, QWidget *h) { return new CreateNewFolderSheet(e.fileManager(), kSampleFolder, h); }),
        dialog<SetPasswordSheet>("SetPasswordSheet_Previews",
                                 [](PreviewEnv &e, QWidget *h) { return new SetPasswordSheet(e.fileManager(), h); }),
        dialog<SetDirectlinkSheet>(
            "SetDirectlinkSheet_Previews",
            [](PreviewEnv &e, QWidget *h) { return new SetDirectlinkSheet(e.fileManager(), h); }),
        dialog<OnOffSecureSheet>("OnOffSecureSheet_Previews",
                                 [](PreviewEnv &e, QWidget *h) { return new OnOffSecureSheet(e.fileManager(), h); }),
        dialog<DeleteConfirmSheet>(
            "DeleteConfirm_Previews",
            [](PreviewEnv &e, QWidget *h) { return new DeleteConfirmSheet(e.fileManager(), kSampleName, h); }),
        // Sign-in and account.
        page<Login>("Login_Previews", [](PreviewEnv &) { return new Login; }),
        page<UserInfo>("UserInfo_Previews", [](PreviewEnv &e) { return new UserInfo(e.user()); }),
        page<TabUserInfo>("TabUserInfo_Previews", [](PreviewEnv &e) { return new TabUserInfo(e.user()); }),
        page<UserDetail>("UserDetail_Previews", [](PreviewEnv &e) { return new UserDetail(e.user()); }),
        page<UserResource>("UserResource_Previews", [](PreviewEnv &e) { return new UserResource(e.user()); }),
        page<Home>("Home_Previews",
                   [](PreviewEnv &e) {
                       // Home spans most areas of the program, so it gets the env's models in one
                       // struct. Asking for them here creates those that do not exist yet, and
                       // pages built later from this env share them with Home.
                       HomeModels models;
                       models.homeData = e.homeData();
                       models.uploadModel = e.uploader();
                       models.downloadModel = e.downloader();
                       models.userModel = e.user();
                       models.fileManagerModel = e.fileManager();
                       models.followingFolderModel = e.following();
                       return new Home(models);
                   }),
        // The file table and its dialogs.
        page<ListFileTable>("ListFileTable_Previews",
                            [](PreviewEnv &e) { return new ListFileTable(e.downloader(), e.uploader()); }),
        dialog<CreateNewFolderTableSheet>(
            "CreateNewFolderTableSheet_Previews",
            [](PreviewEnv &e, QWidget *h) { return new CreateNewFolderTableSheet(e.fileTable(), kSampleFolder, h); }),
        dialog<RenameTableSheet>(
            "RenameTableSheet_Previews",
            [](PreviewEnv &e, QWidget *h) { return new RenameTableSheet(e.fileTable(), kSampleName, kSampleCode, h); }),
        dialog<SetPasswordTableSheet>(
            "SetPasswordTableSheet_Previews",
            [](PreviewEnv &e, QWidget *h) { return new SetPasswordTableSheet(e.fileTable(), QString(), false, h); }),
        dialog<SetDirectlinkTableSheet>(
            "SetDirectlinkTableSheet_Previews",
            [](PreviewEnv &e, QWidget *h) { return new SetDirectlinkTableSheet(e.fileTable(), 0, {QString()}, h); }),
        dialog<OnOffSecureTableSheet>(
            "OnOffSecureTableSheet_Previews",
            [](PreviewEnv &e, QWidget *h) { return new OnOffSecureTableSheet(e.fileTable(), 0, {QString()}, h); }),
        dialog<DeleteConfirmTableSheet>(
            "DeleteConfirmTableSheet_Previews",
            [](PreviewEnv &e, QWidget *h) { return new DeleteConfirmTableSheet(e.fileTable(), {QString()}, h); }),
        dialog<MoveTableSheet>(
            "MoveTableSheet_Previews",
            [](PreviewEnv &e, QWidget *h) { return new MoveTableSheet(e.fileTable(), {QString()}, h); }),
        dialog<DuplicateTableSheet>(
            "DuplicateTableSheet_Previews",
            [](PreviewEnv &e, QWidget *h) { return new DuplicateTableSheet(e.fileTable(), QString(), h); }),
        // Downloads.
        page<TabDownload>("TabDownload_Previews", [](PreviewEnv &e) { return new TabDownload(e.downloader()); }),
        page<TabDownloading>("TabDownloading_Previews",
                             [](PreviewEnv &e) { return new TabDownloading(e.downloader()); }),
        page<TabDownloaded>("TabDownloaded_Previews", [](PreviewEnv &) { return new TabDownloaded; }),
        dialog<PopupDownloadUrl>(
            "PopupDownloadUrl_Previews",
            [](PreviewEnv &e, QWidget *h) { return new PopupDownloadUrl(e.downloader(), QString(), h); }),
        dialog<PopupDownloadMultiLink>(
            "PopupDownloadMultiLink_Previews",
            [](PreviewEnv &e, QWidget *h) { return new PopupDownloadMultiLink(e.downloader(), {QString()}, h); }),
        dialog<PopupDownloadFolderUrl>(
            "PopupDownloadFolderUrl_Previews",
            [](PreviewEnv &e, QWidget *h) { return new PopupDownloadFolderUrl(e.downloader(), QString(), h); }),
        // The folder-link dialog's message sheet, over its open dialog.
        dialog<SheetFolderDownloadView>("SheetFolderDownloadView_Previews",
                                        [](PreviewEnv &e, QWidget *h) {
                                            // Two dialogs are stacked here: the folder-link dialog
                                            // gets the host, and the sheet gets that dialog in
                                            // place of the host.
                                            auto *folderDialog =
                                                new PopupDownloadFolderUrl(e.downloader(), QString(), h);
                                            // showPreview() opens only the widget it gets back,
                                            // which is the sheet, so the dialog beneath has to be
                                            // opened here. open() returns at once, which lets the
                                            // builder go on to make the sheet.
                                            folderDialog->open();
                                            return new SheetFolderDownloadView(e.downloader(), folderDialog);
                                        }),
        dialog<AddView>("AddView_Previews", [](PreviewEnv &, QWidget *h) { return new AddView(h); }),
        // The rows, each as a row of its list.
        page<TabDownloading>("FileDownloading_Previews",
                             [](PreviewEnv &e) { return new TabDownloading(downloaderWithSampleRow(e)); }),
        page<TabDownloaded>("FileDownload_Previews",
                            [](PreviewEnv &e) { return new TabDownloaded(storeWithEmptyDownload(e)); }),
        // The history store of the previews.
        page<QWidget>("PersistenceController.preview", [](PreviewEnv &e) { return previewStoreList(e); }),
        // Uploads.
        page<TabUpload>("TabUpload_Previews",
                        [](PreviewEnv &e) { return new TabUpload(e.uploader(), e.downloader()); }),
        page<TabUploading>("TabUploading_Previews", [](PreviewEnv &e) { return new TabUploading(e.uploader()); }),
        page<TabUploaded>("TabUploaded_Previews", [](PreviewEnv &e) { return new TabUploaded(e.downloader()); }),
        dialog<PopupUpload>("PopupUpload_Previews",
                            [](PreviewEnv &e, QWidget *h) { return new PopupUpload(e.uploader(), {}, h); }),
        dialog<UploadFilePopup>("UploadFilePopup_Previews",
                                [](PreviewEnv &e, QWidget *h) {
                                    return new UploadFilePopup(e.uploader(), e.fileTable(), QStringLiteral("/aaaaa"),
                                                               {}, h);
                                }),
        // The upload rows: the running one's sample key has no entry in its fresh model, so
        // the list shows no row for it.
        page<TabUploading>("FileUploading_Previews", [](PreviewEnv &e) { return new TabUploading(e.uploader()); }),
        page<TabUploaded>("FileUploaded_Previews",
                          [](PreviewEnv &e) { return new TabUploaded(e.downloader(), storeWithEmptyUpload(e)); }),
        page<UploadLocationTree>("folderUploadItem_Previews", [](PreviewEnv &e) { return uploadNode(e.uploader()); }),
        // Following.
        page<TabFollowingFolder>("TabFollowingFolder_Previews",
                                 [](PreviewEnv &e) { return new TabFollowingFolder(e.following(), e.downloader()); }),
        page<FavoriteFileView>("FavoriteFileView_Previews",
                               [](PreviewEnv &e) { return new FavoriteFileView(e.following(), e.downloader()); }),
        page<FolderFollowList>("FolderFollowList_Previews",
                               [](PreviewEnv &e) { return new FolderFollowList(e.following()); }),
        page<TopFolderFollowList>("TopFolderFollowList_Previews",
                                  [](PreviewEnv &e) { return new TopFolderFollowList(e.following()); }),
        // No folder is opened in a fresh model: an empty title, and Reload and Follow disabled.
        page<FileFolderFollowList>(
            "FileFolderFollowList_Previews",
            [](PreviewEnv &e) { return new FileFolderFollowList(e.following(), e.downloader()); }),
    };
    return list;
}

// Builds the preview and shows it without waiting for it to close, then returns it so that the
// caller can follow or close it. Nothing here deletes the widget. The host must not be null when
// the builder makes a menu, since its position is read from the host.
QWidget *showPreview(const Preview &preview, PreviewEnv &env, QWidget *host)
{
    QWidget *w = preview.build(env, host);
    // The builder returns a plain QWidget pointer, so the kind is found by casting. Menus and
    // dialogs need their own ways of opening; anything else is treated as a page.
    if (auto *menu = qobject_cast<QMenu *>(w)) {
        // popup() expects screen coordinates, so the point 40 pixels right of and below the host's
        // top left corner is mapped to the screen first. Unlike exec(), it does not block.
        menu->popup(host->mapToGlobal(QPoint(40, 40)));
    } else if (auto *d = qobject_cast<QDialog *>(w)) {
        // open() makes the dialog modal to its parent window and returns immediately, whereas
        // exec() would hold up the return below until the dialog closed.
        d->open();
    } else {
        // Takes the larger of the hint and 900 by 600 in each direction separately: a hint of 1000
        // by 400 gives 1000 by 600, and an invalid hint of -1 by -1 gives 900 by 600. resize()
        // still respects the widget's own minimum and maximum, so a fixed-size screen such as
        // Login keeps its size.
        w->resize(w->sizeHint().expandedTo(QSize(900, 600)));
        w->show();
    }
    return w;
}

}  // namespace nuvexa::gui
