// Each file dialog acts on its own call and its own rows, against the service emulator and
// through the user's gestures: a cancelled call holds up no later dialog, a late reply of
// another call leaves an open dialog as it was, a dialog turns its OK off only when one of its
// own rows is known to be gone (not when a relist has not loaded its page yet), and the tree
// browser shows a row's new state after a success, whatever else changed it meanwhile.
#include "emulatorfixture.h"
#include "menugesture.h"
#include "replywait.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "core/filetree/filemanagermodel.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/loadingscreen.h"
#include "gui/filetable/filetablesheets.h"
#include "gui/filetable/filetableview.h"
#include "gui/filetable/foldertargetsheets.h"
#include "gui/filetable/listfiletable.h"
#include "gui/filetree/filedetail.h"
#include "gui/filetree/tabfilemanager.h"
#include "gui/filetree/treesheets.h"
#include "state.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::test::EmulatorFixture;

namespace {
const char *const kAccount = "browser@nuvexa.test";
const QString kSeed = QStringLiteral("../../emulator/seed/browser.json");
}  // namespace

class TestFileActions : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    std::unique_ptr<DownloadModel> m_downloader;
    std::unique_ptr<UploadModel> m_uploader;
    std::unique_ptr<ListFileTable> m_page;

    emu::Emulator &emu() { return m_emu->emulator(); }
    ListFileTableModel *model() const { return m_page->listFileTableModel(); }

    QString codeOfName(const QString &name) const
    {
        for (const FileTable &r : model()->listFileTable())
            if (r.name == name)
                return r.code;
        return {};
    }

    QStringList shownNames() const
    {
        QStringList out;
        for (int r = 0; r < m_page->proxy()->rowCount(); ++r)
            out.append(m_page->rowAt(r)->name);
        return out;
    }

    QPoint rowCentre(const QString &name) const
    {
        const int row = m_page->viewRowOfCode(codeOfName(name));
        return m_page->view()->visualRect(m_page->proxy()->index(row, 0)).center();
    }

    void waitListed()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!model()->isLoadingGetFile() && !model()->listFileTable().isEmpty(), 30000);
        QTRY_VERIFY(!m_page->loadingScreen()->isActive());
    }

    void openDocs()
    {
        const QPoint at = rowCentre(QStringLiteral("Docs"));
        QTest::mouseClick(m_page->view()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(m_page->view()->viewport(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(model()->currentPathFolder().contains(QStringLiteral("Docs")));
        waitListed();
    }

    // The row menu of `name` by a right press on its row, and `entry` chosen in it.
    TableSheet *rowMenuEntry(const QString &name, const QString &entry)
    {
        QMenu *menu = test::rightClickMenu(m_page->view(), rowCentre(name));
        if (!test::chooseMenuEntry(menu, entry))
            return nullptr;
        return qobject_cast<TableSheet *>(m_page->sheet());
    }

    // The Action menu by a click on its button, and `entry` clicked in it (the menu runs its
    // own loop: the entry is clicked from within it).
    TableSheet *actionMenuEntry(const QString &entry)
    {
        QTimer::singleShot(0, this, [entry] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *a : menu->actions())
                if (a->text() == entry)
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        });
        QTest::mouseClick(m_page->actionButton(), Qt::LeftButton);
        return qobject_cast<TableSheet *>(m_page->sheet());
    }

    void selectRows(const QStringList &names)
    {
        for (qsizetype i = 0; i < names.size(); ++i)
            QTest::mouseClick(m_page->view()->viewport(), Qt::LeftButton, i ? Qt::ControlModifier : Qt::NoModifier,
                              rowCentre(names[i]));
        QTRY_COMPARE(m_page->selectedFile().size(), names.size());
    }

    static QString acknowledge(OperationSheet *sheet)
    {
        if (!QTest::qWaitFor([sheet] { return sheet->resultBox() && sheet->resultBox()->isVisible(); }, 30000))
            return QStringLiteral("<no result box>");
        const QString text = sheet->resultBox()->messageLabel()->text();
        QTest::mouseClick(sheet->resultBox()->okButton(), Qt::LeftButton);
        return text;
    }

    static bool clickTreeRow(TabFileManager &page, const QString &name)
    {
        const QList<QTreeWidgetItem *> rows = page.tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        if (rows.size() != 1)
            return false;
        page.tree()->scrollToItem(rows.first());
        QTest::mouseClick(page.tree()->viewport(), Qt::LeftButton, {},
                          page.tree()->visualItemRect(rows.first()).center());
        return true;
    }

    // The tree browser's page over `m`, shown, with the top level listed and "root.txt" chosen.
    static bool showTreeOnRootFile(TabFileManager &page, FileManagerModel &m)
    {
        page.resize(900, 700);
        page.show();
        return QTest::qWaitForWindowExposed(&page) && clickTreeRow(page, QStringLiteral("Home"))
            && QTest::qWaitFor([&] { return page.tree()->topLevelItem(0)->childCount() > 0; }, 30000)
            && clickTreeRow(page, QStringLiteral("root.txt")) && QTest::qWaitFor([&] {
                   return m.selectedFileDetail() && m.selectedFileDetail()->name == QLatin1String("root.txt");
               });
    }

    // "Turn on Directlink" in the detail panel, confirmed, and its result box's OK.
    static bool turnOnDirectlink(TabFileManager &page)
    {
        QTest::mouseClick(page.detail()->rowButton(QStringLiteral("Turn on Directlink")), Qt::LeftButton);
        auto *link = qobject_cast<SetDirectlinkSheet *>(page.detail()->openDialog());
        if (!link)
            return false;
        QTest::mouseClick(link->confirmButton(), Qt::LeftButton);
        acknowledge(link);
        return QTest::qWaitFor([&] { return !page.detail()->openDialog(); });
    }

    static void typeName(QLineEdit *field, const QString &text)
    {
        field->selectAll();
        QTest::keyClicks(field, text);
    }

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<EmulatorFixture>(QFINDTESTDATA(kSeed));
        QVERIFY(m_emu->ok());
    }

    void init()
    {
        m_emu->reseed();
        Settings::instance().setText(keys::WebClientUrl, QStringLiteral("https://web.nuvexa.test/"));
        LocalizationService::shared().setLanguage(Language::english_us);
        m_emu->signIn(kAccount);
        Settings::instance().setFlag(keys::IsLogin, true);
        m_downloader = std::make_unique<DownloadModel>();
        m_uploader = std::make_unique<UploadModel>();
        m_page = std::make_unique<ListFileTable>(m_downloader.get(), m_uploader.get());
        m_page->resize(1100, 700);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        waitListed();
        openDocs();
    }

    void cleanup()
    {
        m_page.reset();
        m_uploader.reset();
        m_downloader.reset();
        emu().clearFaults();
    }

    void cleanupTestCase() { m_emu.reset(); }

    // A rename cancelled while its request is out holds up no later dialog: a second Rename
    // dialog's OK follows only its input, a second password dialog shows no overlay, and each
    // shows its own outcome.
    void cancelledCallHoldsUpNoLaterDialog_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("route");
        QTest::newRow("rename") << "Rename"
                                << "/api/fileops/rename";
        QTest::newRow("password") << "Set Password"
                                  << "/api/fileops/createFilePass";
    }
    void cancelledCallHoldsUpNoLaterDialog()
    {
        QFETCH(QString, entry);
        QFETCH(QString, route);
        m_emu->delay(route.toStdString(), 3000);
        const auto fill = [](TableSheet *sheet, const QString &text) {
            if (auto *named = qobject_cast<NameTableSheet *>(sheet))
                typeName(named->nameField(), text);
            else if (auto *password = qobject_cast<SetPasswordTableSheet *>(sheet))
                QTest::keyClicks(password->passwordField(), text);
        };

        TableSheet *first = rowMenuEntry(QStringLiteral("plain.txt"), entry);
        QVERIFY(first);
        fill(first, QStringLiteral("first"));
        QTest::keyClick(first, Qt::Key_Return);
        QTRY_VERIFY(model()->report(first->operation())->busy());
        QTest::mouseClick(first->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_page->sheet());

        TableSheet *second = rowMenuEntry(QStringLiteral("locked.zip"), entry);
        QVERIFY(second);
        fill(second, QStringLiteral("second"));
        QVERIFY(model()->report(second->operation())->busy());  // the first request is still out
        QVERIFY(second->confirmButton()->isEnabled());
        QVERIFY(!second->loadingScreen() || !second->loadingScreen()->isVisible());
        QVERIFY(!second->resultBox());
        QTest::keyClick(second, Qt::Key_Return);
        // Its own call runs now: the password dialog's overlay covers it until that one answers.
        if (second->loadingScreen())
            QVERIFY(second->loadingScreen()->isVisible());
        const auto operation = second->operation();  // the dialog closes on its result's OK
        const QString shown = acknowledge(second);
        QVERIFY2(!shown.startsWith(QLatin1Char('<')), qPrintable(shown));
        QTRY_VERIFY_WITH_TIMEOUT(!model()->report(operation)->busy(), 30000);
        QTRY_VERIFY(!m_page->sheet());
        QCOMPARE(test::requestsTo(emu(), route.toStdString()).size(), size_t(2));
    }

    // Escape under the busy overlay is the dialog's Cancel: the dialog goes at once and abandons
    // its call, which runs on (the row takes its outcome) and opens no result box. Every other
    // key stays with the overlay: Return sends nothing more.
    void escapeUnderTheOverlayCancels_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("route");
        QTest::newRow("password") << "Set Password"
                                  << "/api/fileops/createFilePass";
        QTest::newRow("move") << "Move"
                              << "/api/fileops/move";
        QTest::newRow("copy") << "Make a Copy"
                              << "/api/fileops/duplicate";
    }
    void escapeUnderTheOverlayCancels()
    {
        QFETCH(QString, entry);
        QFETCH(QString, route);
        m_page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
        m_emu->delay(route.toStdString(), 3000);
        TableSheet *sheet = rowMenuEntry(QStringLiteral("plain.txt"), entry);
        QVERIFY(sheet);
        QPointer<TableSheet> alive(sheet);
        const auto operation = sheet->operation();
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        if (auto *password = qobject_cast<SetPasswordTableSheet *>(sheet))
            QTest::keyClicks(password->passwordField(), QStringLiteral("secret"));
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(sheet->loadingScreen()->isActive());
        QTRY_COMPARE(QApplication::focusWidget(), sheet->loadingScreen());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(alive && alive->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!alive);
        QVERIFY(!m_page->sheet());
        QVERIFY(model()->report(operation)->busy());  // abandoned, not stopped
        QTRY_VERIFY_WITH_TIMEOUT(!model()->report(operation)->busy(), 30000);
        QCOMPARE(test::requestsTo(emu(), route.toStdString()).size(), size_t(1));
        QVERIFY(!m_page->findChild<OperationResultBox *>());
        if (operation == FileOperations::SetPass) {
            QTRY_VERIFY(m_page->viewRowOfCode(codeOfName(QStringLiteral("plain.txt"))) >= 0);
            const FileTable *row = m_page->rowAt(m_page->viewRowOfCode(codeOfName(QStringLiteral("plain.txt"))));
            QCOMPARE(row->pwd, QStringLiteral("secret"));
        }
    }

    // OK pressed again while its request is out, by a double-click or by a held Return (the
    // key's auto-repeated presses), sends nothing more: the service gets one request, and the
    // box shows its answer, never that of a repeat ("already exists", "File not found").
    void secondPressSendsNothing_data()
    {
        QTest::addColumn<QString>("entry");  // the row menu's entry; empty: the New Folder button
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("heldReturn");
        const struct {
            const char *name;
            const char *entry;
            const char *route;
        } dialogs[] = {
            {"new folder", "", "/api/fileops/createFolder"},
            {"rename", "Rename", "/api/fileops/rename"},
            {"delete", "Delete", "/api/fileops/delete"},
            {"direct link", "Turn on Directlink", "/api/share/SetDirectLink"},
            {"secure storage", "Turn on Secure Storage", "/api/fileops/changeSecure"},
        };
        for (const auto &d : dialogs) {
            QTest::addRow("%s, double-click", d.name) << QString::fromLatin1(d.entry) << d.route << false;
            QTest::addRow("%s, held Return", d.name) << QString::fromLatin1(d.entry) << d.route << true;
        }
    }
    void secondPressSendsNothing()
    {
        QFETCH(QString, entry);
        QFETCH(QString, route);
        QFETCH(bool, heldReturn);
        m_page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
        m_emu->stall(route.toStdString());
        OperationSheet *sheet = nullptr;
        if (entry.isEmpty()) {
            QTest::mouseClick(m_page->newFolderButton(), Qt::LeftButton);
            auto *create = qobject_cast<NameTableSheet *>(m_page->newFolderSheet());
            QVERIFY(create);
            QTest::keyClicks(create->nameField(), QStringLiteral("fresh"));
            sheet = create;
        } else {
            sheet = rowMenuEntry(QStringLiteral("plain.txt"), entry);
        }
        QVERIFY(sheet);
        if (auto *named = qobject_cast<RenameTableSheet *>(sheet))
            typeName(named->nameField(), QStringLiteral("renamed.txt"));
        QPointer<OperationSheet> alive(sheet);
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QVERIFY(sheet->confirmButton()->isEnabled());
        if (heldReturn) {
            // One press, then the presses the key repeats while it is held, then its release.
            QWindow *window = sheet->windowHandle();
            QTest::simulateEvent(window, true, Qt::Key_Return, {}, QStringLiteral("\r"), false);
            for (int i = 0; i < 4; ++i)
                QTest::simulateEvent(window, true, Qt::Key_Return, {}, QStringLiteral("\r"), true);
            QTest::simulateEvent(window, false, Qt::Key_Return, {}, QStringLiteral("\r"), false);
        } else {
            // Two presses and releases in quick succession, as the platform delivers them.
            QPushButton *ok = sheet->confirmButton();
            QTest::mouseDClick(sheet->windowHandle(), Qt::LeftButton, {}, ok->mapTo(sheet, ok->rect().center()));
        }
        QTRY_COMPARE(test::requestsTo(emu(), route.toStdString()).size(), size_t(1));
        QVERIFY(alive);
        // The request answers now; the box then shows how it ended.
        emu().clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(sheet->resultBox() && sheet->resultBox()->isVisible(), 30000);
        QVERIFY2(!sheet->resultBox()->isError(), qPrintable(sheet->resultBox()->messageLabel()->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!model()->report(qobject_cast<TableSheet *>(sheet)->operation())->busy(), 30000);
        QVERIFY2(!sheet->resultBox()->isError(), qPrintable(sheet->resultBox()->messageLabel()->text()));
        acknowledge(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(!alive, 30000);
        QCOMPARE(test::requestsTo(emu(), route.toStdString()).size(), size_t(1));
    }

    // Return held on a dialog whose answer is a refusal: its first press sends the request, and
    // the presses the key repeats after the refusal's box has opened neither close that box nor,
    // through it, press the dialog's OK again. The service gets one request; the box waits for a
    // fresh press.
    void heldReturnOverARefusalSendsOnce_data()
    {
        QTest::addColumn<QString>("entry");  // the row menu's entry; empty: the New Folder button
        QTest::addColumn<QString>("route");
        QTest::newRow("new folder") << QString() << "/api/fileops/createFolder";
        QTest::newRow("rename") << "Rename"
                                << "/api/fileops/rename";
        QTest::newRow("delete") << "Delete"
                                << "/api/fileops/delete";
    }
    void heldReturnOverARefusalSendsOnce()
    {
        QFETCH(QString, entry);
        QFETCH(QString, route);
        m_page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
        m_emu->reply(route.toStdString(), 200, R"({"code":400,"msg":"Refused for the test"})", -1);
        OperationSheet *sheet = nullptr;
        if (entry.isEmpty()) {
            QTest::mouseClick(m_page->newFolderButton(), Qt::LeftButton);
            auto *create = qobject_cast<NameTableSheet *>(m_page->newFolderSheet());
            QVERIFY(create);
            QTest::keyClicks(create->nameField(), QStringLiteral("fresh"));
            sheet = create;
        } else {
            sheet = rowMenuEntry(QStringLiteral("plain.txt"), entry);
        }
        QVERIFY(sheet);
        if (auto *named = qobject_cast<RenameTableSheet *>(sheet))
            typeName(named->nameField(), QStringLiteral("renamed.txt"));
        const auto operation = qobject_cast<TableSheet *>(sheet)->operation();
        QPointer<OperationSheet> alive(sheet);
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));

        // The key goes down: one press, to the dialog.
        QTest::simulateEvent(sheet->windowHandle(), true, Qt::Key_Return, {}, QStringLiteral("\r"), false);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->resultBox() && sheet->resultBox()->isVisible(), 30000);
        QPointer<OperationResultBox> box = sheet->resultBox();
        QVERIFY(box->isError());
        QTRY_COMPARE(QGuiApplication::focusWindow(), box->windowHandle());
        // Held, it repeats, each repeat to whichever window has the keyboard then; whatever a
        // repeat sent has its answer before the next one.
        for (int i = 0; i < 6; ++i) {
            QTest::simulateEvent(QGuiApplication::focusWindow(), true, Qt::Key_Return, {}, QStringLiteral("\r"), true);
            QTRY_VERIFY_WITH_TIMEOUT(!model()->report(operation)->busy(), 30000);
            // A window manager gives the keyboard back to the dialog under a box that closed;
            // offscreen, nothing does.
            if (!QGuiApplication::focusWindow() && alive) {
                alive->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(alive));
            }
        }
        QTest::simulateEvent(QGuiApplication::focusWindow(), false, Qt::Key_Return, {}, QStringLiteral("\r"), false);
        QCOMPARE(test::requestsTo(emu(), route.toStdString()).size(), size_t(1));
        QVERIFY(box && box->isVisible());
        QVERIFY(alive);

        // A fresh press closes the box and leaves the dialog open for another try.
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
        QTRY_VERIFY(!box || !box->isVisible());
        QVERIFY(alive && alive->isVisible());
        QCOMPARE(test::requestsTo(emu(), route.toStdString()).size(), size_t(1));
        QTest::mouseClick(alive->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive || !alive->isVisible());
    }

    // A late rename of another row changes the rows under an open Delete dialog: the dialog
    // keeps its OK and deletes the two rows it was opened on.
    void lateReplyLeavesAnOpenDialogAsItWas()
    {
        m_emu->delay("/api/fileops/rename", 1500);
        TableSheet *rename = rowMenuEntry(QStringLiteral("private.txt"), QStringLiteral("Rename"));
        QVERIFY(rename);
        typeName(qobject_cast<NameTableSheet *>(rename)->nameField(), QStringLiteral("renamed.txt"));
        QTest::keyClick(rename, Qt::Key_Return);
        QTRY_VERIFY(model()->isLoadingRename());
        QTest::mouseClick(rename->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_page->sheet());

        selectRows({QStringLiteral("plain.txt"), QStringLiteral("locked.zip")});
        const QStringList codes{codeOfName(QStringLiteral("plain.txt")), codeOfName(QStringLiteral("locked.zip"))};
        TableSheet *remove = actionMenuEntry(QStringLiteral("Delete"));
        QVERIFY(remove);
        QVERIFY(remove->confirmButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(shownNames().contains(QStringLiteral("renamed.txt")), 30000);
        QCoreApplication::processEvents();
        QVERIFY(remove->confirmButton()->isEnabled());
        QVERIFY(!remove->resultBox());
        QTest::mouseClick(remove->confirmButton(), Qt::LeftButton);
        acknowledge(remove);
        const auto deletes = test::requestsTo(emu(), "/api/fileops/delete");
        QCOMPARE(deletes.size(), size_t(1));
        QStringList sent;
        for (const QJsonValue &v : test::bodyOf(deletes.front()).value("items").toArray())
            sent.append(v.toString());
        sent.sort();
        QStringList own = codes;
        own.sort();
        QCOMPARE(sent, own);
        QTRY_VERIFY(!shownNames().contains(QStringLiteral("plain.txt")));
    }

    // A dialog's OK goes off when one of its own rows is known to be gone (deleted elsewhere),
    // and only then: a reload that lists its rows again leaves it on.
    void okGoesOffOnlyWhenAnOwnRowLeaves()
    {
        selectRows({QStringLiteral("plain.txt"), QStringLiteral("locked.zip")});
        TableSheet *secure = actionMenuEntry(QStringLiteral("Turn on Secure Storage"));
        QVERIFY(secure);
        model()->getFiles(model()->currentPathFolder(), true);  // a reload: the same rows again
        waitListed();
        QVERIFY(secure->confirmButton()->isEnabled());
        // One of its rows is deleted elsewhere.
        QVERIFY(model()->deleteFile({codeOfName(QStringLiteral("locked.zip"))}));
        QTRY_VERIFY_WITH_TIMEOUT(!shownNames().contains(QStringLiteral("locked.zip")), 30000);
        QVERIFY(!secure->confirmButton()->isEnabled());
        QTest::keyClick(secure, Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(test::requestsTo(emu(), "/api/fileops/changeSecure").empty());
        QVERIFY(!secure->resultBox());
    }

    // In a folder of 1,205 files with two pages loaded (the back row and 1,000 files), a slow New
    // Folder, cancelled, relists the folder when its reply arrives, which loads the first page
    // only: the Delete dialog of row 700, opened meanwhile, keeps its OK and deletes exactly that
    // row.
    void okStaysOnThroughALateRelist()
    {
        QTest::mouseClick(m_page->backButton(), Qt::LeftButton);
        QTRY_VERIFY(model()->currentPathFolder().isEmpty());
        waitListed();
        const QPoint big = rowCentre(QStringLiteral("Big"));
        QTest::mouseClick(m_page->view()->viewport(), Qt::LeftButton, {}, big);
        QTest::mouseDClick(m_page->view()->viewport(), Qt::LeftButton, {}, big);
        QTRY_COMPARE(model()->currentPathFolder(), QStringLiteral("Big"));
        waitListed();
        FileTableView *view = m_page->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(m_page->proxy()->index(1, 0)).center());
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(model()->listFileTable().size() == 1001 && !model()->isLoadingGetFile(), 30000);

        m_emu->delay("/api/fileops/createFolder", 1500);
        QTest::mouseClick(m_page->newFolderButton(), Qt::LeftButton);
        auto *create = qobject_cast<NameTableSheet *>(m_page->newFolderSheet());
        QVERIFY(create);
        QTest::keyClicks(create->nameField(), QStringLiteral("fresh"));
        QTest::keyClick(create, Qt::Key_Return);
        QTRY_VERIFY(model()->isLoadingCreateNewFolder());
        QTest::mouseClick(create->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_page->newFolderSheet());

        view->scrollTo(m_page->proxy()->index(700, 0));
        const QString code = m_page->rowAt(700)->code;
        QMenu *menu = test::rightClickMenu(view, view->visualRect(m_page->proxy()->index(700, 0)).center());
        QVERIFY(test::chooseMenuEntry(menu, QStringLiteral("Delete")));
        auto *remove = qobject_cast<TableSheet *>(m_page->sheet());
        QVERIFY(remove);
        QCOMPARE(remove->items(), QStringList{code});
        QVERIFY(remove->confirmButton()->isEnabled());

        // The late reply relists: the first page again, without row 700's file.
        QTRY_VERIFY_WITH_TIMEOUT(!model()->isLoadingCreateNewFolder(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!model()->isLoadingGetFile() && model()->listFileTable().size() == 501, 30000);
        QVERIFY(m_page->viewRowOfCode(code) < 0);
        QVERIFY(remove->confirmButton()->isEnabled());

        emu().clearRequests();
        QTest::mouseClick(remove->confirmButton(), Qt::LeftButton);
        QCOMPARE(acknowledge(remove), QStringLiteral("Delete success"));
        const auto deletes = test::requestsTo(emu(), "/api/fileops/delete");
        QCOMPARE(deletes.size(), size_t(1));
        QCOMPARE(test::bodyOf(deletes.front()).value("items").toArray(), QJsonArray{code});
    }

    // After a successful rename the tree's row shows the new name; after the direct link is
    // turned on, choosing the row again offers to turn it off.
    void treeShowsARowsNewState()
    {
        m_page->hide();
        FileManagerModel m;
        TabFileManager page(&m, nullptr, nullptr);
        QVERIFY(showTreeOnRootFile(page, m));

        QTest::mouseClick(page.detail()->rowButton(QStringLiteral("Rename")), Qt::LeftButton);
        auto *rename = qobject_cast<RenameSheet *>(page.detail()->openDialog());
        QVERIFY(rename);
        typeName(rename->nameField(), QStringLiteral("fresh.txt"));
        QTest::keyClick(rename, Qt::Key_Return);
        QCOMPARE(acknowledge(rename), QStringLiteral("Rename success"));
        QTRY_VERIFY(!page.detail()->openDialog());
        QCOMPARE(page.tree()->findItems(QStringLiteral("fresh.txt"), Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
        QVERIFY(page.tree()->findItems(QStringLiteral("root.txt"), Qt::MatchExactly | Qt::MatchRecursive).isEmpty());

        QVERIFY(page.detail()->shownRows().contains(QStringLiteral("Turn on Directlink")));
        QVERIFY(turnOnDirectlink(page));
        // Another row, then this one again: the row's own node is read.
        QVERIFY(clickTreeRow(page, QStringLiteral("Empty")));
        QTRY_VERIFY(m.selectedFileDetail() && m.selectedFileDetail()->name == QLatin1String("Empty"));
        QVERIFY(clickTreeRow(page, QStringLiteral("fresh.txt")));
        QTRY_VERIFY(m.selectedFileDetail() && m.selectedFileDetail()->name == QLatin1String("fresh.txt"));
        QVERIFY(page.detail()->shownRows().contains(QStringLiteral("Turn off Directlink")));
    }

    // A rename answered late, after its dialog was cancelled and the direct link was turned on
    // meanwhile: the selected item takes the new name and keeps the direct link.
    void treeLateRenameKeepsALaterChange()
    {
        m_page->hide();
        FileManagerModel m;
        TabFileManager page(&m, nullptr, nullptr);
        QVERIFY(showTreeOnRootFile(page, m));

        m_emu->delay("/api/fileops/rename", 2000);
        QTest::mouseClick(page.detail()->rowButton(QStringLiteral("Rename")), Qt::LeftButton);
        auto *rename = qobject_cast<RenameSheet *>(page.detail()->openDialog());
        QVERIFY(rename);
        typeName(rename->nameField(), QStringLiteral("fresh.txt"));
        QTest::keyClick(rename, Qt::Key_Return);
        QTRY_VERIFY(m.isLoadingRename());
        QTest::mouseClick(rename->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!page.detail()->openDialog());

        QVERIFY(turnOnDirectlink(page));
        QVERIFY(m.isLoadingRename());  // the rename is still out
        QCOMPARE(m.selectedFileDetail()->directlink, QStringLiteral("1"));

        QTRY_VERIFY_WITH_TIMEOUT(!m.isLoadingRename(), 30000);
        QCOMPARE(m.selectedFileDetail()->name, QStringLiteral("fresh.txt"));
        QCOMPARE(m.selectedFileDetail()->directlink, QStringLiteral("1"));
        QVERIFY(page.detail()->shownRows().contains(QStringLiteral("Turn off Directlink")));
    }
};

NUVEXA_GUI_TEST_MAIN(TestFileActions)
#include "tst_fileactions.moc"
