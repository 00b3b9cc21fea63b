// The upload page and its two lists: running uploads by state, their buttons, deletion and
// drops; finished uploads with search, copy, delete and the download hand-off.
#include "emulatorfixture.h"
#include "menugesture.h"
#include "modeltester.h"
#include "paintedtexts.h"
#include "tempdir.h"
#include "testenv.h"
#include "tooltiptext.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/store/persistencecontroller.h"
#include "core/transfers/transferroles.h"
#include "core/uploads/uploadingtablemodel.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/listsearchbar.h"
#include "gui/components/transferlistview.h"
#include "gui/components/transferprogressdelegate.h"
#include "gui/download/popupdownloadmultilink.h"
#include "gui/download/popupdownloadurl.h"
#include "gui/upload/popupupload.h"
#include "gui/upload/tabupload.h"
#include "gui/upload/tabuploaded.h"
#include "gui/upload/tabuploading.h"
#include "state.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTreeView>

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::test::EmulatorFixture;
using nuvexa::test::TempDir;

// Drives the upload page, the running list and the finished list as real widgets against an
// emulated service and a local store. init() builds a fresh emulator, store, temporary folder and
// pair of models for each test, and cleanup() takes most of them down in a fixed order.
// Running-list tests set a fault in the emulator first, then drop files, ask for upload addresses
// and acknowledge the alert, and wait on the model's status before they read cells or click
// painted buttons. Finished-list tests put their records in the store before building the list,
// then compare rows, clipboard and store. Widgets under test are locals parented to m_host, so
// they go before the models they use.
class TestUploadLists : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    // Not reset in cleanup() but replaced by the next init(), so it is still there when the model
    // is destroyed and writes what it holds.
    std::unique_ptr<PersistenceController> m_store;
    std::unique_ptr<TempDir> m_dir;  // holds names that are not valid UTF-8
    std::unique_ptr<UploadModel> m_model;
    std::unique_ptr<DownloadModel> m_downloads;
    // Parent of the lists and pages under test. They live on the stack and are destroyed first,
    // which takes them out of this widget's children, so it does not delete them a second time.
    std::unique_ptr<QWidget> m_host;
    // Row id the store gave the signed-in demo user. init() sets it, and record() uses it as the
    // owner when a test names none, so it must be set before any record is built.
    qint64 m_userRow = 0;

    QString local(const QString &rel) const { return m_dir->path() + QLatin1Char('/') + rel; }
    // Creates the parent folders too, so a nested name such as "Drop/b/c.txt" works without
    // preparation. A failed QVERIFY here leaves only this helper: the test is marked as failed,
    // but its own code runs on.
    void makeFile(const QString &rel, qint64 size = 1000)
    {
        QDir().mkpath(QFileInfo(local(rel)).absolutePath());
        QFile f(local(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'u'));
    }
    // Counts folder listings among everything the emulator has recorded since init(), so callers
    // compare running totals (1, then 2), not the number since their last check.
    int listingRequests()
    {
        int n = 0;
        for (const auto &r : (*m_emu)->requests())
            n += r.path == "/api/fileops/list";
        return n;
    }
    // Starts `count` stalled uploads and returns their keys in the order the list shows them.
    QStringList stalledUploads(TabUploading &list, int count, qint64 size = 4 * 1024 * 1024)
    {
        // The stall is set before any file is handed over. Otherwise a small file could finish and
        // leave the list before its row is counted.
        m_emu->stall("/upload/");
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            makeFile(QStringLiteral("s%1.bin").arg(i), size);
            paths << local(QStringLiteral("s%1.bin").arg(i));
        }
        // The order matters: files are handed to the model, then upload addresses are requested
        // for them, then the alert is acknowledged. Rows are waited for only after all three
        // calls.
        m_model->getDropFile(paths);
        m_model->getUploadUrl(m_store.get());
        m_model->acknowledgeAlert();
        // On a time-out the result is an empty list. Callers must therefore check the size, or
        // take value(0) and test it for empty, before they index into the keys.
        if (!QTest::qWaitFor([&] { return list.rows()->rowCount() == count; }, 10000))
            return {};
        QStringList keys;
        for (int r = 0; r < count; ++r)
            keys << list.rows()->keyAt(r);
        return keys;
    }
    // Makes the selection exactly the given rows. It is cleared once, then each row is added with
    // Select, which keeps the earlier ones, and the Rows flag widens column 0 to the whole row. An
    // empty list of rows just clears the selection.
    void selectRows(QTreeView *view, const QList<int> &rows)
    {
        view->selectionModel()->clearSelection();
        for (int r : rows)
            view->selectionModel()->select(view->model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Builds a record with a fresh id, so several can be stored side by side. The size is a fixed
    // text and no file needs to exist under the name. An owner left out means the demo user; the
    // test is for presence, so a given owner of 0 would be kept.
    UploadedEntity record(const QString &name, const QString &link, std::optional<qint64> owner = {})
    {
        UploadedEntity e;
        e.id = QUuid::createUuid();
        e.name = name;
        e.size = QStringLiteral("1 KB");
        e.linkCode = link;
        e.locationUpload = QStringLiteral("/");
        e.ofUser = owner ? owner : std::optional<qint64>(m_userRow);
        return e;
    }
    // Stores one record per name for the demo user, with a link made from the name, so different
    // names give different links. Tests call it before they build the list, because they read the
    // rows straight after construction without a fetch of their own.
    void seedRecords(const QStringList &names)
    {
        for (const QString &n : names)
            QVERIFY(m_store->insertUploaded(record(n, QStringLiteral("https://l/") + n)));
    }

private slots:
    void init()
    {
        // Most expected texts are English literals, so the language is set before any widget or
        // model is made.
        LocalizationService::shared().setLanguage(Language::english_us);
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        m_emu->signIn();
        m_store = std::make_unique<PersistenceController>(true);
        // Two users are stored: the one the emulator signs in, and a second whose record must stay
        // out of the first one's list.
        QVERIFY(m_store->insertUser({0, EmulatorFixture::demoEmail(), QString(), QUuid::createUuid()}));
        QVERIFY(m_store->insertUser({0, QStringLiteral("other@nuvexa.test"), QString(), QUuid::createUuid()}));
        // The users are inserted with row id 0, so the id that records have to carry is read back
        // from the store.
        m_userRow = m_store->fetchUsers(EmulatorFixture::demoEmail())->first().rowId;
        m_dir = std::make_unique<TempDir>();
        m_model = std::make_unique<UploadModel>();
        m_downloads = std::make_unique<DownloadModel>();
        m_host = std::make_unique<QWidget>();
        m_host->resize(1100, 700);
        // Shown here because a child widget counts as visible only while its parent is. Without it
        // the isVisible() checks and the waits for exposure in the tests could not succeed.
        m_host->show();
    }
    void cleanup()
    {
        // The host goes first, since any widget left in it may still use the models. The models go
        // next, while the emulator they talk to is running and the store is still open for what
        // they write at their end. Qt Test calls this after a failed test too, so the language is
        // put back even when a test stops halfway in Vietnamese.
        m_host.reset();
        m_model.reset();
        m_downloads.reset();
        m_emu.reset();
        LocalizationService::shared().setLanguage(Language::english_us);
    }

    // ---------------------------------------------------------------- running uploads

    void runningRowsByState()
    {
        m_model->setMaxConcurrentUploads(1);  // the second file waits its turn
        TabUploading list(m_model.get(), m_host.get(), m_store.get());
        test::attachModelTester(list.rows());
        list.resize(1000, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QStringList keys = stalledUploads(list, 2);
        QCOMPARE(keys.size(), 2);
        // Both are handed to the engine; it sends one and holds the other back.
        QTRY_COMPARE(m_model->liveUploadCount(), 2);
        QTRY_COMPARE(m_model->engine()->openFileCount(), 1);
        // Looks the row up by key at each call instead of keeping an index, so the checks still
        // hit the right upload if rows change places.
        auto cell = [&](const QString &key) {
            return list.rows()->index(list.rows()->rowOf(key), UploadingTableModel::StatusColumn);
        };
        // Which of the two files is sent first is left open: the test waits until one of them is
        // uploading, then names the two keys by what it finds.
        QTRY_VERIFY(m_model->uploading(keys[0])->status == UploadState::uploading
                    || m_model->uploading(keys[1])->status == UploadState::uploading);
        const QString running = m_model->uploading(keys[0])->status == UploadState::uploading ? keys[0] : keys[1];
        const QString waiting = running == keys[0] ? keys[1] : keys[0];
        // The first text is waited for because the row may follow the model a moment later. Once
        // it has arrived, the remaining roles of the row are read directly.
        QTRY_COMPARE(cell(running).data(TransferRoles::StateTextRole).toString(), QStringLiteral("Uploading ..."));
        QCOMPARE(cell(running).data(TransferRoles::PrimaryActionRole).toString(), QStringLiteral("Pause"));
        QVERIFY(cell(running).data(TransferRoles::CancelActionRole).toBool());
        QCOMPARE(cell(waiting).data(TransferRoles::StateTextRole).toString(), QStringLiteral("Waiting"));
        QCOMPARE(cell(waiting).data(TransferRoles::PrimaryActionRole).toString(), QStringLiteral("Upload"));
        QVERIFY(!cell(waiting).data(TransferRoles::CancelActionRole).toBool());
        // The painted "Pause" of the running row, clicked as a user would.
        auto *delegate = list.view()->progressDelegate();
        // The buttons are painted, not widgets, so there is nothing to call click() on. The
        // delegate is asked for the rectangle with the same style option the view paints with, and
        // the click goes to the middle of it on the viewport. An empty rectangle means the row
        // offers no such button.
        auto clickButton = [&](const QString &key, TransferProgressDelegate::Action action) {
            const QModelIndex at = cell(key);
            const QRect r = delegate->buttonRect(action, list.view()->statusOption(at), at);
            QVERIFY(!r.isEmpty());
            QTest::mouseClick(list.view()->viewport(), Qt::LeftButton, {}, r.center());
        };
        clickButton(running, TransferProgressDelegate::Action::Primary);
        // Compared without waiting: the press has to change the model's status before mouseClick()
        // returns.
        QCOMPARE(m_model->uploading(running)->status, UploadState::paused);
        QCOMPARE(cell(running).data(TransferRoles::StateTextRole).toString(), QStringLiteral("Paused"));
        QCOMPARE(cell(running).data(TransferRoles::PrimaryActionRole).toString(), QStringLiteral("Resume"));
        // Cancel on the paused upload puts it back to waiting, and its entry stays in the model.
        clickButton(running, TransferProgressDelegate::Action::Cancel);
        QCOMPARE(m_model->uploading(running)->status, UploadState::waiting);
        // In Vietnamese the texts change, the progress text does not.
        LocalizationService::shared().setLanguage(Language::vietnamese);
        QCOMPARE(cell(waiting).data(TransferRoles::StateTextRole).toString(), QStringLiteral("Đang chờ"));
        QVERIFY(cell(waiting).data(TransferRoles::ProgressTextRole).toString().contains(QStringLiteral("% of ")));
    }

    // A failed row paints its reason once, in the language of the moment (a fixed text is
    // looked up again after a switch; the service's own words stay as sent); the progress text
    // stays English.
    void failedRowShowsItsReasonOnce_data()
    {
        QTest::addColumn<int>("status");  // of the refusal; 0: a name the client cannot send
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("vietnamese");
        QTest::newRow("a name that is not valid UTF-8")
            << 0 << QStringLiteral("not a valid file name") << QStringLiteral("không phải tên tệp hợp lệ");
        // This reply and the next carry the same body with "Storage full"; only the HTTP status
        // differs. With 401 the row has to show a fixed text that is translated, with 500 the
        // words from the body, which read the same in both languages.
        QTest::newRow("a refusal without the service's words")
            << 401 << QStringLiteral("Server error") << QStringLiteral("Lỗi máy chủ");
        QTest::newRow("the service's refusal")
            << 500 << QStringLiteral("Storage full") << QStringLiteral("Storage full");
    }
    void failedRowShowsItsReasonOnce()
    {
        QFETCH(int, status);
        QFETCH(QString, english);
        QFETCH(QString, vietnamese);
        TabUploading list(m_model.get(), m_host.get(), m_store.get());
        // The painted reason is compared in full below, so the list is made wide enough that the
        // status column need not shorten it.
        list.resize(2400, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        if (status == 0) {
            // The name is put together as bytes, because 0xff cannot occur in UTF-8 and a QString
            // would not carry it unchanged. For the same reason the file is made with fopen() and
            // not with QFile.
            const QByteArray odd = QFile::encodeName(m_dir->path()) + "/bad\xff.txt";
            FILE *f = ::fopen(odd.constData(), "wb");
            QVERIFY(f);
            ::fputs("odd", f);
            ::fclose(f);
            // Goes in as a URL, since a plain string path could not hold the byte.
            // Percent-encoding everything but the slashes turns the name into "/bad%FF.txt", so
            // the raw byte reaches the model intact.
            m_model->getDropUrls({QUrl::fromEncoded("file://" + odd.toPercentEncoding("/"))});
        } else {
            m_emu->reply("/api/session/upload", status, "{\"code\":500,\"msg\":\"Storage full\"}");
            makeFile("r.txt");
            m_model->getDropFile({local("r.txt")});
        }
        m_model->getUploadUrl(m_store.get());
        m_model->acknowledgeAlert();
        QTRY_COMPARE(list.rows()->rowCount(), 1);
        QTRY_COMPARE(m_model->listUploadingFile().cbegin()->status, UploadState::server_busy);
        const QModelIndex at = list.rows()->index(0, UploadingTableModel::StatusColumn);
        // What the row's delegate paints where it shows the row.
        const auto painted = [&] {
            // The delegate paints into a device that collects the texts drawn, in order. Index 0
            // is then the reason and index 1 the progress text.
            test::PaintedTexts device;
            QPainter painter(&device);
            list.view()->progressDelegate()->paint(&painter, list.view()->statusOption(at), at);
            painter.end();
            return device.texts();
        };
        // value() gives an empty string when too little was painted, so the comparison fails with
        // a readable message instead of reading past the end of the list.
        QCOMPARE(painted().value(0), english);
        QVERIFY(painted().value(1).contains(QStringLiteral("% of ")));
        LocalizationService::shared().setLanguage(Language::vietnamese);
        QTRY_COMPARE(painted().value(0), vietnamese);
        QVERIFY(painted().value(1).contains(QStringLiteral("% of ")));
        // The tooltip must be worded again as well, not just the painted text.
        QTRY_COMPARE(at.data(Qt::ToolTipRole).toString(), vietnamese);
    }

    // An upload that failed for a cause on this computer (the file changed while it was sent,
    // was gone or replaced by a folder when its upload started) keeps the failed row's buttons,
    // and its status is the reason alone, in either language and worded again at a switch:
    // never the service's "Server busy", never the engine's words or the path (a right-to-left
    // override in it would turn the status around). A refusal by the host keeps "Server busy"
    // before its words.
    void localFailureShowsTheReasonAlone_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("vietnamese");
        // U+202E makes a display run the characters after it from right to left, so this name
        // would look like "fexe.txt". If the path got into the status text, it would turn the
        // words there around too.
        const QString turned = QStringLiteral("f\u202Etxt.exe");
        QTest::newRow("changed while sent")
            << "changed"
            << "f.bin" << QStringLiteral("The file changed while it was being uploaded.")
            << QStringLiteral("Tệp đã thay đổi trong khi đang được tải lên.");
        QTest::newRow("gone before its upload started")
            << "gone" << turned << QStringLiteral("The file is no longer there.")
            << QStringLiteral("Tệp không còn ở đó nữa.");
        QTest::newRow("a folder in its place before its upload started")
            << "folder" << turned << QStringLiteral("The file is no longer a regular file.")
            << QStringLiteral("Tệp không còn là một tệp thông thường.");
        // The one case with two parts: the state before the dash is translated, the host's words
        // after it stay as sent. The test splits the expected text at that dash.
        QTest::newRow("refused by the host")
            << "refused"
            << "f.bin" << QStringLiteral("Server busy — Storage busy") << QStringLiteral("Máy chủ bận — Storage busy");
    }
    void localFailureShowsTheReasonAlone()
    {
        QFETCH(QString, cause);
        QFETCH(QString, name);
        QFETCH(QString, english);
        QFETCH(QString, vietnamese);
        TabUploading list(m_model.get(), m_host.get(), m_store.get());
        list.resize(2400, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QString path = local(name);
        if (cause == QLatin1String("changed")) {
            // Larger than the connection takes in while the host holds the body: the file is
            // still being read when it is cut short.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // resize() gives the file its 50,331,648 bytes without a buffer of that size having to
            // be built and written.
            QVERIFY(f.resize(48 * 1024 * 1024));
            f.close();
            m_emu->stall("/upload/", 1);
        } else if (cause == QLatin1String("refused")) {
            makeFile(name);
            m_emu->refuseUpload("/upload/", R"({"error":"Storage busy"})");
        } else {
            makeFile(name);
            // Holds the request that comes before the upload itself, which leaves time to remove
            // or replace the file after it was accepted but before its upload starts.
            m_emu->stall("/api/session/upload", 1);
        }
        m_model->getDropFile({path});
        m_model->getUploadUrl(m_store.get());
        m_model->acknowledgeAlert();
        if (cause == QLatin1String("changed")) {
            // An open file shows that sending has begun. Cutting it down to 1024 bytes any earlier
            // would test a file that was small from the start, not one that changed while it was
            // sent.
            QTRY_COMPARE(m_model->engine()->openFileCount(), 1);
            QVERIFY(QFile::resize(path, 1024));
            (*m_emu)->clearFaults();
        } else if (cause != QLatin1String("refused")) {
            // The size is checked first because back() on an empty list is undefined. Only when
            // the held request has arrived is the file removed, and only after that are the faults
            // cleared, so the upload cannot go ahead with the file still in place.
            QTRY_VERIFY((*m_emu)->requests().size() > 0 && (*m_emu)->requests().back().path == "/api/session/upload");
            QVERIFY(QFile::remove(path));
            if (cause == QLatin1String("folder"))
                QVERIFY(QDir().mkdir(path));
            (*m_emu)->clearFaults();
        }
        QTRY_COMPARE(list.rows()->rowCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_model->listUploadingFile().cbegin()->status, UploadState::server_busy, 30000);
        const QModelIndex at = list.rows()->index(0, UploadingTableModel::StatusColumn);
        // The status line the row's delegate paints (its state and reason, without the buttons'
        // labels and the progress text), and whether it is `expected` (cut short with "…" where
        // the column is narrower than the reason).
        const auto paintsHeading = [&](const QString &expected) {
            test::PaintedTexts device;
            QPainter painter(&device);
            list.view()->progressDelegate()->paint(&painter, list.view()->statusOption(at), at);
            painter.end();
            // These two labels and the progress text are drawn by the same delegate, so they are
            // taken out before the rest is joined to the status line.
            const QStringList buttons{at.data(TransferRoles::PrimaryActionRole).toString(),
                                      QCoreApplication::translate("Nuvexa", "Cancel")};
            QString text;
            for (const QString &t : device.texts())
                if (!buttons.contains(t) && !t.contains(QStringLiteral("% of ")))
                    text += t;
            // Compares a shortened text by its beginning: "Server b…" loses its last character and
            // "Server b" is a start of "Server busy — Storage busy", so it passes. The length
            // check refuses a lone "…", which would otherwise match any expected text.
            if (text.endsWith(QChar(0x2026)))
                return text.size() > 1 && expected.startsWith(text.chopped(1));
            return text == expected;
        };
        // The tooltip the hover brings up (as the platform's hover timer sends it) at the left
        // of a cell, away from its buttons.
        const auto hoverTip = [&](const QModelIndex &cell) {
            // A tooltip still standing from an earlier hover is put away first, so its text cannot
            // be taken for the answer to this one.
            QToolTip::hideText();
            const QRect r = list.view()->visualRect(cell);
            const QPoint p(r.left() + 8, r.center().y());
            // The event is sent straight to the viewport with its local and global position, so no
            // real pointer movement or hover delay is involved.
            QHelpEvent hover(QEvent::ToolTip, p, list.view()->viewport()->mapToGlobal(p));
            QApplication::sendEvent(list.view()->viewport(), &hover);
            return test::toolTipText(QToolTip::text());
        };
        // A refusal's state is "Server busy", its words after it; the tooltip gives the words.
        const QString dash = QStringLiteral(" — ");
        // section() cuts at the dash: "Server busy — Storage busy" gives "Server busy" for the
        // first part and "Storage busy" for the last. A reason without a dash comes back whole
        // from both calls, so the same checks serve all four cases.
        QCOMPARE(at.data(TransferRoles::StateTextRole).toString(), english.section(dash, 0, 0));
        QVERIFY(paintsHeading(english));
        QCOMPARE(hoverTip(at), english.section(dash, -1));
        QCOMPARE(at.data(TransferRoles::PrimaryActionRole).toString(), QStringLiteral("Re-upload"));
        QVERIFY(at.data(TransferRoles::CancelActionRole).toBool());
        // The path is told in its own column, in its shown form there and in its tooltip.
        const QModelIndex pathCell = list.rows()->index(0, UploadingTableModel::LocalPathColumn);
        // The expected form is the path without the override character. For "f.bin" nothing is
        // removed and the path is expected as it is.
        QString shownPath = path;
        shownPath.remove(QChar(0x202E));
        QCOMPARE(pathCell.data(Qt::DisplayRole).toString(), shownPath);
        QCOMPARE(hoverTip(pathCell), shownPath);
        LocalizationService::shared().setLanguage(Language::vietnamese);
        QTRY_COMPARE(at.data(TransferRoles::StateTextRole).toString(), vietnamese.section(dash, 0, 0));
        QVERIFY(paintsHeading(vietnamese));
        QCOMPARE(hoverTip(at), vietnamese.section(dash, -1));
        QVERIFY(at.data(TransferRoles::CancelActionRole).toBool());
        // The tooltip belongs to the application and not to this list, so it is put away before
        // the next test starts.
        QToolTip::hideText();
    }

    // Cancel on a row that failed with no transfer left behind it (a lost connection, a
    // time-out, the host's refusal), clicked where the row paints it: the row waits, with its
    // "Upload" and no "Cancel", and that "Upload" sends the file whole.
    void cancelOnAFailedRowMakesItWait_data()
    {
        QTest::addColumn<QString>("cause");
        // The enum travels through the data table as an int and is compared as an int further
        // down.
        QTest::addColumn<int>("failed");  // UploadState
        QTest::addColumn<QString>("stateText");
        QTest::newRow("connection lost") << "lost" << int(UploadState::paused_network_error) << "Error network";
        QTest::newRow("timed out") << "timeout" << int(UploadState::timeout) << "Request timeout";
        QTest::newRow("refused by the host") << "refused" << int(UploadState::server_busy) << "Server busy";
    }
    void cancelOnAFailedRowMakesItWait()
    {
        QFETCH(QString, cause);
        QFETCH(int, failed);
        QFETCH(QString, stateText);
        TabUploading list(m_model.get(), m_host.get(), m_store.get());
        test::attachModelTester(list.rows());
        list.resize(1000, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // 2,097,152 bytes, so the connection dropped after 500,000 breaks in the middle of the
        // body, with part of the file already sent.
        const qint64 size = 2 * 1024 * 1024;
        makeFile(QStringLiteral("cut.bin"), size);
        if (cause == QLatin1String("lost")) {
            m_emu->dropAfter("/upload/", 500 * 1000);
        } else if (cause == QLatin1String("timeout")) {
            // A limit of 1 lets the stalled upload time out well within the 30 seconds waited
            // below. It goes back up to 60 before the file is sent again, so the second attempt is
            // not cut off in the same way.
            m_model->setIdleTimeout(1);
            m_emu->stall("/upload/", 1);
        } else {
            m_emu->refuseUpload("/upload/", R"({"error":"Storage busy"})");
        }
        m_model->getDropFile({local(QStringLiteral("cut.bin"))});
        m_model->getUploadUrl(m_store.get());
        m_model->acknowledgeAlert();
        QTRY_COMPARE(list.rows()->rowCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(int(m_model->listUploadingFile().cbegin()->status), failed, 30000);
        // The status can be set while the transfer is still winding down. The case here is a
        // failed row with no transfer behind it, so the count must reach 0 before Cancel is
        // clicked.
        QTRY_COMPARE(m_model->liveUploadCount(), 0);
        // Each fault took its one request (a stalled one is held until the emulator stops).
        m_model->setIdleTimeout(60);
        const QString key = list.rows()->keyAt(0);
        const QModelIndex at = list.rows()->index(0, UploadingTableModel::StatusColumn);
        QCOMPARE(at.data(TransferRoles::StateTextRole).toString(), stateText);
        QVERIFY(at.data(TransferRoles::CancelActionRole).toBool());
        // Checks that the button is there and lies inside the status cell, then clicks it. A
        // QVERIFY that fails in the lambda leaves the lambda only; the checks after the call then
        // see that nothing changed.
        const auto click = [&](TransferProgressDelegate::Action action) {
            QVERIFY(list.view()->visualRect(at).isValid());
            const QRect r = list.view()->progressDelegate()->buttonRect(action, list.view()->statusOption(at), at);
            QVERIFY(!r.isEmpty());
            QVERIFY(list.view()->visualRect(at).contains(r));
            QTest::mouseClick(list.view()->viewport(), Qt::LeftButton, {}, r.center());
        };
        click(TransferProgressDelegate::Action::Cancel);
        QCOMPARE(m_model->uploading(key)->status, UploadState::waiting);
        QCOMPARE(at.data(TransferRoles::StateTextRole).toString(), QStringLiteral("Waiting"));
        QCOMPARE(at.data(TransferRoles::PrimaryActionRole).toString(), QStringLiteral("Upload"));
        QVERIFY(!at.data(TransferRoles::CancelActionRole).toBool());
        // The reason for the failure has to go together with the failed state, so a waiting row
        // has no tooltip.
        QCOMPARE(at.data(Qt::ToolTipRole).toString(), QString());
        // Progress is back at zero, in keeping with an upload that starts over and does not
        // continue from the part already sent.
        QCOMPARE(m_model->uploading(key)->progress, 0.0f);
        QCOMPARE(m_model->liveUploadCount(), 0);

        // "Upload" sends it again, whole (a refused file under a new address).
        click(TransferProgressDelegate::Action::Primary);
        // An empty running list means the upload finished and was recorded, which makes it the
        // signal to look at what the service holds.
        QTRY_VERIFY_WITH_TIMEOUT(m_model->listUploadingFile().isEmpty(), 30000);
        const auto stored = m_emu->state().childByName(m_emu->userId(), "0", "cut.bin");
        QVERIFY(stored.has_value());
        // The stored content must have the full 2,097,152 bytes. Had the second attempt sent only
        // what was left after the break, the size would be smaller.
        QCOMPARE(QFileInfo(QString::fromStdString(m_emu->state().blobPath(stored->code))).size(), size);
    }

    // A row waiting for its slot keeps "Waiting" with "Upload" and no "Cancel"; pressing its
    // "Upload" starts that file at once, beyond the limit.
    void waitingRowStartsWhenItsUploadIsPressed()
    {
        m_model->setMaxConcurrentUploads(1);
        TabUploading list(m_model.get(), m_host.get(), m_store.get());
        test::attachModelTester(list.rows());
        list.resize(1000, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QStringList keys = stalledUploads(list, 2);
        QCOMPARE(keys.size(), 2);
        QTRY_COMPARE(m_model->liveUploadCount(), 2);
        QTRY_COMPARE(m_model->engine()->openFileCount(), 1);
        QTRY_VERIFY(m_model->uploading(keys[0])->status == UploadState::uploading
                    || m_model->uploading(keys[1])->status == UploadState::uploading);
        // Either file may have taken the only slot, so the waiting one is taken to be the one that
        // is not uploading.
        const QString waiting = m_model->uploading(keys[0])->status == UploadState::uploading ? keys[1] : keys[0];
        const QModelIndex at = list.rows()->index(list.rows()->rowOf(waiting), UploadingTableModel::StatusColumn);
        QCOMPARE(at.data(TransferRoles::StateTextRole).toString(), QStringLiteral("Waiting"));
        QCOMPARE(at.data(TransferRoles::PrimaryActionRole).toString(), QStringLiteral("Upload"));
        QVERIFY(!at.data(TransferRoles::CancelActionRole).toBool());
        const QRect button = list.view()->progressDelegate()->buttonRect(TransferProgressDelegate::Action::Primary,
                                                                         list.view()->statusOption(at), at);
        QVERIFY(!button.isEmpty());
        QTest::mouseClick(list.view()->viewport(), Qt::LeftButton, {}, button.center());
        // Two open files under a limit of 1 prove that the press went past the queue. The live
        // count stays at 2 because it already included the waiting upload.
        QTRY_COMPARE(m_model->engine()->openFileCount(), 2);
        QTRY_COMPARE(m_model->uploading(waiting)->status, UploadState::uploading);
        QCOMPARE(m_model->liveUploadCount(), 2);
    }

    void progressTextKeepsThePointAndTheWordOf()
    {
        // Vietnamese writes decimals with a comma, so it is the language in which a localised
        // number would show up here.
        LocalizationService::shared().setLanguage(Language::vietnamese);
        // 0.4567 is 45.67 percent, which is rounded to one decimal and gives "45.7%". The size
        // text is passed through unchanged.
        QCOMPARE(UploadingTableModel::progressText(0.4567f, QStringLiteral("12.3 MB")),
                 QStringLiteral("45.7% of 12.3 MB"));
        QCOMPARE(UploadingTableModel::progressText(0.0f, QStringLiteral("1 KB")), QStringLiteral("0.0% of 1 KB"));
        QCOMPARE(UploadingTableModel::progressText(1.0f, QStringLiteral("1 KB")), QStringLiteral("100.0% of 1 KB"));
    }

    void emptyStateThenRowsFollowTheEngine()
    {
        TabUploading list(m_model.get(), m_host.get(), m_store.get());
        test::attachModelTester(list.rows());
        list.show();
        // Checked before any file is handed over, so it is the state of a list that has never had
        // a row.
        QVERIFY(list.showsEmptyState());
        const auto texts = list.findChildren<QLabel *>();
        QStringList shown;
        for (QLabel *l : texts)
            shown << l->text();
        QVERIFY(shown.contains(QStringLiteral("Please click the upload button in the right corner")));
        QVERIFY(shown.contains(QStringLiteral("Drop file here")));
        QCOMPARE(list.rows()->headerData(UploadingTableModel::LocationColumn, Qt::Horizontal).toString(),
                 QStringLiteral("Upload location"));
        const QStringList keys = stalledUploads(list, 1);
        QCOMPARE(keys.size(), 1);
        QVERIFY(!list.showsEmptyState());
        const QModelIndex row = list.rows()->index(0, UploadingTableModel::LocalPathColumn);
        // The local path column gives the full path of the dropped file, not just its name.
        QCOMPARE(row.data().toString(), local("s0.bin"));
        (*m_emu)->clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(list.showsEmptyState(), 30000);  // finished and recorded
        // Read without waiting, because the row leaves the running list only once its record is
        // stored.
        QCOMPARE(m_store->fetchUploaded(EmulatorFixture::demoEmail())->size(), 1);
    }

    // A history that cannot be opened records nothing: for that run a finished upload stays in
    // the running list showing what was sent, where to, that it is done and its link, in the
    // language of the moment, instead of a row that draws nothing; it offers no button, its menu
    // copies its link and deletes it.
    void finishedRowStaysShownWhenItCannotBeRecorded_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("done");
        QTest::newRow("a folder in the history's place")
            << "folder" << int(Language::english_us) << QStringLiteral("Upload completed");
        QTest::newRow("a data folder that cannot be made, in Vietnamese")
            << "blocked" << int(Language::vietnamese) << QStringLiteral("Tải lên hoàn tất");
        QTest::newRow("a history of a later version")
            << "newer" << int(Language::english_us) << QStringLiteral("Upload completed");
    }
    void finishedRowStaysShownWhenItCannotBeRecorded()
    {
        QFETCH(QString, place);
        QFETCH(int, language);
        QFETCH(QString, done);
        QTemporaryDir data;
        const QString path = test::unopenableHistoryPath(data, place);
        QVERIFY(!path.isEmpty());
        PersistenceController history(false, path);
        // The whole test rests on this: with a history that opens, the finished row would be
        // recorded and leave the list.
        QVERIFY(!history.isOpen());
        // The model writes what it still holds as it ends: before this store goes.
        const auto endModel = qScopeGuard([this] { m_model.reset(); });
        LocalizationService::shared().setLanguage(Language(language));
        // Declared after the guard and the history, so it is destroyed before both: first the
        // list, then the model by way of the guard, then the store. cleanup() later resets a model
        // pointer that is already empty, which does nothing.
        TabUploading list(m_model.get(), m_host.get(), &history);
        test::attachModelTester(list.rows());
        list.resize(1400, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        makeFile(QStringLiteral("report.pdf"));
        // Set before the file is handed over, so that the upload takes this folder as its target.
        // The row is expected to show it with a leading slash, as "/Docs".
        m_model->setSelectedFileUploadLocation(QStringLiteral("Docs"));
        m_model->getDropFile({local(QStringLiteral("report.pdf"))});
        m_model->getUploadUrl(&history);
        m_model->acknowledgeAlert();
        QTRY_COMPARE(list.rows()->rowCount(), 1);
        const QString key = list.rows()->keyAt(0);
        // The entry is tested for null before its status is read, since the lookup may find
        // nothing. The hidden flag is part of the wait because a finished row is shown only when
        // it turns out that it cannot be recorded.
        QTRY_VERIFY_WITH_TIMEOUT(m_model->uploading(key) && m_model->uploading(key)->status == UploadState::finished
                                     && !list.rows()->index(0, 0).data(TransferRoles::HiddenRole).toBool(),
                                 30000);
        const QString link = m_model->uploading(key)->linkCode;
        QVERIFY(link.startsWith(QStringLiteral("https://")));

        // What the row paints, cell by cell, where it shows it.
        const QString shown = test::paintedRow(list.view(), 0).join(QLatin1Char('|'));
        QVERIFY2(shown.contains(QStringLiteral("report.pdf")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("/Docs")), qPrintable(shown));
        QVERIFY2(shown.contains(done), qPrintable(shown));
        QVERIFY2(shown.contains(link), qPrintable(shown));
        const QModelIndex status = list.rows()->index(0, UploadingTableModel::StatusColumn);
        // An empty rectangle is how the delegate says that a button does not exist for this state.
        QVERIFY(list.view()
                    ->progressDelegate()
                    ->buttonRect(TransferProgressDelegate::Action::Primary, list.view()->statusOption(status), status)
                    .isEmpty());

        const QPoint onRow = list.view()->visualRect(list.rows()->index(0, 0)).center();
        // Emptied first, so that a link left there by something else cannot make the check pass.
        QGuiApplication::clipboard()->clear();
        QMenu *menu = test::rightClickMenu(list.view(), onRow);
        QVERIFY(menu);
        QVERIFY(test::clickMenuEntry(menu, QStringLiteral("copyLinkAction")));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), link);
        // Choosing an entry ends the first menu, so a second one is opened on the same row for the
        // delete.
        menu = test::rightClickMenu(list.view(), onRow);
        QVERIFY(menu);
        QVERIFY(test::clickMenuEntry(menu, QStringLiteral("deleteAction")));
        QTRY_VERIFY(list.showsEmptyState());
        QVERIFY(m_model->listUploadingFile().isEmpty());
    }

    void buttonsActOnTheStateAtThePress()
    {
        TabUploading list(m_model.get(), m_host.get(), m_store.get());
        test::attachModelTester(list.rows());
        const QString key = stalledUploads(list, 1).value(0);
        // An empty key means the upload did not show up in time. The test stops here, as the
        // status reads below need an entry to exist.
        QVERIFY(!key.isEmpty());
        QTRY_COMPARE(m_model->uploading(key)->status, UploadState::uploading);
        // The same call pauses, resumes or starts, depending on the status at that moment:
        // uploading to paused, paused to uploading, and further down waiting to a new start.
        list.actionPressed(key);  // pause
        QCOMPARE(m_model->uploading(key)->status, UploadState::paused);
        list.actionPressed(key);  // resume
        QCOMPARE(m_model->uploading(key)->status, UploadState::uploading);
        list.cancelPressed(key);
        QCOMPARE(m_model->uploading(key)->status, UploadState::waiting);
        // The status changes at once, but the transfer ends a little later. Without this wait the
        // count of 1 below could still be the old transfer and would prove nothing about the
        // restart.
        QTRY_COMPARE(m_model->liveUploadCount(), 0);
        list.actionPressed(key);  // waiting: starts again
        QTRY_COMPARE(m_model->liveUploadCount(), 1);
        list.actionPressed(QStringLiteral("https://gone.invalid/x"));  // no entry: nothing
        QCOMPARE(m_model->liveUploadCount(), 1);
    }

    // Esc never cancels a running upload: its row's menu opened by Shift+F10 and closed by Esc,
    // then Esc once more, leave it sending. Right then Space, the keys Cancel's tooltip names,
    // cancel it.
    void escNeverCancelsARunningUpload()
    {
        TabUploading list(m_model.get(), m_host.get(), m_store.get());
        list.resize(1000, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Key presses and the focus checks need an active window; exposure alone does not give the
        // list the keyboard focus.
        list.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&list));
        const QString key = stalledUploads(list, 1).value(0);
        QVERIFY(!key.isEmpty());
        QTRY_COMPARE(m_model->uploading(key)->status, UploadState::uploading);
        TransferListView *view = list.view();
        // Clicking the row gives the view the focus and makes that row the current one, which is
        // the row the keyboard menu and the later keys act on.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(list.rows()->index(0, 0)).center());
        QTRY_COMPARE(QApplication::focusWidget(), view);
        QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
        // A QPointer turns null when the menu is deleted, so the test can wait for it to be gone
        // and not merely hidden.
        QPointer<QMenu> menu;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) && menu->isVisible());
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu);  // closed, and gone
        // (This platform leaves no window active once a popup's window is gone; a desktop's
        // window manager gives the activation back to the window under it.)
        list.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&list));
        QTRY_COMPARE(QApplication::focusWidget(), view);
        QTest::keyClick(view, Qt::Key_Escape);
        // Both the status and the live count are checked: the row must still say it is uploading,
        // and there must still be a transfer behind it.
        QCOMPARE(m_model->uploading(key)->status, UploadState::uploading);
        QCOMPARE(m_model->liveUploadCount(), 1);

        QTest::keyClick(view, Qt::Key_Right);
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(m_model->uploading(key)->status, UploadState::waiting);
        QTRY_COMPARE(m_model->liveUploadCount(), 0);
    }

    // A running upload of a file deep in folders (a path of 200 characters, more than the
    // cell's lines hold): the row paints the file's name whole, on a line of its own, and the
    // folder part shortened in its middle; the tooltip holds the whole path.
    void aDeepPathKeepsTheFileNameWhole()
    {
        const QString name = QStringLiteral("holiday-video-final-cut.mp4");
        QString rel;
        // Adds folders until the full path has at least 200 characters. Each of the first ten
        // parts has 24 characters and the name has 27. With a temporary folder of 20 characters
        // the loop stops after seven folders: 20 + 1 + 168 + 27 = 216.
        for (int i = 0; (m_dir->path() + QLatin1Char('/') + rel + name).size() < 200; ++i)
            rel += QStringLiteral("folder-%1-of-the-archive/").arg(i);
        const QString path = local(rel + name);
        QVERIFY(path.size() >= 200);
        makeFile(rel + name, 4 * 1024 * 1024);
        m_emu->stall("/upload/");
        TabUploading list(m_model.get(), m_host.get(), m_store.get());
        list.resize(1000, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        m_model->getDropFile({path});
        m_model->getUploadUrl(m_store.get());
        m_model->acknowledgeAlert();
        QTRY_COMPARE(list.rows()->rowCount(), 1);
        QTRY_COMPARE(m_model->uploading(list.rows()->keyAt(0))->status, UploadState::uploading);
        const QModelIndex cell = list.rows()->index(0, UploadingTableModel::LocalPathColumn);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), path);

        test::PaintedTexts painted;
        // Empty render flags leave out the window background and child widgets, so the recorded
        // texts come from the painting of the rows themselves.
        list.view()->viewport()->render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());
        const QStringList texts = painted.texts();
        // One painted piece must contain the whole part looked for, so a file name broken over two
        // lines would not be found.
        const auto shows = [&](const QString &part) {
            return std::any_of(texts.cbegin(), texts.cend(), [&](const QString &t) { return t.contains(part); });
        };
        QVERIFY2(shows(name), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY2(shows(QStringLiteral("…")), qPrintable(texts.join(QLatin1Char('|'))));  // the folder part, shortened
        // The first eight characters of the temporary folder's path must still be painted, which
        // fails if the folder part is shortened at its beginning.
        QVERIFY2(shows(m_dir->path().left(8)), qPrintable(texts.join(QLatin1Char('|'))));  // its start shows
    }

    void deleteActsOnTheClickedRowOrTheSelection()
    {
        TabUploading list(m_model.get(), m_host.get(), m_store.get());
        test::attachModelTester(list.rows());
        list.resize(900, 400);
        list.show();
        const QStringList keys = stalledUploads(list, 3, 64 * 1024);
        QCOMPARE(keys.size(), 3);
        QTRY_COMPARE(m_model->liveUploadCount(), 3);
        // Not selected: only the clicked row goes, and the selection is emptied.
        selectRows(list.view(), {0, 1});
        // Row 2 is clicked while rows 0 and 1 are selected. The delete must follow the click, so
        // keys[2] goes and the two selected uploads stay.
        list.deleteUpload(keys[2]);
        QCOMPARE(m_model->listUploadingFile().size(), 2);
        QVERIFY(!m_model->uploading(keys[2]));
        QVERIFY(list.selectedKeys().isEmpty());
        QTRY_COMPARE(m_model->liveUploadCount(), 2);  // its upload was aborted first
        // Selected: every selected row goes.
        selectRows(list.view(), {0, 1});
        list.deleteUpload(keys[0]);
        QVERIFY(m_model->listUploadingFile().isEmpty());
        QTRY_COMPARE(m_model->liveUploadCount(), 0);
        QTRY_VERIFY(list.showsEmptyState());
    }

    void rightPressKeepsTheSelection()
    {
        TabUploading list(m_model.get(), m_host.get(), m_store.get());
        test::attachModelTester(list.rows());
        list.resize(900, 400);
        list.show();
        const QStringList keys = stalledUploads(list, 3, 64 * 1024);
        QCOMPARE(keys.size(), 3);
        selectRows(list.view(), {0, 1});
        const QRect third = list.view()->visualRect(list.rows()->index(2, 0));
        QMenu *menu = test::rightClickMenu(list.view(), third.center());
        // Read while the menu is open: the right press on row 2 must not have moved the selection
        // away from rows 0 and 1.
        QCOMPARE(list.selectedKeys(), (QStringList{keys[0], keys[1]}));
        QVERIFY(menu);
        // A running upload offers nothing but its deletion, unlike a finished row that could not
        // be recorded, whose menu also copies its link.
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Delete"));
        menu->close();
    }

    void dropOpensTheDialogWithTheDroppedItems()
    {
        makeFile("Drop/a.txt");
        makeFile("Drop/b/c.txt");
        TabUploading list(m_model.get(), m_host.get(), m_store.get());
        test::attachModelTester(list.rows());
        list.resize(800, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Sends the enter event and then the drop directly to the list, as a platform drag would
        // deliver them. The data lives in the lambda, which is enough because sendEvent() returns
        // only after the event was handled.
        auto drop = [&] {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(local("Drop"))});
            const QPointF at(400, 300);
            QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
            QCoreApplication::sendEvent(&list, &enter);
            QVERIFY(enter.isAccepted());
            // The source offers both copy and move, and the list has to choose copy. With a move,
            // the source of a drag may delete the files it handed over.
            QCOMPARE(enter.dropAction(), Qt::CopyAction);
            QDropEvent dropEvent(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
            QCoreApplication::sendEvent(&list, &dropEvent);
            QVERIFY(dropEvent.isAccepted());
        };
        drop();
        QVERIFY(list.uploadDialog());
        // One dropped folder is expanded into four entries: the folder itself, its file, its
        // subfolder and the file in that.
        QCOMPARE(m_model->selectedFileToUpload().keys(),
                 (QStringList{local("Drop"), local("Drop/a.txt"), local("Drop/b"), local("Drop/b/c.txt")}));
        QPointer<PopupUpload> first = list.uploadDialog();
        first->reject();
        // Waits until the rejected dialog is deleted, so the dialog found after the second drop
        // must be a new one.
        QTRY_VERIFY(!first);
        drop();  // the same files again: the dialog opens again
        QVERIFY(list.uploadDialog());
        list.uploadDialog()->reject();

        // A drag that carries no local file is refused.
        QMimeData web;
        web.setUrls({QUrl(QStringLiteral("https://example.invalid/f"))});
        QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &web, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&list, &enter);
        QVERIFY(!enter.isAccepted());
    }

    // ---------------------------------------------------------------- finished uploads

    void finishedListShowsTheUsersRecordsAndSearches()
    {
        // The names are chosen for the searches below. "abc" matches "ABC.zip" and "xabcx.pdf", so
        // case is ignored. " bc" matches only "a bc.txt"; if the leading space were trimmed, three
        // names would match.
        seedRecords({local("ABC.zip"), local("xabcx.pdf"), local("a bc.txt"), local("other.bin")});
        // This record belongs to the other user but has "abc" in its name, so it would raise both
        // the total and the first search result if it were fetched.
        QVERIFY(
            m_store->insertUploaded(record(QStringLiteral("/elsewhere/abc"), QStringLiteral("x"),
                                           m_store->fetchUsers(QStringLiteral("other@nuvexa.test"))->first().rowId)));
        TabUploaded list(m_downloads.get(), m_store.get(), m_host.get());
        test::attachModelTester(list.view()->model());
        QCOMPARE(list.listUploadedEntity().size(), 4);  // the other user's record is not fetched
        QVERIFY(!list.showsEmptyState());
        list.setSearch(QStringLiteral("abc"));
        QCOMPARE(list.tempList().size(), 2);
        list.setSearch(QStringLiteral(" bc"));
        QCOMPARE(list.tempList().size(), 1);
        list.setSearch(QStringLiteral("nothing matches"));
        QCOMPARE(list.tempList().size(), 0);
        // No match is not the same as no records: the user still has four, so the hint for an
        // empty list stays away.
        QVERIFY(!list.showsEmptyState());  // the empty state follows what the user has
        list.setSearch(QString());
        QCOMPARE(list.tempList().size(), 4);
        // Every change of the search empties the selection.
        selectRows(list.view(), {0, 1});
        QCOMPARE(list.selectedUploadedItemList().size(), 2);
        list.setSearch(QStringLiteral("a"));
        QVERIFY(list.selectedUploadedItemList().isEmpty());
    }

    // A record without a name shows no content: no text in any column, nothing painted.
    void finishedRecordWithoutANameShowsNothing()
    {
        seedRecords({local("named.txt")});
        QVERIFY(m_store->insertUploaded(record(QString(), QStringLiteral("https://l/nameless"))));
        TabUploaded list(m_downloads.get(), m_store.get(), m_host.get());
        test::attachModelTester(list.view()->model());
        list.resize(800, 300);
        list.show();
        QCOMPARE(list.tempList().size(), 2);
        QAbstractItemModel *rows = list.view()->model();
        int nameless = -1;
        // Finds the nameless record as a row that has a key but is flagged hidden. It is still a
        // row of the model and is counted in tempList(); it just shows nothing.
        for (int r = 0; r < rows->rowCount(); ++r)
            if (rows->index(r, 2).data(TransferRoles::KeyRole).isValid()
                && rows->index(r, 0).data(TransferRoles::HiddenRole).toBool())
                nameless = r;
        QVERIFY(nameless >= 0);
        for (int c = 0; c < rows->columnCount(); ++c)
            QCOMPARE(rows->index(nameless, c).data().toString(), QString());
        // There are two rows, so the named record is in whichever one the nameless record is not.
        // The test does not depend on their order.
        const int named = nameless == 0 ? 1 : 0;
        QVERIFY(!rows->index(named, 0).data(TransferRoles::HiddenRole).toBool());
        QCOMPARE(rows->index(named, 0).data().toString(), local("named.txt"));
    }

    void finishedListWithoutRecordsShowsTheHint()
    {
        TabUploaded list(m_downloads.get(), m_store.get(), m_host.get());
        test::attachModelTester(list.view()->model());
        QVERIFY(list.showsEmptyState());
    }

    void copyLinkCodeFollowsTheClickedRowOrTheSelection()
    {
        seedRecords({QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c"), QStringLiteral("/d")});
        TabUploaded list(m_downloads.get(), m_store.get(), m_host.get());
        test::attachModelTester(list.view()->model());
        // The expected link comes from the list's own rows, so the test does not assume the order
        // in which the store returns the records.
        auto linkOf = [&](int row) { return list.tempList().at(row).linkCode; };
        QClipboard *clip = QGuiApplication::clipboard();
        list.copyLinkCode(2);
        QCOMPARE(clip->text(), linkOf(2));
        selectRows(list.view(), {0});
        list.copyLinkCode(3);  // not the selected one: the clicked row alone
        QCOMPARE(clip->text(), linkOf(3));
        selectRows(list.view(), {0, 1, 3});
        list.copyLinkCode(1);
        // The clicked row is part of the selection, so all selected links are copied, one per line
        // and in row order. The clicked row does not move to the front.
        QCOMPARE(clip->text(), linkOf(0) + QLatin1Char('\n') + linkOf(1) + QLatin1Char('\n') + linkOf(3));
        list.copyLinkCode(2);  // not selected
        QCOMPARE(clip->text(), linkOf(2));
        // A right-press on another row leaves the selection as it is.
        list.resize(800, 400);
        list.show();
        const QRect r = list.view()->visualRect(list.view()->model()->index(2, 0));
        QTest::mousePress(list.view()->viewport(), Qt::RightButton, {}, r.center());
        QCOMPARE(list.selectedUploadedItemList().size(), 3);
    }

    // Ctrl+A selects every row of a long list whose rows are not of one height (each row is
    // measured); the rows in view show it at once, and the menu's "Copy link code" then copies
    // every record's link.
    void selectAllSelectsEveryRow()
    {
        constexpr int count = 3000;
        // 219 characters, used for every seventh record, so that long paths that need more height
        // are mixed with short ones all through the list.
        const QString deep = QStringLiteral("/home/user/") + QStringLiteral("a rather long folder name/").repeated(8);
        QList<UploadedEntity> records;
        for (int i = 0; i < count; ++i) {
            // Numbers are padded to four digits, so record 7 becomes "f0007.bin". The link carries
            // the plain number and is different for each record.
            const QString name = QStringLiteral("f%1.bin").arg(i, 4, 10, QLatin1Char('0'));
            records << record((i % 7 == 0 ? deep : QStringLiteral("/home/user/")) + name,
                              QStringLiteral("https://l/%1").arg(i));
        }
        QVERIFY(m_store->insertUploaded(records));
        TabUploaded list(m_downloads.get(), m_store.get(), m_host.get());
        list.resize(900, 500);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        TransferListView *view = list.view();
        QAbstractItemModel *rows = view->model();
        QCOMPARE(rows->rowCount(), count);
        // From the middle of the list, where the rows above the view are not measured.
        view->scrollTo(rows->index(count / 2, 0), QAbstractItemView::PositionAtTop);
        // A row above 0 at the top edge shows that the scrolling took effect. An index that is not
        // valid has row -1 and fails the check as well.
        const QModelIndex top = view->indexAt(QPoint(1, 1));
        QVERIFY(top.row() > 0);
        // Walks down from the top row to the next one with the long path. The row after it gets
        // the click, and the long one is used again later for the menu.
        int deepRow = top.row();
        while (!rows->index(deepRow, 0).data(Qt::ToolTipRole).toString().startsWith(deep))
            ++deepRow;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(rows->index(deepRow + 1, 0)).center());
        QCOMPARE(view->selectedRowsInOrder().size(), 1);

        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        const QModelIndexList selected = view->selectedRowsInOrder();
        // Count, first and last row together show that the selection reaches from end to end,
        // including rows that were not scrolled into view.
        QCOMPARE(selected.size(), count);
        QCOMPARE(selected.first().row(), 0);
        QCOMPARE(selected.last().row(), count - 1);
        QCOMPARE(list.selectedUploadedItemList().size(), count);
        // What the screen shows is a fresh painting of the rows: each row in view is shown selected.
        QWidget *viewport = view->viewport();
        // Takes the pixels of the host window where the viewport lies, as they are at that moment,
        // while grab() below makes the viewport paint itself anew. If the two are equal, no row in
        // view is still showing its old, unselected look. Both are converted to one format so that
        // only the picture counts.
        const auto onScreen = [&] {
            const QPoint at = viewport->mapTo(m_host.get(), QPoint(0, 0));
            return m_host->screen()
                ->grabWindow(m_host->winId(), at.x(), at.y(), viewport->width(), viewport->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        const auto painted = [&] { return viewport->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        // The repaint after Ctrl+A comes through the event loop, so the comparison is repeated
        // until the window has caught up.
        QTRY_COMPARE(onScreen(), painted());

        QMenu *menu = test::rightClickMenu(view, view->visualRect(rows->index(deepRow, 0)).center());
        QVERIFY(menu);
        QVERIFY(test::chooseMenuEntry(menu, QStringLiteral("copyLinkAction")));
        const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
        // As many lines as records, and with the set below equally many different ones, so no link
        // is left out or copied twice.
        QCOMPARE(copied.size(), count);
        QCOMPARE(QSet<QString>(copied.cbegin(), copied.cend()).size(), count);
    }

    void downloadHandsTheLinksOn()
    {
        seedRecords({QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")});
        TabUploaded list(m_downloads.get(), m_store.get(), m_host.get());
        test::attachModelTester(list.view()->model());
        // The default hand-off: the single-link dialog with the link filled in, or the
        // multi-link dialog with the selected links.
        list.download(1);
        QCOMPARE(m_downloads->currentPopupLinkCodeDownloadUrl(), list.tempList().at(1).linkCode);
        auto *single = list.findChild<PopupDownloadUrl *>();
        QVERIFY(single);
        single->reject();
        // The clicked row is one of two selected, so both links go on and the multi-link dialog
        // has to open.
        selectRows(list.view(), {0, 1});
        list.download(1);
        QVERIFY(list.findChild<PopupDownloadMultiLink *>());
        list.findChild<PopupDownloadMultiLink *>()->reject();
        QStringList handed;
        // Replaces the dialogs with a function that keeps the links, so the next checks see
        // exactly what is handed over, and with which download model.
        list.setDownloadHandOff([&](QWidget *, DownloadModel *dm, const QStringList &links) {
            QCOMPARE(dm, m_downloads.get());
            handed = links;
        });
        selectRows(list.view(), {0, 2});
        list.download(0);
        QCOMPARE(handed, (QStringList{list.tempList().at(0).linkCode, list.tempList().at(2).linkCode}));
        // Row 1 is outside the selection of rows 0 and 2, so its link goes alone, by the same rule
        // as for copying and deleting.
        list.download(1);
        QCOMPARE(handed, QStringList{list.tempList().at(1).linkCode});
        // The menu a right press on the first row opens.
        list.resize(800, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QMenu *menu =
            test::rightClickMenu(list.view(), list.view()->visualRect(list.view()->model()->index(0, 0)).center());
        QVERIFY(menu);
        QStringList entries;
        // Separators have no text of their own, so they are noted as "-" to make their place in
        // the menu part of the comparison.
        for (QAction *a : menu->actions())
            entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(entries, (QStringList{"Download", "Copy link code", "-", "Delete"}));
        menu->close();
    }

    void deleteRemovesTheClickedRowOrTheSelection()
    {
        seedRecords({QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c"), QStringLiteral("/d")});
        TabUploaded list(m_downloads.get(), m_store.get(), m_host.get());
        test::attachModelTester(list.view()->model());
        selectRows(list.view(), {0, 1});
        list.deleteFile(3);  // not selected: only it
        QCOMPARE(list.listUploadedEntity().size(), 3);
        // The list and the store are counted separately, since a row that only vanished from the
        // list would return at the next fetch.
        QCOMPARE(m_store->fetchUploaded(EmulatorFixture::demoEmail())->size(), 3);
        QVERIFY(list.selectedUploadedItemList().isEmpty());
        // "/d" went first, which leaves "/a", "/b" and "/c" as rows 0 to 2. Deleting through row 2
        // with rows 0 and 2 selected then takes "/a" and "/c", and "/b" remains.
        selectRows(list.view(), {0, 2});
        list.deleteFile(2);
        QCOMPARE(list.listUploadedEntity().size(), 1);
        QCOMPARE(list.tempList().size(), 1);
        QCOMPARE(list.tempList().first().name, QStringLiteral("/b"));
        QCOMPARE(m_store->fetchUploaded(EmulatorFixture::demoEmail())->size(), 1);
        list.deleteFile(0);
        QVERIFY(list.showsEmptyState());
    }

    // A record stored without an id cannot be named to the store: it stays listed, also after
    // the next fetch, and the user is told; the others of the same delete go.
    void deleteOfARecordWithoutIdKeepsItAndSaysSo()
    {
        seedRecords({QStringLiteral("/a")});
        UploadedEntity bare = record(QStringLiteral("/bare"), QStringLiteral("https://l/bare"));
        // record() gives every entity a new id, so the null id has to be put in afterwards, before
        // it is stored.
        bare.id = QUuid();
        QVERIFY(m_store->insertUploaded(bare));
        TabUploaded list(m_downloads.get(), m_store.get(), m_host.get());
        test::attachModelTester(list.view()->model());
        list.resize(800, 300);
        list.show();
        QCOMPARE(list.tempList().size(), 2);
        selectRows(list.view(), {0, 1});
        const QRect first = list.view()->visualRect(list.view()->model()->index(0, 0));
        QMenu *menu = test::rightClickMenu(list.view(), first.center());
        QVERIFY(menu);
        QVERIFY(test::clickMenuEntry(menu, QStringLiteral("deleteAction")));
        // The message box is waited for as a child of the list, so the menu entry must not block
        // the test until the box is closed.
        QTRY_VERIFY(list.findChild<QMessageBox *>());
        QCOMPARE(list.findChild<QMessageBox *>()->text(),
                 QStringLiteral("This record has no id and cannot be deleted."));
        QCOMPARE(list.tempList().size(), 1);
        QCOMPARE(list.tempList().first().name, QStringLiteral("/bare"));
        // Fetched again to show that the record is still in the store and was not merely left
        // standing in the list.
        list.fetchUploadedFile();
        QCOMPARE(list.tempList().size(), 1);
        QCOMPARE(m_store->fetchUploaded(EmulatorFixture::demoEmail())->size(), 1);
    }

    // ---------------------------------------------------------------- the page

    void pageSwitchesListsAndClearsTheSearch()
    {
        seedRecords({QStringLiteral("/alpha"), QStringLiteral("/beta")});
        TabUpload page(m_model.get(), m_downloads.get(), m_host.get(), m_store.get());
        test::attachModelTesters<KeyedRowsModel>(&page);
        test::attachModelTesters<FinishedTableModel>(&page);
        page.resize(1000, 600);
        page.show();
        QCOMPARE(page.currentTab(), QStringLiteral("uploading"));
        QVERIFY(page.uploadingList());
        QVERIFY(!page.searchBar()->isVisible());
        // The segment of the list being shown is raised and the other one is flat; the focus test
        // further down relies on the same rule.
        QVERIFY(!page.uploadingButton()->isFlat());
        QVERIFY(page.uploadedButton()->isFlat());
        page.uploadedButton()->click();
        QCOMPARE(page.currentTab(), QStringLiteral("uploaded"));
        QVERIFY(page.uploadedList());
        QVERIFY(page.searchBar()->isVisible());
        QCOMPARE(page.searchBar()->width(), 300);
        // "alp" is in "/alpha" but not in "/beta", so one of the two rows remains.
        QTest::keyClicks(page.searchBar()->lineEdit(), QStringLiteral("alp"));
        QCOMPARE(page.uploadedList()->tempList().size(), 1);
        page.uploadedButton()->click();  // the tab shown: nothing changes
        QCOMPARE(page.uploadedList()->tempList().size(), 1);
        page.uploadingButton()->click();
        // Switching away deletes the finished list, possibly a moment later, so its pointer is
        // polled until it is null. The next click on the segment then has to build a new list,
        // with an empty search and both records.
        QTRY_VERIFY(!page.uploadedList());
        page.uploadedButton()->click();
        QCOMPARE(page.searchBar()->search(), QString());
        QCOMPARE(page.uploadedList()->tempList().size(), 2);
    }

    // The segment not shown (drawn flat) marks the keyboard focus as the style does, so Tab
    // shows where it is, as on the download page.
    void flatSegmentShowsTheFocus()
    {
        TabUpload page(m_model.get(), m_downloads.get(), m_host.get(), m_store.get());
        page.resize(1000, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QPushButton *flat = page.uploadedButton();
        QVERIFY(flat->isFlat());
        // A click on the segment already shown moves the focus there without switching lists,
        // which gives a known starting point for Shift+Tab.
        QTest::mouseClick(page.uploadingButton(), Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), page.uploadingButton());
        // Taken while the button has no focus. It is the picture the focused button must differ
        // from, and the one it must return to when the focus moves on.
        const QImage before = flat->grab().toImage();
        QTest::keyClick(page.uploadingButton(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), flat);
        // Reaching the segment with the keyboard must not switch to its list; it takes a press to
        // do that.
        QCOMPARE(page.currentTab(), QStringLiteral("uploading"));
        QVERIFY2(flat->grab().toImage() != before, "no focus mark on the flat segment");
        QTest::keyClick(flat, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != flat);
        QCOMPARE(flat->grab().toImage(), before);
    }

    void pageListsTheTreeWhenShownAndOpensTheDialog()
    {
        TabUpload page(m_model.get(), m_downloads.get(), m_host.get(), m_store.get());
        test::attachModelTesters<KeyedRowsModel>(&page);
        test::attachModelTesters<FinishedTableModel>(&page);
        page.show();
        QTRY_COMPARE(listingRequests(), 1);
        QTRY_COMPARE(m_model->listFolder().size(), 1);
        page.hide();
        page.show();
        // Hiding and showing the page asks for the folder tree again, so the running total goes
        // from 1 to 2.
        QTRY_COMPARE(listingRequests(), 2);
        page.uploadButton()->click();
        QPointer<PopupUpload> dlg = page.uploadDialog();
        QVERIFY(dlg);
        // Opened by the button, the dialog starts without any files, whereas a drop fills the
        // model's selection with the dropped items.
        QVERIFY(m_model->selectedFileToUpload().isEmpty());
        dlg->reject();
        // The first dialog must be deleted before the second click, so that the dialog found
        // afterwards is a new one.
        QTRY_VERIFY(!dlg);
        page.uploadButton()->click();  // opens again
        QVERIFY(page.uploadDialog());
        page.uploadDialog()->reject();
    }

    void pageFollowsTheLanguage()
    {
        TabUpload page(m_model.get(), m_downloads.get(), m_host.get(), m_store.get());
        test::attachModelTesters<KeyedRowsModel>(&page);
        test::attachModelTesters<FinishedTableModel>(&page);
        page.show();
        QCOMPARE(page.uploadButton()->text(), QStringLiteral("Upload"));
        LocalizationService::shared().setLanguage(Language::vietnamese);
        // Only the first text is waited for. The segment texts are read directly after it, so they
        // have to change in the same pass.
        QTRY_COMPARE(page.uploadButton()->text(), QStringLiteral("Tải lên"));
        QCOMPARE(page.uploadedButton()->text(), QStringLiteral("Đã tải lên"));
        QCOMPARE(page.uploadingButton()->text(), QStringLiteral("Đang tải lên"));
    }
};

// The moc output is included below it because the class with Q_OBJECT is declared in this source
// file and not in a header.
NUVEXA_GUI_TEST_MAIN(TestUploadLists)
#include "tst_uploadlists.moc"
