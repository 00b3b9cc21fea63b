// The download page, its dialogs and lists against the emulator, on the offscreen platform:
// enabling rules, requests and message sheets of each dialog, the folder chooser, the Watch
// menu with a fake player on PATH, row buttons by state, deleting rows, copying link codes
// and "Show in folder".
#include "emulatorfixture.h"
#include "menugesture.h"
#include "modeltester.h"
#include "outlinecheck.h"
#include "paintedtexts.h"
#include "replywait.h"
#include "shownboxes.h"
#include "tempdir.h"
#include "testenv.h"
#include "typedtext.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/downloads/downloadingtablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "core/downloads/videoplayermodel.h"
#include "core/store/persistencecontroller.h"
#include "core/transfers/finishedtablemodel.h"
#include "core/transfers/transferroles.h"
#include "core/uploads/uploadmodel.h"
#include "gui/app/historynotice.h"
#include "gui/components/lateoutcomes.h"
#include "gui/components/listsearchbar.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/outcomesbox.h"
#include "gui/components/transferlistview.h"
#include "gui/components/transferprogressdelegate.h"
#include "gui/download/downloaddialogparts.h"
#include "gui/download/downloadmessagesheet.h"
#include "gui/download/downloadopener.h"
#include "gui/download/popupdownloadfolderurl.h"
#include "gui/download/popupdownloadmultilink.h"
#include "gui/download/popupdownloadurl.h"
#include "gui/download/showinfolder.h"
#include "gui/download/tabdownload.h"
#include "gui/download/tabdownloaded.h"
#include "gui/download/tabdownloading.h"
#include "gui/upload/tabupload.h"
#include "gui/upload/tabuploaded.h"
#include "state.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::emu::Fault;
using nuvexa::test::EmulatorFixture;

namespace {

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The user of `email` in the store, as a sign-in adds it: its row id, or 0 when it could not be added.
qint64 addUser(PersistenceController &store, const QString &email)
{
    if (!store.insertUser({0, email, QString(), QUuid::createUuid()}))
        return 0;
    return store.fetchUsers(email).value_or(QList<UserEntity>()).value(0).rowId;
}

class FakeChooser : public FolderChooser {
public:
    std::optional<QString> answer;
    int calls = 0;
    QString startedIn;  // the folder the last asking showed first
    // Answers at once, as a user picking `answer` (nullopt: Cancel).
    void chooseFolder(const QString &startIn, std::function<void(const QString &)> chosen) override
    {
        ++calls;
        startedIn = startIn;
        if (answer)
            chosen(*answer);
    }
};

// Opens URLs handed to the desktop (offscreen has none) into a list.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

}  // namespace

