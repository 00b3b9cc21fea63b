#include "previews/previews.h"

#include "account/usermodel.h"
#include "browser/listfiletablemodel.h"
#include "download/popupdownloadmultilink.h"
#include "download/popupdownloadurl.h"
#include "download/tabdownload.h"
#include "download/tabdownloaded.h"
#include "download/tabdownloading.h"
#include "filetable/filetablesheets.h"
#include "filetable/foldertargetsheets.h"
#include "filetable/listfiletable.h"
#include "filetree/filedetail.h"
#include "filetree/filemanagermodel.h"
#include "filetree/tabfilemanager.h"
#include "filetree/targetsheets.h"
#include "filetree/treesheets.h"
#include "following/followingfoldermodel.h"
#include "following/tabfollowingfolder.h"
#include "login/login.h"
#include "transfers/downloadmodel.h"
#include "transfers/uploadmodel.h"
#include "upload/popupupload.h"
#include "upload/tabupload.h"
#include "upload/tabuploaded.h"
#include "upload/tabuploading.h"
#include "upload/uploadfilepopup.h"
#include "user/tabuserinfo.h"
#include "user/userdetail.h"
#include "user/userinfo.h"
#include "user/userresource.h"

namespace nuvexa::gui {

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

namespace {

template <typename W>
Preview page(const char *name, std::function<W *(PreviewEnv &)> make)
{
    return {QString::fromLatin1(name), [make](PreviewEnv &env, QWidget *) -> QWidget * { return make(env); }};
}

template <typename D>
Preview dialog(const char *name, std::function<D *(PreviewEnv &, QWidget *)> make)
{
    return {QString::fromLatin1(name), [make](PreviewEnv &env, QWidget *host) -> QWidget * { return make(env, host); }};
}

// The sample the design names for the sheet previews: a name, an item code or a folder.
const QString kSampleName = QStringLiteral("hihihihih");
const QString kSampleFolder = QStringLiteral("hihuihihu");
const QString kSampleCode = QStringLiteral("123123123");

}  // namespace

const QList<Preview> &allPreviews()
{
    static const QList<Preview> list{
        // The tree browser.
        page<TabFileManager>("TabFileManager_Previews",
                             [](PreviewEnv &e) { return new TabFileManager(e.fileManager(), e.downloader(), e.uploader()); }),
        page<FileDetail>("FileDetail_Previews", [](PreviewEnv &e) { return new FileDetail(e.fileManager(), nullptr, nullptr); }),
        dialog<MoveSheet>("MoveSheet_Previews", [](PreviewEnv &e, QWidget *h) { return new MoveSheet(e.fileManager(), h); }),
        dialog<DuplicateSheet>("DuplicateSheet_Previews",
                               [](PreviewEnv &e, QWidget *h) { return new DuplicateSheet(e.fileManager(), h); }),
        dialog<RenameSheet>("RenameSheet_Previews",
                            [](PreviewEnv &e, QWidget *h) { return new RenameSheet(e.fileManager(), kSampleName, h); }),
        dialog<CreateNewFolderSheet>("CreateNewFolderSheet_Previews", [](PreviewEnv &e, QWidget *h) {
            return new CreateNewFolderSheet(e.fileManager(), kSampleFolder, h);
        }),
        dialog<SetPasswordSheet>("SetPasswordSheet_Previews",
                                 [](PreviewEnv &e, QWidget *h) { return new SetPasswordSheet(e.fileManager(), h); }),
        dialog<SetDirectlinkSheet>("SetDirectlinkSheet_Previews",
                                   [](PreviewEnv &e, QWidget *h) { return new SetDirectlinkSheet(e.fileManager(), h); }),
        dialog<OnOffSecureSheet>("OnOffSecureSheet_Previews",
                                 [](PreviewEnv &e, QWidget *h) { return new OnOffSecureSheet(e.fileManager(), h); }),
        dialog<DeleteConfirmSheet>("DeleteConfirm_Previews", [](PreviewEnv &e, QWidget *h) {
            return new DeleteConfirmSheet(e.fileManager(), kSampleName, h);
        }),
        // Sign-in and account.
        page<Login>("Login_Previews", [](PreviewEnv &) { return new Login; }),
        page<UserInfo>("UserInfo_Previews", [](PreviewEnv &e) { return new UserInfo(e.user()); }),
        page<TabUserInfo>("TabUserInfo_Previews", [](PreviewEnv &e) { return new TabUserInfo(e.user()); }),
        page<UserDetail>("UserDetail_Previews", [](PreviewEnv &e) { return new UserDetail(e.user()); }),
        page<UserResource>("UserResource_Previews", [](PreviewEnv &e) { return new UserResource(e.user()); }),
        // The file table and its dialogs.
        page<ListFileTable>("ListFileTable_Previews",
                            [](PreviewEnv &e) { return new ListFileTable(e.downloader(), e.uploader()); }),
        dialog<CreateNewFolderTableSheet>("CreateNewFolderTableSheet_Previews", [](PreviewEnv &e, QWidget *h) {
            return new CreateNewFolderTableSheet(e.fileTable(), kSampleFolder, h);
        }),
        dialog<RenameTableSheet>("RenameTableSheet_Previews", [](PreviewEnv &e, QWidget *h) {
            return new RenameTableSheet(e.fileTable(), kSampleName, kSampleCode, h);
        }),
        dialog<SetPasswordTableSheet>("SetPasswordTableSheet_Previews", [](PreviewEnv &e, QWidget *h) {
            return new SetPasswordTableSheet(e.fileTable(), kSampleCode, false, h);
        }),
        dialog<SetDirectlinkTableSheet>("SetDirectlinkTableSheet_Previews", [](PreviewEnv &e, QWidget *h) {
            return new SetDirectlinkTableSheet(e.fileTable(), 1, {kSampleCode}, h);
        }),
        dialog<OnOffSecureTableSheet>("OnOffSecureTableSheet_Previews", [](PreviewEnv &e, QWidget *h) {
            return new OnOffSecureTableSheet(e.fileTable(), 1, {kSampleCode}, h);
        }),
        dialog<DeleteConfirmTableSheet>("DeleteConfirmTableSheet_Previews", [](PreviewEnv &e, QWidget *h) {
            return new DeleteConfirmTableSheet(e.fileTable(), {kSampleCode}, h);
        }),
        dialog<MoveTableSheet>("MoveTableSheet_Previews",
                               [](PreviewEnv &e, QWidget *h) { return new MoveTableSheet(e.fileTable(), {kSampleCode}, h); }),
        dialog<DuplicateTableSheet>("DuplicateTableSheet_Previews", [](PreviewEnv &e, QWidget *h) {
            return new DuplicateTableSheet(e.fileTable(), kSampleCode, h);
        }),
        // Downloads.
        page<TabDownload>("TabDownload_Previews", [](PreviewEnv &e) { return new TabDownload(e.downloader()); }),
        page<TabDownloading>("TabDownloading_Previews", [](PreviewEnv &e) { return new TabDownloading(e.downloader()); }),
        page<TabDownloaded>("TabDownloaded_Previews", [](PreviewEnv &) { return new TabDownloaded; }),
        dialog<PopupDownloadUrl>("PopupDownloadUrl_Previews",
                                 [](PreviewEnv &e, QWidget *h) { return new PopupDownloadUrl(e.downloader(), h); }),
        dialog<PopupDownloadMultiLink>("PopupDownloadMultiLink_Previews", [](PreviewEnv &e, QWidget *h) {
            return new PopupDownloadMultiLink(e.downloader(), {}, h);
        }),
        // Uploads.
        page<TabUpload>("TabUpload_Previews", [](PreviewEnv &e) { return new TabUpload(e.uploader(), e.downloader()); }),
        page<TabUploading>("TabUploading_Previews", [](PreviewEnv &e) { return new TabUploading(e.uploader()); }),
        page<TabUploaded>("TabUploaded_Previews", [](PreviewEnv &e) { return new TabUploaded(e.downloader()); }),
        dialog<PopupUpload>("PopupUpload_Previews", [](PreviewEnv &e, QWidget *h) { return new PopupUpload(e.uploader(), {}, h); }),
        dialog<UploadFilePopup>("UploadFilePopup_Previews", [](PreviewEnv &e, QWidget *h) {
            return new UploadFilePopup(e.uploader(), e.fileTable(), QString(), {}, h);
        }),
        // Following.
        page<TabFollowingFolder>("TabFollowingFolder_Previews",
                                 [](PreviewEnv &e) { return new TabFollowingFolder(e.following(), e.downloader()); }),
    };
    return list;
}

QList<QPair<QString, QString>> missingPreviews()
{
    const QString part = QStringLiteral("a part of a screen that has no widget of its own here");
    return {
        {QStringLiteral("Home_Previews"), QStringLiteral("the main window needs the application's shared models")},
        {QStringLiteral("AddView_Previews"), QStringLiteral("a menu of the download page, not a widget")},
        {QStringLiteral("SheetFolderDownloadView_Previews"), QStringLiteral("the folder-link dialog is not built yet")},
        {QStringLiteral("PopupDownloadFolderUrl_Previews"), QStringLiteral("the folder-link dialog is not built yet")},
        {QStringLiteral("FileDownload_Previews"), part},
        {QStringLiteral("FileDownloading_Previews"), part},
        {QStringLiteral("FileUploading_Previews"), part},
        {QStringLiteral("FileUploaded_Previews"), part},
        {QStringLiteral("folderUploadItem_Previews"), part},
        {QStringLiteral("FavoriteFileView_Previews"), part},
        {QStringLiteral("FileFolderFollowList_Previews"), part},
        {QStringLiteral("FolderFollowList_Previews"), part},
        {QStringLiteral("TopFolderFollowList_Previews"), part},
        {QStringLiteral("PersistenceController.preview"), QStringLiteral("the store has no in-memory preview form yet")},
    };
}

}  // namespace nuvexa::gui