class TestDownloadViews : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    std::unique_ptr<PersistenceController> m_store;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<DownloadModel> m_model;
    QWidget m_window;

    emu::Emulator &emu() { return m_emu->emulator(); }

    struct Remote {
        QString code, name, webLink;
    };
    Remote addFile(const QString &name, long long size, const std::string &parent = "0")
    {
        auto node = emu().state().createFile("1001", parent, name.toStdString(), {size, ""});
        if (!node)
            return {};
        return {QString::fromStdString(node->code), name,
                m_emu->baseUrl() + QStringLiteral("file/") + QString::fromStdString(node->code)};
    }
    QString sharedFolder(const QString &name, const QStringList &files, QStringList *links = nullptr)
    {
        auto folder = emu().state().createFolder("1001", "0", name.toStdString());
        if (!folder)
            return {};
        for (const QString &f : files) {
            const Remote r = addFile(f, 100, folder->code);
            if (links)
                *links << r.webLink;
        }
        return m_emu->baseUrl() + QStringLiteral("folder/") + QString::fromStdString(folder->code);
    }
    QStringList folderFiles() const
    {
        return QDir(m_folder->path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }
    template <typename Dialog>
    Dialog *openDialog(Dialog *d)
    {
        d->open();
        if (!QTest::qWaitForWindowExposed(d))
            return nullptr;
        return d;
    }
    static DownloadMessageSheet *sheetOf(QWidget *dialog)
    {
        for (auto *s : dialog->findChildren<DownloadMessageSheet *>())
            if (s->isVisible())
                return s;
        return nullptr;
    }
    // The single-link or the link-list dialog of `link`, open.
    DownloadDialog *openLinkDialog(bool single, const QString &link)
    {
        if (single)
            return openDialog<DownloadDialog>(new PopupDownloadUrl(m_model.get(), link, &m_window, m_store.get()));
        return openDialog<DownloadDialog>(new PopupDownloadMultiLink(m_model.get(), {link}, &m_window, m_store.get()));
    }
    // Leaves `dialog` while its call runs, as the user can: the single link by the title bar's
    // close button (the overlay takes the keys), the link list by the OK of its "Downloading"
    // sheet, which closes the dialog. Returns once it is gone.
    static void leaveWhileItsCallRuns(DownloadDialog *dialog, bool single)
    {
        QPointer<DownloadDialog> alive(dialog);
        if (single) {
            dialog->close();
        } else {
            QTRY_VERIFY(sheetOf(dialog));
            QTest::mouseClick(sheetOf(dialog)->okButton(), Qt::LeftButton);
        }
        QTRY_VERIFY(!alive);
    }
    // Clicks the box of a checklist row where the user would.
    static void clickCheckBox(QListWidget *list, int row)
    {
        QListWidgetItem *item = list->item(row);
        list->scrollToItem(item);
        QStyleOptionViewItem opt;
        opt.initFrom(list->viewport());
        opt.rect = list->visualItemRect(item);
        opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        opt.text = item->text();
        opt.checkState = item->checkState();
        opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        opt.widget = list;
        const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
    }
    // Opens a row's menu by a right click and clicks the entry named `action` in it. The click
    // goes to the window, as the platform delivers it (which is what makes the menu event).
    static void clickRowMenuEntry(TransferListView *list, const QModelIndex &row, const char *action)
    {
        QWidget *top = list->window();
        // Near the row's top edge: the menu is the row's own, not the one above.
        const QPoint at = list->viewport()->mapTo(top, list->visualRect(row).topLeft() + QPoint(20, 3));
        QTest::mousePress(top->windowHandle(), Qt::RightButton, {}, at);
        QTest::mouseRelease(top->windowHandle(), Qt::RightButton, {}, at);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction *entry = menu->findChild<QAction *>(QString::fromLatin1(action));
        QVERIFY(entry);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    }
    // Opens the menu of `row` by a right press in its middle; the menu, or null.
    static QMenu *rightClickRow(TransferListView *list, const QModelIndex &row)
    {
        return test::rightClickMenu(list, list->visualRect(row).center());
    }
    // The address requests are refused ("File not found"), each after `ms`.
    void refuseAddressesLate(int ms)
    {
        Fault slow;
        slow.delayMs = ms;
        slow.status = 200;
        slow.body = R"({"code":404,"msg":"File not found"})";
        slow.times = -1;
        emu().addFault("/api/session/download", slow);
    }
    int storageRequestsSent()
    {
        int n = 0;
        for (const auto &r : emu().requests())
            n += r.path.rfind("/storage/", 0) == 0 ? 1 : 0;
        return n;
    }
    static QStringList entryTexts(const QMenu *menu)
    {
        QStringList names;
        for (QAction *a : menu->actions())
            names << a->text();
        return names;
    }
    // Recorded as saved in `location` (empty: the test's folder).
    QList<DownloadedFileEntity> addRecords(const QList<std::pair<QString, bool>> &namesWithId,
                                           const QString &location = {})
    {
        const auto users = m_store->fetchUsers(EmulatorFixture::demoEmail());
        QList<DownloadedFileEntity> out;
        for (const auto &[name, withId] : namesWithId) {
            DownloadedFileEntity e;
            if (withId)
                e.id = QUuid::createUuid();
            e.name = name;
            e.linkCode = QStringLiteral("https://w/file/") + name;
            e.location = location.isEmpty() ? m_folder->path() : location;
            e.size = QStringLiteral("1 KB");
            e.ofUser = users->first().rowId;
            if (m_store->insertDownloaded(e))
                out << e;
        }
        return out;
    }

    // The two finished lists, each on its page, over one store: what a test needs of either.
    struct FinishedList {
        std::unique_ptr<QWidget> page;
        std::function<void()> showFinished;
        std::function<void()> showRunning;
        std::function<TransferListView *()> view;
        std::function<FinishedTableModel *()> table;
        // Records `names` for the user `owner` (rowid), as a finished transfer does.
        std::function<QList<QUuid>(qint64 owner, const QStringList &names)> record;
        std::function<bool(const QList<QUuid> &)> remove;
        std::function<QList<QUuid>(const QString &email)> stored;
    };
    FinishedList finishedList(const QString &which, PersistenceController *store, UploadModel *uploader)
    {
        FinishedList l;
        if (which == QLatin1String("downloaded")) {
            auto *page = new TabDownload(m_model.get(), nullptr, store);
            l.page.reset(page);
            l.showFinished = [page] { QTest::mouseClick(page->downloadedButton(), Qt::LeftButton); };
            l.showRunning = [page] { QTest::mouseClick(page->downloadingButton(), Qt::LeftButton); };
            l.view = [page] { return page->downloadedList() ? page->downloadedList()->list() : nullptr; };
            l.table = [page] { return page->downloadedList() ? page->downloadedList()->table() : nullptr; };
            l.record = [this, store](qint64 owner, const QStringList &names) {
                QList<DownloadedFileEntity> records;
                for (const QString &name : names)
                    records.append({QUuid::createUuid(), QStringLiteral("https://w/file/") + name, m_folder->path(),
                                    name, QStringLiteral("1 KB"), owner});
                QList<QUuid> ids;
                if (store->insertDownloaded(records))
                    for (const DownloadedFileEntity &e : records)
                        ids.append(e.id);
                return ids;
            };
            l.remove = [store](const QList<QUuid> &ids) { return store->deleteDownloaded(ids); };
            l.stored = [store](const QString &email) {
                QList<QUuid> ids;
                for (const DownloadedFileEntity &e :
                     store->fetchDownloaded(email).value_or(QList<DownloadedFileEntity>()))
                    ids.append(e.id);
                return ids;
            };
        } else {
            auto *page = new TabUpload(uploader, m_model.get(), nullptr, store);
            l.page.reset(page);
            l.showFinished = [page] { QTest::mouseClick(page->uploadedButton(), Qt::LeftButton); };
            l.showRunning = [page] { QTest::mouseClick(page->uploadingButton(), Qt::LeftButton); };
            l.view = [page] { return page->uploadedList() ? page->uploadedList()->view() : nullptr; };
            l.table = [page]() -> FinishedTableModel * {
                return page->uploadedList() ? qobject_cast<FinishedTableModel *>(page->uploadedList()->view()->model())
                                            : nullptr;
            };
            l.record = [store](qint64 owner, const QStringList &names) {
                QList<UploadedEntity> records;
                for (const QString &name : names)
                    records.append({QUuid::createUuid(), QStringLiteral("https://w/file/") + name,
                                    QStringLiteral("/Photos"), name, QStringLiteral("1 KB"), owner});
                QList<QUuid> ids;
                if (store->insertUploaded(records))
                    for (const UploadedEntity &e : records)
                        ids.append(e.id);
                return ids;
            };
            l.remove = [store](const QList<QUuid> &ids) { return store->deleteUploaded(ids); };
            l.stored = [store](const QString &email) {
                QList<QUuid> ids;
                for (const UploadedEntity &e : store->fetchUploaded(email).value_or(QList<UploadedEntity>()))
                    ids.append(e.id);
                return ids;
            };
        }
        l.page->resize(1000, 600);
        return l;
    }

    void finishedLists_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("downloaded") << QStringLiteral("downloaded");
        QTest::newRow("uploaded") << QStringLiteral("uploaded");
    }

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        m_store = std::make_unique<PersistenceController>(true);
        UserEntity user;
        user.email = EmulatorFixture::demoEmail();
        user.userId = QUuid::createUuid();
        QVERIFY(m_store->insertUser(user));
        m_window.resize(1000, 700);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void init()
    {
        m_emu->signIn();
        auto &settings = Settings::instance();
        settings.setLogDefaultSaveLocation(QString());
        LocalizationService::shared().setLanguage(Language::english_us);
        m_folder = std::make_unique<QTemporaryDir>();
        emu().clearFaults();
        emu().clearRequests();
        m_store->deleteAllDownloaded();
        m_model = std::make_unique<DownloadModel>();
    }

    void cleanup()
    {
        emu().clearFaults();
        QList<QPointer<QDialog>> dialogs;
        for (QDialog *d : m_window.findChildren<QDialog *>(Qt::FindDirectChildrenOnly))
            dialogs << d;
        for (const QPointer<QDialog> &d : dialogs)
            delete d.data();
        m_model.reset();
        ShowInFolder::setShowItemsCall({});
    }

    // ---- the single-link dialog ----

    void singleLinkEnablingAndPassword()
    {
        auto *d = openDialog(new PopupDownloadUrl(m_model.get(), QString(), &m_window, m_store.get()));
        QVERIFY(d);
        QVERIFY(d->linkField()->text().isEmpty());
        QVERIFY(!d->watchButton()->isEnabled());
        QVERIFY(!d->downloadButton()->isEnabled());
        QVERIFY(d->cancelButton()->isEnabled());
        QTest::keyClicks(d->linkField(), QStringLiteral("https://x/file/abc"));
        QCOMPARE(m_model->currentPopupLinkCodeDownloadUrl(), QStringLiteral("https://x/file/abc"));
        QVERIFY(d->watchButton()->isEnabled());
        QVERIFY(!d->downloadButton()->isEnabled());
        QTest::keyClicks(d->saveFolderRow()->pathField(), m_folder->path());
        QCOMPARE(m_model->currentPopupSystemSavingLocation(), m_folder->path());
        QVERIFY(d->downloadButton()->isEnabled());
        QVERIFY(d->downloadButton()->isDefault());
        // Revealing, typing and hiding the password forgets it.
        QVERIFY(!d->passwordField()->isVisible());
        d->passwordSwitch()->setChecked(true);
        QVERIFY(d->passwordField()->isVisible());
        QCOMPARE(d->passwordField()->echoMode(), QLineEdit::Password);
        QTest::keyClicks(d->passwordField(), QStringLiteral("secret"));
        d->passwordSwitch()->setChecked(false);
        d->passwordSwitch()->setChecked(true);
        QVERIFY(d->passwordField()->text().isEmpty());
        // Escape is Cancel: the link is cleared in the model and the dialog closes.
        QPointer<PopupDownloadUrl> alive(d);
        QTest::keyClick(d, Qt::Key_Escape);
        QTRY_VERIFY(!alive);
        QVERIFY(m_model->currentPopupLinkCodeDownloadUrl().isEmpty());
        // The folder stays for the next dialog of the run.
        auto *multi = openDialog(new PopupDownloadMultiLink(m_model.get(), {}, &m_window, m_store.get()));
        QCOMPARE(multi->saveFolderRow()->pathField()->text(), m_folder->path());
    }

    // The link, password and save-folder fields of the single-link and folder-link dialogs have
    // the dialogs' rounded gray outline around padded text, the focused one in the highlight.
    void fieldsHaveTheRoundedOutline_data()
    {
        QTest::addColumn<bool>("single");
        QTest::newRow("single link") << true;
        QTest::newRow("folder link") << false;
    }
    void fieldsHaveTheRoundedOutline()
    {
        QFETCH(bool, single);
        DownloadDialog *d = single
            ? openDialog<DownloadDialog>(new PopupDownloadUrl(m_model.get(), QString(), &m_window, m_store.get()))
            : openDialog<DownloadDialog>(
                new PopupDownloadFolderUrl(m_model.get(), QString(), &m_window, m_store.get()));
        QVERIFY(d);
        auto *link = d->findChild<QLineEdit *>(QStringLiteral("linkField"));
        QVERIFY(link);
        QList<QPair<QLineEdit *, int>> fields{{link, 10}, {d->saveFolderRow()->pathField(), 10}};
        if (single) {
            auto *withPassword = static_cast<PopupDownloadUrl *>(d);
            QTest::mouseClick(withPassword->passwordSwitch(), Qt::LeftButton, {},
                              withPassword->passwordSwitch()->rect().center());
            QTRY_VERIFY(withPassword->passwordField()->isVisible());
            fields.append({withPassword->passwordField(), 5});
        }
        for (const auto &field : std::as_const(fields)) {
            const QString fault = test::outlineFault(field.first, field.second);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        QTest::mouseClick(d->saveFolderRow()->pathField(), Qt::LeftButton);
        QTRY_VERIFY(d->saveFolderRow()->pathField()->hasFocus());
        for (const auto &field : std::as_const(fields)) {
            const QString fault = test::outlineFault(field.first, field.second);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        d->close();
    }

    void singleLinkDownloadsAndCloses()
    {
        const Remote file = addFile(QStringLiteral("report.pdf"), 5000);
        Settings::instance().setLogDefaultSaveLocation(m_folder->path());
        auto *d = openDialog(qobject_cast<PopupDownloadUrl *>(
            makeDownloadDialog(m_model.get(), DownloadPick::File, {file.webLink}, &m_window, m_store.get())));
        QVERIFY(d);
        // The remembered folder filled the path; the preset link shows.
        QCOMPARE(d->saveFolderRow()->pathField()->text(), m_folder->path());
        QCOMPARE(d->linkField()->text(), file.webLink);
        QPointer<PopupDownloadUrl> alive(d);
        QTest::mouseClick(d->downloadButton(), Qt::LeftButton);
        // Download stores "" (the model does not ask to remember the folder).
        QCOMPARE(Settings::instance().logDefaultSaveLocation(), QString());
        QCOMPARE(m_model->context(), m_store.get());
        QTRY_VERIFY(sheetOf(d));
        DownloadMessageSheet *sheet = sheetOf(d);
        QCOMPARE(sheet->size(), QSize(300, 150));
        QTRY_COMPARE(sheet->messageLabel()->text(), QStringLiteral("Downloading"));
        QVERIFY(!sheet->okButton()->isDefault() && !sheet->okButton()->autoDefault());
        QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive);
        QVERIFY(!m_model->successGetLinkStorage());
        QVERIFY(!m_model->isShowAlert() && !m_model->isLoadingData());
        QVERIFY(m_model->alertMsg().isEmpty());
        QVERIFY(m_model->currentPopupLinkCodeDownloadUrl().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(folderFiles(), QStringList{"report.pdf"}, 30000);
        QTRY_COMPARE(m_store->fetchDownloaded(EmulatorFixture::demoEmail())->size(), 1);
        // The single-link request carried the link and an empty password.
        bool sent = false;
        for (const auto &r : emu().requests())
            sent = sent
                || (r.path == "/api/session/download"
                    && QByteArray::fromStdString(r.body).contains("\"password\":\"\""));
        QVERIFY(sent);
    }

    void singleLinkFailuresKeepTheDialog_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder link") << "https://x/folder/abc"
                                     << "Can not download folder!";
        QTest::newRow("unknown file") << "FILE"
                                      << "";
    }
    void singleLinkFailuresKeepTheDialog()
    {
        QFETCH(QString, link);
        QFETCH(QString, message);
        if (link == QLatin1String("FILE"))
            link = m_emu->baseUrl() + QStringLiteral("file/NoSuchFile12");
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        auto *d = openDialog(new PopupDownloadUrl(m_model.get(), link, &m_window, m_store.get()));
        QPointer<PopupDownloadUrl> alive(d);
        QTest::keyClick(d->linkField(), Qt::Key_Return);  // Return is Download
        QTRY_VERIFY(sheetOf(d));
        if (!message.isEmpty())
            QCOMPARE(sheetOf(d)->messageLabel()->text(), message);
        else
            QTRY_VERIFY(!sheetOf(d)->messageLabel()->text().isEmpty() && !m_model->isLoadingData());
        QTest::mouseClick(sheetOf(d)->okButton(), Qt::LeftButton);
        QTest::qWait(50);  // a wrong close would come from a queued call: nothing to wait on
        QVERIFY(alive && alive->isVisible());
        QCOMPARE(d->linkField()->text(), link);
        QVERIFY(!d->loadingScreen()->isActive());
        QVERIFY(m_model->alertMsg().isEmpty());
        // The next Download opens the sheet again.
        QTest::keyClick(d->linkField(), Qt::Key_Return);
        QTRY_VERIFY(sheetOf(d));
    }

    // A folder link typed in the Vietnamese window is refused in Vietnamese by Download and by
    // Watch alike, with nothing sent.
    void folderLinkRefusedInTheInterfaceLanguageByBothButtons()
    {
        LocalizationService::shared().setLanguage(Language::vietnamese);
        const QString refusal = QStringLiteral("Không thể tải xuống thư mục!");
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        auto *d = openDialog(new PopupDownloadUrl(m_model.get(), QString(), &m_window, m_store.get()));
        QTest::keyClicks(d->linkField(), QStringLiteral("https://x/folder/abc"));
        QTest::mouseClick(d->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY(sheetOf(d));
        QCOMPARE(sheetOf(d)->messageLabel()->text(), refusal);
        QTest::mouseClick(sheetOf(d)->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!sheetOf(d));
        QVERIFY(test::chooseFromButtonMenu(d->watchButton(), QStringLiteral("VLC")));
        QTRY_VERIFY(d->videoAlert());
        QCOMPARE(d->videoAlert()->text(), refusal);
        d->videoAlert()->buttons().first()->click();
        QTRY_VERIFY(!d->videoAlert());
        QVERIFY(emu().requests().empty());
    }

    // A failure that arrives after the multi-link dialog closed with "Downloading" is shown
    // over the window; while a dialog is open, its own sheet shows it.
    void lateFailureWithoutDialog()
    {
        QWidget window;
        window.show();
        m_model->setLateOutcomes(WindowOutcomes::of(&window));
        const Remote a = addFile(QStringLiteral("late.txt"), 100);
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        refuseAddressesLate(400);
        auto *d = openDialog(new PopupDownloadMultiLink(m_model.get(), {a.webLink}, &window, m_store.get()));
        QTest::mouseClick(d->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY(sheetOf(d));
        QVERIFY(!window.findChild<QMessageBox *>());  // the sheet shows it, no second box
        QPointer<PopupDownloadMultiLink> alive(d);
        QTest::mouseClick(sheetOf(d)->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive);
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<OutcomesBox *>(), 30000);
        auto *box = window.findChild<OutcomesBox *>();
        QCOMPARE(box->lines(), QStringList{a.webLink + QStringLiteral(": File not found")});
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_model->isShowAlertPopupDownloadFileInFolder());
        QVERIFY(m_model->alertPopupDownloadFileInFolderMsg().isEmpty());
    }

    // A download keeps the folder and the store it was asked with. While the addresses of the
    // first download are held, the next dialog chooses another folder (typed, the way the user
    // can) and records into another store: once answered, every file of the first download lands
    // in its own folder and is recorded in its own store.
    void downloadKeepsTheFolderItWasAskedWith_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder link") << QStringLiteral("folder");
        QTest::newRow("link list") << QStringLiteral("list");
        QTest::newRow("single link") << QStringLiteral("single");
    }
    void downloadKeepsTheFolderItWasAskedWith()
    {
        QFETCH(QString, kind);
        QStringList links;
        const QString folderLink = sharedFolder(QStringLiteral("Held"), {"1.txt", "2.txt", "3.txt", "4.txt"}, &links);
        const Remote other = addFile(QStringLiteral("other.txt"), 100);
        QStringList expected{"1.txt", "2.txt", "3.txt", "4.txt"};
        if (kind == QLatin1String("single")) {
            links = links.mid(0, 1);
            expected = expected.mid(0, 1);
        }
        QTemporaryDir folderB;
        PersistenceController storeB(true);
        UserEntity user;
        user.email = EmulatorFixture::demoEmail();
        user.userId = QUuid::createUuid();
        QVERIFY(storeB.insertUser(user));
        // The first download's address requests wait until released.
        Fault held;
        held.stall = true;
        held.times = int(links.size());
        emu().addFault("/api/session/download", held);
        const auto typeFolder = [](DownloadDialog *d, const QString &path) {
            QLineEdit *field = d->saveFolderRow()->pathField();
            QTest::mouseClick(field, Qt::LeftButton);
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, path);
        };

        DownloadDialog *first = nullptr;
        if (kind == QLatin1String("folder")) {
            auto *f = openDialog(new PopupDownloadFolderUrl(m_model.get(), folderLink, &m_window, m_store.get()));
            QVERIFY(f);
            QTest::mouseClick(f->getListButton(), Qt::LeftButton);
            QTRY_COMPARE(f->checklist()->count(), 4);
            QTest::mouseClick(f->selectAllButton(), Qt::LeftButton);
            first = f;
        } else if (kind == QLatin1String("list")) {
            first = openDialog(new PopupDownloadMultiLink(m_model.get(), links, &m_window, m_store.get()));
        } else {
            first = openDialog(new PopupDownloadUrl(m_model.get(), links.first(), &m_window, m_store.get()));
        }
        QVERIFY(first);
        typeFolder(first, m_folder->path());
        QTest::mouseClick(first->downloadButton(), Qt::LeftButton);
        QTRY_COMPARE(test::requestsTo(emu(), "/api/session/download").size(), size_t(links.size()));
        leaveWhileItsCallRuns(first, kind == QLatin1String("single"));
        if (QTest::currentTestFailed())
            return;

        // The next download: another folder, another store; its own address is answered.
        auto *second = openDialog(new PopupDownloadMultiLink(m_model.get(), {other.webLink}, &m_window, &storeB));
        QVERIFY(second);
        typeFolder(second, folderB.path());
        QPointer<DownloadDialog> secondAlive(second);
        QTest::mouseClick(second->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folderB.filePath(QStringLiteral("other.txt"))), 30000);
        QTRY_VERIFY(sheetOf(second));
        QTest::mouseClick(sheetOf(second)->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!secondAlive);
        QCOMPARE(m_model->currentPopupSystemSavingLocation(), folderB.path());

        m_emu->clearFaults();  // the first download's addresses are answered now
        QTRY_COMPARE_WITH_TIMEOUT(folderFiles(), expected, 30000);
        QTRY_COMPARE(m_store->fetchDownloaded(EmulatorFixture::demoEmail())->size(), expected.size());
        const QList<DownloadedFileEntity> rows = *m_store->fetchDownloaded(EmulatorFixture::demoEmail());
        for (const DownloadedFileEntity &row : rows)
            QCOMPARE(row.location, m_folder->path());
        QTRY_COMPARE(storeB.fetchDownloaded(EmulatorFixture::demoEmail())->size(), 1);
        QCOMPARE(QDir(folderB.path()).entryList(QDir::Files), QStringList{"other.txt"});
        QTRY_VERIFY(m_model->listDownloadingFile().isEmpty());
    }

    // A link list or folder whose dialog was closed through its "Downloading" sheet has told
    // its success already: when its last address answers, no second box says it again.
    void closedListsSuccessIsNotToldAgain_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("link list") << false;
        QTest::newRow("folder link") << true;
    }
    void closedListsSuccessIsNotToldAgain()
    {
        QFETCH(bool, folder);
        m_model->setLateOutcomes(WindowOutcomes::of(&m_window));
        QStringList links;
        const QString folderLink = sharedFolder(QStringLiteral("Told"), {"a.txt", "b.txt"}, &links);
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        Fault held;
        held.stall = true;
        held.times = 2;
        emu().addFault("/api/session/download", held);
        DownloadDialog *d = nullptr;
        if (folder) {
            auto *f = openDialog(new PopupDownloadFolderUrl(m_model.get(), folderLink, &m_window, m_store.get()));
            QVERIFY(f);
            QTest::mouseClick(f->getListButton(), Qt::LeftButton);
            QTRY_COMPARE(f->checklist()->count(), 2);
            QTest::mouseClick(f->selectAllButton(), Qt::LeftButton);
            d = f;
        } else {
            d = openDialog(new PopupDownloadMultiLink(m_model.get(), links, &m_window, m_store.get()));
        }
        QVERIFY(d);
        QTest::mouseClick(d->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY(sheetOf(d));
        QTRY_COMPARE(sheetOf(d)->messageLabel()->text(), QStringLiteral("Downloading"));
        QTRY_COMPARE(test::requestsTo(emu(), "/api/session/download").size(), size_t(2));
        leaveWhileItsCallRuns(d, false);
        if (QTest::currentTestFailed())
            return;

        m_emu->clearFaults();
        // The last address was answered (and the call ended) before its file could land.
        QTRY_COMPARE_WITH_TIMEOUT(folderFiles(), (QStringList{"a.txt", "b.txt"}), 30000);
        QVERIFY(!m_window.findChild<OutcomesBox *>());
    }

    // A closed dialog's late refusal shows one line, link first, in a box that leaves the
    // window free: a click on the window still reaches it. A refusal without text reads
    // "Server error", never nothing.
    void lateRefusalBoxIsNotModal_data()
    {
        QTest::addColumn<bool>("single");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("linkTail");  // what the pasted link carries after its code
        QTest::newRow("single link") << true << "File not found"
                                     << "File not found"
                                     << "";
        QTest::newRow("link list") << false << "File not found"
                                   << "File not found"
                                   << "";
        QTest::newRow("single link, no text") << true << ""
                                              << "Server error"
                                              << "";
        QTest::newRow("link list, no text") << false << ""
                                            << "Server error"
                                            << "";
        // A pasted link that hides its end behind a right-to-left override shows as it is.
        QTest::newRow("link list, bidi override") << false << "File not found"
                                                  << "File not found" << QStringLiteral(u"\u202Eexe.txt");
    }
    void lateRefusalBoxIsNotModal()
    {
        QFETCH(bool, single);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QFETCH(QString, linkTail);
        m_model->setLateOutcomes(WindowOutcomes::of(&m_window));
        const Remote file = addFile(QStringLiteral("refused.txt"), 100);
        const QString link = file.webLink + linkTail;
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        Fault held;  // refused once released
        held.stall = true;
        held.status = 200;
        held.body = QStringLiteral(R"({"code":404,"msg":"%1"})").arg(message).toStdString();
        held.times = 1;
        emu().addFault("/api/session/download", held);
        DownloadDialog *d = openLinkDialog(single, link);
        QVERIFY(d);
        QTest::mouseClick(d->downloadButton(), Qt::LeftButton);
        QTRY_COMPARE(test::requestsTo(emu(), "/api/session/download").size(), size_t(1));
        leaveWhileItsCallRuns(d, single);
        if (QTest::currentTestFailed())
            return;

        m_emu->clearFaults();
        OutcomesBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = m_window.findChild<OutcomesBox *>()) != nullptr, 30000);
        QTRY_COMPARE(
            box->lines(),
            QStringList{file.webLink + QString(linkTail).remove(QChar(0x202E)) + QStringLiteral(": ") + shown});
        QVERIFY(box->showsError());
        QVERIFY(box->isVisible());
        // The window under the box still takes the user's click.
        QPushButton probe(QStringLiteral("probe"), &m_window);
        probe.move(10, 10);
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        QSignalSpy clicked(&probe, &QPushButton::clicked);
        const QPoint at = probe.mapTo(&m_window, probe.rect().center());
        QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(clicked.count(), 1);
        QVERIFY(!QApplication::activeModalWidget());
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_window.findChild<OutcomesBox *>());
    }

    // Each download dialog follows its own calls. A dialog closed while its request runs leaves
    // nothing of it to the next dialog of its kind: the new one opens without the busy overlay,
    // its Cancel works, and the late refusal shows over the window, not in its sheet.
    void lateOutcomeReachesNoLaterDialog_data()
    {
        QTest::addColumn<bool>("single");
        QTest::newRow("single link") << true;
        QTest::newRow("multi link") << false;
    }
    void lateOutcomeReachesNoLaterDialog()
    {
        QFETCH(bool, single);
        m_model->setLateOutcomes(WindowOutcomes::of(&m_window));
        const Remote file = addFile(QStringLiteral("late.txt"), 100);
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        refuseAddressesLate(1500);
        DownloadDialog *first = openLinkDialog(single, file.webLink);
        QVERIFY(first);
        QTest::mouseClick(first->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY(first->loadingScreen()->isActive());
        leaveWhileItsCallRuns(first, single);
        if (QTest::currentTestFailed())
            return;

        DownloadDialog *second = openLinkDialog(single, file.webLink);
        QVERIFY(second);
        QPointer<DownloadDialog> secondAlive(second);
        QVERIFY(!second->loadingScreen()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(m_window.findChild<OutcomesBox *>(), 30000);
        QCOMPARE(m_window.findChild<OutcomesBox *>()->lines(),
                 QStringList{file.webLink + QStringLiteral(": File not found")});
        QVERIFY(!sheetOf(second));
        QVERIFY(!second->loadingScreen()->isActive());
        QTest::keyClick(second, Qt::Key_Escape);
        QTRY_VERIFY(!secondAlive);
    }

    // A link list whose dialog has gone, replaced by a newer list: each of its late failures
    // adds a line to the one box over the window, none replaces another, and the newer list's
    // dialog shows none of them.
    void supersededListKeepsEveryFailure()
    {
        m_model->setLateOutcomes(WindowOutcomes::of(&m_window));
        const Remote a = addFile(QStringLiteral("a.txt"), 100);
        const Remote b = addFile(QStringLiteral("b.txt"), 100);
        const Remote c = addFile(QStringLiteral("c.txt"), 100);
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        // The older list's two address requests are held, then refused when released.
        Fault held;
        held.stall = true;
        held.status = 200;
        held.body = R"({"code":404,"msg":"File not found"})";
        held.times = 2;
        emu().addFault("/api/session/download", held);
        const auto addressRequests = [this] { return test::requestsTo(emu(), "/api/session/download").size(); };

        auto *older =
            openDialog(new PopupDownloadMultiLink(m_model.get(), {a.webLink, b.webLink}, &m_window, m_store.get()));
        QVERIFY(older);
        QPointer<PopupDownloadMultiLink> olderAlive(older);
        QTest::mouseClick(older->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY(sheetOf(older));  // "Downloading"; its OK closes the dialog
        QTRY_COMPARE(addressRequests(), size_t(2));
        QTest::mouseClick(sheetOf(older)->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!olderAlive);

        auto *newer = openDialog(new PopupDownloadMultiLink(m_model.get(), {c.webLink}, &m_window, m_store.get()));
        QVERIFY(newer);
        QTest::mouseClick(newer->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY(sheetOf(newer));
        QTRY_VERIFY(folderFiles().contains(QStringLiteral("c.txt")));  // the newer list downloads

        m_emu->clearFaults();  // the older list's refusals arrive now
        OutcomesBox *box = nullptr;
        QTRY_VERIFY((box = m_window.findChild<OutcomesBox *>(QStringLiteral("linkListOutcomes"))) != nullptr);
        QTRY_COMPARE(box->lines().size(), 2);
        QStringList lines = box->lines();
        QStringList expected{a.webLink + QStringLiteral(": File not found"),
                             b.webLink + QStringLiteral(": File not found")};
        lines.sort();
        expected.sort();
        QCOMPARE(lines, expected);
        QCOMPARE(m_window.findChildren<OutcomesBox *>().size(), 1);
        QVERIFY(box->showsError());
        QCOMPARE(sheetOf(newer)->messageLabel()->text(), QStringLiteral("Downloading"));
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_window.findChild<OutcomesBox *>());
        // The message is the newer list's, whose sheet still shows it.
        QVERIFY(m_model->isShowAlertPopupDownloadFileInFolder());
        QCOMPARE(m_model->alertPopupDownloadFileInFolderMsg(), QStringLiteral("Downloading"));
    }

    // A link list of many files whose address requests the service answers, after a few, late
    // with "session gone": the service's message is told once with how many files did not
    // start, where the user looks. With the dialog left through its "Downloading" sheet, in
    // the window's box; with it open, in its sheet, whose first count is the final one, once
    // the overlay is off. The user stays signed in.
    void sessionEndOfALinkList_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("dialog closed") << true;
        QTest::newRow("dialog open") << false;
    }
    void sessionEndOfALinkList()
    {
        QFETCH(bool, closed);
        constexpr int kFiles = 400;
        constexpr int kAnswered = 3;
        m_model->setLateOutcomes(WindowOutcomes::of(&m_window));
        QStringList names;
        for (int i = 0; i < kFiles; ++i)
            names << QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        QStringList links;
        QVERIFY(!sharedFolder(QStringLiteral("Many"), names, &links).isEmpty());
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        Fault asUsual;  // the first ones are answered as usual
        asUsual.times = kAnswered;
        emu().addFault("/api/session/download", asUsual);
        Fault gone;
        gone.expireSession = true;
        gone.delayMs = closed ? 1500 : 300;  // time to leave the dialog first
        gone.times = -1;
        emu().addFault("/api/session/download", gone);
        const QString told = QStringLiteral("Session expired\nFiles not started: %1").arg(kFiles - kAnswered);

        auto *d = openDialog(new PopupDownloadMultiLink(m_model.get(), links, &m_window, m_store.get()));
        QVERIFY(d);
        QPointer<PopupDownloadMultiLink> alive(d);
        QTest::mouseClick(d->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY(sheetOf(d));
        QCOMPARE(sheetOf(d)->messageLabel()->text(), QStringLiteral("Downloading"));
        if (closed) {
            leaveWhileItsCallRuns(d, false);
            if (QTest::currentTestFailed())
                return;
            OutcomesBox *box = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                (box = m_window.findChild<OutcomesBox *>(QStringLiteral("linkListOutcomes"))) != nullptr, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(box->textArea()->toPlainText().contains(QLatin1String("Files not started")),
                                     30000);
            QCOMPARE(box->textArea()->toPlainText(), told);
            QVERIFY(box->showsError());
            QCOMPARE(m_window.findChildren<OutcomesBox *>().size(), 1);
            QTest::mouseClick(box->okButton(), Qt::LeftButton);
            QTRY_VERIFY(!m_window.findChild<OutcomesBox *>());
        } else {
            // Read as the window shows it, each turn of the event loop, from "Downloading" on.
            QString firstCount;
            for (int turns = 0; firstCount.isEmpty() && alive && turns < 60000; ++turns) {
                QTest::qWait(1);
                if (DownloadMessageSheet *sheet = sheetOf(d)) {
                    const QString shown = sheet->messageLabel()->text();
                    if (shown.contains(QLatin1String("Files not started")))
                        firstCount = shown;
                }
            }
            QCOMPARE(firstCount, told);
            QTRY_VERIFY(!d->loadingScreen()->isActive());
            QCOMPARE(sheetOf(d)->messageLabel()->text(), told);
            QVERIFY(!m_window.findChild<OutcomesBox *>());
            QTest::mouseClick(sheetOf(d)->okButton(), Qt::LeftButton);
            QTRY_VERIFY(!alive);
        }
        QVERIFY(Settings::instance().logIsLogin());
        QTRY_COMPARE_WITH_TIMEOUT(folderFiles().size(), kAnswered, 30000);
    }

    // A call whose dialog has gone answers over the window, and the model's flags stay as the
    // later dialog's call set them: its message, its started download, its busy state; the later
    // dialog's OK then puts them to rest.
    void lateOutcomeLeavesTheLaterCallsFlags_data()
    {
        QTest::addColumn<bool>("single");
        QTest::newRow("single link") << true;
        QTest::newRow("link list") << false;
    }
    void lateOutcomeLeavesTheLaterCallsFlags()
    {
        QFETCH(bool, single);
        m_model->setLateOutcomes(WindowOutcomes::of(&m_window));
        const Remote early = addFile(QStringLiteral("early.txt"), 100);
        const Remote later = addFile(QStringLiteral("later.txt"), 100);
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        Fault held;  // the first address request, refused once released
        held.stall = true;
        held.status = 200;
        held.body = R"({"code":404,"msg":"File not found"})";
        held.times = 1;
        emu().addFault("/api/session/download", held);
        const auto message = [&] {
            return single ? m_model->alertMsg() : m_model->alertPopupDownloadFileInFolderMsg();
        };
        const auto shown = [&] {
            return single ? m_model->isShowAlert() : m_model->isShowAlertPopupDownloadFileInFolder();
        };
        const auto loading = [&] { return single ? m_model->isLoadingData() : m_model->isLoadingFileInFolderData(); };

        DownloadDialog *first = openLinkDialog(single, early.webLink);
        QVERIFY(first);
        QTest::mouseClick(first->downloadButton(), Qt::LeftButton);
        QTRY_COMPARE(test::requestsTo(emu(), "/api/session/download").size(), size_t(1));  // held there
        leaveWhileItsCallRuns(first, single);
        if (QTest::currentTestFailed())
            return;

        DownloadDialog *second = openLinkDialog(single, later.webLink);
        QVERIFY(second);
        QPointer<DownloadDialog> secondAlive(second);
        QTest::mouseClick(second->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY(sheetOf(second));
        QTRY_VERIFY_WITH_TIMEOUT(folderFiles().contains(QStringLiteral("later.txt")), 30000);
        QTRY_VERIFY(!second->loadingScreen()->isActive());
        QCOMPARE(message(), QStringLiteral("Downloading"));
        QVERIFY(shown());
        QVERIFY(!loading());

        m_emu->clearFaults();  // the first call's refusal arrives now
        OutcomesBox *box = nullptr;
        const QString boxName = single ? QStringLiteral("singleLinkOutcomes") : QStringLiteral("linkListOutcomes");
        QTRY_VERIFY_WITH_TIMEOUT((box = m_window.findChild<OutcomesBox *>(boxName)) != nullptr, 30000);
        QCOMPARE(box->lines(), QStringList{early.webLink + QStringLiteral(": File not found")});
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_window.findChild<OutcomesBox *>());
        QCOMPARE(message(), QStringLiteral("Downloading"));
        QVERIFY(shown());
        QVERIFY(!loading());
        if (single)
            QVERIFY(m_model->successGetLinkStorage());
        QCOMPARE(sheetOf(second)->messageLabel()->text(), QStringLiteral("Downloading"));

        QTest::mouseClick(sheetOf(second)->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!secondAlive);
        QVERIFY(!shown() && message().isEmpty() && !loading());
        QVERIFY(!m_model->successGetLinkStorage());
    }

    // A single link whose dialog was closed while its address was asked for: the download it
    // starts later is told over the window with the information icon; a refusal with the
    // warning.
    void closedSingleLinkOutcomeIcon_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("started") << false;
        QTest::newRow("refused") << true;
    }
    void closedSingleLinkOutcomeIcon()
    {
        QFETCH(bool, refused);
        m_model->setLateOutcomes(WindowOutcomes::of(&m_window));
        const Remote file = addFile(QStringLiteral("later.txt"), 100);
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        Fault held;  // answered once the dialog has gone
        held.stall = true;
        if (refused) {
            held.status = 404;
            held.body = R"({"code":404,"msg":"File not found"})";
        }
        emu().addFault("/api/session/download", held);
        auto *d = openDialog(new PopupDownloadUrl(m_model.get(), file.webLink, &m_window, m_store.get()));
        QVERIFY(d);
        QPointer<PopupDownloadUrl> alive(d);
        QTest::mouseClick(d->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY(d->loadingScreen()->isActive());
        QTRY_COMPARE(test::requestsTo(emu(), "/api/session/download").size(), size_t(1));  // held there
        d->close();  // the title bar's close button: the overlay takes the keys
        QTRY_VERIFY(!alive);

        m_emu->clearFaults();
        OutcomesBox *box = nullptr;
        QTRY_VERIFY((box = m_window.findChild<OutcomesBox *>(QStringLiteral("singleLinkOutcomes"))) != nullptr);
        const QString outcome = refused ? QStringLiteral("File not found") : QStringLiteral("Downloading");
        QCOMPARE(box->lines(), QStringList{file.webLink + QStringLiteral(": ") + outcome});
        const auto *icon = box->findChild<QLabel *>(QStringLiteral("outcomeIcon"));
        QVERIFY(icon);
        const auto shown = refused ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation;
        const QSize size = icon->pixmap().size();
        QCOMPARE(icon->pixmap().toImage(), box->style()->standardIcon(shown, nullptr, box).pixmap(size).toImage());
        if (!refused)
            QTRY_VERIFY(folderFiles().contains(QStringLiteral("later.txt")));
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_window.findChild<OutcomesBox *>());
        QVERIFY(!m_model->isShowAlert());
    }

    // Escape under the busy overlay is the dialog's Cancel: the dialog goes at once and its
    // request runs on, its late refusal shown over the window as any closed dialog's. Every
    // other key stays with the overlay: Return starts nothing more.
    void escapeUnderTheOverlayCancels()
    {
        m_model->setLateOutcomes(WindowOutcomes::of(&m_window));
        const Remote file = addFile(QStringLiteral("late.txt"), 100);
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        refuseAddressesLate(1500);
        auto *d = openDialog(new PopupDownloadUrl(m_model.get(), file.webLink, &m_window, m_store.get()));
        QVERIFY(d);
        QPointer<PopupDownloadUrl> alive(d);
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        QTest::mouseClick(d->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY(d->loadingScreen()->isActive());
        QTRY_COMPARE(QApplication::focusWidget(), d->loadingScreen());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(alive);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!alive);
        OutcomesBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (box = m_window.findChild<OutcomesBox *>(QStringLiteral("singleLinkOutcomes"))) != nullptr, 30000);
        QCOMPARE(box->lines(), QStringList{file.webLink + QStringLiteral(": File not found")});
        int sent = 0;
        for (const auto &r : emu().requests())
            sent += r.path == "/api/session/download" ? 1 : 0;
        QCOMPARE(sent, 1);
    }

    // The model's current link at every step: written by the opener, changed by typing in the
    // link field, emptied by the single-link dialog's Cancel and by its closing after a started
    // download, kept by the folder-link dialog, and the link the Download page's dialogs start
    // with (the page writes none).
    void currentLinkAtEveryStep()
    {
        const Remote file = addFile(QStringLiteral("one.txt"), 100);
        const QString folder = sharedFolder(QStringLiteral("Shared"), {QStringLiteral("x.txt")});
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        const auto current = [this] { return m_model->currentPopupLinkCodeDownloadUrl(); };
        const auto openFile = [&] {
            auto *d = qobject_cast<PopupDownloadUrl *>(
                makeDownloadDialog(m_model.get(), DownloadPick::File, {file.webLink}, &m_window, m_store.get()));
            return d && current() == file.webLink ? openDialog(d) : nullptr;
        };

        PopupDownloadUrl *d = openFile();
        QVERIFY(d);
        QCOMPARE(d->linkField()->text(), file.webLink);
        QTest::keyClick(d->linkField(), Qt::Key_End);
        QTest::keyClick(d->linkField(), Qt::Key_Backspace);
        QCOMPARE(current(), file.webLink.chopped(1));
        QPointer<QDialog> alive(d);
        QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive);
        QCOMPARE(current(), QString());

        d = openFile();
        QVERIFY(d);
        alive = d;
        QTest::mouseClick(d->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY(sheetOf(d));
        QTRY_COMPARE(sheetOf(d)->messageLabel()->text(), QStringLiteral("Downloading"));
        QCOMPARE(current(), file.webLink);
        QTest::mouseClick(sheetOf(d)->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive);
        QCOMPARE(current(), QString());

        // The folder-link dialog keeps its link in the model when it goes.
        auto *f = openDialog(qobject_cast<PopupDownloadFolderUrl *>(
            makeDownloadDialog(m_model.get(), DownloadPick::Folder, {folder}, &m_window, m_store.get())));
        QVERIFY(f);
        QCOMPARE(f->linkField()->text(), folder);
        alive = f;
        QTest::keyClick(f, Qt::Key_Escape);
        QTRY_VERIFY(!alive);
        QCOMPARE(current(), folder);

        TabDownload page(m_model.get(), nullptr, m_store.get());
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(test::chooseFromButtonMenu(page.downloadButton(), QStringLiteral("downloadFolderAction")));
        QTRY_VERIFY(page.folderPopup() && page.folderPopup()->isVisible());
        QCOMPARE(page.folderPopup()->linkField()->text(), folder);
        QTest::keyClick(page.folderPopup(), Qt::Key_Escape);
        QTRY_VERIFY(!page.folderPopup());
        QVERIFY(test::chooseFromButtonMenu(page.downloadButton(), QStringLiteral("downloadFileAction")));
        QTRY_VERIFY(page.downloadPopup() && page.downloadPopup()->isVisible());
        QCOMPARE(page.downloadPopup()->linkField()->text(), folder);
        QCOMPARE(current(), folder);
        QTest::keyClick(page.downloadPopup(), Qt::Key_Escape);
        QTRY_VERIFY(!page.downloadPopup());
        QCOMPARE(current(), QString());
        QVERIFY(test::chooseFromButtonMenu(page.downloadButton(), QStringLiteral("downloadFolderAction")));
        QTRY_VERIFY(page.folderPopup() && page.folderPopup()->isVisible());
        QCOMPARE(page.folderPopup()->linkField()->text(), QString());
        QTest::keyClick(page.folderPopup(), Qt::Key_Escape);
        QTRY_VERIFY(!page.folderPopup());
    }

    // ---- the save folder chooser ----

    void folderButtonAsksTheChooser()
    {
        FakeChooser chooser;
        m_model->setFolderChooser(&chooser);
        auto *d =
            openDialog(new PopupDownloadMultiLink(m_model.get(), {QStringLiteral("a")}, &m_window, m_store.get()));
        QVERIFY(!d->downloadButton()->isEnabled());
        chooser.answer = std::nullopt;  // Cancel changes nothing
        QTest::mouseClick(d->saveFolderRow()->folderButton(), Qt::LeftButton);
        QCOMPARE(chooser.calls, 1);
        QVERIFY(d->saveFolderRow()->pathField()->text().isEmpty());
        chooser.answer = m_folder->path();
        QTest::mouseClick(d->saveFolderRow()->folderButton(), Qt::LeftButton);
        QCOMPARE(d->saveFolderRow()->pathField()->text(), QDir::cleanPath(m_folder->path()));
        QVERIFY(d->downloadButton()->isEnabled());
        m_model->setFolderChooser(nullptr);
    }

    // The chooser opens in the folder the downloads go to now; without one (or when it is
    // gone), in the user's Downloads folder, never in the folder the program was started from.
    void folderButtonOpensTheChooserInTheSaveFolder()
    {
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QVERIFY(QDir().mkpath(downloads));
        QVERIFY(QDir::currentPath() != QDir(downloads).absolutePath());
        auto *d = openDialog(new PopupDownloadUrl(m_model.get(), QString(), &m_window, m_store.get()));
        QLineEdit *path = d->saveFolderRow()->pathField();
        const auto startedIn = [&] {
            FileDialogFolderChooser chooser(d);
            m_model->setFolderChooser(&chooser);
            QTest::mouseClick(d->saveFolderRow()->folderButton(), Qt::LeftButton);
            QFileDialog *dialog = nullptr;
            (void)QTest::qWaitFor(
                [&] { return (dialog = d->findChild<QFileDialog *>(QStringLiteral("saveFolderDialog"))) != nullptr; },
                test::kWaitMs);
            const QString shown = dialog ? dialog->directory().absolutePath() : QStringLiteral("no dialog");
            delete dialog;
            m_model->setFolderChooser(nullptr);
            return shown;
        };
        QVERIFY(path->text().isEmpty());
        QCOMPARE(startedIn(), QDir(downloads).absolutePath());
        QTest::keyClicks(path, m_folder->path());
        QCOMPARE(startedIn(), QDir(m_folder->path()).absolutePath());
        path->clear();
        QTest::keyClicks(path, m_folder->filePath(QStringLiteral("gone")));
        QCOMPARE(startedIn(), QDir(downloads).absolutePath());
        // A folder picked before is where the next asking starts.
        QDir(m_folder->path()).mkdir(QStringLiteral("picked"));
        FakeChooser fake;
        m_model->setFolderChooser(&fake);
        fake.answer = m_folder->filePath(QStringLiteral("picked"));
        QTest::mouseClick(d->saveFolderRow()->folderButton(), Qt::LeftButton);
        QCOMPARE(fake.startedIn, QDir(downloads).absolutePath());
        QTest::mouseClick(d->saveFolderRow()->folderButton(), Qt::LeftButton);
        QCOMPARE(fake.startedIn, QDir::cleanPath(m_folder->filePath(QStringLiteral("picked"))));
        m_model->setFolderChooser(nullptr);
    }

    void fileDialogChooser()
    {
        FileDialogFolderChooser chooser(&m_window);
        const QString target = QDir::cleanPath(m_folder->path());
        QDir(target).mkdir(QStringLiteral(".hidden"));
        // Accepting with a folder gives it; Cancel gives nothing.
        for (bool accept : {true, false}) {
            std::optional<QString> chosen;
            // Asking returns at once: the dialog is open (window-modal), not run modally.
            chooser.chooseFolder(target, [&](const QString &folder) { chosen = folder; });
            QFileDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = m_window.findChild<QFileDialog *>(QStringLiteral("saveFolderDialog"))) != nullptr
                        && dialog->isVisible());
            QCOMPARE(dialog->windowModality(), Qt::WindowModal);
            QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
            QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
            QVERIFY(dialog->filter() & QDir::Hidden);
            QCOMPARE(dialog->directory().absolutePath(), target);  // it opens where it is told
            QPointer<QFileDialog> gone(dialog);
            if (accept)
                static_cast<QDialog *>(dialog)->accept();
            else
                dialog->reject();
            QTRY_VERIFY(!gone);  // closed and deleted
            if (accept)
                QCOMPARE(chosen.value_or(QString()), target);
            else
                QVERIFY(!chosen);
        }
    }

    // ---- the Watch menu ----

    void watchStartsThePlayerOnPath()
    {
        const Remote video = addFile(QStringLiteral("clip.mp4"), 3000);
        QTemporaryDir bin;
        const QString out = bin.filePath(QStringLiteral("args.txt"));
        QFile script(bin.filePath(QStringLiteral("vlc")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '%1'\n").arg(out).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);

        auto *d = openDialog(new PopupDownloadUrl(m_model.get(), video.webLink, &m_window, m_store.get()));
        QCOMPARE(d->watchMenu()->actions().size(), 2);
        QCOMPARE(d->watchMenu()->actions().at(0)->text(), QStringLiteral("VLC"));
        QCOMPARE(d->watchMenu()->actions().at(1)->text(), QStringLiteral("IINA"));
        QVERIFY(test::chooseFromButtonMenu(d->watchButton(), QStringLiteral("VLC")));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out).size() > 0, 30000);
        QFile result(out);
        QVERIFY(result.open(QIODevice::ReadOnly));
        const QString got = QString::fromUtf8(result.readAll());
        QVERIFY2(got.startsWith(QStringLiteral("1|https://127.0.0.1:")), qPrintable(got));
        QVERIFY(got.contains(video.code));

        // IINA is nowhere: the address is resolved, then the alert says so.
        QVERIFY(test::chooseFromButtonMenu(d->watchButton(), QStringLiteral("IINA")));
        QTRY_VERIFY(d->videoAlert());
        QCOMPARE(d->videoAlert()->text(), QStringLiteral("Player is not installed in Application"));
        d->videoAlert()->button(QMessageBox::Ok) ? d->videoAlert()->button(QMessageBox::Ok)->click()
                                                 : d->videoAlert()->buttons().first()->click();
        QTRY_VERIFY(!d->videoAlert());
        qputenv("PATH", oldPath);

        // A folder link: the model's message, at once.
        d->linkField()->selectAll();
        QTest::keyClicks(d->linkField(), QStringLiteral("https://x/folder/abc"));
        QVERIFY(test::chooseFromButtonMenu(d->watchButton(), QStringLiteral("VLC")));
        QTRY_VERIFY(d->videoAlert());
        QCOMPARE(d->videoAlert()->text(), QStringLiteral("Can not download folder!"));
    }

    // ---- the multi-link dialog ----

    void multiLinkDownloadsEveryLink()
    {
        const Remote a = addFile(QStringLiteral("a.txt"), 300);
        const Remote b = addFile(QStringLiteral("b.txt"), 400);
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        auto *d =
            openDialog(new PopupDownloadMultiLink(m_model.get(), {a.webLink, b.webLink}, &m_window, m_store.get()));
        QCOMPARE(m_model->listFileSelectedToDownload(), (QStringList{a.webLink, b.webLink}));
        QVERIFY(d->downloadButton()->isEnabled());
        // Clearing the path disables Download.
        d->saveFolderRow()->pathField()->selectAll();
        QTest::keyClick(d->saveFolderRow()->pathField(), Qt::Key_Delete);
        QVERIFY(!d->downloadButton()->isEnabled());
        QTest::keyClicks(d->saveFolderRow()->pathField(), m_folder->path());
        QPointer<PopupDownloadMultiLink> alive(d);
        QTest::mouseClick(d->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY(sheetOf(d));
        QCOMPARE(sheetOf(d)->messageLabel()->text(), QStringLiteral("Downloading"));
        QTest::mouseClick(sheetOf(d)->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive);
        QVERIFY(m_model->listFileSelectedToDownload().isEmpty());
        QVERIFY(!m_model->isLoadingFileInFolderData() && !m_model->isShowAlertPopupDownloadFileInFolder());
        QTRY_COMPARE_WITH_TIMEOUT(folderFiles(), (QStringList{"a.txt", "b.txt"}), 30000);
    }

    // ---- the folder-link dialog ----

    void folderLinkChecklist()
    {
        QStringList links;
        const QString folder = sharedFolder(QStringLiteral("Pics"), {"b.jpg", "a.jpg", "c.jpg"}, &links);
        auto *d = openDialog(new PopupDownloadFolderUrl(m_model.get(), QString(), &m_window, m_store.get()));
        QVERIFY(!d->getListButton()->isEnabled());
        QTest::keyClicks(d->linkField(), QStringLiteral(" "));
        QVERIFY(d->getListButton()->isEnabled());  // blanks count
        d->linkField()->clear();
        QTest::keyClicks(d->linkField(), folder);
        QTest::mouseClick(d->getListButton(), Qt::LeftButton);
        QTRY_COMPARE(d->checklist()->count(), 3);
        QCOMPARE(d->checklist()->item(0)->text(), QStringLiteral("a.jpg"));  // by name
        QCOMPARE(d->checklist()->item(2)->text(), QStringLiteral("c.jpg"));
        const QString keyA = d->checklist()->item(0)->data(Qt::UserRole + 1).toString();
        const QString keyB = d->checklist()->item(1)->data(Qt::UserRole + 1).toString();
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        QVERIFY(!d->downloadButton()->isEnabled());  // nothing ticked
        // Tick A, tick B, untick A: one file, B's link.
        d->selectFile(keyA);
        d->selectFile(keyB);
        d->selectFile(keyA);
        QCOMPARE(d->countSelectedFile(), 1);
        QCOMPARE(m_model->listFileSelectedToDownload(), QStringList{keyB});
        QVERIFY(d->downloadButton()->isEnabled());
        // The box ticks through the item as the user's click does.
        d->checklist()->item(2)->setCheckState(Qt::Checked);
        QCOMPARE(d->countSelectedFile(), 2);
        // Listing the same folder again keeps the ticks and lists no link twice.
        QTest::mouseClick(d->getListButton(), Qt::LeftButton);
        QTRY_COMPARE(emu().requests().size(), size_t(2));
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(d->countSelectedFile(), 2);
        QCOMPARE(m_model->listFileSelectedToDownload().size(), 2);
        QCOMPARE(d->checklist()->item(1)->checkState(), Qt::Checked);
        d->selectAll();
        QCOMPARE(d->countSelectedFile(), 3);
        QCOMPARE(
            QSet<QString>(m_model->listFileSelectedToDownload().cbegin(), m_model->listFileSelectedToDownload().cend())
                .size(),
            3);
        d->deSelectAll();
        QCOMPARE(d->countSelectedFile(), 0);
        QVERIFY(!d->downloadButton()->isEnabled());
        d->selectAll();
        QPointer<PopupDownloadFolderUrl> alive(d);
        QTest::mouseClick(d->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY(sheetOf(d));
        QTest::mouseClick(sheetOf(d)->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive);
        QVERIFY(m_model->listFileFromFolder().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(folderFiles(), (QStringList{"a.jpg", "b.jpg", "c.jpg"}), 30000);
        // The link stays for the next dialog, which the Download page starts with it.
        auto *again = openDialog(new PopupDownloadFolderUrl(m_model.get(), m_model->currentPopupLinkCodeDownloadUrl(),
                                                            &m_window, m_store.get()));
        QCOMPARE(again->linkField()->text(), folder);
        QCOMPARE(again->checklist()->count(), 0);
    }

    // A second link's Get list while the first link's listing is out sends it too: both
    // folders' files are listed, with no overlay and Get list still on. A second press for the
    // link whose listing is out sends nothing.
    void getListOfASecondLinkWhileTheFirstIsOut()
    {
        const QString first = sharedFolder(QStringLiteral("First"), {"a1.txt", "a2.txt"});
        const QString second = sharedFolder(QStringLiteral("Second"), {"b1.txt"});
        emu().clearRequests();
        m_emu->stall("/api/fileops/getFolderList", 1);  // the first listing waits until released
        auto *d = openDialog(new PopupDownloadFolderUrl(m_model.get(), first, &m_window, m_store.get()));
        QVERIFY(d);
        QTest::mouseClick(d->getListButton(), Qt::LeftButton);
        QTRY_COMPARE(test::requestsTo(emu(), "/api/fileops/getFolderList").size(), size_t(1));
        QVERIFY(d->getListButton()->isEnabled());
        QVERIFY(!d->loadingScreen()->isActive());

        QTest::mouseClick(d->linkField(), Qt::LeftButton);
        QTest::keyClick(d->linkField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(d->linkField(), second);
        QTest::mouseClick(d->getListButton(), Qt::LeftButton);
        QTRY_COMPARE(d->checklist()->count(), 1);
        QCOMPARE(d->checklist()->item(0)->text(), QStringLiteral("b1.txt"));

        emu().clearFaults();  // the first answers
        QTRY_COMPARE(d->checklist()->count(), 3);
        QStringList names;
        for (int r = 0; r < d->checklist()->count(); ++r)
            names << d->checklist()->item(r)->text();
        QCOMPARE(names, (QStringList{"a1.txt", "a2.txt", "b1.txt"}));
        const auto sent = test::requestsTo(emu(), "/api/fileops/getFolderList");
        QCOMPARE(sent.size(), size_t(2));
        QCOMPARE(test::bodyOf(sent[0]).value(QStringLiteral("url")).toString(), first);
        QCOMPARE(test::bodyOf(sent[1]).value(QStringLiteral("url")).toString(), second);
        QVERIFY(!sheetOf(d));
    }
    void getListTwiceForOneLinkSendsOneRequest()
    {
        const QString folder = sharedFolder(QStringLiteral("Once"), {"o1.txt", "o2.txt"});
        emu().clearRequests();
        m_emu->stall("/api/fileops/getFolderList", 1);
        auto *d = openDialog(new PopupDownloadFolderUrl(m_model.get(), folder, &m_window, m_store.get()));
        QVERIFY(d);
        // Pressed twice at once (a double-click), and again while its listing is out.
        QTest::mouseClick(d->getListButton(), Qt::LeftButton);
        QTest::mouseClick(d->getListButton(), Qt::LeftButton);
        QTRY_COMPARE(test::requestsTo(emu(), "/api/fileops/getFolderList").size(), size_t(1));
        QTest::mouseClick(d->getListButton(), Qt::LeftButton);
        emu().clearFaults();
        QTRY_COMPARE(d->checklist()->count(), 2);
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(test::requestsTo(emu(), "/api/fileops/getFolderList").size(), size_t(1));
        // Once it has answered, the same link may be listed again.
        QTest::mouseClick(d->getListButton(), Qt::LeftButton);
        QTRY_COMPARE(test::requestsTo(emu(), "/api/fileops/getFolderList").size(), size_t(2));
    }

    // A folder link's listing is one page of at most 10,000 items: a reply that fills it says,
    // in the interface language, that the folder may hold more than is listed; one item less
    // says nothing. The page counts the folder's items, sub-folders too.
    void aFullPageOfAFolderLinkSaysThereMayBeMore_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("folders");
        QTest::addColumn<bool>("told");
        QTest::newRow("9,999 files") << 9999 << 0 << false;
        QTest::newRow("10,000 files") << 10000 << 0 << true;
        QTest::newRow("9,999 files and a folder") << 9999 << 1 << true;
    }
    void aFullPageOfAFolderLinkSaysThereMayBeMore()
    {
        QFETCH(int, files);
        QFETCH(int, folders);
        QFETCH(bool, told);
        QJsonArray items;
        for (int i = 0; i < files + folders; ++i) {
            const bool file = i < files;
            const QString code = QStringLiteral("c%1").arg(i);
            items.append(QJsonObject{
                {"id", QString::number(i)},
                {"name", QStringLiteral("f-%1.txt").arg(i)},
                {"file_type", file ? "1" : "0"},
                {"furl", m_emu->baseUrl() + (file ? QStringLiteral("file/") : QStringLiteral("folder/")) + code}});
        }
        m_emu->reply("/api/fileops/getFolderList", 200,
                     QJsonDocument(items).toJson(QJsonDocument::Compact).toStdString());
        auto *d = openDialog(new PopupDownloadFolderUrl(m_model.get(), m_emu->baseUrl() + QStringLiteral("folder/Big"),
                                                        &m_window, m_store.get()));
        QVERIFY(d);
        const auto note = [&] { return d->findChild<QLabel *>(QStringLiteral("mayHoldMoreNote")); };
        QVERIFY(!note() || !note()->isVisible());
        QTest::mouseClick(d->getListButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(d->checklist()->count(), files, 60000);
        QVERIFY(test::waitRepliesHandled());
        const QString english = QStringLiteral(
            "The folder may hold more files than are listed: only the first 10,000 items of a folder link are listed.");
        if (!told) {
            QVERIFY(!note() || !note()->isVisible());
            return;
        }
        QVERIFY(note());
        QTRY_VERIFY(note()->isVisible());
        QCOMPARE(note()->text(), english);
        QVERIFY(d->rect().contains(QRect(note()->mapTo(d, QPoint(0, 0)), note()->size())));
        LocalizationService::shared().setLanguage(Language::vietnamese);
        QTRY_COMPARE(note()->text(), localized(english, Language::vietnamese));
        QVERIFY(note()->text() != english);
    }

    // With 1,250 files picked, a refused save folder (missing, or relative) closes only its
    // sheet, by OK's click or Escape: the dialog stays with every pick, and once the user types
    // a usable folder, Download asks for exactly the picked files.
    void saveFolderRefusalKeepsTheDialogAndItsPicks_data()
    {
        QTest::addColumn<bool>("folderLink");
        QTest::addColumn<QString>("typed");  // "GONE": a folder that does not exist
        QTest::addColumn<bool>("byEscape");
        for (bool folderLink : {true, false}) {
            const char *kind = folderLink ? "folder link" : "multi-link";
            QTest::addRow("%s, missing folder, OK clicked", kind) << folderLink << "GONE" << false;
            QTest::addRow("%s, relative folder, Escape", kind) << folderLink << "tmp" << true;
        }
    }
    void saveFolderRefusalKeepsTheDialogAndItsPicks()
    {
        QFETCH(bool, folderLink);
        QFETCH(QString, typed);
        QFETCH(bool, byEscape);
        constexpr int kPicks = 1250;
        QStringList names;
        for (int i = 0; i < kPicks; ++i)
            names << QStringLiteral("pick-%1.txt").arg(i);
        QStringList links;
        const QString folder = sharedFolder(QStringLiteral("Picks"), names, &links);
        QCOMPARE(links.size(), kPicks);

        DownloadDialog *d = nullptr;
        PopupDownloadFolderUrl *folderDialog = nullptr;
        if (folderLink) {
            folderDialog = openDialog(new PopupDownloadFolderUrl(m_model.get(), QString(), &m_window, m_store.get()));
            QVERIFY(folderDialog);
            QTest::keyClicks(folderDialog->linkField(), folder);
            QTest::mouseClick(folderDialog->getListButton(), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(folderDialog->checklist()->count(), kPicks, 60000);
            QTest::mouseClick(folderDialog->selectAllButton(), Qt::LeftButton);
            d = folderDialog;
        } else {
            d = openDialog(new PopupDownloadMultiLink(m_model.get(), links, &m_window, m_store.get()));
            QVERIFY(d);
        }
        const auto picked = [&] {
            const QStringList p = m_model->listFileSelectedToDownload();
            return QSet<QString>(p.cbegin(), p.cend());
        };
        const QSet<QString> all(links.cbegin(), links.cend());
        QCOMPARE(picked(), all);

        QLineEdit *path = d->saveFolderRow()->pathField();
        if (typed == QLatin1String("GONE"))
            typed = m_folder->filePath(QStringLiteral("gone"));
        QTest::keyClicks(path, typed);
        QVERIFY(d->downloadButton()->isEnabled());
        QPointer<DownloadDialog> alive(d);
        QTest::mouseClick(d->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY(sheetOf(d));
        QCOMPARE(sheetOf(d)->messageLabel()->text(), QStringLiteral("The save folder does not exist."));
        QPointer<DownloadMessageSheet> sheet(sheetOf(d));
        if (byEscape)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!sheet || !sheet->isVisible());
        QTest::qWait(50);  // a wrong close would come from a queued call: nothing to wait on
        QVERIFY(alive && alive->isVisible());
        QVERIFY(!m_model->isShowAlertPopupDownloadFileInFolder());
        QVERIFY(!d->loadingScreen()->isActive());
        QCOMPARE(picked(), all);
        if (folderDialog) {
            QCOMPARE(folderDialog->checklist()->count(), kPicks);
            QCOMPARE(folderDialog->countSelectedFile(), kPicks);
            for (int r = 0; r < kPicks; ++r)
                QCOMPARE(folderDialog->checklist()->item(r)->checkState(), Qt::Checked);
        }
        QVERIFY(emu().requests().size() <= 1);  // the listing only

        // Mended in the dialog: the same picks are asked for.
        path->selectAll();
        QTest::keyClick(path, Qt::Key_Delete);
        QTest::keyClicks(path, m_folder->path());
        QTest::mouseClick(d->downloadButton(), Qt::LeftButton);
        const auto asked = [&] {
            QSet<QString> urls;
            for (const auto &r : emu().requests())
                if (r.path == "/api/session/download")
                    urls.insert(QJsonDocument::fromJson(QByteArray::fromStdString(r.body))
                                    .object()
                                    .value(QStringLiteral("url"))
                                    .toString());
            return urls;
        };
        QTRY_COMPARE_WITH_TIMEOUT(asked().size(), kPicks, 60000);
        QCOMPARE(asked(), all);
        QVERIFY(alive);
    }

    void folderLinkListingFailureClosesOnOk()
    {
        m_emu->replyAs("/api/fileops/getFolderList", 500, "<html>", "text/html");
        auto *d = openDialog(qobject_cast<PopupDownloadFolderUrl *>(
            makeDownloadDialog(m_model.get(), DownloadPick::Folder,
                               {m_emu->baseUrl() + QStringLiteral("folder/Nothing")}, &m_window, m_store.get())));
        QPointer<PopupDownloadFolderUrl> alive(d);
        d->getList();
        QTRY_VERIFY(sheetOf(d));
        QVERIFY(!sheetOf(d)->messageLabel()->text().isEmpty());
        QTest::keyClick(sheetOf(d), Qt::Key_Escape);  // Escape runs OK
        QTRY_VERIFY(!alive);
    }

    // ---- the running list ----

    void runningRowsByState()
    {
        const Remote big = addFile(QStringLiteral("big.bin"), 4 << 20);
        // The storage host holds the body: the download stays live.
        m_emu->stall("/storage/");
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        m_model->setContext(m_store.get());
        TabDownloading page(m_model.get());
        test::attachModelTester(page.table());
        page.resize(900, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(page.list()->isEmptyHintShown());
        m_model->getStorageDownloadLink(big.webLink, QString());
        QTRY_COMPARE(page.table()->rowCount(), 1);
        QVERIFY(!page.list()->isEmptyHintShown());
        const QString key = page.table()->keyAt(0);
        const QModelIndex status = page.table()->index(0, DownloadingTableModel::StateColumn);
        QCOMPARE(status.data(TransferRoles::StateTextRole).toString(), QStringLiteral("Downloading ..."));
        auto click = [&](TransferProgressDelegate::Action a) {
            const QRect r = page.list()->progressDelegate()->buttonRect(a, page.list()->statusOption(status), status);
            QVERIFY(!r.isEmpty());
            QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {}, r.center());
        };
        click(TransferProgressDelegate::Action::Primary);  // Pause
        QTRY_COMPARE(m_model->listDownloadingFile().value(key).state, DownloadState::paused);
        QCOMPARE(status.data(TransferRoles::PrimaryActionRole).toString(), QStringLiteral("Resume"));
        click(TransferProgressDelegate::Action::Primary);  // Resume
        QTRY_COMPARE(m_model->listDownloadingFile().value(key).state, DownloadState::downloading);
        click(TransferProgressDelegate::Action::Cancel);
        QTRY_COMPARE(m_model->listDownloadingFile().value(key).state, DownloadState::waiting);
        QVERIFY(!status.data(TransferRoles::CancelActionRole).toBool());
        QCOMPARE(m_model->transferIdOf(key), TransferId(0));
        click(TransferProgressDelegate::Action::Primary);  // Download again
        QTRY_COMPARE(m_model->listDownloadingFile().value(key).state, DownloadState::downloading);
        QVERIFY(m_model->transferIdOf(key) != 0);
        click(TransferProgressDelegate::Action::Primary);  // Pause
        QTRY_COMPARE(m_model->listDownloadingFile().value(key).state, DownloadState::paused);

        // Deleting the paused row ends its transfer too, and the hint comes back.
        QMenu *menu = rightClickRow(page.list(), page.table()->index(0, 0));
        QVERIFY(menu);
        QCOMPARE(entryTexts(menu), QStringList{QStringLiteral("Delete")});
        QVERIFY(test::clickMenuEntry(menu, QStringLiteral("Delete")));
        QTRY_COMPARE(page.table()->rowCount(), 0);  // rows leave at the next tick
        QCOMPARE(m_model->transferIdOf(key), TransferId(0));
        QVERIFY(page.list()->isEmptyHintShown());
        QTest::qWait(100);  // the ended transfer writes nothing: no signal to wait on
        QVERIFY(folderFiles().isEmpty());  // the partial file went with it
    }

    // A download resumed after its connection was cut waits for a free connection while another
    // one holds the only one; deleting its row by the row menu takes its partial file along.
    void deletedWaitingDownloadLeavesNoPartialFile()
    {
        const Remote cut = addFile(QStringLiteral("cut.bin"), 4 << 20);
        const Remote held = addFile(QStringLiteral("held.bin"), 4 << 20);
        m_emu->dropAfter("/storage/" + cut.code.toStdString(), 1 << 20);
        m_emu->stall("/storage/" + held.code.toStdString());  // holds the connection once it starts
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        m_model->setMaxConcurrentDownloads(1);
        TabDownloading page(m_model.get());
        page.resize(900, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        m_model->getStorageDownloadLink(cut.webLink, QString());
        QTRY_COMPARE(page.table()->rowCount(), 1);
        m_model->getStorageDownloadLink(held.webLink, QString());
        QTRY_COMPARE(page.table()->rowCount(), 2);
        const int cutRow = page.table()->index(0, 0).data().toString() == cut.name ? 0 : 1;
        const QString key = page.table()->keyAt(cutRow);
        QTRY_COMPARE(m_model->listDownloadingFile().value(key).state, DownloadState::paused_network_error);
        QTRY_COMPARE(storageRequestsSent(), 2);  // the held one has the connection now
        const QString part = m_folder->filePath(cut.name + QStringLiteral(".part"));
        QVERIFY(QFileInfo(part).size() > 0);

        const QModelIndex status = page.table()->index(cutRow, DownloadingTableModel::StateColumn);
        QCOMPARE(status.data(TransferRoles::PrimaryActionRole).toString(), QStringLiteral("Resume"));
        const QRect resume = page.list()->progressDelegate()->buttonRect(TransferProgressDelegate::Action::Primary,
                                                                         page.list()->statusOption(status), status);
        QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {}, resume.center());
        QTRY_COMPARE(m_model->listDownloadingFile().value(key).state, DownloadState::downloading);
        QVERIFY(m_model->transferIdOf(key) != 0);
        QTest::qWait(200);  // waiting shows only as no request going out: no signal to wait on
        QCOMPARE(storageRequestsSent(), 2);

        QVERIFY(
            test::clickMenuEntry(rightClickRow(page.list(), page.table()->index(cutRow, 0)), QStringLiteral("Delete")));
        QTRY_COMPARE(page.table()->rowCount(), 1);
        QTRY_VERIFY(!QFile::exists(part));
        emu().clearFaults();
    }

    // A running download whose name holds an override (U+202E shows "txt.exe" as "exe.txt"):
    // its row is painted without bidi controls.
    void aRunningRowShowsNoBidiControls()
    {
        const Remote rlo = addFile(QStringLiteral("invoice\u202Etxt.exe"), 4 << 20);
        Fault hold;  // the storage host holds the body: the download stays listed
        hold.stall = true;
        hold.times = -1;
        emu().addFault("/storage/", hold);
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        m_model->setContext(m_store.get());
        TabDownloading page(m_model.get());
        page.resize(900, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        m_model->getStorageDownloadLink(rlo.webLink, QString());
        QTRY_COMPARE(page.table()->rowCount(), 1);
        const QModelIndex name = page.table()->index(0, 0);
        QTRY_VERIFY(name.data().toString().contains(QStringLiteral("txt.exe")));
        QStyleOptionViewItem option;
        option.initFrom(page.list()->viewport());
        option.font = page.list()->font();
        option.fontMetrics = page.list()->fontMetrics();
        option.rect = page.list()->visualRect(name);
        option.widget = page.list();
        test::PaintedTexts device;
        QPainter painter(&device);
        page.list()->itemDelegateForIndex(name)->paint(&painter, option, name);
        painter.end();
        const QString painted = device.texts().join(QString());
        QVERIFY2(painted.contains(QStringLiteral("invoicetxt.exe")), qPrintable(painted));
        QVERIFY2(!painted.contains(QChar(0x202e)), qPrintable(painted));
        emu().clearFaults();
    }

    // A history that cannot be opened records nothing: for that run a finished download stays in
    // the running list showing its name, its folder and "Download completed", instead of a row
    // that draws nothing; its menu still deletes it.
    void finishedRowStaysShownWhenItCannotBeRecorded_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("a folder in the history's place") << "folder";
        QTest::newRow("a data folder that cannot be made") << "blocked";
        QTest::newRow("a history of a later version") << "newer";
    }
    void finishedRowStaysShownWhenItCannotBeRecorded()
    {
        QFETCH(QString, place);
        QTemporaryDir data;
        const QString path = test::unopenableHistoryPath(data, place);
        QVERIFY(!path.isEmpty());
        const QByteArray before = place == QLatin1String("newer") ? contentOf(path) : QByteArray();
        PersistenceController history(false, path);
        QVERIFY(!history.isOpen());
        // The model writes what it still holds as it ends: before this store goes.
        const auto endModel = qScopeGuard([this] { m_model.reset(); });
        const Remote small = addFile(QStringLiteral("report.pdf"), 1000);
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        m_model->setContext(&history);
        TabDownloading page(m_model.get());
        test::attachModelTester(page.table());
        page.resize(900, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        gui::followRecordsWaiting(*new gui::NoticesInTurn(&page), history);
        m_model->getStorageDownloadLink(small.webLink, QString());
        QTRY_COMPARE(folderFiles(), QStringList{QStringLiteral("report.pdf")});
        const QString key = m_model->listDownloadingFile().keys().value(0);
        QTRY_VERIFY(m_model->listDownloadingFile().value(key).state == DownloadState::finished
                    && page.table()->rowCount() == 1
                    && !page.table()->index(0, 0).data(TransferRoles::HiddenRole).toBool());
        QCOMPARE(page.table()->index(0, DownloadingTableModel::FolderColumn).data().toString(), m_folder->path());

        const QString shown = test::paintedRow(page.list(), 0).join(QLatin1Char('|'));
        QVERIFY2(shown.contains(QStringLiteral("report.pdf")), qPrintable(shown));
        QVERIFY2(shown.contains(QFileInfo(m_folder->path()).fileName()), qPrintable(shown));  // elided in the middle
        QVERIFY2(shown.contains(QStringLiteral("Download completed")), qPrintable(shown));
        // Nothing is promised: no record waits, and no box says one will be written.
        QCOMPARE(history.recordsWaiting(), 0);
        QVERIFY(test::shownBoxesOver(&page).isEmpty());
        if (place == QLatin1String("newer"))
            QCOMPARE(contentOf(path), before);

        QMenu *menu = rightClickRow(page.list(), page.table()->index(0, 0));
        QVERIFY(menu);
        QCOMPARE(entryTexts(menu), QStringList{QStringLiteral("Delete")});
        QVERIFY(test::clickMenuEntry(menu, QStringLiteral("Delete")));
        QTRY_COMPARE(page.table()->rowCount(), 0);
        QCOMPARE(folderFiles(), QStringList{QStringLiteral("report.pdf")});  // the saved file stays
    }

    // Space on the current running row presses its main button as a click does (Pause, then
    // Resume); Ctrl+Space only toggles the row's selection.
    void spacePressesARunningRowsMainButton()
    {
        const Remote big = addFile(QStringLiteral("big.bin"), 4 << 20);
        Fault hold;  // the storage host holds the body: the download stays live
        hold.stall = true;
        hold.times = -1;
        emu().addFault("/storage/", hold);
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        m_model->setContext(m_store.get());
        TabDownloading page(m_model.get());
        page.resize(900, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        m_model->getStorageDownloadLink(big.webLink, QString());
        QTRY_COMPARE(page.table()->rowCount(), 1);
        const QString key = page.table()->keyAt(0);
        QTRY_COMPARE(m_model->listDownloadingFile().value(key).state, DownloadState::downloading);
        const auto state = [&] { return m_model->listDownloadingFile().value(key).state; };

        QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {},
                          page.list()->visualRect(page.table()->index(0, 0)).center());
        QTRY_COMPARE(QApplication::focusWidget(), page.list());
        QTest::keyClick(page.list(), Qt::Key_Space);  // Pause
        QTRY_COMPARE(state(), DownloadState::paused);
        QTest::keyClick(page.list(), Qt::Key_Space);  // Resume
        QTRY_COMPARE(state(), DownloadState::downloading);
        QCOMPARE(page.list()->selectedRowsInOrder().size(), 1);
        QTest::keyClick(page.list(), Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(page.list()->selectedRowsInOrder().isEmpty());
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(state(), DownloadState::downloading);
        QTest::keyClick(page.list(), Qt::Key_Space);  // Pause: nothing is written after the test
        QTRY_COMPARE(state(), DownloadState::paused);
    }

    // Esc never cancels a running download: its row's menu opened by Shift+F10 and closed by Esc,
    // then Esc once more (a habit), leave it running and its partial file as it was, still
    // growing. Right then Space, the keys Cancel's tooltip names, cancel it: the partial file goes.
    void escNeverCancelsARunningDownload()
    {
        const Remote slow = addFile(QStringLiteral("slow.bin"), 4 << 20);
        Fault paced;  // the body comes slowly: the download runs on through the test
        paced.bytesPerSecond = 64 * 1024;
        paced.times = -1;
        emu().addFault("/storage/", paced);
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        m_model->setContext(m_store.get());
        TabDownloading page(m_model.get());
        page.resize(900, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        m_model->getStorageDownloadLink(slow.webLink, QString());
        QTRY_COMPARE(page.table()->rowCount(), 1);
        const QString key = page.table()->keyAt(0);
        const auto state = [&] { return m_model->listDownloadingFile().value(key).state; };
        QTRY_COMPARE(state(), DownloadState::downloading);
        const QString part = m_folder->filePath(slow.name + QStringLiteral(".part"));
        QTRY_VERIFY(QFileInfo(part).size() > 0);

        QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {},
                          page.list()->visualRect(page.table()->index(0, 0)).center());
        QTRY_COMPARE(QApplication::focusWidget(), page.list());
        QTest::keyClick(page.list(), Qt::Key_F10, Qt::ShiftModifier);
        QPointer<QMenu> menu;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) && menu->isVisible());
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu);  // closed, and gone
        // (This platform leaves no window active once a popup's window is gone; a desktop's
        // window manager gives the activation back to the window under it.)
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QTRY_COMPARE(QApplication::focusWidget(), page.list());
        const qint64 written = QFileInfo(part).size();
        QTest::keyClick(page.list(), Qt::Key_Escape);
        QCOMPARE(state(), DownloadState::downloading);
        QVERIFY(m_model->transferIdOf(key) != 0);
        QVERIFY(QFileInfo(part).size() >= written);
        QTRY_VERIFY(QFileInfo(part).size() > written);  // still being written
        QCOMPARE(QApplication::focusWidget(), page.list());

        QTest::keyClick(page.list(), Qt::Key_Right);
        QTest::keyClick(page.list(), Qt::Key_Space);
        QTRY_COMPARE(state(), DownloadState::waiting);
        QCOMPARE(m_model->transferIdOf(key), TransferId(0));
        QTRY_VERIFY(!QFile::exists(part));
        emu().clearFaults();
    }

    // Rows leave the running list as downloads finish: the row menu opened on the selection
    // stays open, and its Delete, clicked where it stands, removes the downloads that are left.
    void rowMenuStaysOpenWhileDownloadsFinish()
    {
        QList<Remote> held, quick;
        for (const char *n : {"held-a.bin", "held-b.bin"})
            held << addFile(QString::fromLatin1(n), 4 << 20);
        for (const char *n : {"quick-c.txt", "quick-d.txt"})
            quick << addFile(QString::fromLatin1(n), 100);
        for (const Remote &r : held)  // the held ones keep running
            m_emu->pace("/storage/" + r.code.toStdString(), 1000, -1);
        for (const Remote &r : quick)  // they finish once the faults are cleared
            m_emu->stall("/storage/" + r.code.toStdString());
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        m_model->setContext(m_store.get());
        m_model->setMaxConcurrentDownloads(8);
        TabDownloading page(m_model.get());
        page.resize(900, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (const Remote &r : held + quick)
            m_model->getStorageDownloadLink(r.webLink, QString());
        QTRY_COMPARE(page.table()->rowCount(), 4);
        QTRY_COMPARE(storageRequestsSent(), 4);
        page.list()->setFocus();
        QTest::keyClick(page.list(), Qt::Key_A, Qt::ControlModifier);  // Select all
        QCOMPARE(page.list()->selectedRowsInOrder().size(), 4);
        int heldRow = 0;
        while (!page.table()->index(heldRow, 0).data().toString().startsWith(QLatin1String("held")))
            ++heldRow;
        QPointer<QMenu> menu = rightClickRow(page.list(), page.table()->index(heldRow, 0));
        QVERIFY(menu);

        emu().clearFaults();  // the quick ones finish and leave; the held ones still run
        QTRY_COMPARE_WITH_TIMEOUT(page.table()->rowCount(), 2, 30000);
        QVERIFY(menu && menu->isVisible());
        QVERIFY(test::clickMenuEntry(menu, QStringLiteral("deleteAction")));
        QTRY_COMPARE(page.table()->rowCount(), 0);
        QVERIFY(m_model->listDownloadingFile().isEmpty());
        QCOMPARE(m_store->fetchDownloaded(EmulatorFixture::demoEmail())->size(), 2);
    }

    void deleteActsOnSelectionOrClicked()
    {
        DownloadingMap map;
        for (const char *n : {"a", "b", "c"}) {
            Downloading e(QString::fromLatin1(n), QString(), m_folder->path(), QStringLiteral("https://s/") + n);
            e.state = DownloadState::paused;
            map.insert(e.linkStorageDownload, e);
        }
        m_model->setListDownloadingFile(map);
        TabDownloading page(m_model.get());
        test::attachModelTester(page.table());
        page.resize(800, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *sel = page.list()->selectionModel();
        sel->select(page.table()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sel->select(page.table()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The menu of the unselected third row deletes it alone; the selection is emptied.
        QVERIFY(test::chooseMenuEntry(rightClickRow(page.list(), page.table()->index(2, 0)), QStringLiteral("Delete")));
        QCOMPARE(m_model->listDownloadingFile().keys(), (QStringList{"https://s/a", "https://s/b"}));
        QVERIFY(sel->selectedRows().isEmpty());
        sel->select(page.table()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sel->select(page.table()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(test::clickMenuEntry(rightClickRow(page.list(), page.table()->index(1, 0)), QStringLiteral("Delete")));
        QVERIFY(m_model->listDownloadingFile().isEmpty());
    }

    // A right click near the top edge of a row, then "Delete" from the menu that opens: that
    // row's transfer ends and that row's record goes, in the running and the finished list.
    void rightClickDeleteNearARowsTopRemovesThatRow()
    {
        DownloadingMap map;
        for (const char *n : {"a", "b", "c"}) {
            Downloading e(QString::fromLatin1(n), QString(), m_folder->path(), QStringLiteral("https://s/") + n);
            e.state = DownloadState::paused;
            map.insert(e.linkStorageDownload, e);
        }
        m_model->setListDownloadingFile(map);
        TabDownloading running(m_model.get());
        test::attachModelTester(running.table());
        running.resize(800, 300);
        running.show();
        QVERIFY(QTest::qWaitForWindowExposed(&running));
        const QRect second = running.list()->visualRect(running.table()->index(1, 0));
        const QString secondKey = running.table()->index(1, 0).data(TransferRoles::KeyRole).toString();
        QMenu *menu = test::rightClickMenu(running.list(), QPoint(second.center().x(), second.top() + 2));
        QVERIFY(test::chooseMenuEntry(menu, QStringLiteral("Delete")));
        QTRY_COMPARE(running.table()->rowCount(), 2);
        QVERIFY(!m_model->listDownloadingFile().contains(secondKey));
        QCOMPARE(m_model->listDownloadingFile().size(), 2);

        const auto users = m_store->fetchUsers(EmulatorFixture::demoEmail());
        QVERIFY(users && !users->isEmpty());
        for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
            DownloadedFileEntity e;
            e.id = QUuid::createUuid();
            e.name = QString::fromLatin1(name);
            e.linkCode = QStringLiteral("https://w/file/") + e.name;
            e.location = m_folder->path();
            e.ofUser = users->first().rowId;
            QVERIFY(m_store->insertDownloaded(e));
        }
        TabDownloaded finished(m_store.get());
        test::attachModelTester(finished.table());
        finished.resize(800, 300);
        finished.show();
        QVERIFY(QTest::qWaitForWindowExposed(&finished));
        QCOMPARE(finished.table()->rowCount(), 3);
        const QString firstName = finished.table()->recordAt(0).name;
        const QRect first = finished.list()->visualRect(finished.table()->index(0, 0));
        menu = test::rightClickMenu(finished.list(), QPoint(first.center().x(), first.top() + 1));
        QVERIFY(test::chooseMenuEntry(menu, QStringLiteral("deleteAction")));
        const auto records = m_store->fetchDownloaded(EmulatorFixture::demoEmail());
        QVERIFY(records);
        QStringList left;
        for (const DownloadedFileEntity &e : *records)
            left << e.name;
        QCOMPARE(left.size(), 2);
        QVERIFY(!left.contains(firstName));
    }

    // ---- the finished list ----

    void finishedListActions()
    {
        // Three records of the user, one of another user; one file exists on disk.
        const auto users = m_store->fetchUsers(EmulatorFixture::demoEmail());
        QVERIFY(users && !users->isEmpty());
        QFile real(m_folder->filePath(QStringLiteral("Report.pdf")));
        QVERIFY(real.open(QIODevice::WriteOnly));
        real.write("x");
        real.close();
        QList<DownloadedFileEntity> recs;
        for (const auto &[name, link] :
             {std::pair{"Report.pdf", "https://w/file/r"}, std::pair{"movie.mkv", "https://w/file/m"},
              std::pair{"gone.txt", "https://w/file/g"}}) {
            DownloadedFileEntity e;
            e.id = QUuid::createUuid();
            e.name = QString::fromLatin1(name);
            e.linkCode = QString::fromLatin1(link);
            e.location = m_folder->path();
            e.size = QStringLiteral("1 KB");
            e.ofUser = users->first().rowId;
            QVERIFY(m_store->insertDownloaded(e));
            recs << e;
        }
        TabDownloaded page(m_store.get());
        test::attachModelTester(page.table());
        page.resize(900, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.table()->rowCount(), 3);
        const auto rowOf = [&](const QString &name) {
            for (int r = 0; r < page.table()->rowCount(); ++r)
                if (page.table()->recordAt(r).name == name)
                    return page.table()->index(r, 0);
            return QModelIndex();
        };
        auto *sel = page.list()->selectionModel();
        QSignalSpy picked(&page, &TabDownloaded::selectedItemListEntityChanged);
        sel->select(rowOf("Report.pdf"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sel->select(rowOf("movie.mkv"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(page.selectedItemListEntity().size(), 2);
        QVERIFY(picked.count() >= 2);

        // An unselected row's menu: no "Show in folder" while two are selected; copy acts on
        // the clicked row alone.
        QMenu *menu = rightClickRow(page.list(), rowOf("gone.txt"));
        QVERIFY(menu);
        QCOMPARE(entryTexts(menu), (QStringList{"Delete", "Copy link code"}));
        QVERIFY(test::clickMenuEntry(menu, QStringLiteral("copyLinkAction")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://w/file/g"));
        QCOMPARE(page.selectedItemListEntity().size(), 2);  // the right press left the selection
        // A selected row's menu copies every selected code, in list order.
        QVERIFY(
            test::chooseMenuEntry(rightClickRow(page.list(), rowOf("movie.mkv")), QStringLiteral("copyLinkAction")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://w/file/r\nhttps://w/file/m"));

        // Show in folder: the file manager is asked over D-Bus with the file's URI; a refused
        // call opens the folder; a missing file gives the alert.
        page.list()->clearSelection();
        QStringList uris;
        bool failFirst = true;
        ShowInFolder::setShowItemsCall([&](const QString &uri, std::function<void()> onFailed) {
            uris << uri;
            if (failFirst)
                onFailed();
        });
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        QVERIFY(test::clickMenuEntry(rightClickRow(page.list(), rowOf("Report.pdf")),
                                     QStringLiteral("showInFolderAction")));
        QCOMPARE(uris, QStringList{QUrl::fromLocalFile(real.fileName()).toString()});
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(m_folder->path())});
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QVERIFY(
            test::chooseMenuEntry(rightClickRow(page.list(), rowOf("gone.txt")), QStringLiteral("showInFolderAction")));
        QTRY_VERIFY(page.alert());
        QCOMPARE(page.alert()->text(), QStringLiteral("File doesn't exist!"));
        QCOMPARE(page.alert()->windowTitle(), QStringLiteral("Message"));
        page.alert()->buttons().first()->click();
        QTRY_VERIFY(!page.alert());
        QCOMPARE(uris.size(), 1);

        // Search by name, case ignored; a change empties the selection.
        sel->select(rowOf("movie.mkv"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        page.setSearch(QStringLiteral("PDF"));
        QCOMPARE(page.table()->rowCount(), 1);
        QVERIFY(page.selectedItemListEntity().isEmpty());
        page.setSearch(QStringLiteral("zzz"));
        QCOMPARE(page.table()->rowCount(), 0);
        QVERIFY(!page.list()->isEmptyHintShown());  // records exist: no hint
        page.setSearch(QString());

        // Delete: the selected rows from a selected row's menu, in the store as well.
        sel->select(rowOf("Report.pdf"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sel->select(rowOf("gone.txt"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(test::clickMenuEntry(rightClickRow(page.list(), rowOf("gone.txt")), QStringLiteral("deleteAction")));
        QCOMPARE(page.table()->rowCount(), 1);
        QCOMPARE(page.table()->recordAt(0).name, QStringLiteral("movie.mkv"));
        QVERIFY(sel->selectedRows().isEmpty());
        QCOMPARE(m_store->fetchDownloaded(EmulatorFixture::demoEmail())->size(), 1);
        QVERIFY(real.exists());  // files stay on disk
        QVERIFY(test::chooseMenuEntry(rightClickRow(page.list(), rowOf("movie.mkv")), QStringLiteral("deleteAction")));
        QVERIFY(page.list()->isEmptyHintShown());
    }

    void folderDialogSelectAllAtTenThousand()
    {
        // Ten thousand files, picked by the user's clicks: every file once in the selection,
        // through a second listing and an untick.
        auto folder = emu().state().createFolder("1001", "0", "Ten thousand");
        QVERIFY(folder);
        for (int i = 0; i < 10000; ++i)
            QVERIFY(emu().state().createFile("1001", folder->code, "img-" + std::to_string(i) + ".jpg", {10, ""}));
        const QString link = m_emu->baseUrl() + QStringLiteral("folder/") + QString::fromStdString(folder->code);
        auto *d = openDialog(new PopupDownloadFolderUrl(m_model.get(), QString(), &m_window, m_store.get()));
        QVERIFY(d);
        QTest::keyClicks(d->linkField(), link);
        QTest::mouseClick(d->getListButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(d->checklist()->count(), 10000, 120000);  // a slow checked build
        clickCheckBox(d->checklist(), 3);
        clickCheckBox(d->checklist(), 7);
        QCOMPARE(d->countSelectedFile(), 2);
        QCOMPARE(d->checklist()->item(3)->checkState(), Qt::Checked);

        const auto everyFileOnce = [&] {
            const QStringList picked = m_model->listFileSelectedToDownload();
            const QSet<QString> unique(picked.cbegin(), picked.cend());
            const QStringList keys = m_model->listFileFromFolder().keys();
            return picked.size() == 10000 && unique == QSet<QString>(keys.cbegin(), keys.cend());
        };
        const auto everyBoxTicked = [&] {
            for (int r = 0; r < d->checklist()->count(); ++r)
                if (d->checklist()->item(r)->checkState() != Qt::Checked)
                    return false;
            return true;
        };
        QTest::mouseClick(d->selectAllButton(), Qt::LeftButton);
        QCOMPARE(d->countSelectedFile(), 10000);
        QVERIFY(everyFileOnce());
        QVERIFY(everyBoxTicked());

        // The same folder listed again: still every file once, every box ticked.
        QSignalSpy listed(m_model.get(), &DownloadModel::listFileFromFolderChanged);
        QTest::mouseClick(d->getListButton(), Qt::LeftButton);
        QVERIFY(listed.wait(120000));
        QCOMPARE(d->checklist()->count(), 10000);
        QCOMPARE(d->countSelectedFile(), 10000);
        QVERIFY(everyFileOnce());
        QVERIFY(everyBoxTicked());

        // One untick takes exactly that file out.
        const QString key = d->checklist()->item(5000)->data(Qt::UserRole + 1).toString();
        clickCheckBox(d->checklist(), 5000);
        QCOMPARE(d->checklist()->item(5000)->checkState(), Qt::Unchecked);
        QCOMPARE(d->countSelectedFile(), 9999);
        QCOMPARE(m_model->listFileSelectedToDownload().size(), 9999);
        QVERIFY(!m_model->listFileSelectedToDownload().contains(key));
        delete d;
    }

    void finishedRecordWithoutId()
    {
        // A record the store holds without an id stays (in the list and in the store) and the
        // user is told; the record with an id beside it goes.
        QCOMPARE(addRecords({{QStringLiteral("kept.bin"), false}, {QStringLiteral("gone.bin"), true}}).size(), 2);
        TabDownloaded page(m_store.get());
        page.resize(900, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.table()->rowCount(), 2);
        page.list()->setFocus();
        QTest::keyClick(page.list(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(page.list()->selectedRowsInOrder().size(), 2);
        clickRowMenuEntry(page.list(), page.table()->index(0, 0), "deleteAction");
        QTRY_VERIFY(page.alert());
        QCOMPARE(page.alert()->text(), QStringLiteral("This record has no id and cannot be deleted."));
        QCOMPARE(page.table()->rowCount(), 1);
        QCOMPARE(page.table()->recordAt(0).name, QStringLiteral("kept.bin"));
        const auto stored = m_store->fetchDownloaded(EmulatorFixture::demoEmail());
        QVERIFY(stored);
        QCOMPARE(stored->size(), 1);
        QCOMPARE(stored->first().name, QStringLiteral("kept.bin"));
        page.alert()->buttons().first()->click();
        QTRY_VERIFY(!page.alert());
    }

    void selectAllPicksTheShownRecords_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("oneWithoutId");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("every row") << QString() << false << QStringList{"a.pdf", "b.txt", "c.PDF", "d.pdf"};
        QTest::newRow("every row, one without id") << QString() << true << QStringList{"a.pdf", "b.txt", "d.pdf"};
        QTest::newRow("under a search") << QStringLiteral("pdf") << false << QStringList{"a.pdf", "c.PDF", "d.pdf"};
        QTest::newRow("under a search, one without id")
            << QStringLiteral("pdf") << true << QStringList{"a.pdf", "d.pdf"};
    }

    void selectAllPicksTheShownRecords()
    {
        // Ctrl+A picks the records of the rows shown, in list order, each once; one without an
        // id is left out (nothing could find it in the store).
        QFETCH(QString, search);
        QFETCH(bool, oneWithoutId);
        QFETCH(QStringList, expected);
        addRecords({{QStringLiteral("a.pdf"), true},
                    {QStringLiteral("b.txt"), true},
                    {QStringLiteral("c.PDF"), !oneWithoutId},
                    {QStringLiteral("d.pdf"), true}});
        TabDownloaded page(m_store.get());
        page.resize(900, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.setSearch(search);
        page.list()->setFocus();
        QTest::keyClick(page.list(), Qt::Key_A, Qt::ControlModifier);
        QStringList picked;
        for (const DownloadedFileEntity &e : page.selectedItemListEntity())
            picked << e.name;
        QCOMPARE(picked, expected);
    }

    // The Download page reads the selected records from its finished list when asked: Ctrl+A
    // gives every record, in list order; the list's leaving empties them.
    void downloadPageReadsTheSelectedRecords()
    {
        addRecords({{QStringLiteral("a.pdf"), true}, {QStringLiteral("b.txt"), true}});
        TabDownload page(m_model.get(), nullptr, m_store.get());
        page.resize(1000, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTest::mouseClick(page.downloadedButton(), Qt::LeftButton);
        QTRY_VERIFY(page.downloadedList() && page.downloadedList()->table()->rowCount() == 2);
        TransferListView *view = page.downloadedList()->list();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QStringList names;
        for (const DownloadedFileEntity &e : page.selectedDownloadedItemList())
            names << e.name;
        QCOMPARE(names, (QStringList{"a.pdf", "b.txt"}));
        QTest::mouseClick(page.downloadingButton(), Qt::LeftButton);
        QVERIFY(page.selectedDownloadedItemList().isEmpty());
        QTest::mouseClick(page.downloadedButton(), Qt::LeftButton);
        QVERIFY(page.selectedDownloadedItemList().isEmpty());
    }

    void showInFolderThatOpensNothing_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QString() << QString();
        // A right-to-left override would show "fdp.exe" as "exe.pdf".
        QTest::newRow("bidi override") << QStringLiteral("report\u202Efdp.exe") << QStringLiteral("reportfdp.exe");
    }

    void showInFolderThatOpensNothing()
    {
        // Neither the file manager (D-Bus) nor the desktop can show the folder: the user is
        // told where the file is, the folder's name in the form the rows show.
        QFETCH(QString, folder);
        QFETCH(QString, shown);
        QDir location(m_folder->path());
        QVERIFY(folder.isEmpty() || (location.mkdir(folder) && location.cd(folder)));
        QCOMPARE(addRecords({{QStringLiteral("here.bin"), true}}, location.path()).size(), 1);
        QFile file(location.filePath(QStringLiteral("here.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        ShowInFolder::setShowItemsCall([](const QString &, std::function<void()> onFailed) { onFailed(); });
        TabDownloaded page(m_store.get());
        page.resize(900, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        clickRowMenuEntry(page.list(), page.table()->index(0, 0), "showInFolderAction");
        QTRY_VERIFY(page.alert());
        const QString expected =
            folder.isEmpty() ? QFileInfo(file).absolutePath() : QFileInfo(file).absolutePath().replace(folder, shown);
        QCOMPARE(page.alert()->text(),
                 QStringLiteral("No file manager could show the file. It is in this folder:\n") + expected);
        QVERIFY(!page.alert()->text().contains(QChar(0x202E)));
    }

    // ---- the page ----

    // The segment not shown (drawn flat) marks the keyboard focus as the style does, so Tab
    // shows where it is.
    void flatSegmentShowsTheFocus()
    {
        TabDownload page(m_model.get(), nullptr, m_store.get());
        page.resize(1000, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QPushButton *flat = page.downloadedButton();
        QVERIFY(flat->isFlat());
        QTest::mouseClick(page.downloadingButton(), Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), page.downloadingButton());
        const QImage before = flat->grab().toImage();
        QTest::keyClick(page.downloadingButton(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), flat);
        QCOMPARE(page.currentTab(), QStringLiteral("downloading"));
        QVERIFY2(flat->grab().toImage() != before, "no focus mark on the flat segment");
        QTest::keyClick(flat, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != flat);
        QCOMPARE(flat->grab().toImage(), before);
    }

    // "+ Download" by keys: Space opens its menu with the first entry highlighted, and the first
    // Return opens that entry's dialog; Down and Return the next one's.
    void downloadMenuByKeys()
    {
        TabDownload page(m_model.get(), nullptr, m_store.get());
        page.resize(1000, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QPushButton *button = page.downloadButton();
        QTest::mouseClick(page.downloadingButton(), Qt::LeftButton);
        for (int i = 0; i < 10 && QApplication::focusWidget() != button; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        for (const char *entry : {"downloadFileAction", "downloadFolderAction"}) {
            QTest::keyClick(button, Qt::Key_Space);
            AddView *menu = page.addView();
            QTRY_VERIFY(menu->isVisible());
            QCOMPARE(menu->activeAction(), menu->actions().first());
            if (qstrcmp(entry, "downloadFolderAction") == 0)
                QTest::keyClick(menu, Qt::Key_Down);
            QCOMPARE(menu->activeAction()->objectName(), QString::fromLatin1(entry));
            QTest::keyClick(menu, Qt::Key_Return);
            QTRY_VERIFY(!menu->isVisible());
            QDialog *dialog = qstrcmp(entry, "downloadFileAction") == 0 ? static_cast<QDialog *>(page.downloadPopup())
                                                                        : page.folderPopup();
            QVERIFY2(dialog && dialog->isVisible(), entry);
            dialog->reject();
            QTRY_VERIFY(!page.downloadPopup() && !page.folderPopup());
            page.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&page));
            QTRY_COMPARE(QApplication::focusWidget(), button);
        }
    }

    void pageSwitchesAndOpensDialogs()
    {
        TabDownload page(m_model.get(), nullptr, m_store.get());
        page.resize(1000, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.currentTab(), QStringLiteral("downloading"));
        QVERIFY(page.downloadingList());
        QVERIFY(!page.searchBar()->isVisible());
        QVERIFY(page.downloadedButton()->isFlat() && !page.downloadingButton()->isFlat());
        QTest::mouseClick(page.downloadedButton(), Qt::LeftButton);
        QCOMPARE(page.currentTab(), QStringLiteral("downloaded"));
        QTRY_VERIFY(page.downloadedList());
        QVERIFY(page.searchBar()->isVisible());
        QCOMPARE(page.searchBar()->width(), 300);
        QVERIFY(!page.downloadedButton()->isFlat() && page.downloadingButton()->isFlat());
        QTest::keyClicks(page.searchBar()->lineEdit(), QStringLiteral("abc"));
        QCOMPARE(page.downloadedList()->table()->search(), QStringLiteral("abc"));
        QTest::mouseClick(page.downloadingButton(), Qt::LeftButton);
        QTest::mouseClick(page.downloadedButton(), Qt::LeftButton);
        QTRY_VERIFY(page.downloadedList());
        QVERIFY(page.searchBar()->search().isEmpty());
        QVERIFY(page.downloadedList()->table()->search().isEmpty());

        // "Download" opens only the menu; its entries open the dialogs.
        QTest::mouseClick(page.downloadButton(), Qt::LeftButton);
        QTRY_VERIFY(page.addView()->isVisible());
        QVERIFY(!page.downloadPopup() && !page.folderPopup());
        QVERIFY(test::clickMenuEntry(page.addView(), QStringLiteral("downloadFileAction")));
        QTRY_VERIFY(page.downloadPopup() && page.downloadPopup()->isVisible());
        QVERIFY(!page.folderPopup());
        page.downloadPopup()->reject();
        QTRY_VERIFY(!page.downloadPopup());
        QVERIFY(test::chooseFromButtonMenu(page.downloadButton(), QStringLiteral("downloadFolderAction")));
        QTRY_VERIFY(page.folderPopup() && page.folderPopup()->isVisible());
        page.folderPopup()->reject();
        QTRY_VERIFY(!page.folderPopup());
    }

    // A large history is read once: the Downloaded list shown again (from the running list, or
    // with its page) costs no read of the file, and still shows what the store recorded or
    // deleted meanwhile; what another start writes to the file is read again.
    void largeHistoryIsReadOncePerChange()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.sqlite"));
        const QString email = Settings::instance().logUserEmail();
        qint64 owner = 0;
        const int count = 20000;
        {
            PersistenceController filler(false, path);
            QVERIFY(filler.insertUser({0, email, QString(), QUuid::createUuid()}));
            owner = filler.fetchUsers(email).value_or(QList<UserEntity>()).value(0).rowId;
            QList<DownloadedFileEntity> records;
            for (int i = 0; i < count; ++i)
                records.append({QUuid::createUuid(), QStringLiteral("https://w/file/%1").arg(i), m_folder->path(),
                                QStringLiteral("file-%1.bin").arg(i), QStringLiteral("1 KB"), owner});
            QVERIFY(filler.insertDownloaded(records));
        }
        PersistenceController history(false, path);  // as at a start
        TabDownload page(m_model.get(), nullptr, &history);
        page.resize(1000, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const auto shownRows = [&] { return page.downloadedList() ? page.downloadedList()->table()->rowCount() : -1; };
        const auto showAgain = [&] {
            QTest::mouseClick(page.downloadingButton(), Qt::LeftButton);
            QTRY_VERIFY(page.downloadingList());
            QTest::mouseClick(page.downloadedButton(), Qt::LeftButton);
            QTRY_VERIFY(page.downloadedList() && page.downloadedList()->isVisible());
        };

        QTest::mouseClick(page.downloadedButton(), Qt::LeftButton);
        QTRY_COMPARE(shownRows(), count);
        QCOMPARE(history.historyReads(), 1);
        showAgain();
        QCOMPARE(shownRows(), count);
        page.hide();
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(shownRows(), count);
        QCOMPARE(history.historyReads(), 1);

        // Recorded and deleted through this store: followed without a read.
        const DownloadedFileEntity fresh{QUuid::createUuid(),    QStringLiteral("https://w/file/fresh"),
                                         m_folder->path(),       QStringLiteral("fresh.bin"),
                                         QStringLiteral("2 KB"), owner};
        QVERIFY(history.insertDownloaded(fresh));
        showAgain();
        QCOMPARE(shownRows(), count + 1);
        QCOMPARE(page.downloadedList()->table()->recordAt(count).name, QStringLiteral("fresh.bin"));
        const QUuid firstId = page.downloadedList()->table()->recordAt(0).id;
        QVERIFY(history.deleteDownloaded({firstId}));
        showAgain();
        QCOMPARE(shownRows(), count);
        QVERIFY(page.downloadedList()->table()->recordAt(0).id != firstId);
        QCOMPARE(history.historyReads(), 1);

        // Another start of the client records a download in the same file.
        {
            PersistenceController other(false, path);
            QVERIFY(
                other.insertDownloaded({QUuid::createUuid(), QStringLiteral("https://w/file/other"), m_folder->path(),
                                        QStringLiteral("other.bin"), QStringLiteral("3 KB"), owner}));
        }
        showAgain();
        QTRY_COMPARE(shownRows(), count + 1);
        QCOMPARE(page.downloadedList()->table()->recordAt(count).name, QStringLiteral("other.bin"));
        QCOMPARE(history.historyReads(), 2);
    }

    void deletingEverySelectedRecord_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("quitAtOnce");
        for (const char *which : {"downloaded", "uploaded"}) {
            QTest::addRow("%s", which) << QString::fromLatin1(which) << false;
            QTest::addRow("%s, quit at once", which) << QString::fromLatin1(which) << true;
        }
    }

    // Select all and the menu's Delete over a hundred thousand records: every one of them leaves
    // the list at once and the store for good, also when the application quits (the store ends)
    // right after the gesture; the records of another account on the same store stay.
    void deletingEverySelectedRecord()
    {
        QFETCH(QString, which);
        QFETCH(bool, quitAtOnce);
        QTemporaryDir dir;
        auto store = std::make_unique<PersistenceController>(false, dir.filePath(QStringLiteral("history.sqlite")));
        const QString email = EmulatorFixture::demoEmail();
        const QString otherEmail = QStringLiteral("other@nuvexa.test");
        QVERIFY(store->insertUser({0, email, QString(), QUuid::createUuid()}));
        QVERIFY(store->insertUser({0, otherEmail, QString(), QUuid::createUuid()}));
        const qint64 owner = store->fetchUsers(email).value_or(QList<UserEntity>()).value(0).rowId;
        const qint64 other = store->fetchUsers(otherEmail).value_or(QList<UserEntity>()).value(0).rowId;
        UploadModel uploader;
        FinishedList list = finishedList(which, store.get(), &uploader);
        const int count = 100000;
        QStringList names;
        for (int i = 0; i < count; ++i)
            names.append(QStringLiteral("file-%1.bin").arg(i));
        QCOMPARE(list.record(owner, names).size(), count);
        const QList<QUuid> others = list.record(other, {QStringLiteral("a.bin"), QStringLiteral("b.bin")});
        QCOMPARE(others.size(), 2);

        list.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.page.get()));
        list.showFinished();
        QTRY_VERIFY(list.table() && list.table()->rowCount() == count);
        TransferListView *view = list.view();
        QSignalSpy removed(list.table(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(list.table(), &QAbstractItemModel::modelReset);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view->selectedRowsInOrder().size(), count);
        QMenu *menu = test::rightClickMenu(view, view->visualRect(list.table()->index(0, 0)).center());
        QVERIFY(menu);
        QVERIFY(test::clickMenuEntry(menu, QStringLiteral("deleteAction")));
        QCOMPARE(list.table()->rowCount(), 0);  // at once, the deletion still under way
        QCOMPARE(removed.size(), 1);  // the rows left in one change
        QCOMPARE(reset.size(), 0);
        if (quitAtOnce) {
            list.page.reset();
            store.reset();  // waits for the deletion under way
        } else {
            // Read while the deletion is under way: they are gone already.
            QVERIFY(list.stored(email).isEmpty());
            QCOMPARE(list.stored(otherEmail), others);
            QTRY_COMPARE(store->deletionsOut(), 0);
            QCOMPARE(list.table()->rowCount(), 0);
            QCOMPARE(reset.size(), 0);
        }
        // As a new start finds the file.
        PersistenceController again(false, dir.filePath(QStringLiteral("history.sqlite")));
        const auto idsOf = [&](const QString &ofEmail) {
            QList<QUuid> ids;
            if (which == QLatin1String("downloaded"))
                for (const DownloadedFileEntity &e :
                     again.fetchDownloaded(ofEmail).value_or(QList<DownloadedFileEntity>()))
                    ids.append(e.id);
            else
                for (const UploadedEntity &e : again.fetchUploaded(ofEmail).value_or(QList<UploadedEntity>()))
                    ids.append(e.id);
            return ids;
        };
        QVERIFY(idsOf(email).isEmpty());
        QCOMPARE(idsOf(otherEmail), others);
    }

    void rowMenuFollowsTheHistorysWrites_data() { finishedLists_data(); }

    // The row menu over every record (Ctrl+A) stays open while other writes to the history take
    // some of its records away (the clicked one among them) or add one, and closes when the last
    // of its records has left; the record added meanwhile stays.
    void rowMenuFollowsTheHistorysWrites()
    {
        QFETCH(QString, which);
        QTemporaryDir dir;
        PersistenceController store(false, dir.filePath(QStringLiteral("history.sqlite")));
        const QString email = EmulatorFixture::demoEmail();
        const qint64 owner = addUser(store, email);
        QVERIFY(owner > 0);
        UploadModel uploader;
        FinishedList list = finishedList(which, &store, &uploader);
        const QList<QUuid> ids = list.record(
            owner,
            {QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("c.bin"), QStringLiteral("d.bin")});
        QCOMPARE(ids.size(), 4);
        list.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.page.get()));
        list.showFinished();
        QTRY_VERIFY(list.table() && list.table()->rowCount() == 4 && !list.table()->loading());
        TransferListView *view = list.view();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QPointer<QMenu> menu = test::rightClickMenu(view, view->visualRect(list.table()->index(1, 0)).center());
        QVERIFY(menu);

        QVERIFY(list.remove({ids.at(0), ids.at(1)}));
        QTRY_COMPARE(list.table()->rowCount(), 2);
        const QList<QUuid> added = list.record(owner, {QStringLiteral("e.bin")});
        QCOMPARE(added.size(), 1);
        QTRY_COMPARE(list.table()->rowCount(), 3);
        QCoreApplication::processEvents();
        QVERIFY(menu && menu->isVisible());

        QVERIFY(list.remove({ids.at(2), ids.at(3)}));
        QTRY_VERIFY(!menu || !menu->isVisible());
        QCOMPARE(list.table()->rowCount(), 1);
        QCOMPARE(list.stored(email), added);
    }

    void failedDeletionBringsTheRowsBack_data() { finishedLists_data(); }

    // A deletion the file refuses (another start holds it for writing until the store gives up
    // waiting): the rows come back, nothing is deleted, and the uploads' list tells the user, as
    // of any failed deletion.
    void failedDeletionBringsTheRowsBack()
    {
        QFETCH(QString, which);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.sqlite"));
        PersistenceController store(false, path);
        const QString email = EmulatorFixture::demoEmail();
        const qint64 owner = addUser(store, email);
        QVERIFY(owner > 0);
        UploadModel uploader;
        FinishedList list = finishedList(which, &store, &uploader);
        QStringList names;
        for (int i = 0; i < 20; ++i)
            names.append(QStringLiteral("file-%1.bin").arg(i));
        const QList<QUuid> ids = list.record(owner, names);
        QCOMPARE(ids.size(), 20);
        list.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.page.get()));
        list.showFinished();
        QTRY_VERIFY(list.table() && list.table()->rowCount() == 20 && !list.table()->loading());

        const QString holder = QStringLiteral("holder");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QSqlQuery lock(other);
            QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));

            TransferListView *view = list.view();
            view->setFocus();
            QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
            QMenu *menu = test::rightClickMenu(view, view->visualRect(list.table()->index(0, 0)).center());
            QVERIFY(menu);
            QVERIFY(test::clickMenuEntry(menu, QStringLiteral("deleteAction")));
            QCOMPARE(list.table()->rowCount(), 0);
            QCOMPARE(store.deletionsOut(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(store.deletionsOut(), 0, 30000);
            QTRY_COMPARE(list.table()->rowCount(), 20);
            QVERIFY(!list.table()->loading());
            for (int row = 0; row < 20; ++row)
                QCOMPARE(list.table()->recordAt(row).id, ids.at(row));
            if (which == QLatin1String("uploaded")) {
                QMessageBox *box = nullptr;
                QTRY_VERIFY((box = list.page->findChild<QMessageBox *>()) && box->isVisible());
                QVERIFY2(box->text().contains(QLatin1String("locked")), qPrintable(box->text()));
                box->buttons().first()->click();
            }
            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
            other.close();
        }
        QSqlDatabase::removeDatabase(holder);
        QCOMPARE(list.stored(email), ids);
        PersistenceController again(false, path);
        const qsizetype left = which == QLatin1String("downloaded")
            ? again.fetchDownloaded(email).value_or(QList<DownloadedFileEntity>()).size()
            : again.fetchUploaded(email).value_or(QList<UploadedEntity>()).size();
        QCOMPARE(left, 20);
    }

    // A download that finishes while the history's thread deletes a hundred thousand records (the
    // deletion holds the file for writing until the download has finished): its record is
    // written once, by the same thread, after the deletion, and the entry leaves the running list
    // once it is stored. The window's thread never writes to the file.
    void downloadFinishedDuringALargeDeletionIsRecordedOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.sqlite"));
        PersistenceController history(false, path);
        const QString email = Settings::instance().logUserEmail();
        QVERIFY(history.insertUser({0, email, QString(), QUuid::createUuid()}));
        const qint64 owner = history.fetchUsers(email).value_or(QList<UserEntity>()).value(0).rowId;
        QList<DownloadedFileEntity> records;
        QList<QUuid> ids;
        for (int i = 0; i < 100000; ++i) {
            records.append({QUuid::createUuid(), QStringLiteral("https://w/file/%1").arg(i), m_folder->path(),
                            QStringLiteral("file-%1.bin").arg(i), QStringLiteral("1 KB"), owner});
            ids.append(records.last().id);
        }
        QVERIFY(history.insertDownloaded(records));

        std::mutex seen;
        QThread *deletedOn = nullptr;
        QList<QThread *> insertedOn;
        QSemaphore letGo;
        std::atomic<bool> deleting = false;
        PersistenceController::setWriteHook(
            [&](PersistenceController::History table, PersistenceController::Write write) {
                if (table != PersistenceController::History::Downloaded)
                    return;
                if (write == PersistenceController::Write::Insert) {
                    std::lock_guard lock(seen);
                    insertedOn.append(QThread::currentThread());
                    return;
                }
                {
                    std::lock_guard lock(seen);
                    deletedOn = QThread::currentThread();
                }
                deleting = true;
                letGo.tryAcquire(1, 60000);  // held until the download has finished
            });
        const auto noHook = qScopeGuard([&] {
            letGo.release();
            PersistenceController::setWriteHook({});
        });
        // The model writes what it still holds as it ends: before this store goes.
        const auto endModel = qScopeGuard([this] { m_model.reset(); });

        QVERIFY(history.deleteInBackground(PersistenceController::History::Downloaded, ids, email));
        QTRY_VERIFY(deleting);
        const Remote small = addFile(QStringLiteral("report.pdf"), 1000);
        m_model->setCurrentPopupSystemSavingLocation(m_folder->path());
        m_model->setContext(&history);
        m_model->getStorageDownloadLink(small.webLink, QString());
        QTRY_COMPARE(folderFiles(), QStringList{QStringLiteral("report.pdf")});
        const QString key = m_model->listDownloadingFile().keys().value(0);
        QTRY_COMPARE(m_model->listDownloadingFile().value(key).state, DownloadState::finished);
        // Its record is asked of the store, behind the deletion; the entry stays listed meanwhile.
        QTRY_COMPARE(history.jobsOut(), 2);
        QVERIFY(m_model->listDownloadingFile().contains(key));
        {
            std::lock_guard lock(seen);
            QVERIFY(insertedOn.isEmpty());
        }

        letGo.release();
        QTRY_VERIFY(!m_model->listDownloadingFile().contains(key));
        QCOMPARE(history.deletionsOut(), 0);
        {
            std::lock_guard lock(seen);
            QCOMPARE(insertedOn.size(), 1);
            QCOMPARE(insertedOn.first(), deletedOn);
            QVERIFY(deletedOn != QThread::currentThread());
        }
        const auto stored = history.fetchDownloaded(email);
        QVERIFY(stored);
        QCOMPARE(stored->size(), 1);
        QCOMPARE(stored->first().name, QStringLiteral("report.pdf"));
        PersistenceController again(false, path);
        QCOMPARE(again.fetchDownloaded(email).value_or(QList<DownloadedFileEntity>()).size(), 1);
    }

    void othersRecordDuringADeletionShowsAtTheNextShowing_data() { finishedLists_data(); }

    // Another start of the client records a transfer while this one's deletion is out: the list
    // shown again (from the other list) holds it, and the empty history's hint goes.
    void othersRecordDuringADeletionShowsAtTheNextShowing()
    {
        QFETCH(QString, which);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.sqlite"));
        PersistenceController store(false, path);
        const QString email = EmulatorFixture::demoEmail();
        const qint64 owner = addUser(store, email);
        QVERIFY(owner > 0);
        UploadModel uploader;
        FinishedList list = finishedList(which, &store, &uploader);
        QCOMPARE(list.record(owner, {QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("c.bin")}).size(),
                 3);
        PersistenceController otherStart(false, path);
        FinishedList other = finishedList(which, &otherStart, &uploader);
        list.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.page.get()));
        list.showFinished();
        QTRY_VERIFY(list.table() && list.table()->rowCount() == 3 && !list.table()->loading());

        TransferListView *view = list.view();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QMenu *menu = test::rightClickMenu(view, view->visualRect(list.table()->index(0, 0)).center());
        QVERIFY(menu);
        QVERIFY(test::clickMenuEntry(menu, QStringLiteral("deleteAction")));
        QCOMPARE(list.table()->rowCount(), 0);
        QCOMPARE(store.deletionsOut(), 1);
        const QList<QUuid> theirs = other.record(owner, {QStringLiteral("theirs.bin")});
        QCOMPARE(theirs.size(), 1);
        QTRY_COMPARE(store.deletionsOut(), 0);

        list.showRunning();
        QTRY_VERIFY(!list.table());
        list.showFinished();
        QTRY_VERIFY(list.table() && list.table()->rowCount() == 1 && !list.table()->loading());
        QCOMPARE(list.table()->recordAt(0).id, theirs.first());
        QVERIFY(!list.view()->isEmptyHintShown());
        QCOMPARE(list.stored(email), theirs);
    }

    void ownRecordsShowAtOnceAfterAnothersWrite_data() { finishedLists_data(); }

    // Another start of the client records a transfer while this one's list is on screen, and this
    // one's next look finds it (a deletion by the row menu looks first): the list still shows
    // each record this one stores as it is stored, and the other's record at its next showing.
    void ownRecordsShowAtOnceAfterAnothersWrite()
    {
        QFETCH(QString, which);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.sqlite"));
        PersistenceController store(false, path);
        const QString email = EmulatorFixture::demoEmail();
        const qint64 owner = addUser(store, email);
        QVERIFY(owner > 0);
        UploadModel uploader;
        FinishedList list = finishedList(which, &store, &uploader);
        const QList<QUuid> ids = list.record(owner, {QStringLiteral("a.bin"), QStringLiteral("b.bin")});
        QCOMPARE(ids.size(), 2);
        PersistenceController otherStart(false, path);
        FinishedList other = finishedList(which, &otherStart, &uploader);
        list.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.page.get()));
        list.showFinished();
        QTRY_VERIFY(list.table() && list.table()->rowCount() == 2 && !list.table()->loading());

        const QList<QUuid> theirs = other.record(owner, {QStringLiteral("theirs.bin")});
        QCOMPARE(theirs.size(), 1);
        TransferListView *view = list.view();
        const QPoint first = view->visualRect(list.table()->index(0, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first);
        QMenu *menu = test::rightClickMenu(view, first);
        QVERIFY(menu);
        QVERIFY(test::clickMenuEntry(menu, QStringLiteral("deleteAction")));
        QTRY_COMPARE(store.deletionsOut(), 0);
        QCOMPARE(list.table()->rowCount(), 1);
        QCOMPARE(list.table()->recordAt(0).id, ids.at(1));

        int rows = 1;
        for (const QString &name : {QStringLiteral("ours-1.bin"), QStringLiteral("ours-2.bin")}) {
            const QList<QUuid> ours = list.record(owner, {name});
            QCOMPARE(ours.size(), 1);
            ++rows;
            QTRY_COMPARE(list.table()->rowCount(), rows);
            QCOMPARE(list.table()->recordAt(rows - 1).id, ours.first());
        }

        list.showRunning();
        QTRY_VERIFY(!list.table());
        list.showFinished();
        QTRY_VERIFY(list.table() && list.table()->rowCount() == 4 && !list.table()->loading());
        QList<QUuid> shown;
        for (int row = 0; row < list.table()->rowCount(); ++row)
            shown.append(list.table()->recordAt(row).id);
        QCOMPARE(shown, list.stored(email));
        QVERIFY(shown.contains(theirs.first()));
    }

    void lockedHistoryFailsADeletionInWords_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<Language>("language");
        for (const char *which : {"downloaded", "uploaded"}) {
            QTest::addRow("%s, English", which) << QString::fromLatin1(which) << Language::english_us;
            QTest::addRow("%s, Vietnamese", which) << QString::fromLatin1(which) << Language::vietnamese;
        }
    }

    // Another program holds the history (an exclusive transaction) through a deletion: while it
    // waits the list stays covered by its busy overlay, without the empty history's hint; then
    // the rows come back and the user is told, in the interface language and in the client's own
    // words, that nothing was deleted.
    void lockedHistoryFailsADeletionInWords()
    {
        QFETCH(QString, which);
        QFETCH(Language, language);
        LocalizationService::shared().setLanguage(language);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.sqlite"));
        PersistenceController store(false, path);
        const QString email = EmulatorFixture::demoEmail();
        const qint64 owner = addUser(store, email);
        QVERIFY(owner > 0);
        UploadModel uploader;
        FinishedList list = finishedList(which, &store, &uploader);
        const QList<QUuid> ids = list.record(owner, {QStringLiteral("a.bin"), QStringLiteral("b.bin")});
        QCOMPARE(ids.size(), 2);
        list.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.page.get()));
        list.showFinished();
        QTRY_VERIFY(list.table() && list.table()->rowCount() == 2 && !list.table()->loading());
        const auto overlay = [&] {
            return list.view()->parentWidget()->findChild<LoadingScreen *>(QString(), Qt::FindDirectChildrenOnly);
        };
        QVERIFY(overlay() && !overlay()->isActive());

        const QString holder = QStringLiteral("exclusive holder");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QSqlQuery lock(other);
            QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));

            TransferListView *view = list.view();
            view->setFocus();
            QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
            QMenu *menu = test::rightClickMenu(view, view->visualRect(list.table()->index(0, 0)).center());
            QVERIFY(menu);
            QVERIFY(test::clickMenuEntry(menu, QStringLiteral("deleteAction")));
            QCOMPARE(list.table()->rowCount(), 0);
            QVERIFY(overlay()->isActive());
            QVERIFY(!list.view()->isEmptyHintShown());

            QMessageBox *box = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((box = list.page->findChild<QMessageBox *>()) && box->isVisible(), 30000);
            const QString told = box->text();
            QCOMPARE(told, localized(FinishedTableModel::kDeletionFailed, language));
            if (language == Language::vietnamese)
                QVERIFY(told != QLatin1String(FinishedTableModel::kDeletionFailed));
            for (const char *sqlite : {"database is locked", "Unable to fetch row", "locked (5)"})
                QVERIFY2(!told.contains(QLatin1String(sqlite)), qPrintable(told));
            QTRY_COMPARE(list.table()->rowCount(), 2);
            QVERIFY(!list.table()->loading());
            QVERIFY(!overlay()->isActive());
            QCOMPARE(list.table()->recordAt(0).id, ids.at(0));
            QCOMPARE(list.table()->recordAt(1).id, ids.at(1));
            QTest::keyClick(box, Qt::Key_Return);
            QTRY_VERIFY(!box->isVisible());
            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
            other.close();
        }
        QSqlDatabase::removeDatabase(holder);
        QCOMPARE(list.stored(email), ids);
    }

    void firstShowingReadsEveryRecordOnce_data() { finishedLists_data(); }

    // The first showing of a history on disk reads it off the window's thread, under the busy
    // overlay and without the empty page's hint, and then lists every record of the signed-in user
    // once, with what was recorded and deleted meanwhile. A user signing in before the read of
    // the one before ends never sees that one's records.
    void firstShowingReadsEveryRecordOnce()
    {
        QFETCH(QString, which);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.sqlite"));
        const QString email = EmulatorFixture::demoEmail();
        const QString otherEmail = QStringLiteral("other@nuvexa.test");
        UploadModel uploader;
        qint64 owner = 0;
        QList<QUuid> ids;
        QList<QUuid> otherIds;
        {
            PersistenceController filler(false, path);
            QVERIFY(filler.insertUser({0, email, QString(), QUuid::createUuid()}));
            QVERIFY(filler.insertUser({0, otherEmail, QString(), QUuid::createUuid()}));
            owner = filler.fetchUsers(email).value_or(QList<UserEntity>()).value(0).rowId;
            const qint64 other = filler.fetchUsers(otherEmail).value_or(QList<UserEntity>()).value(0).rowId;
            FinishedList fill = finishedList(which, &filler, &uploader);
            QStringList names;
            for (int i = 0; i < 6000; ++i)
                names.append(QStringLiteral("file-%1.bin").arg(i));
            ids = fill.record(owner, names);
            otherIds = fill.record(other, {QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("c.bin")});
            QCOMPARE(ids.size(), 6000);
            QCOMPARE(otherIds.size(), 3);
        }
        const auto shownIds = [](FinishedTableModel *table) {
            QList<QUuid> out;
            for (int row = 0; row < table->rowCount(); ++row)
                out.append(table->recordAt(row).id);
            return out;
        };
        const auto overlayOf = [](TransferListView *view) {
            return view->parentWidget()->findChild<LoadingScreen *>(QString(), Qt::FindDirectChildrenOnly);
        };

        QList<QUuid> fresh;
        QList<QUuid> later;
        {
            PersistenceController store(false, path);  // as at a start: nothing read yet
            FinishedList list = finishedList(which, &store, &uploader);
            list.page->show();
            QVERIFY(QTest::qWaitForWindowExposed(list.page.get()));
            list.showFinished();
            QVERIFY(list.table() && list.table()->loading());
            QVERIFY(overlayOf(list.view()) && overlayOf(list.view())->isActive());
            QVERIFY(!list.view()->isEmptyHintShown());
            // Recorded and deleted while the read is out, and again while its records are being
            // made into rows.
            fresh = list.record(owner, {QStringLiteral("fresh.bin")});
            QCOMPARE(fresh.size(), 1);
            QVERIFY(list.remove({ids.at(0)}));
            const auto writeAgain = [&] {
                if (!later.isEmpty())
                    return;
                later = list.record(owner, {QStringLiteral("later.bin")});
                QVERIFY(list.remove({ids.at(1)}));
            };
            if (which == QLatin1String("downloaded"))
                connect(&store, &PersistenceController::downloadedLoaded, this, writeAgain);
            else
                connect(&store, &PersistenceController::uploadedLoaded, this, writeAgain);
            QTRY_VERIFY(!list.table()->loading());
            QVERIFY(!overlayOf(list.view())->isActive());
            QCOMPARE(later.size(), 1);
            QCOMPARE(shownIds(list.table()), ids.mid(2) + fresh + later);
            QCOMPARE(store.historyReads(), 1);
        }

        // Another user signs in while the first one's records are being read.
        const QList<QUuid> stored = ids.mid(2) + fresh + later;
        auto signBack = qScopeGuard([&] { Settings::instance().setLogUserEmail(email); });
        Settings::instance().setLogUserEmail(otherEmail);
        PersistenceController store(false, path);
        FinishedList list = finishedList(which, &store, &uploader);
        list.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.page.get()));
        list.showFinished();
        FinishedTableModel *table = list.table();
        QVERIFY(table && table->loading());
        QSet<QUuid> everShown;
        const auto note = [&] {
            for (const QUuid &id : shownIds(table))
                everShown.insert(id);
        };
        connect(table, &QAbstractItemModel::modelReset, this, note);
        connect(table, &QAbstractItemModel::rowsInserted, this, note);
        list.page->hide();
        Settings::instance().setLogUserEmail(email);
        list.page->show();
        QVERIFY(table->loading());
        QTRY_VERIFY(!table->loading());
        QCOMPARE(shownIds(table), stored);
        // The first user's read has ended too (it was asked first): none of its rows came.
        QCOMPARE(store.historyReads(), 2);
        QCOMPARE(everShown, QSet<QUuid>(stored.cbegin(), stored.cend()));
    }

    void finishedListFollowsTheStore_data() { finishedLists_data(); }

    // A record added to the history or deleted from it while the list is shown comes or goes as
    // a row of its own, without the history read again or the list reset; the list shown again
    // from the other one or with its page costs neither, and still starts with no search and no
    // selection.
    void finishedListFollowsTheStore()
    {
        QFETCH(QString, which);
        QTemporaryDir dir;
        PersistenceController store(false, dir.filePath(QStringLiteral("history.sqlite")));
        const QString email = EmulatorFixture::demoEmail();
        const qint64 owner = addUser(store, email);
        QVERIFY(owner > 0);
        UploadModel uploader;
        FinishedList list = finishedList(which, &store, &uploader);
        QStringList names;
        for (int i = 0; i < 50; ++i)
            names.append(QStringLiteral("file-%1.bin").arg(i));
        const QList<QUuid> ids = list.record(owner, names);
        QCOMPARE(ids.size(), 50);

        list.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.page.get()));
        list.showFinished();
        QTRY_VERIFY(list.table() && list.table()->rowCount() == 50);
        const int reads = store.historyReads();
        FinishedTableModel *table = list.table();
        QSignalSpy inserted(table, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(table, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(table, &QAbstractItemModel::modelReset);

        const QList<QUuid> fresh = list.record(owner, {QStringLiteral("fresh.bin")});
        QCOMPARE(fresh.size(), 1);
        QCOMPARE(table->rowCount(), 51);
        QCOMPARE(table->recordAt(50).name, QStringLiteral("fresh.bin"));
        QCOMPARE(inserted.size(), 1);
        QVERIFY(list.remove({ids.at(3)}));
        QCOMPARE(table->rowCount(), 50);
        QCOMPARE(table->recordAt(3).id, ids.at(4));
        QCOMPARE(removed.size(), 1);

        // A search and a selection, then the other list and back, then the page hidden and shown.
        TransferListView *view = list.view();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(!view->selectedRowsInOrder().isEmpty());
        auto *search = list.page->findChild<ListSearchBar *>();
        QVERIFY(search && search->lineEdit()->isVisible());
        QTest::keyClicks(search->lineEdit(), QStringLiteral("fresh"));
        QTRY_COMPARE(table->rowCount(), 1);
        const int resetsBefore = int(reset.size());
        list.showRunning();
        QTRY_VERIFY(!list.table());
        list.showFinished();
        QTRY_VERIFY(list.table() && list.view()->isVisible());
        QCOMPARE(list.table(), table);
        QCOMPARE(table->search(), QString());
        QCOMPARE(table->rowCount(), 50);
        QVERIFY(list.view()->selectedRowsInOrder().isEmpty());
        QCOMPARE(search->lineEdit()->text(), QString());
        QCOMPARE(reset.size(), resetsBefore + 1);  // the search emptied, nothing else
        list.page->hide();
        list.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.page.get()));
        QCOMPARE(table->rowCount(), 50);
        QCOMPARE(reset.size(), resetsBefore + 1);
        QCOMPARE(store.historyReads(), reads);
    }

    void finishedSearchInEitherUnicodeForm_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        const QStringList both{QStringLiteral("Caf\u00e9 menu.txt"), QStringLiteral("cafe\u0301 bill.txt")};
        for (const QString &which : {QStringLiteral("downloaded"), QStringLiteral("uploaded")}) {
            const QByteArray w = which.toLatin1();
            QTest::newRow(w + " composed") << which << QStringLiteral("caf\u00e9") << both;
            QTest::newRow(w + " decomposed") << which << QStringLiteral("cafe\u0301") << both;
            QTest::newRow(w + " capital decomposed") << which << QStringLiteral("CAFE\u0301") << both;
            // Accents are not folded.
            QTest::newRow(w + " no accent") << which << QStringLiteral("cafe") << QStringList();
        }
    }

    // A name and a search typed in the other Unicode form (an accented letter as one character,
    // or as a letter and a combining accent) still match.
    void finishedSearchInEitherUnicodeForm()
    {
        QFETCH(QString, which);
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        QTemporaryDir dir;
        PersistenceController store(false, dir.filePath(QStringLiteral("history.sqlite")));
        const QString email = EmulatorFixture::demoEmail();
        const qint64 owner = addUser(store, email);
        QVERIFY(owner > 0);
        UploadModel uploader;
        FinishedList list = finishedList(which, &store, &uploader);
        QCOMPARE(list.record(owner,
                             {QStringLiteral("Caf\u00e9 menu.txt"), QStringLiteral("cafe\u0301 bill.txt"),
                              QStringLiteral("tea.txt")})
                     .size(),
                 3);
        list.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.page.get()));
        list.showFinished();
        QTRY_VERIFY(list.table() && list.table()->rowCount() == 3);
        auto *search = list.page->findChild<ListSearchBar *>();
        QVERIFY(search && search->lineEdit()->isVisible());
        test::typeText(search->lineEdit(), text);
        QStringList names;
        for (int r = 0; r < list.table()->rowCount(); ++r)
            names.append(list.table()->recordAt(r).name);
        QCOMPARE(names, shown);
    }

    void retranslates()
    {
        TabDownload page(m_model.get(), nullptr, m_store.get());
        page.show();
        LocalizationService::shared().setLanguage(Language::vietnamese);
        QTRY_COMPARE(page.downloadingButton()->text(), QStringLiteral("Đang tải xuống"));
        QCOMPARE(page.downloadingList()->table()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Vị trí"));
        QCOMPARE(page.addView()->downloadFileAction()->text(), QStringLiteral("Tải tệp"));
        LocalizationService::shared().setLanguage(Language::english_us);
        QTRY_COMPARE(page.downloadingButton()->text(), QStringLiteral("Downloading"));
    }
};

NUVEXA_GUI_TEST_MAIN(TestDownloadViews)
#include "tst_downloadviews.moc"
