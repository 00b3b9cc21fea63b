// The remote file table page against the service emulator: navigation, breadcrumb and reload,
// paging by scrolling, search, selection and the Action menu, the row menu, every dialog's
// enabling rules, requests and result box, dragging rows onto folders and the back row, and
// dropping local files to upload.
#include "emulatorfixture.h"
#include "foldertreekeys.h"
#include "menugesture.h"
#include "modeltester.h"
#include "outlinecheck.h"
#include "paintedtexts.h"
#include "replywait.h"
#include "testenv.h"
#include "tooltiptext.h"
#include "typedtext.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/browser/listfiletableitemmodel.h"
#include "core/browser/listfiletablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "core/net/apiclient.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/listsearchbar.h"
#include "gui/components/loadingscreen.h"
#include "gui/download/popupdownloadmultilink.h"
#include "gui/download/popupdownloadurl.h"
#include "gui/filetable/filetablesheets.h"
#include "gui/filetable/filetableview.h"
#include "gui/filetable/foldertargetsheets.h"
#include "gui/filetable/listfiletable.h"
#include "gui/upload/uploadfilepopup.h"
#include "state.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>

#include <algorithm>
#include <memory>
#include <optional>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::test::EmulatorFixture;

namespace {

const char *const kAccount = "browser@nuvexa.test";
const QString kSeed = QStringLiteral("../../emulator/seed/browser.json");

QStringList actionTexts(const QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out.append(a->isSeparator() ? QStringLiteral("|") : a->text());
    return out;
}

}  // namespace

class TestFileTable : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    std::string m_userId;
    std::unique_ptr<DownloadModel> m_downloader;
    std::unique_ptr<UploadModel> m_uploader;
    std::unique_ptr<ListFileTable> m_page;

    emu::Emulator &emu() { return m_emu->emulator(); }
    emu::State &state() { return m_emu->emulator().state(); }
    ListFileTableModel *model() const { return m_page->listFileTableModel(); }

    std::vector<emu::RecordedRequest> requestsTo(const std::string &path) { return test::requestsTo(emu(), path); }

    static QJsonObject bodyOf(const emu::RecordedRequest &r) { return test::bodyOf(r); }

    static QString queryValue(const emu::RecordedRequest &r, const QString &key)
    {
        return QUrlQuery(QString::fromStdString(r.rawQuery)).queryItemValue(key, QUrl::FullyDecoded);
    }

    QStringList shownNames() const
    {
        QStringList out;
        for (int r = 0; r < m_page->proxy()->rowCount(); ++r)
            out.append(m_page->rowAt(r)->name);
        return out;
    }

    void waitListed()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!model()->isLoadingGetFile() && !model()->listFileTable().isEmpty(), 30000);
        QTRY_VERIFY(!m_page->loadingScreen()->isActive());
    }

    QRect cellRect(int row, int column) const
    {
        return m_page->view()->visualRect(m_page->proxy()->index(row, column));
    }

    void doubleClick(int row, int column = 0)
    {
        QTest::mouseClick(m_page->view()->viewport(), Qt::LeftButton, {}, cellRect(row, column).center());
        QTest::mouseDClick(m_page->view()->viewport(), Qt::LeftButton, {}, cellRect(row, column).center());
    }

    void openFolderNamed(const QString &name)
    {
        const int row = m_page->viewRowOfCode(codeOfName(name));
        QVERIFY(row >= 0);
        doubleClick(row);
        waitListed();
    }

    QString codeOfName(const QString &name) const
    {
        for (const FileTable &r : model()->listFileTable())
            if (r.name == name)
                return r.code;
        return {};
    }

    void select(const QStringList &names)
    {
        m_page->view()->clearSelection();
        for (const QString &name : names) {
            const int row = m_page->viewRowOfCode(codeOfName(name));
            QVERIFY2(row >= 0, qPrintable(name));
            m_page->view()->selectionModel()->select(m_page->proxy()->index(row, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // The row menu of the row with `code`, opened by a right press on it; null when none opens.
    QMenu *openRowMenu(const QString &code)
    {
        const int row = m_page->viewRowOfCode(code);
        if (row < 0)
            return nullptr;
        return test::rightClickMenu(m_page->view(), cellRect(row, 0).center());
    }

    enum class Pick { click, keys };

    static bool pick(QMenu *menu, const QString &entry, Pick how)
    {
        return how == Pick::keys ? test::chooseMenuEntry(menu, entry) : test::clickMenuEntry(menu, entry);
    }

    // The row menu of `name` by a right press on its row, then `entry` chosen on it; the routed
    // dialog, or null when the entry could not be chosen (or opens none).
    QDialog *rowEntry(const QString &name, const QString &entry, Pick how = Pick::click)
    {
        return pick(openRowMenu(codeOfName(name)), entry, how) ? m_page->sheet() : nullptr;
    }

    // The Action menu by a click on its button, then `entry` chosen on it; whether it was.
    bool pickActionEntry(const QString &entry, Pick how = Pick::click)
    {
        bool chosen = false;
        const bool opened =
            test::withButtonMenu(m_page->actionButton(), [&](QMenu *menu) { chosen = pick(menu, entry, how); });
        return opened && chosen;
    }

    QDialog *actionEntry(const QString &entry, Pick how = Pick::click)
    {
        return pickActionEntry(entry, how) ? m_page->sheet() : nullptr;
    }

    // The entries of the Action menu opened by a click on its button.
    QStringList actionMenuTexts()
    {
        QStringList texts;
        if (!test::withButtonMenu(m_page->actionButton(), [&](QMenu *menu) { texts = actionTexts(menu); }))
            return {QStringLiteral("<no menu>")};
        return texts;
    }

    // The seed again with a folder of this name and link code in the home folder, listed afresh.
    void addHomeFolder(const QString &name, const QString &code) { addHomeFolders({{name, code}}); }

    // Folders (name, code) added at the root of the seed, listed anew.
    void addHomeFolders(const QList<std::pair<QString, QString>> &folders)
    {
        QFile seedFile(QFINDTESTDATA(kSeed));
        QVERIFY(seedFile.open(QIODevice::ReadOnly));
        QJsonObject seed = QJsonDocument::fromJson(seedFile.readAll()).object();
        QJsonArray accounts = seed.value("accounts").toArray();
        for (QJsonValueRef account : accounts) {
            QJsonObject a = account.toObject();
            if (a.value("email").toString() != QLatin1String(kAccount))
                continue;
            QJsonArray files = a.value("files").toArray();
            for (const auto &[name, code] : folders)
                files.append(
                    QJsonObject{{"name", name}, {"type", "folder"}, {"code", code}, {"children", QJsonArray()}});
            a.insert("files", files);
            account = a;
        }
        seed.insert("accounts", accounts);
        std::string error;
        QVERIFY2(state().loadSeedJson(QJsonDocument(seed).toJson().toStdString(), &error), error.c_str());
        m_emu->signIn(kAccount);  // the seed ends every session
        QTest::mouseClick(m_page->reloadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->viewRowOfCode(folders.last().second) >= 0, 30000);
        waitListed();
    }

    // The tooltip on screen, if one is shown.
    static QWidget *toolTipWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
                return w;
        return nullptr;
    }

    // Tab, at least once, until `target` has the focus; whether it got it.
    static bool tabTo(QWidget *target)
    {
        if (!QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }))
            return false;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == target)
                return true;
        }
        return false;
    }

    static void press(QPushButton *button)
    {
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Waits for the result box of a dialog: whether it shows a failure (its warning icon).
    static bool boxShowsFailure(TableSheet *sheet)
    {
        if (!QTest::qWaitFor([sheet] { return sheet->resultBox() && sheet->resultBox()->isVisible(); }, 10000))
            return false;
        return sheet->resultBox()->isError() && !sheet->resultBox()->iconLabel()->pixmap().isNull();
    }

    // Waits for the result box of a dialog and presses its OK.
    static QString acknowledge(TableSheet *sheet)
    {
        if (!QTest::qWaitFor([sheet] { return sheet->resultBox() && sheet->resultBox()->isVisible(); }, 10000))
            return QStringLiteral("<no result box>");
        const QString text = sheet->resultBox()->messageLabel()->text();
        QTest::mouseClick(sheet->resultBox()->okButton(), Qt::LeftButton);
        return text;
    }

    // The drop action the list answered while the drag hovered the target (the cursor shown):
    // Qt::IgnoreAction when it refused.
    Qt::DropAction sendDrop(QMimeData *mime, const QPoint &pos)
    {
        QWidget *viewport = m_page->view()->viewport();
        QDragEnterEvent enter(pos, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(pos, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        const Qt::DropAction answered = move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
        QDropEvent drop(QPointF(pos), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        return answered;
    }

    // Left click on a row, with `modifiers` (Ctrl adds it to the selection).
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(m_page->view()->viewport(), Qt::LeftButton, modifiers, cellRect(row, 0).center());
    }

    // A drag as the user makes it: a press on `from`, moves past the drag distance (the table
    // starts its drag), the drop on `to` and the release there. The offscreen platform's drag
    // ends at once and delivers nothing, so the drag's own payload is dropped on the target row
    // here, as the window system does on a display (where the drag's loop also takes the
    // moves and the release). Returns whether a drag started; `answered` gets the drop action the
    // list answered over the target.
    bool dragRow(int from, int to, Qt::DropAction *answered = nullptr)
    {
        QWidget *viewport = m_page->view()->viewport();
        const QPoint start = cellRect(from, 0).center();
        const QPoint end = cellRect(to, 2).center();
        const int far = QApplication::startDragDistance() + 5;
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        QTest::mouseMove(viewport, start + QPoint(1, 1));
        QTest::mouseMove(viewport, start + QPoint(far, far));
        const QList<QDrag *> drags = m_page->view()->findChildren<QDrag *>(Qt::FindDirectChildrenOnly);
        QPointer<QDrag> drag = drags.isEmpty() ? nullptr : drags.last();
        const bool started = drag && drag->mimeData();
        if (started) {
            auto *payload = new QMimeData;
            for (const QString &format : drag->mimeData()->formats())
                payload->setData(format, drag->mimeData()->data(format));
            const Qt::DropAction action = sendDrop(payload, end);
            if (answered)
                *answered = action;
            delete drag;
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
        return started;
    }

    QStringList movedItems(const emu::RecordedRequest &r)
    {
        QStringList items;
        for (const QJsonValue &v : bodyOf(r).value("items").toArray())
            items.append(v.toString());
        return items;
    }

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<EmulatorFixture>(QFINDTESTDATA(kSeed));
        QVERIFY(m_emu->ok());
        m_userId = m_emu->userId(kAccount);
        QVERIFY(!m_userId.empty());
    }

    void init()
    {
        m_emu->reseed();
        auto &s = Settings::instance();
        s.setText(keys::WebClientUrl, QStringLiteral("https://web.nuvexa.test/"));
        LocalizationService::shared().setLanguage(Language::english_us);
        m_emu->signIn(kAccount);
        s.setFlag(keys::IsLogin, true);
        m_downloader = std::make_unique<DownloadModel>();
        m_uploader = std::make_unique<UploadModel>();
        m_page = std::make_unique<ListFileTable>(m_downloader.get(), m_uploader.get());
        test::attachModelTester(m_page->proxy()->sourceModel());
        m_page->resize(1100, 700);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        waitListed();
    }

    void cleanup()
    {
        m_page.reset();
        m_uploader.reset();
        m_downloader.reset();
        QGuiApplication::clipboard()->clear();
    }

    void cleanupTestCase() { m_emu.reset(); }

    // ---- the screen ---------------------------------------------------------------------

    void firstListingAtTheRoot()
    {
        const auto lists = requestsTo("/api/fileops/list");
        QCOMPARE(lists.size(), size_t(1));
        QCOMPARE(queryValue(lists[0], "path"), QString());
        QCOMPARE(queryValue(lists[0], "pageIndex"), QStringLiteral("0"));
        QCOMPARE(m_page->currentFileLinkcode(), QStringLiteral("0"));
        QCOMPARE(m_page->breadCumListName(), QStringList{QStringLiteral("Home")});
        // At the root the back row is hidden, and so are Back and the breadcrumb.
        QVERIFY(!shownNames().contains(QStringLiteral("....")));
        QVERIFY(shownNames().contains(QStringLiteral("Docs")));
        QVERIFY(m_page->backButton()->isHidden());
        QVERIFY(m_page->breadcrumbLabel()->isHidden());
        QVERIFY(m_page->actionButton()->isHidden());
        // Column titles, the name column 0.4 of the width.
        const QHeaderView *h = m_page->view()->horizontalHeader();
        QCOMPARE(m_page->proxy()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(m_page->proxy()->headerData(1, Qt::Horizontal).toString(), QString());
        QCOMPARE(m_page->proxy()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Download Count"));
        QCOMPARE(h->sectionSize(0), qRound(m_page->view()->viewport()->width() * 0.4));
        QCOMPARE(m_page->searchBar()->width(), qRound(m_page->width() * 0.35));
    }

    // A name holding bidi controls (U+202E makes "txt.exe" read "exe.txt") is painted without
    // them, while the row keeps the name as the service gave it; a hover over a long name shows
    // it whole in a tooltip that wraps inside the screen.
    void namesShowWithoutBidiControls()
    {
        const QString name = QStringLiteral("invoice\u202Etxt.exe\u2067 ") + QString(240, QLatin1Char('x'));
        const QString shown = QStringLiteral("invoicetxt.exe ") + QString(240, QLatin1Char('x'));
        addHomeFolder(name, QStringLiteral("Bidi000001"));
        const int row = m_page->viewRowOfCode(QStringLiteral("Bidi000001"));
        QVERIFY(row >= 0);
        QCOMPARE(m_page->rowAt(row)->name, name);
        FileTableView *view = m_page->view();
        const QModelIndex cell = m_page->proxy()->index(row, ListFileTableItemModel::NameColumn);
        view->scrollTo(cell);

        test::PaintedTexts device;
        view->viewport()->render(&device);
        const QStringList texts = device.texts();
        const auto isBidi = [](QChar c) {
            const char16_t u = c.unicode();
            return (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) || u == 0x200e || u == 0x200f;
        };
        bool found = false;
        for (const QString &t : texts) {
            QVERIFY2(std::none_of(t.cbegin(), t.cend(), isBidi), qPrintable(t));
            found = found || (t.startsWith(QStringLiteral("invoicetxt.exe x")) && t.endsWith(QStringLiteral("…")));
        }
        QVERIFY2(found, qPrintable(texts.join(QLatin1Char('|'))));

        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view->window()));
        const QPoint at = view->visualRect(cell).center();
        QTest::mouseMove(view->viewport(), at - QPoint(5, 0));
        QTest::mouseMove(view->viewport(), at);
        QWidget *tip = nullptr;
        QTRY_VERIFY((tip = toolTipWindow()) != nullptr);
        const QRect screen = view->screen()->availableGeometry();
        QVERIFY2(
            screen.contains(tip->geometry()),
            qPrintable(
                QStringLiteral("%1x%2 at %3,%4").arg(tip->width()).arg(tip->height()).arg(tip->x()).arg(tip->y())));
        QCOMPARE(test::toolTipText(static_cast<QLabel *>(tip)->text()), shown);
    }

    // A name too long for its column ends in an ellipsis at the column's end, beside its icon
    // where a short name starts, and nothing of it reaches the next column; a row clicked keeps
    // its highlight across the row, its texts drawn on it, the long name still cut the same.
    // A narrower window or another font cuts it anew.
    void longNameEndsInAnEllipsisWithinItsColumn()
    {
        const QString name = QStringLiteral("Quarterly figures ") + QString(200, QLatin1Char('w'));
        addHomeFolders({{name, QStringLiteral("Long000001")}, {QStringLiteral("Ab"), QStringLiteral("Short00001")}});
        FileTableView *view = m_page->view();
        QWidget *viewport = view->viewport();
        const int longRow = m_page->viewRowOfCode(QStringLiteral("Long000001"));
        const int shortRow = m_page->viewRowOfCode(QStringLiteral("Short00001"));
        QVERIFY(longRow >= 0 && shortRow >= 0);
        view->scrollTo(m_page->proxy()->index(longRow, 0));
        QVERIFY(viewport->rect().contains(cellRect(shortRow, 0)));
        const QRect nameCell = cellRect(longRow, ListFileTableItemModel::NameColumn);
        const QRect nextCell = cellRect(longRow, ListFileTableItemModel::BadgeColumn);
        QVERIFY(nameCell.isValid() && nextCell.left() > nameCell.right());

        // Where each row's name is painted, and as what.
        const auto nameBox = [&](int row) -> std::optional<test::PlacedTexts::Text> {
            test::PlacedTexts device(viewport->size());
            viewport->render(&device);
            const QRect cell = cellRect(row, ListFileTableItemModel::NameColumn);
            for (const test::PlacedTexts::Text &t : device.texts())
                if (cell.contains(t.rect.center().toPoint()))
                    return t;
            return std::nullopt;
        };
        // Checked in a lambda: each call is followed by a return on failure.
        const auto checkNames = [&] {
            const QRect cell = cellRect(longRow, ListFileTableItemModel::NameColumn);
            const std::optional<test::PlacedTexts::Text> shown = nameBox(longRow);
            const std::optional<test::PlacedTexts::Text> shortName = nameBox(shortRow);
            QVERIFY(shown && shortName);
            QCOMPARE(shortName->text, QStringLiteral("Ab"));
            QVERIFY2(shown->text.startsWith(QStringLiteral("Quarterly figures w")) && shown->text.endsWith(u'…'),
                     qPrintable(shown->text));
            // Beside the 16-pixel icon, where the short name starts too.
            QCOMPARE(shown->rect.left(), shortName->rect.left());
            QVERIFY(shown->rect.left() >= cell.left() + 16);
            // Up to the column's end: the room is used, and not passed.
            const qreal room = cell.right() + 1 - shown->rect.right();
            QVERIFY2(room >= 0 && room < QFontMetricsF(view->font()).horizontalAdvance(QStringLiteral("w…")) + 8,
                     qPrintable(QString::number(room)));
        };
        checkNames();
        if (QTest::currentTestFailed())
            return;

        // What the window shows: the cell after the long name holds nothing of it, selected or not.
        const auto shot = [&] { return viewport->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        const auto onlyColour = [](const QImage &image, const QRect &area, QRgb colour) {
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (image.pixel(x, y) != colour)
                        return false;
            return true;
        };
        // Away from the row's edges, where a style may draw a line or the focus frame.
        const QRect inside = nextCell.adjusted(3, 3, -3, -3);
        const QImage plain = shot();
        QVERIFY(onlyColour(plain, inside, plain.pixel(inside.topLeft())));

        clickRow(longRow);
        QVERIFY(view->selectionModel()->isRowSelected(longRow));
        const QImage selected = shot();
        const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
        QCOMPARE(QColor(selected.pixel(inside.center())), highlight);
        QVERIFY(onlyColour(selected, inside, highlight.rgb()));
        // The name's text is drawn on the highlight in its own colour. The current cell's
        // highlight is a shade lighter under the focus frame.
        const auto near = [](QRgb pixel, const QColor &colour) {
            return std::abs(qRed(pixel) - colour.red()) <= 8 && std::abs(qGreen(pixel) - colour.green()) <= 8
                && std::abs(qBlue(pixel) - colour.blue()) <= 8;
        };
        const QColor onHighlight = view->palette().color(QPalette::Active, QPalette::HighlightedText);
        const QRect nameText = nameCell.adjusted(16, 0, 0, 0);
        int highlighted = 0, textPixels = 0;
        for (int y = nameText.top(); y <= nameText.bottom(); ++y)
            for (int x = nameText.left(); x <= nameText.right(); ++x) {
                const QRgb pixel = selected.pixel(x, y);
                highlighted += near(pixel, highlight);
                textPixels += near(pixel, onHighlight);
            }
        QVERIFY2(highlighted > nameText.width() * nameText.height() / 2,
                 qPrintable(QStringLiteral("%1 of %2").arg(highlighted).arg(nameText.width() * nameText.height())));
        QVERIFY(textPixels > 0);
        // The short row, not clicked, keeps the plain look.
        const QRect shortNext = cellRect(shortRow, ListFileTableItemModel::BadgeColumn).adjusted(3, 3, -3, -3);
        QCOMPARE(selected.copy(shortNext), plain.copy(shortNext));
        checkNames();
        if (QTest::currentTestFailed())
            return;

        const std::optional<test::PlacedTexts::Text> wide = nameBox(longRow);
        m_page->resize(800, 700);
        QTRY_VERIFY(cellRect(longRow, ListFileTableItemModel::NameColumn).width() < nameCell.width());
        checkNames();
        if (QTest::currentTestFailed())
            return;
        const std::optional<test::PlacedTexts::Text> narrow = nameBox(longRow);
        QVERIFY(wide && narrow && narrow->text.size() < wide->text.size());
        QFont larger = view->font();
        larger.setPointSizeF(larger.pointSizeF() * 1.5);
        view->setFont(larger);
        checkNames();
        if (QTest::currentTestFailed())
            return;
        const std::optional<test::PlacedTexts::Text> large = nameBox(longRow);
        QVERIFY(large && large->text.size() < narrow->text.size());
    }

    void openFolderGoUpAndReload()
    {
        openFolderNamed(QStringLiteral("Docs"));
        QCOMPARE(queryValue(requestsTo("/api/fileops/list").back(), "path"), QStringLiteral("Docs"));
        QCOMPARE(m_page->breadCumListName(), (QStringList{"Home", "Docs"}));
        QCOMPARE(m_page->breadcrumbLabel()->toolTip(), QStringLiteral("Home / Docs"));
        QVERIFY(m_page->backButton()->isVisible());
        QCOMPARE(m_page->currentFileLinkcode(), QStringLiteral("Docs000001"));
        QCOMPARE(model()->currentPathFolder(), QStringLiteral("Docs"));
        QCOMPARE(shownNames().first(), QStringLiteral("...."));

        openFolderNamed(QStringLiteral("Sub"));
        QCOMPARE(queryValue(requestsTo("/api/fileops/list").back(), "path"), QStringLiteral("Docs/Sub"));
        QCOMPARE(m_page->breadcrumbLabel()->toolTip(), QStringLiteral("Home / Docs / Sub"));

        // A double-click on a file's name, or on a folder's other columns, does nothing.
        emu().clearRequests();
        doubleClick(m_page->viewRowOfCode(QStringLiteral("SubFile001")));
        doubleClick(m_page->viewRowOfCode(QStringLiteral("Deep000001")), ListFileTableItemModel::SizeColumn);
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(requestsTo("/api/fileops/list").empty());

        // Back returns to Docs, reload keeps the breadcrumb and lists page 0 again.
        QTest::mouseClick(m_page->backButton(), Qt::LeftButton);
        waitListed();
        QCOMPARE(m_page->breadCumListName(), (QStringList{"Home", "Docs"}));
        QCOMPARE(queryValue(requestsTo("/api/fileops/list").back(), "path"), QStringLiteral("Docs"));
        emu().clearRequests();
        select({QStringLiteral("plain.txt")});
        QTest::mouseClick(m_page->reloadButton(), Qt::LeftButton);
        waitListed();
        const auto reloads = requestsTo("/api/fileops/list");
        QCOMPARE(reloads.size(), size_t(1));
        QCOMPARE(queryValue(reloads[0], "pageIndex"), QStringLiteral("0"));
        QCOMPARE(m_page->breadCumListName(), (QStringList{"Home", "Docs"}));

        // The back row goes up to the root.
        doubleClick(0);
        waitListed();
        QCOMPARE(m_page->breadCumListName(), QStringList{QStringLiteral("Home")});
        QCOMPARE(m_page->currentFileLinkcode(), QStringLiteral("0"));
        QCOMPARE(model()->currentPathFolder(), QString());
        QVERIFY(m_page->backButton()->isHidden());
    }

    // A folder whose first page failed is not shown as an empty folder: its empty area says
    // why ("Connection error" with the service gone or a reply that trickles past the time
    // limit, "Server error" for a reply that is not JSON or is far too large), in the interface
    // language, until a listing is answered; the overlay is gone. No box opens. A reply the
    // service did give (an object in place of the list) shows nothing, as before.
    void failedListingIsNotAnEmptyFolder_data()
    {
        // 0: the service stopped, 1: not JSON, 2: an object, 3: a byte every 200 ms, 4: 100 MB
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("home");  // Reload at the root, else a folder opened
        QTest::newRow("service stopped, a folder") << 0 << QStringLiteral("Connection error") << false;
        QTest::newRow("service stopped, Home") << 0 << QStringLiteral("Connection error") << true;
        QTest::newRow("not JSON, a folder") << 1 << QStringLiteral("Server error") << false;
        QTest::newRow("an object, a folder") << 2 << QString() << false;
        QTest::newRow("trickling, Home") << 3 << QStringLiteral("Connection error") << true;
        QTest::newRow("100 MB, a folder") << 4 << QStringLiteral("Server error") << false;
    }
    void failedListingIsNotAnEmptyFolder()
    {
        QFETCH(int, fault);
        QFETCH(QString, said);
        QFETCH(bool, home);
        const QString api = Settings::instance().logApiUrl();
        QTcpServer closed;  // a port nobody listens on once closed
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        if (fault == 0)
            Settings::instance().setText(keys::ApiUrl, QStringLiteral("https://127.0.0.1:%1/").arg(port));
        else if (fault == 1)
            m_emu->replyAs("/api/fileops/list", 502, "<html><body>Bad gateway</body></html>", "text/html", -1);
        else if (fault == 2)
            m_emu->replyAs("/api/fileops/list", 200, "{\"code\":500,\"msg\":\"Busy\"}", "application/json", -1);
        else if (fault == 3)
            m_emu->trickle("/api/fileops/list", 5, -1);
        else
            m_emu->largeJson("/api/fileops/list", 100'000'000, true, -1);
        ApiClient &client = ApiClient::shared();
        const int totalLimit = client.totalTimeout();
        client.setTotalTimeout(1500);
        const auto restore = qScopeGuard([&client, totalLimit] { client.setTotalTimeout(totalLimit); });
        const int docs = m_page->viewRowOfCode(codeOfName(QStringLiteral("Docs")));
        if (home)
            QTest::mouseClick(m_page->reloadButton(), Qt::LeftButton);
        else
            doubleClick(docs);
        QTRY_VERIFY_WITH_TIMEOUT(!model()->isLoadingGetFile(), 30000);
        QVERIFY(test::waitRepliesHandled());
        client.setTotalTimeout(totalLimit);
        QVERIFY(!m_page->loadingScreen()->isActive());
        QVERIFY(model()->listFileTable().isEmpty());
        QCOMPARE(m_page->proxy()->rowCount(), 0);
        QCOMPARE(m_page->view()->shownEmptyText(), said);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(m_page->findChildren<QMessageBox *>().isEmpty());
        if (!said.isEmpty()) {
            LocalizationService::shared().setLanguage(Language::vietnamese);
            QCOMPARE(m_page->view()->shownEmptyText(), localized(said, Language::vietnamese));
            QVERIFY(m_page->view()->shownEmptyText() != said);
            LocalizationService::shared().setLanguage(Language::english_us);
        }
        // Reload asks again; an answered listing shows the folder and no word of the failure.
        Settings::instance().setText(keys::ApiUrl, api);
        m_emu->clearFaults();
        QTest::mouseClick(m_page->reloadButton(), Qt::LeftButton);
        waitListed();
        QVERIFY(shownNames().contains(home ? QStringLiteral("Docs") : QStringLiteral("plain.txt")));
        QCOMPARE(m_page->view()->shownEmptyText(), QString());
    }

    // Return or Enter opens the current folder row from whichever cell is current and goes up
    // from the back row; a single click only selects, and Return on a file row does nothing.
    void returnOpensTheCurrentRow()
    {
        FileTableView *view = m_page->view();
        m_page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
        emu().clearRequests();
        const int docs = m_page->viewRowOfCode(codeOfName(QStringLiteral("Docs")));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          cellRect(docs, ListFileTableItemModel::SizeColumn).center());
        QTRY_COMPARE(QApplication::focusWidget(), view);
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(requestsTo("/api/fileops/list").empty());
        QCOMPARE(m_page->selectedFileCode(), QStringList{codeOfName(QStringLiteral("Docs"))});
        QCOMPARE(view->currentIndex().column(), int(ListFileTableItemModel::SizeColumn));

        QTest::keyClick(view, Qt::Key_Return);
        waitListed();
        QCOMPARE(m_page->breadCumListName(), (QStringList{"Home", "Docs"}));
        QCOMPARE(queryValue(requestsTo("/api/fileops/list").back(), "path"), QStringLiteral("Docs"));

        // A file row opens nothing.
        emu().clearRequests();
        const int plain = m_page->viewRowOfCode(codeOfName(QStringLiteral("plain.txt")));
        clickRow(plain);
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(requestsTo("/api/fileops/list").empty());
        QCOMPARE(m_page->breadCumListName(), (QStringList{"Home", "Docs"}));

        // The keypad's Enter on the back row, reached by the keys, goes up.
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(view->currentIndex().row(), 0);
        QVERIFY(view->currentIndex().column() > 0);
        QCOMPARE(m_page->rowAt(0)->name, QStringLiteral("...."));
        QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier);
        waitListed();
        QCOMPARE(m_page->breadCumListName(), QStringList{QStringLiteral("Home")});
        QCOMPARE(model()->currentPathFolder(), QString());
    }

    // Tab and Shift+Tab leave the table instead of walking its cells.
    void tabLeavesTheTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Tab") << int(Qt::Key_Tab);
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab);
    }
    void tabLeavesTheTable()
    {
        QFETCH(int, key);
        FileTableView *view = m_page->view();
        m_page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
        clickRow(m_page->viewRowOfCode(codeOfName(QStringLiteral("Docs"))));
        QTRY_COMPARE(QApplication::focusWidget(), view);
        const QModelIndex current = view->currentIndex();
        QTest::keyClick(view, Qt::Key(key), key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QVERIFY(QApplication::focusWidget() != view);
        QVERIFY(m_page->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(view->currentIndex(), current);
    }

    void reshowStartsOverAtTheRoot()
    {
        openFolderNamed(QStringLiteral("Docs"));
        m_page->setSearch(QStringLiteral("txt"));
        m_page->hide();
        QCOMPARE(m_page->search(), QString());
        QVERIFY(model()->listFileTable().isEmpty());
        m_page->show();
        waitListed();
        // Breadcrumb, search and listing start over together.
        QCOMPARE(m_page->breadCumListName(), QStringList{QStringLiteral("Home")});
        QVERIFY(m_page->backButton()->isHidden());
        QCOMPARE(model()->currentPathFolder(), QString());
        QVERIFY(shownNames().contains(QStringLiteral("Docs")));
    }

    void pagingByScrolling()
    {
        openFolderNamed(QStringLiteral("Big"));
        QCOMPARE(model()->listFileTable().size(), qsizetype(501));  // the back row and 500 items
        emu().clearRequests();
        QScrollBar *bar = m_page->view()->verticalScrollBar();
        // A further page is covered as the first page of a folder (reload) is.
        m_emu->delay("/api/fileops/list", 300);
        // The view sets the bar's range in a posted layout pass.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QTRY_VERIFY(model()->isLoadingGetFile());
        QVERIFY(m_page->loadingScreen()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!model()->isLoadingGetFile(), 30000);
        QVERIFY(!m_page->loadingScreen()->isActive());
        for (int i = 0; i < 50 && model()->canLoadMore(); ++i) {
            const int before = bar->maximum();
            bar->setValue(bar->maximum());
            QTRY_VERIFY_WITH_TIMEOUT(!model()->isLoadingGetFile(), 30000);
            QTRY_VERIFY(bar->maximum() > before);  // the view takes the new range in a posted layout pass
        }
        QTRY_COMPARE_WITH_TIMEOUT(model()->listFileTable().size(), qsizetype(1206), 30000);
        auto pages = requestsTo("/api/fileops/list");
        QCOMPARE(pages.size(), size_t(2));
        QCOMPARE(queryValue(pages[0], "pageIndex"), QStringLiteral("1"));
        QCOMPARE(queryValue(pages[1], "pageIndex"), QStringLiteral("2"));
        // At the end nothing more is asked for.
        bar->setValue(0);
        bar->setValue(bar->maximum());
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(requestsTo("/api/fileops/list").size(), size_t(2));
        m_emu->delay("/api/fileops/list", 300);
        QTest::mouseClick(m_page->reloadButton(), Qt::LeftButton);
        QVERIFY(m_page->loadingScreen()->isActive());
        waitListed();
    }

    // A further page loads under the overlay, as a folder's first page does: the keys that
    // reached the last row bring it, the rows already listed stay and the view keeps its scroll
    // position while it loads and once it has come; the keyboard is back on the table then.
    void laterPageLoadsUnderTheOverlay()
    {
        openFolderNamed(QStringLiteral("Big"));
        QCOMPARE(model()->listFileTable().size(), qsizetype(501));
        FileTableView *view = m_page->view();
        QScrollBar *bar = view->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        clickRow(1);
        QCOMPARE(QApplication::focusWidget(), view);
        m_emu->stall("/api/fileops/list", 1);
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QTRY_VERIFY(model()->isLoadingGetFile());
        QVERIFY(m_page->loadingScreen()->isActive());
        QVERIFY(m_page->loadingScreen()->isVisible());
        QCOMPARE(m_page->loadingScreen()->geometry(), m_page->rect());
        const int position = bar->value();
        QCOMPARE(position, bar->maximum());
        const QModelIndex bottom = view->indexAt(QPoint(1, view->viewport()->height() - 1));
        QCOMPARE(bottom.row(), 500);
        QTest::qWait(200);  // held: nothing to wait on
        QCOMPARE(model()->listFileTable().size(), qsizetype(501));
        QCOMPARE(m_page->proxy()->rowCount(), 501);
        QCOMPARE(bar->value(), position);
        m_emu->clearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(model()->listFileTable().size(), qsizetype(1001), 30000);
        QTRY_VERIFY(!m_page->loadingScreen()->isActive());
        QCOMPARE(bar->value(), position);
        QCOMPARE(view->indexAt(QPoint(1, view->viewport()->height() - 1)), bottom);
        QCOMPARE(QApplication::focusWidget(), view);
    }

    // A page appended below the rows in view changes the scroll range and keeps the rows in
    // view where they are; its rows are painted when they are scrolled into view. Rows listed
    // into an empty view are painted at once.
    void pageBelowTheRowsInViewKeepsThem()
    {
        struct PaintCount : QObject {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    ++paints;
                return false;
            }
        } count;
        QWidget *viewport = m_page->view()->viewport();
        viewport->installEventFilter(&count);
        openFolderNamed(QStringLiteral("Big"));
        QTRY_VERIFY(count.paints > 0);
        QScrollBar *bar = m_page->view()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        m_emu->delay("/api/fileops/list", 400);
        bar->setValue(bar->maximum());
        QTRY_VERIFY(model()->isLoadingGetFile());
        const int maximum = bar->maximum();
        const QModelIndex bottom = m_page->view()->indexAt(QPoint(1, viewport->height() - 1));
        QCOMPARE(bottom.row(), 500);  // the last row of the first page ends the view
        QTRY_COMPARE_WITH_TIMEOUT(model()->listFileTable().size(), qsizetype(1001), 30000);
        QTRY_VERIFY(!m_page->loadingScreen()->isActive());
        QVERIFY(bar->maximum() > maximum);
        QCOMPARE(bar->value(), maximum);
        QCOMPARE(m_page->view()->indexAt(QPoint(1, viewport->height() - 1)), bottom);
        // What the screen shows is what a fresh painting of the rows shows.
        const auto onScreen = [&] {
            const QPoint at = viewport->mapTo(m_page.get(), QPoint(0, 0));
            return m_page->screen()
                ->grabWindow(m_page->winId(), at.x(), at.y(), viewport->width(), viewport->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        const auto painted = [&] { return viewport->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        QTRY_COMPARE(onScreen(), painted());
        // Scrolled on, the new rows come into view and are painted.
        count.paints = 0;
        bar->setValue(bar->value() + bar->pageStep());
        QTRY_VERIFY(count.paints > 0);
        QTRY_COMPARE(onScreen(), painted());
        const QModelIndex shown = m_page->view()->indexAt(QPoint(1, viewport->height() - 1));
        QVERIFY(shown.row() > 500);
        QCOMPARE(m_page->rowAt(shown.row())->name, QStringLiteral("f%1.bin").arg(shown.row(), 4, 10, QLatin1Char('0')));
        // A folder listed anew fills the emptied view: painted.
        QTRY_VERIFY_WITH_TIMEOUT(!model()->isLoadingGetFile(), 30000);
        count.paints = 0;
        QTest::mouseClick(m_page->reloadButton(), Qt::LeftButton);
        waitListed();
        QTRY_VERIFY(count.paints > 0);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(m_page->view()->indexAt(QPoint(1, 1)).row(), 0);
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("capitals") << "TXT" << QStringList{"....", "plain.txt", "private.txt"};
        QTest::newRow("inside") << "ec" << QStringList{"....", "direct.mp4", "secure.bin"};
        QTest::newRow("blank") << " " << QStringList{"...."};
        QTest::newRow("none") << "zzz" << QStringList{"...."};
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        openFolderNamed(QStringLiteral("Docs"));
        // Docs is one page: the tester's own fetchMore asks for nothing.
        test::attachModelTester(m_page->proxy());
        select({QStringLiteral("plain.txt"), QStringLiteral("locked.zip")});
        emu().clearRequests();
        QTest::keyClicks(m_page->searchBar()->lineEdit(), text);
        QCOMPARE(shownNames(), shown);
        QVERIFY(m_page->selectedFile().isEmpty());  // a change of the text empties the selection
        QVERIFY(requestsTo("/api/fileops/list").empty());
        m_page->setSearch(QString());
        QCOMPARE(shownNames().size(), qsizetype(model()->listFileTable().size()));
    }

    void searchInEitherUnicodeForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        const QStringList both{"....", QStringLiteral("Caf\u00e9 menu.txt"), QStringLiteral("cafe\u0301 bill.txt")};
        QTest::newRow("composed") << QStringLiteral("caf\u00e9") << both;
        QTest::newRow("decomposed") << QStringLiteral("cafe\u0301") << both;
        QTest::newRow("capital decomposed") << QStringLiteral("CAFE\u0301") << both;
        // Accents are not folded.
        QTest::newRow("no accent") << QStringLiteral("cafe") << QStringList{"...."};
    }

    // A name and a search written in the other Unicode form (an accented letter as one
    // character, or as a letter and a combining accent) still match.
    void searchInEitherUnicodeForm()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        const auto docs = emu().state().folderByPath(m_userId, "0", "Docs", false);
        QVERIFY(docs);
        QVERIFY(emu().state().createFile(m_userId, docs->code, "Caf\u00e9 menu.txt", {10, ""}));
        QVERIFY(emu().state().createFile(m_userId, docs->code, "cafe\u0301 bill.txt", {10, ""}));
        openFolderNamed(QStringLiteral("Docs"));
        test::typeText(m_page->searchBar()->lineEdit(), text);
        QStringList names = shownNames();
        names.sort();
        shown.sort();
        QCOMPARE(names, shown);
    }

    void searchFiltersNewListsAndPausesPaging()
    {
        openFolderNamed(QStringLiteral("Big"));
        m_page->setSearch(QStringLiteral("F04"));
        // The back row and f0400..f0499.
        QCOMPARE(shownNames().size(), 1 + 100);
        emu().clearRequests();
        QScrollBar *bar = m_page->view()->verticalScrollBar();
        bar->setValue(bar->maximum());
        m_page->view()->fetchMoreIfNeeded();
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(requestsTo("/api/fileops/list").empty());
        // A new list while the text is set is shown filtered.
        QTest::mouseClick(m_page->reloadButton(), Qt::LeftButton);
        waitListed();
        QCOMPARE(m_page->search(), QStringLiteral("F04"));
        QCOMPARE(shownNames().size(), 1 + 100);
        for (const QString &name : shownNames())
            QVERIFY2(name == QLatin1String("....") || name.contains(QLatin1String("f04")), qPrintable(name));
        // Clearing shows every loaded row and asks only for pages not loaded yet.
        emu().clearRequests();
        m_page->setSearch(QString());
        QCOMPARE(shownNames().size(), qsizetype(model()->listFileTable().size()));
        QTRY_VERIFY(!model()->isLoadingGetFile());
        for (const auto &r : requestsTo("/api/fileops/list"))
            QCOMPARE(queryValue(r, "pageIndex"), QStringLiteral("1"));
    }

    // ---- selection and menus ------------------------------------------------------------

    // The header bar's controls keep their places at the root and inside a folder: search, New
    // Folder and Upload at the trailing edge, Reload right after the path.
    void headerControlsStayInPlace()
    {
        const auto trailing = [this] {
            return QList<int>{m_page->searchBar()->geometry().x(), m_page->newFolderButton()->geometry().x(),
                              m_page->uploadButton()->geometry().x()};
        };
        QTRY_VERIFY(m_page->reloadButton()->isVisible());
        const QList<int> atRoot = trailing();
        QVERIFY2(m_page->width() - m_page->uploadButton()->geometry().right() <= 20,
                 qPrintable(QString::number(m_page->uploadButton()->geometry().right())));
        QVERIFY(m_page->reloadButton()->geometry().right() < m_page->width() / 4);
        openFolderNamed(QStringLiteral("Docs"));
        QTRY_VERIFY(m_page->breadcrumbLabel()->isVisible());
        QTRY_COMPARE(trailing(), atRoot);
        const QRect crumb = m_page->breadcrumbLabel()->geometry();
        QVERIFY(m_page->reloadButton()->geometry().left() > crumb.right());
        QVERIFY(m_page->reloadButton()->geometry().right() < m_page->width() / 4);
        QTest::mouseClick(m_page->backButton(), Qt::LeftButton);
        waitListed();
        QTRY_COMPARE(trailing(), atRoot);
    }

    void selectionAndActionMenu_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QStringList>("entries");
        const QStringList all{"Download",
                              "|",
                              "Turn on Secure Storage",
                              "Turn off Secure Storage",
                              "|",
                              "Turn on Directlink",
                              "Turn off Directlink",
                              "|",
                              "Move",
                              "Copy link code",
                              "Delete"};
        QTest::newRow("none") << QStringList{} << false << QStringList{};
        QTest::newRow("one") << QStringList{"plain.txt"} << false << QStringList{};
        QTest::newRow("two files") << QStringList{"plain.txt", "locked.zip"} << true << all;
        QTest::newRow("file and folder") << QStringList{"plain.txt", "Sub"} << true
                                         << QStringList{"Move", "Copy link code", "Delete"};
        QTest::newRow("back row and two files") << QStringList{"....", "plain.txt", "locked.zip"} << true << all;
        QTest::newRow("back row and one file") << QStringList{"....", "plain.txt"} << false << QStringList{};
    }

    void selectionAndActionMenu()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, shown);
        QFETCH(QStringList, entries);
        openFolderNamed(QStringLiteral("Docs"));
        select(names);
        QCOMPARE(m_page->actionButton()->isVisible(), shown);
        if (shown)
            QCOMPARE(actionMenuTexts(), entries);
        for (const FileTable &row : m_page->selectedFile())
            QVERIFY(!row.type.isEmpty());
        QCOMPARE(m_page->isSelectFileContainFolder(), names.contains(QStringLiteral("Sub")));
    }

    void rightPressKeepsTheSelectionAndNewPagesClearIt()
    {
        openFolderNamed(QStringLiteral("Docs"));
        select({QStringLiteral("plain.txt"), QStringLiteral("locked.zip")});
        const int other = m_page->viewRowOfCode(QStringLiteral("Secure0001"));
        QTest::mousePress(m_page->view()->viewport(), Qt::RightButton, {}, cellRect(other, 0).center());
        QTest::mouseRelease(m_page->view()->viewport(), Qt::RightButton, {}, cellRect(other, 0).center());
        QCOMPARE(m_page->selectedFileCode(), (QStringList{"Locked0001", "Plain00001"}));
        // A new list empties the selection.
        QTest::mouseClick(m_page->reloadButton(), Qt::LeftButton);
        waitListed();
        QVERIFY(m_page->selectedFile().isEmpty());
    }

    void rowMenu_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("folder") << "Sub0000001"
                                << QStringList{"Download", "Copy link code", "Rename", "|", "Move", "|", "Delete"};
        QTest::newRow("file with direct link") << "Direct0001"
                                               << QStringList{"Download",
                                                              "Copy link code",
                                                              "Rename",
                                                              "|",
                                                              "Move",
                                                              "Make a Copy",
                                                              "|",
                                                              "Set Password",
                                                              "Turn off Directlink",
                                                              "Turn on Secure Storage",
                                                              "|",
                                                              "Delete"};
        QTest::newRow("secure file") << "Secure0001" << QStringList{"Download",
                                                                    "Copy link code",
                                                                    "Rename",
                                                                    "|",
                                                                    "Move",
                                                                    "Make a Copy",
                                                                    "|",
                                                                    "Set Password",
                                                                    "Turn on Directlink",
                                                                    "Turn off Secure Storage",
                                                                    "|",
                                                                    "Delete"};
        QTest::newRow("back row") << "back" << QStringList{};
    }

    void rowMenu()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, entries);
        openFolderNamed(QStringLiteral("Docs"));
        QVERIFY(m_page->viewRowOfCode(code) >= 0);
        QMenu *menu = openRowMenu(code);
        // The back row has no menu at all.
        QCOMPARE(menu != nullptr, !entries.isEmpty());
        if (!menu)
            return;
        QCOMPARE(actionTexts(menu), entries);
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    void rowMenuOfSpecialFoldersIsEmpty_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("empty");
        QTest::newRow("Photos") << "Photos" << true;
        QTest::newRow("Music") << "Music" << true;
        QTest::newRow("photos") << "photos" << false;
    }

    void rowMenuOfSpecialFoldersIsEmpty()
    {
        QFETCH(QString, code);
        QFETCH(bool, empty);
        addHomeFolder(QStringLiteral("Photos"), code);
        QVERIFY(!QTest::currentTestFailed());

        QMenu *menu = openRowMenu(code);
        QCOMPARE(menu == nullptr, empty);
        if (menu)
            QTest::keyClick(menu, Qt::Key_Escape);
    }

    void rowMenuActsOnItsRowAlone()
    {
        openFolderNamed(QStringLiteral("Docs"));
        select({QStringLiteral("plain.txt"), QStringLiteral("locked.zip")});
        auto *sheet = qobject_cast<DeleteConfirmTableSheet *>(rowEntry(QStringLiteral("secure.bin"), "Delete"));
        QVERIFY(sheet);
        QCOMPARE(m_page->activeSheet(), std::optional(ActiveSheet::delete_));
        QCOMPARE(sheet->fileCodes(), QStringList{QStringLiteral("Secure0001")});
        QCOMPARE(m_page->selectedFileCode(), (QStringList{"Locked0001", "Plain00001"}));
        sheet->reject();
        QTRY_VERIFY(!m_page->activeSheet());
        // The Action menu reads the live selection, never the row of the earlier menu.
        sheet = qobject_cast<DeleteConfirmTableSheet *>(actionEntry(QStringLiteral("Delete")));
        QVERIFY(sheet);
        QCOMPARE(sheet->fileCodes(), (QStringList{"Locked0001", "Plain00001"}));
        sheet->reject();
    }

    void copyLinkCode()
    {
        openFolderNamed(QStringLiteral("Docs"));
        QGuiApplication::clipboard()->setText(QStringLiteral("old"));
        QVERIFY(test::clickMenuEntry(openRowMenu(QStringLiteral("Plain00001")), QStringLiteral("Copy link code")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://web.nuvexa.test/file/Plain00001"));
        QVERIFY(!m_page->activeSheet());
        select({QStringLiteral("plain.txt"), QStringLiteral("locked.zip")});
        QVERIFY(pickActionEntry(QStringLiteral("Copy link code"), Pick::keys));
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("https://web.nuvexa.test/file/Locked0001\nhttps://web.nuvexa.test/file/Plain00001"));
    }

    // ---- dialogs ------------------------------------------------------------------------

    void renameSuccessClosesAndFailureKeeps()
    {
        openFolderNamed(QStringLiteral("Docs"));
        auto *sheet = qobject_cast<RenameTableSheet *>(rowEntry(QStringLiteral("plain.txt"), "Rename"));
        QVERIFY(sheet);
        QCOMPARE(sheet->nameField()->text(), QStringLiteral("plain.txt"));
        sheet->nameField()->clear();
        QVERIFY(!sheet->confirmButton()->isEnabled());
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);  // a disabled OK ignores Return
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(requestsTo("/api/fileops/rename").empty());

        m_emu->reply("/api/fileops/rename", 200, R"({"code":400,"msg":"Name <b>taken</b>"})");
        QTest::keyClicks(sheet->nameField(), QStringLiteral("  "));
        press(sheet->confirmButton());
        QVERIFY(boxShowsFailure(sheet));  // a failure with a warning
        QCOMPARE(acknowledge(sheet), QStringLiteral("Name <b>taken</b>"));
        QVERIFY(sheet->isVisible());  // a failure keeps the dialog with its text
        QCOMPARE(sheet->nameField()->text(), QStringLiteral("  "));
        QVERIFY(!model()->isShowAlertRenameMsg());

        // Nothing is trimmed.
        sheet->nameField()->setText(QStringLiteral("  renamed.txt"));
        press(sheet->confirmButton());
        QCOMPARE(acknowledge(sheet), QStringLiteral("Rename success"));
        QTRY_VERIFY(!m_page->sheet());
        QVERIFY(!m_page->activeSheet());
        const QJsonObject body = bodyOf(requestsTo("/api/fileops/rename").back());
        QCOMPARE(body.value("file").toString(), QStringLiteral("Plain00001"));
        QCOMPARE(body.value("new_name").toString(), QStringLiteral("  renamed.txt"));
        QVERIFY(shownNames().contains(QStringLiteral("  renamed.txt")));
        QCOMPARE(model()->alertRenameMsg(), QString());
    }

    // The name field of the Rename and New Folder dialogs has the dialogs' rounded gray outline
    // around padded text; with the keyboard in it, the outline takes the highlight.
    void nameFieldsHaveTheRoundedOutline_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::newRow("rename") << true;
        QTest::newRow("new folder") << false;
    }
    void nameFieldsHaveTheRoundedOutline()
    {
        QFETCH(bool, rename);
        openFolderNamed(QStringLiteral("Docs"));
        NameTableSheet *sheet = nullptr;
        if (rename) {
            sheet = qobject_cast<RenameTableSheet *>(rowEntry(QStringLiteral("plain.txt"), "Rename"));
        } else {
            QTest::mouseClick(m_page->newFolderButton(), Qt::LeftButton);
            sheet = qobject_cast<CreateNewFolderTableSheet *>(m_page->newFolderSheet());
        }
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QTest::mouseClick(sheet->nameField(), Qt::LeftButton);
        QTRY_VERIFY(sheet->nameField()->hasFocus());
        QString fault = test::outlineFault(sheet->nameField());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // Tab moves the keyboard on: the outline is gray again.
        QTest::keyClick(sheet->nameField(), Qt::Key_Tab);
        QTRY_VERIFY(!sheet->nameField()->hasFocus());
        fault = test::outlineFault(sheet->nameField());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QTest::keyClick(sheet, Qt::Key_Escape);
    }

    void newFolderSendsTheFolderShown()
    {
        QTest::mouseClick(m_page->newFolderButton(), Qt::LeftButton);
        auto *sheet = qobject_cast<CreateNewFolderTableSheet *>(m_page->newFolderSheet());
        QVERIFY(sheet);
        QCOMPARE(sheet->folderLinkCode(), QStringLiteral("0"));
        QVERIFY(!m_page->activeSheet());
        // Escape is Cancel.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!m_page->newFolderSheet());

        openFolderNamed(QStringLiteral("Docs"));
        QTest::mouseClick(m_page->newFolderButton(), Qt::LeftButton);
        sheet = qobject_cast<CreateNewFolderTableSheet *>(m_page->newFolderSheet());
        QVERIFY(sheet);
        QVERIFY(!sheet->confirmButton()->isEnabled());
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Fresh"));
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        QCOMPARE(acknowledge(sheet), QStringLiteral("Create folder success"));
        QTRY_VERIFY(!m_page->newFolderSheet());
        const QJsonObject body = bodyOf(requestsTo("/api/fileops/createFolder").back());
        QCOMPARE(body.value("in_dir").toString(), QStringLiteral("Docs000001"));
        QCOMPARE(body.value("name").toString(), QStringLiteral("Fresh"));
        waitListed();
        QTRY_VERIFY(shownNames().contains(QStringLiteral("Fresh")));
    }

    void passwordDialog()
    {
        openFolderNamed(QStringLiteral("Docs"));
        auto *plain = qobject_cast<SetPasswordTableSheet *>(rowEntry(QStringLiteral("plain.txt"), "Set Password"));
        QVERIFY(plain);
        QVERIFY(!plain->removeButton());
        QCOMPARE(plain->passwordField()->echoMode(), QLineEdit::Password);
        QVERIFY(!plain->confirmButton()->isEnabled());
        plain->showPassword()->setChecked(true);
        QCOMPARE(plain->passwordField()->echoMode(), QLineEdit::Normal);
        plain->reject();
        QTRY_VERIFY(!m_page->sheet());

        auto *locked =
            qobject_cast<SetPasswordTableSheet *>(rowEntry(QStringLiteral("locked.zip"), "Set Password", Pick::keys));
        QVERIFY(locked && locked->removeButton());
        QCOMPARE(locked->passwordField()->text(), QString());  // the password is never shown
        press(locked->removeButton());
        QCOMPARE(acknowledge(locked), QStringLiteral("Success"));
        QTRY_VERIFY(!m_page->sheet());
        const QJsonObject body = bodyOf(requestsTo("/api/fileops/createFilePass").back());
        QCOMPARE(body.value("pass").toString(), QString());
        QCOMPARE(body.value("items").toArray().first().toString(), QStringLiteral("Locked0001"));
    }

    void confirmations_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("direct link on") << "Turn on Directlink"
                                        << "/api/share/SetDirectLink" << 1 << "Direct link changed";
        QTest::newRow("direct link off") << "Turn off Directlink"
                                         << "/api/share/SetDirectLink" << 0 << "Direct link changed";
        QTest::newRow("secure on") << "Turn on Secure Storage"
                                   << "/api/fileops/changeSecure" << 1 << "Success";
        QTest::newRow("secure off") << "Turn off Secure Storage"
                                    << "/api/fileops/changeSecure" << 0 << "Success";
        QTest::newRow("delete") << "Delete"
                                << "/api/fileops/delete" << -1 << "Delete success";
    }

    void confirmations()
    {
        QFETCH(QString, entry);
        QFETCH(QString, route);
        QFETCH(int, status);
        QFETCH(QString, message);
        openFolderNamed(QStringLiteral("Docs"));
        select({QStringLiteral("plain.txt"), QStringLiteral("locked.zip")});
        auto *sheet = qobject_cast<ConfirmTableSheet *>(actionEntry(entry, Pick::keys));
        QVERIFY(sheet);
        QCOMPARE(sheet->fileCodes(), (QStringList{"Locked0001", "Plain00001"}));
        // A refusal keeps the dialog.
        m_emu->lateReply(route.toStdString(), 200, R"({"code":403,"msg":"Not allowed"})", 300);
        press(sheet->confirmButton());
        QCOMPARE(acknowledge(sheet), QStringLiteral("Not allowed"));
        QVERIFY(sheet->isVisible());
        QTRY_VERIFY(sheet->confirmButton()->isEnabled());
        // Return is OK; success closes the box and the dialog.
        QTest::keyClick(sheet, Qt::Key_Return);
        QCOMPARE(acknowledge(sheet), message);
        QTRY_VERIFY(!m_page->sheet());
        const auto sent = requestsTo(route.toStdString());
        const QJsonObject body = bodyOf(sent.back());
        QCOMPARE(body.value("items").toArray().size(), 2);
        if (status >= 0)
            QCOMPARE(body.value("status").toInt(), status);
        waitListed();
        if (status < 0) {
            QVERIFY(!shownNames().contains(QStringLiteral("plain.txt")));
            QVERIFY(!shownNames().contains(QStringLiteral("locked.zip")));
        }
    }

    void escapeOnTheResultBoxIsOk()
    {
        openFolderNamed(QStringLiteral("Docs"));
        auto *sheet = qobject_cast<ConfirmTableSheet *>(rowEntry(QStringLiteral("plain.txt"), "Turn on Directlink"));
        QVERIFY(sheet);
        press(sheet->confirmButton());
        QTRY_VERIFY_WITH_TIMEOUT(sheet->resultBox() && sheet->resultBox()->isVisible(), 30000);
        QTest::keyClick(sheet->resultBox(), Qt::Key_Escape);
        QTRY_VERIFY(!m_page->sheet());
        QVERIFY(!model()->isShowAlertSetDirectLinkFileMsg());
    }

    // A reply that comes after its dialog was cancelled shows in no other dialog; the rows still
    // take it. The second dialog then shows its own outcome.
    void lateReplyOfACancelledDialogShowsNowhere_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("entry");  // the row menu's entry; "" for the New Folder button
        QTest::addColumn<QString>("message");
        QTest::newRow("rename") << int(FileOperations::Rename) << "/api/fileops/rename"
                                << "Rename"
                                << "Rename success";
        QTest::newRow("new folder") << int(FileOperations::CreateFolder) << "/api/fileops/createFolder"
                                    << ""
                                    << "Create folder success";
        QTest::newRow("password") << int(FileOperations::SetPass) << "/api/fileops/createFilePass"
                                  << "Set Password"
                                  << "Success";
        QTest::newRow("copy") << int(FileOperations::Duplicate) << "/api/fileops/duplicate"
                              << "Make a Copy"
                              << "Success";
    }
    void lateReplyOfACancelledDialogShowsNowhere()
    {
        QFETCH(int, op);
        QFETCH(QString, route);
        QFETCH(QString, entry);
        QFETCH(QString, message);
        openFolderNamed(QStringLiteral("Docs"));
        const auto open = [&](const QString &name) -> TableSheet * {
            if (entry.isEmpty()) {
                QTest::mouseClick(m_page->newFolderButton(), Qt::LeftButton);
                return qobject_cast<TableSheet *>(m_page->newFolderSheet());
            }
            return qobject_cast<TableSheet *>(rowEntry(name, entry));
        };
        const auto fill = [&](TableSheet *sheet, const QString &text) {
            if (auto *named = qobject_cast<NameTableSheet *>(sheet)) {
                named->nameField()->selectAll();
                QTest::keyClicks(named->nameField(), text);
            } else if (auto *password = qobject_cast<SetPasswordTableSheet *>(sheet)) {
                QTest::keyClicks(password->passwordField(), text);
            } else if (auto *copy = qobject_cast<DuplicateTableSheet *>(sheet)) {
                FolderTargetTree *tree = copy->tree();
                QVERIFY(QTest::qWaitFor([tree] { return tree->indexOfLinkCode(QStringLiteral("home")).isValid(); }));
                tree->tap(tree->indexOfLinkCode(QStringLiteral("home")));
            }
        };
        OperationReport *report = model()->report(FileOperations::Action(op));
        m_emu->delay(route.toStdString(), 600);

        TableSheet *first = open(QStringLiteral("plain.txt"));
        QVERIFY(first);
        fill(first, QStringLiteral("first"));
        press(first->confirmButton());
        QVERIFY(report->busy());
        QTest::mouseClick(first->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_page->sheet() && !m_page->newFolderSheet());

        TableSheet *second = open(QStringLiteral("locked.zip"));
        QVERIFY(second);
        QSignalSpy alert(report, &OperationReport::alertChanged);
        QTRY_VERIFY_WITH_TIMEOUT(!report->busy(), 30000);
        QCOMPARE(alert.size(), 1);  // the late reply was heard ...
        QCOMPARE(report->message(), message);
        QVERIFY(!second->resultBox());  // ... and shown in no dialog
        QVERIFY(second->isVisible());
        if (op == FileOperations::Rename)
            QVERIFY(shownNames().contains(QStringLiteral("first")));  // the row took it

        fill(second, QStringLiteral("second"));
        press(second->confirmButton());
        QVERIFY(!boxShowsFailure(second));  // a success with the information icon
        QVERIFY(!second->resultBox()->iconLabel()->pixmap().isNull());
        QCOMPARE(acknowledge(second), message);
        QTRY_VERIFY(!m_page->sheet() && !m_page->newFolderSheet());
    }

    // A dialog given no rows offers no OK.
    void confirmationWithoutRowsIsOff()
    {
        DeleteConfirmTableSheet sheet(model(), {}, m_page.get());
        sheet.open();
        QVERIFY(!sheet.confirmButton()->isEnabled());
        MoveTableSheet move(model(), {}, m_page.get());
        QVERIFY(!move.confirmButton()->isEnabled());
    }

    void moveWithoutTargetIsRefusedThenMoves()
    {
        openFolderNamed(QStringLiteral("Docs"));
        model()->setSelectedFileMoveLocationLinkCode(QString());
        select({QStringLiteral("plain.txt"), QStringLiteral("locked.zip")});
        auto *sheet = qobject_cast<MoveTableSheet *>(actionEntry(QStringLiteral("Move")));
        QVERIFY(sheet);
        FolderTargetTree *tree = sheet->tree();
        QTRY_VERIFY_WITH_TIMEOUT(tree->indexOfLinkCode(QStringLiteral("home")).isValid(), 30000);
        QVERIFY(!tree->isOpen(tree->indexOfLinkCode(QStringLiteral("home"))));
        // No target: "" goes out, the service refuses, the box says why, the dialog stays.
        press(sheet->confirmButton());
        QCOMPARE(acknowledge(sheet), QStringLiteral("Choose a destination folder"));
        QCOMPARE(bodyOf(requestsTo("/api/fileops/move").back()).value("to").toString(), QString());
        QVERIFY(sheet->isVisible());

        // Home opens with the top level and no request; a folder opens with its listing.
        emu().clearRequests();
        tree->tap(tree->indexOfLinkCode(QStringLiteral("home")));
        QCOMPARE(tree->target(), QStringLiteral("home"));
        QVERIFY(tree->indexOfLinkCode(QStringLiteral("Empty00001")).isValid());
        QVERIFY(requestsTo("/api/fileops/list").empty());
        const QPersistentModelIndex sub = tree->indexOfLinkCode(QStringLiteral("Names00001"));
        QVERIFY(sub.isValid());
        tree->tap(sub);
        QCOMPARE(tree->target(), QStringLiteral("Names00001"));
        QVERIFY(sub.data(FolderTreeModel::IsTargetRole).toBool());
        QVERIFY(!tree->indexOfLinkCode(QStringLiteral("home")).data(FolderTreeModel::IsTargetRole).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(tree->indexOfLinkCode(QStringLiteral("NameSub001")).isValid(), 30000);
        QCOMPARE(queryValue(requestsTo("/api/fileops/list").back(), "path"), QStringLiteral("Names + 100% ổn"));
        // A second tap clears the target and closes the row.
        tree->tap(sub);
        QCOMPARE(tree->target(), QString());
        QVERIFY(!tree->isOpen(sub));

        tree->tap(tree->indexOfLinkCode(QStringLiteral("Empty00001")));
        QCOMPARE(sheet->destination(), QStringLiteral("Empty00001"));
        QTest::keyClick(sheet, Qt::Key_Return);
        QCOMPARE(acknowledge(sheet), QStringLiteral("Move success"));
        QTRY_VERIFY(!m_page->sheet());
        const QJsonObject body = bodyOf(requestsTo("/api/fileops/move").back());
        QCOMPARE(body.value("to").toString(), QStringLiteral("Empty00001"));
        QCOMPARE(body.value("items").toArray().size(), 2);
        waitListed();
        QVERIFY(!shownNames().contains(QStringLiteral("plain.txt")));
        // The target stays for the next opening.
        QCOMPARE(model()->selectedFileMoveLocationLinkCode(), QStringLiteral("Empty00001"));
    }

    // The target trees from the keyboard: Tab reaches the tree, its current row is marked while
    // it has the focus, Up and Down move that row, Space taps it as a click does, Left and Right
    // leave the chosen open row as it is, and Return presses the dialog's main button.
    void targetTreeByKeys()
    {
        openFolderNamed(QStringLiteral("Docs"));
        model()->setSelectedFileMoveLocationLinkCode(QString());
        auto *sheet = qobject_cast<MoveTableSheet *>(rowEntry(QStringLiteral("plain.txt"), "Move"));
        QVERIFY(sheet);
        FolderTargetTree *tree = sheet->tree();
        QTRY_VERIFY_WITH_TIMEOUT(tree->indexOfLinkCode(QStringLiteral("home")).isValid(), 30000);
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QVERIFY(tabTo(tree));
        const QPersistentModelIndex home = tree->indexOfLinkCode(QStringLiteral("home"));
        QCOMPARE(tree->currentIndex(), QModelIndex(home));
        // The current row is marked while the tree has the focus, and only then.
        const QImage marked = tree->viewport()->grab(tree->visualRect(home)).toImage();
        QTest::keyClick(tree, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != tree);
        const QImage unmarked = tree->viewport()->grab(tree->visualRect(home)).toImage();
        QVERIFY(unmarked != marked);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), tree);
        QVERIFY(tree->viewport()->grab(tree->visualRect(home)).toImage() != unmarked);

        // Space taps "Home": chosen and open, without a request.
        emu().clearRequests();
        QTest::keyClick(tree, Qt::Key_Space);
        QCOMPARE(tree->target(), QStringLiteral("home"));
        QVERIFY(tree->isOpen(home));
        QVERIFY(requestsTo("/api/fileops/list").empty());
        // Left and Right neither close the chosen row nor choose, nor move the current one.
        QTest::keyClick(tree, Qt::Key_Left);
        QTest::keyClick(tree, Qt::Key_Right);
        QVERIFY(tree->isOpen(home));
        QCOMPARE(tree->target(), QStringLiteral("home"));
        QCOMPARE(tree->currentIndex(), QModelIndex(home));
        // Down to the first folder, Space: it is the target and lists its sub-folders.
        QTest::keyClick(tree, Qt::Key_Down);
        const QPersistentModelIndex first = tree->currentIndex();
        QCOMPARE(first.parent(), QModelIndex(home));
        const QString code = first.data(FolderTreeModel::LinkCodeRole).toString();
        QTest::keyClick(tree, Qt::Key_Space);
        QCOMPARE(tree->target(), code);
        QVERIFY(tree->isOpen(first));
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/api/fileops/list").size(), size_t(1), 30000);
        // Up and Space on "Home": the target moves back to it; the row stays open.
        QTest::keyClick(tree, Qt::Key_Up);
        QCOMPARE(tree->currentIndex(), QModelIndex(home));
        QTest::keyClick(tree, Qt::Key_Space);
        QCOMPARE(tree->target(), QStringLiteral("home"));
        QVERIFY(tree->isOpen(home));
        QTest::keyClick(tree, Qt::Key_Down);
        QTest::keyClick(tree, Qt::Key_Space);
        QCOMPARE(tree->target(), code);

        // Return is Move.
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(acknowledge(sheet), QStringLiteral("Move success"));
        QTRY_VERIFY(!m_page->sheet());
        QCOMPARE(bodyOf(requestsTo("/api/fileops/move").back()).value("to").toString(), code);
    }

    // A folder 60 levels deep, reached and chosen by keys in the move and copy trees: each level
    // keeps its 20 points, the tree scrolls sideways (its horizontal bar shown) so that the
    // chosen row's name is painted whole inside the view, and the dialog sends that folder.
    void deepFolderChosenByKeysStaysInSight_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addRow("move") << "Move";
        QTest::addRow("copy") << "Make a Copy";
    }
    void deepFolderChosenByKeysStaysInSight()
    {
        QFETCH(QString, entry);
        QStringList chain;
        std::string parent = "0";
        for (int level = 1; level <= 60; ++level) {
            chain << QStringLiteral("Level %1").arg(level);
            const auto folder = state().createFolder(m_userId, parent, chain.last().toStdString());
            QVERIFY(folder);
            parent = folder->code;
        }
        openFolderNamed(QStringLiteral("Docs"));
        auto *sheet = qobject_cast<FolderTargetSheet *>(rowEntry(QStringLiteral("plain.txt"), entry));
        QVERIFY(sheet);
        FolderTargetTree *tree = sheet->tree();
        QTRY_VERIFY_WITH_TIMEOUT(tree->indexOfLinkCode(QStringLiteral("home")).isValid(), 30000);
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QVERIFY(tabTo(tree));
        QCOMPARE(tree->currentIndex(), tree->indexOfLinkCode(QStringLiteral("home")));
        QTest::keyClick(tree, Qt::Key_Space);  // "Home" opens with the top level
        QVERIFY(test::walkDownByKeys(tree, chain));
        QTest::keyClick(tree, Qt::Key_Space);
        QCOMPARE(tree->target(), QString::fromStdString(parent));
        QCOMPARE(tree->indentation(), 20);

        const QRect name = test::paintedCurrentName(tree);
        QVERIFY2(!name.isNull(), "the chosen folder's name is not painted whole");
        QVERIFY2(tree->viewport()->rect().contains(name),
                 qPrintable(QStringLiteral("name at %1..%2, view 0..%3")
                                .arg(name.left())
                                .arg(name.right())
                                .arg(tree->viewport()->width())));
        QVERIFY(tree->horizontalScrollBar()->isVisible());
        QVERIFY(tree->horizontalScrollBar()->value() > 0);
        QCOMPARE(sheet->destination(), QString::fromStdString(parent));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!m_page->sheet());
    }

    // Right opens a closed row of the move tree and Left closes it again: the open/close step of
    // a tap, never its choice; Left on the chosen row leaves it open, as a tap would.
    void treeArrowsOpenAndCloseWithoutChoosing()
    {
        openFolderNamed(QStringLiteral("Docs"));
        model()->setSelectedFileMoveLocationLinkCode(QString());
        auto *sheet = qobject_cast<MoveTableSheet *>(rowEntry(QStringLiteral("plain.txt"), "Move"));
        QVERIFY(sheet);
        FolderTargetTree *tree = sheet->tree();
        QTRY_VERIFY_WITH_TIMEOUT(tree->indexOfLinkCode(QStringLiteral("home")).isValid(), 30000);
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QVERIFY(tabTo(tree));
        const QPersistentModelIndex home = tree->indexOfLinkCode(QStringLiteral("home"));
        QCOMPARE(tree->currentIndex(), QModelIndex(home));
        QVERIFY(!tree->isOpen(home));
        // Right opens "Home", chooses nothing; Left closes it; Left again does nothing.
        QTest::keyClick(tree, Qt::Key_Right);
        QVERIFY(tree->isOpen(home));
        QCOMPARE(tree->target(), QString());
        QTest::keyClick(tree, Qt::Key_Left);
        QVERIFY(!tree->isOpen(home));
        QTest::keyClick(tree, Qt::Key_Left);
        QVERIFY(!tree->isOpen(home));
        QCOMPARE(tree->currentIndex(), QModelIndex(home));
        // A folder below: Right lists its sub-folders and opens it, Left closes it.
        QTest::keyClick(tree, Qt::Key_Right);
        QTest::keyClick(tree, Qt::Key_Down);
        const QPersistentModelIndex first = tree->currentIndex();
        QCOMPARE(first.parent(), QModelIndex(home));
        emu().clearRequests();
        QTest::keyClick(tree, Qt::Key_Right);
        QVERIFY(tree->isOpen(first));
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/api/fileops/list").size(), size_t(1), 30000);
        QTest::keyClick(tree, Qt::Key_Left);
        QVERIFY(!tree->isOpen(first));
        QCOMPARE(tree->target(), QString());
        // Chosen by Space (and opened), Left leaves it open and chosen.
        QTest::keyClick(tree, Qt::Key_Space);
        const QString code = first.data(FolderTreeModel::LinkCodeRole).toString();
        QCOMPARE(tree->target(), code);
        QVERIFY(tree->isOpen(first));
        QTest::keyClick(tree, Qt::Key_Left);
        QVERIFY(tree->isOpen(first));
        QCOMPARE(tree->target(), code);
        QTest::keyClick(tree, Qt::Key_Escape);
        QTRY_VERIFY(!m_page->sheet());
    }

    // With nothing chosen in the copy tree, moving its current row chooses nothing: Return
    // sends the empty target, as OK does. Escape in the tree is Cancel.
    void copyTreeKeysChooseNothingBySpaceAlone()
    {
        openFolderNamed(QStringLiteral("Docs"));
        auto *sheet = qobject_cast<DuplicateTableSheet *>(rowEntry(QStringLiteral("plain.txt"), "Make a Copy"));
        QVERIFY(sheet);
        FolderTargetTree *tree = sheet->tree();
        QTRY_VERIFY_WITH_TIMEOUT(tree->indexOfLinkCode(QStringLiteral("home")).isValid(), 30000);
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QVERIFY(tabTo(tree));
        QTest::keyClick(tree, Qt::Key_Down);
        QTest::keyClick(tree, Qt::Key_Up);
        QCOMPARE(tree->target(), QString());
        QTest::keyClick(tree, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo("/api/fileops/duplicate").size(), size_t(1), 30000);
        QCOMPARE(bodyOf(requestsTo("/api/fileops/duplicate").back()).value("path").toString(), QString());
        QCOMPARE(acknowledge(sheet), QStringLiteral("Server error"));
        QVERIFY(m_page->sheet());  // a refusal keeps the dialog
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QVERIFY(tabTo(tree));
        QTest::keyClick(tree, Qt::Key_Escape);
        QTRY_VERIFY(!m_page->sheet());
        QCOMPARE(requestsTo("/api/fileops/duplicate").size(), size_t(1));
    }

private:
    // The rows of a target tree as painted, top to bottom: each row's name, whether its name is
    // drawn red, and whether its background is painted over (a fill) rather than left the view's
    // own colour, read where the row draws nothing: its indentation and its far end.
    struct PaintedRow {
        QString name;
        QString linkCode;
        bool red = false;
        bool filled = false;
    };
    static QList<PaintedRow> paintedRows(FolderTargetTree *tree)
    {
        const QColor base = tree->viewport()->palette().color(QPalette::Base);
        const auto near = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6
                && std::abs(a.blue() - b.blue()) <= 6;
        };
        QList<PaintedRow> rows;
        for (QModelIndex i = tree->model()->index(0, 0); i.isValid(); i = tree->indexBelow(i)) {
            const QRect r = tree->visualRect(i);
            if (!r.intersects(tree->viewport()->rect()))
                continue;
            const QImage shown = tree->viewport()->grab(r).toImage();
            PaintedRow row{i.data().toString(), i.data(FolderTreeModel::LinkCodeRole).toString()};
            for (int y = 0; y < shown.height() && !row.red; ++y)
                for (int x = 0; x < shown.width() && !row.red; ++x) {
                    const QColor c = shown.pixelColor(x, y);
                    row.red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
                }
            const int y = shown.height() / 2;
            row.filled = !near(shown.pixelColor(FolderTreeView::kRowIndent / 2, y), base)
                || !near(shown.pixelColor(shown.width() - 12, y), base);
            rows.append(row);
        }
        return rows;
    }
    // The names of the painted rows that carry `mark` (PaintedRow::red or PaintedRow::filled).
    static QStringList namesWhere(FolderTargetTree *tree, bool PaintedRow::*mark)
    {
        QStringList out;
        for (const PaintedRow &r : paintedRows(tree))
            if (r.*mark)
                out.append(r.name);
        return out;
    }
    static QStringList redNames(FolderTargetTree *tree) { return namesWhere(tree, &PaintedRow::red); }
    static QStringList filledNames(FolderTargetTree *tree) { return namesWhere(tree, &PaintedRow::filled); }

private slots:

    // The copy tree tells its choice by the red name alone: no row is ever filled, the untapped
    // "Home" it opens on and the rows the mouse or the keyboard is on included, and OK sends the
    // folder drawn red ("0" for "Home").
    void copyTreeShowsTheChoiceByTheRedNameAlone_data()
    {
        QTest::addColumn<bool>("byKeys");
        QTest::newRow("clicks") << false;
        QTest::newRow("keys") << true;
    }
    void copyTreeShowsTheChoiceByTheRedNameAlone()
    {
        QFETCH(bool, byKeys);
        openFolderNamed(QStringLiteral("Docs"));
        model()->setSelectedDuplicateToLocationLinkCode(QStringLiteral("Empty00001"));  // an earlier opening's
        auto *sheet = qobject_cast<DuplicateTableSheet *>(rowEntry(QStringLiteral("plain.txt"), "Make a Copy"));
        QVERIFY(sheet);
        FolderTargetTree *tree = sheet->tree();
        QTRY_VERIFY_WITH_TIMEOUT(tree->indexOfLinkCode(QStringLiteral("home")).isValid(), 30000);
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        const QPersistentModelIndex home = tree->indexOfLinkCode(QStringLiteral("home"));
        const QStringList none;
        const QStringList homeOnly{QStringLiteral("Home")};
        QCOMPARE(redNames(tree), none);
        QCOMPARE(filledNames(tree), none);
        QString folder;
        if (byKeys) {
            QVERIFY(tabTo(tree));
            QCOMPARE(tree->currentIndex(), QModelIndex(home));
            QCOMPARE(filledNames(tree), none);  // the keyboard's row, untapped
            QTest::keyClick(tree, Qt::Key_Space);
            QCOMPARE(redNames(tree), homeOnly);
            QTest::keyClick(tree, Qt::Key_Down);  // a folder, untapped
            folder = tree->currentIndex().data().toString();
            QCOMPARE(redNames(tree), homeOnly);
            QCOMPARE(filledNames(tree), none);
            QTest::keyClick(tree, Qt::Key_Space);
            QCOMPARE(redNames(tree), QStringList{folder});
            QTest::keyClick(tree, Qt::Key_Space);  // un-chosen: nothing is red, nothing marks it
            QCOMPARE(redNames(tree), none);
            QCOMPARE(filledNames(tree), none);
            QTest::keyClick(tree, Qt::Key_Space);
            QTest::keyClick(tree, Qt::Key_Up);  // back on "Home", open but not chosen
            QCOMPARE(tree->currentIndex(), QModelIndex(home));
            QCOMPARE(redNames(tree), QStringList{folder});
            QCOMPARE(filledNames(tree), none);
            QTest::keyClick(tree, Qt::Key_Return);
        } else {
            const auto click = [tree](const QModelIndex &row) {
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
            };
            click(home);
            QCOMPARE(redNames(tree), homeOnly);
            QCOMPARE(filledNames(tree), none);
            click(home);  // un-chosen and closed: "Home" is current, and nothing is chosen
            QCOMPARE(redNames(tree), none);
            QCOMPARE(filledNames(tree), none);
            click(home);
            const QModelIndex first = tree->model()->index(0, 0, home);
            QVERIFY(first.isValid());
            folder = first.data().toString();
            click(first);
            QCOMPARE(redNames(tree), QStringList{folder});
            QCOMPARE(filledNames(tree), none);
            press(sheet->confirmButton());
        }
        // OK sends the folder drawn red.
        QString redCode;
        for (const PaintedRow &r : paintedRows(tree))
            if (r.red)
                redCode = r.linkCode;
        QVERIFY(!redCode.isEmpty() && redCode != QLatin1String("home"));
        QCOMPARE(acknowledge(sheet), QStringLiteral("Success"));
        QTRY_VERIFY(!m_page->sheet());
        QCOMPARE(bodyOf(requestsTo("/api/fileops/duplicate").back()).value("path").toString(), redCode);
    }

    void copyToHomeSendsZero()
    {
        openFolderNamed(QStringLiteral("Docs"));
        model()->setSelectedDuplicateToLocationLinkCode(QStringLiteral("Empty00001"));
        auto *sheet = qobject_cast<DuplicateTableSheet *>(rowEntry(QStringLiteral("plain.txt"), "Make a Copy"));
        QVERIFY(sheet);
        QCOMPARE(sheet->tree()->target(), QString());  // every opening starts with no target
        FolderTargetTree *tree = sheet->tree();
        QTRY_VERIFY_WITH_TIMEOUT(tree->indexOfLinkCode(QStringLiteral("home")).isValid(), 30000);
        tree->tap(tree->indexOfLinkCode(QStringLiteral("home")));
        QCOMPARE(sheet->destination(), QStringLiteral("0"));
        press(sheet->confirmButton());
        QCOMPARE(acknowledge(sheet), QStringLiteral("Success"));
        QTRY_VERIFY(!m_page->sheet());
        const QJsonObject body = bodyOf(requestsTo("/api/fileops/duplicate").back());
        QCOMPARE(body.value("path").toString(), QStringLiteral("0"));
        QCOMPARE(body.value("linkcode").toString(), QStringLiteral("Plain00001"));
    }

    // ---- drag and drop ------------------------------------------------------------------

    void dragGestures_data()
    {
        QTest::addColumn<QStringList>("selected");  // selected by clicks before the drag
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("taken");  // the list shows the accepting cursor over the target
        QTest::addColumn<QStringList>("moved");  // empty: nothing is sent
        QTest::addColumn<QString>("to");
        QTest::newRow("file onto a folder") << QStringList{} << "Plain00001"
                                            << "Sub0000001" << true << QStringList{"Plain00001"} << "Sub0000001";
        QTest::newRow("file onto the back row") << QStringList{} << "Plain00001"
                                                << "back" << true << QStringList{"Plain00001"} << "0";
        QTest::newRow("folder onto the back row") << QStringList{} << "Sub0000001"
                                                  << "back" << true << QStringList{"Sub0000001"} << "0";
        QTest::newRow("a selected row moves the selection")
            << QStringList{"Plain00001", "Locked0001"} << "Plain00001"
            << "Sub0000001" << true << QStringList{"Locked0001", "Plain00001"} << "Sub0000001";
        QTest::newRow("an unselected row moves alone")
            << QStringList{"Plain00001", "Locked0001"} << "Secure0001"
            << "Sub0000001" << true << QStringList{"Secure0001"} << "Sub0000001";
        QTest::newRow("file onto itself") << QStringList{} << "Plain00001"
                                          << "Plain00001" << false << QStringList{} << "";
        QTest::newRow("folder onto itself") << QStringList{} << "Sub0000001"
                                            << "Sub0000001" << false << QStringList{} << "";
        QTest::newRow("selected folder alone onto itself") << QStringList{"Sub0000001"} << "Sub0000001"
                                                           << "Sub0000001" << false << QStringList{} << "";
        QTest::newRow("selection onto one of its folders")
            << QStringList{"Sub0000001", "Plain00001"} << "Sub0000001"
            << "Sub0000001" << true << QStringList{"Plain00001"} << "Sub0000001";
        QTest::newRow("onto a file row") << QStringList{} << "Plain00001"
                                         << "Locked0001" << false << QStringList{} << "";
    }

    // Rows dragged with the mouse onto a folder row or the back row move on the service; where
    // nothing would move, the list refuses the drag over the target.
    void dragGestures()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(bool, taken);
        QFETCH(QStringList, moved);
        QFETCH(QString, to);
        openFolderNamed(QStringLiteral("Docs"));
        for (qsizetype i = 0; i < selected.size(); ++i)
            clickRow(m_page->viewRowOfCode(selected.at(i)), i ? Qt::ControlModifier : Qt::NoModifier);
        QCOMPARE(m_page->selectedFileCode().size(), selected.size());
        emu().clearRequests();
        Qt::DropAction answered = Qt::MoveAction;
        QVERIFY2(dragRow(m_page->viewRowOfCode(dragged), m_page->viewRowOfCode(target), &answered), "no drag started");
        QCOMPARE(answered, taken ? Qt::CopyAction : Qt::IgnoreAction);
        if (moved.isEmpty()) {
            QTRY_VERIFY(!model()->isLoadingMove());
            QTest::qWait(100);  // a request would be on its way by now
            QVERIFY(requestsTo("/api/fileops/move").empty());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!requestsTo("/api/fileops/move").empty(), 30000);
        const emu::RecordedRequest request = requestsTo("/api/fileops/move").back();
        QCOMPARE(bodyOf(request).value("to").toString(), to);
        QCOMPARE(movedItems(request), moved);
        QTRY_VERIFY_WITH_TIMEOUT(!model()->isLoadingMove(), 30000);
        waitListed();
        QVERIFY(!m_page->sheet());  // a drag move shows no result box
        for (const QString &code : moved)
            QCOMPARE(m_page->viewRowOfCode(code), -1);
    }

    // A drag move that the service refuses is said over the table, in the service's words, and
    // the rows stay; the page that dropped the rows follows its call, no result box opens.
    void aRefusedDragMoveIsSaid()
    {
        openFolderNamed(QStringLiteral("Docs"));
        m_emu->reply("/api/fileops/move", 200, R"({"code":400,"msg":"A folder cannot be moved into itself"})");
        QVERIFY(dragRow(m_page->viewRowOfCode(QStringLiteral("Plain00001")),
                        m_page->viewRowOfCode(QStringLiteral("Sub0000001"))));
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (box = m_page->findChild<QMessageBox *>(QStringLiteral("messageAlert"))) && box->isVisible(), 30000);
        QCOMPARE(box->text(), QStringLiteral("A folder cannot be moved into itself"));
        QVERIFY(!m_page->sheet());
        QVERIFY(!model()->isLoadingMove());
        QVERIFY(m_page->viewRowOfCode(QStringLiteral("Plain00001")) >= 0);
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_VERIFY(!m_page->findChild<QMessageBox *>(QStringLiteral("messageAlert")));
    }

    void theBackRowIsNoDragSource()
    {
        openFolderNamed(QStringLiteral("Docs"));
        emu().clearRequests();
        QVERIFY(!dragRow(m_page->viewRowOfCode(QStringLiteral("back")),
                         m_page->viewRowOfCode(QStringLiteral("Sub0000001"))));
        QVERIFY(requestsTo("/api/fileops/move").empty());
    }

    // The Action menu opened by Space on its button (reached by Tab) starts at its first entry:
    // one Return chooses it.
    void actionMenuByKeys()
    {
        openFolderNamed(QStringLiteral("Docs"));
        clickRow(m_page->viewRowOfCode(QStringLiteral("Plain00001")));
        clickRow(m_page->viewRowOfCode(QStringLiteral("Locked0001")), Qt::ControlModifier);
        QToolButton *button = m_page->actionButton();
        QTRY_VERIFY(button->isVisible());
        for (int i = 0; i < 20 && QApplication::focusWidget() != button; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        QMenu *menu = m_page->actionMenu();
        QAction *first = nullptr;
        for (QAction *action : menu->actions())
            if (!first && !action->isSeparator() && action->isVisible() && action->isEnabled())
                first = action;
        QVERIFY(first);
        QSignalSpy chosen(first, &QAction::triggered);
        QAction *current = nullptr;
        // The menu runs its own loop from within the key press: looked at and answered there.
        QTimer inLoop;
        inLoop.setSingleShot(true);
        connect(&inLoop, &QTimer::timeout, this, [&] {
            current = menu->activeAction();
            QTest::keyClick(menu, Qt::Key_Return);
            if (menu->isVisible())
                QTest::keyClick(menu, Qt::Key_Escape);
        });
        const QMetaObject::Connection shown =
            connect(menu, &QMenu::aboutToShow, &inLoop, [&inLoop] { inLoop.start(0); });
        QTest::keyClick(button, Qt::Key_Space);
        disconnect(shown);
        QCOMPARE(current, first);
        QCOMPARE(chosen.count(), 1);
        if (QDialog *sheet = m_page->sheet())
            sheet->reject();
    }

    // A new list that empties the selection closes the Action menu opened on it: nothing is
    // sent for the rows that are no longer selected.
    void actionMenuClosesWhenTheSelectionEmpties()
    {
        openFolderNamed(QStringLiteral("Docs"));
        clickRow(m_page->viewRowOfCode(QStringLiteral("Plain00001")));
        clickRow(m_page->viewRowOfCode(QStringLiteral("Locked0001")), Qt::ControlModifier);
        QTRY_VERIFY(m_page->actionButton()->isVisible());
        emu().clearRequests();
        bool stillOpen = false;
        const bool opened = test::withButtonMenu(m_page->actionButton(), [&](QMenu *menu) {
            model()->getFiles(model()->currentPathFolder(), true);  // a new page, arriving now
            QTRY_VERIFY_WITH_TIMEOUT(!model()->isLoadingGetFile(), 30000);
            QVERIFY(m_page->selectedFile().isEmpty());
            // The menu closes once it has seen the new list; still open after a second, it stays.
            stillOpen = !QTest::qWaitFor([menu] { return !menu->isVisible(); }, 1000);
            if (stillOpen)
                test::clickMenuEntry(menu, QStringLiteral("Delete"));  // the user picks it from the menu left open
        });
        QVERIFY(opened);
        QVERIFY(!m_page->actionMenu()->isVisible());
        if (auto *sheet = qobject_cast<TableSheet *>(m_page->sheet()))
            if (sheet->confirmButton()->isEnabled())
                QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTest::qWait(200);  // a delete sent from here would have reached the service by now
        QVERIFY(!stillOpen);
        QVERIFY(requestsTo("/api/fileops/delete").empty());
    }

    void dropsThatMoveNothing()
    {
        openFolderNamed(QStringLiteral("Docs"));
        emu().clearRequests();
        // Onto a file row, from another table, onto the folder itself.
        sendDrop(m_page->view()->rowMimeData(QStringLiteral("Plain00001")),
                 cellRect(m_page->viewRowOfCode(QStringLiteral("Locked0001")), 0).center());
        FileTableView other(nullptr);
        sendDrop(other.rowMimeData(QStringLiteral("Plain00001")),
                 cellRect(m_page->viewRowOfCode(QStringLiteral("Sub0000001")), 0).center());
        auto *text = new QMimeData;
        text->setText(QStringLiteral("Plain00001"));
        sendDrop(text, cellRect(m_page->viewRowOfCode(QStringLiteral("Sub0000001")), 0).center());
        sendDrop(m_page->view()->rowMimeData(QStringLiteral("Sub0000001")),
                 cellRect(m_page->viewRowOfCode(QStringLiteral("Sub0000001")), 0).center());
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(requestsTo("/api/fileops/move").empty());
        QVERIFY(!model()->isLoadingMove());
        QVERIFY(!m_page->uploadDialog());
    }

    void dropOfLocalFilesOpensTheUploadDialog()
    {
        QTemporaryDir dir;
        QFile a(dir.filePath("a.txt")), b(dir.filePath("b.txt"));
        QVERIFY(a.open(QIODevice::WriteOnly) && b.open(QIODevice::WriteOnly));
        auto *mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(a.fileName()), QUrl(QStringLiteral("https://example.com/x")),
                       QUrl::fromLocalFile(b.fileName())});
        sendDrop(mime, m_page->view()->viewport()->rect().center());
        auto *dialog = qobject_cast<UploadFilePopup *>(m_page->uploadDialog());
        QVERIFY(dialog);
        QCOMPARE(dialog->folderUpload(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(dialog->pickedList()->model()->rowCount(), 2, 30000);
        QCOMPARE(
            QStringList(m_uploader->selectedFileToUpload().keys()),
            (QStringList{QFileInfo(a.fileName()).canonicalFilePath(), QFileInfo(b.fileName()).canonicalFilePath()}));
        dialog->reject();
        QTRY_VERIFY(!m_page->uploadDialog());
        // The Upload button opens it empty.
        QTest::mouseClick(m_page->uploadButton(), Qt::LeftButton);
        dialog = qobject_cast<UploadFilePopup *>(m_page->uploadDialog());
        QVERIFY(dialog);
        QCOMPARE(dialog->pickedList()->model()->rowCount(), 0);
        dialog->reject();
    }

    // A large folder dropped, its dialog cancelled while "Reading N items…" shows: the walk
    // ends with the dialog, and the header's Upload opens a dialog with nothing of it.
    void cancelledDropReachesNoOtherDialog()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("Big"));
        for (int i = 0; i < 3001; ++i) {
            QFile f(dir.filePath(QStringLiteral("Big/f%1.txt").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        auto *mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(dir.filePath("Big"))});
        sendDrop(mime, m_page->view()->viewport()->rect().center());
        QPointer<UploadFilePopup> dropped = qobject_cast<UploadFilePopup *>(m_page->uploadDialog());
        QVERIFY(dropped);
        QVERIFY(dropped->isReadingDrop());
        QTest::mouseClick(dropped->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!dropped);
        QTest::mouseClick(m_page->uploadButton(), Qt::LeftButton);
        auto *dialog = qobject_cast<UploadFilePopup *>(m_page->uploadDialog());
        QVERIFY(dialog);
        QTest::qWait(500);  // the cancelled walk would have delivered by now
        QCOMPARE(dialog->pickedList()->model()->rowCount(), 0);
        QVERIFY(m_uploader->selectedFileToUpload().isEmpty());
        QVERIFY(!dialog->uploadButton()->isEnabled());
        QVERIFY(model()->selectedFileFolderToUpload().isEmpty());
        dialog->reject();
    }

    void downloadEntriesOpenTheDownloadDialog()
    {
        openFolderNamed(QStringLiteral("Docs"));
        auto *single = qobject_cast<PopupDownloadUrl *>(rowEntry(QStringLiteral("Sub"), "Download"));
        QVERIFY(single);
        QCOMPARE(m_page->activeSheet(), std::optional(ActiveSheet::downloadSingle));
        QCOMPARE(m_downloader->currentPopupLinkCodeDownloadUrl(),
                 QStringLiteral("https://web.nuvexa.test/folder/Sub0000001"));
        QTRY_COMPARE(single->linkField()->text(), QStringLiteral("https://web.nuvexa.test/folder/Sub0000001"));
        single->reject();
        QTRY_VERIFY(!m_page->sheet());
        select({QStringLiteral("plain.txt"), QStringLiteral("locked.zip")});
        auto *multi = qobject_cast<PopupDownloadMultiLink *>(actionEntry(QStringLiteral("Download")));
        QVERIFY(multi);
        QCOMPARE(m_page->activeSheet(), std::optional(ActiveSheet::downloadMulti));
        multi->reject();
    }

    // ---- screenshots, for people to look at -----------------------------------------------

    void screenshots_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("en") << int(Language::english_us);
        QTest::newRow("vi") << int(Language::vietnamese);
    }

    void screenshots()
    {
        QFETCH(int, language);
        QString dir = qEnvironmentVariable("NUVEXA_SCREENSHOT_DIR");
        if (dir.isEmpty()) {
            const QString bin = qEnvironmentVariable("NUVEXA_BIN_DIR");
            dir = (bin.isEmpty() ? test::tempRoot() : bin) + QStringLiteral("/screenshots");
        }
        QVERIFY(QDir().mkpath(dir));
        const QString suffix = language == int(Language::vietnamese) ? QStringLiteral("_vi") : QStringLiteral("_en");
        const auto shoot = [&](QWidget *w, const QString &name) {
            QTest::qWait(50);  // queued layout and paint settle before the shot
            QVERIFY(w->grab().save(QDir(dir).filePath(QStringLiteral("filetable_") + name + suffix + ".png")));
        };
        LocalizationService::shared().setLanguage(Language(language));
        QTRY_COMPARE(m_page->actionButton()->text(),
                     language == int(Language::vietnamese) ? QStringLiteral("Thao tác") : QStringLiteral("Action"));
        openFolderNamed(QStringLiteral("Docs"));
        select({QStringLiteral("plain.txt"), QStringLiteral("locked.zip")});
        shoot(m_page.get(), "table");
        QVERIFY(test::withButtonMenu(m_page->actionButton(), [&](QMenu *menu) { shoot(menu, "actionmenu"); }));
        QMenu *rowMenu = openRowMenu(QStringLiteral("Direct0001"));
        QVERIFY(rowMenu);
        shoot(rowMenu, "rowmenu");
        QTest::keyClick(rowMenu, Qt::Key_Escape);
        const auto closeSheet = [&] {
            if (m_page->sheet())
                m_page->sheet()->reject();
            QTRY_VERIFY(!m_page->sheet());
        };
        QTest::mouseClick(m_page->newFolderButton(), Qt::LeftButton);
        QVERIFY(m_page->newFolderSheet());
        shoot(m_page->newFolderSheet(), "newfolder");
        m_page->newFolderSheet()->reject();

        int shown = 0;
        for (const char *entry : {"Rename", "Set Password", "Turn on Directlink", "Turn on Secure Storage", "Delete"}) {
            QVERIFY2(rowEntry(QStringLiteral("locked.zip"), QCoreApplication::translate("Nuvexa", entry)), entry);
            shoot(m_page->sheet(), QString::fromLatin1(entry).toLower().replace(' ', '_'));
            ++shown;
            closeSheet();
        }
        QCOMPARE(shown, 5);

        // The move tree opened on a folder, and the result box of a refused move.
        auto *move = qobject_cast<MoveTableSheet *>(actionEntry(QCoreApplication::translate("Nuvexa", "Move")));
        QVERIFY(move);
        QTRY_VERIFY_WITH_TIMEOUT(move->tree()->indexOfLinkCode(QStringLiteral("home")).isValid(), 30000);
        if (!move->tree()->isOpen(move->tree()->indexOfLinkCode(QStringLiteral("home"))))
            move->tree()->tap(move->tree()->indexOfLinkCode(QStringLiteral("home")));
        move->tree()->tap(move->tree()->indexOfLinkCode(QStringLiteral("Docs000001")));
        QTRY_VERIFY_WITH_TIMEOUT(move->tree()->indexOfLinkCode(QStringLiteral("Sub0000001")).isValid(), 30000);
        shoot(move, "move");
        m_emu->reply("/api/fileops/move", 200, R"({"code":400,"msg":"A folder cannot be moved into itself"})");
        press(move->confirmButton());
        QTRY_VERIFY_WITH_TIMEOUT(move->resultBox() && move->resultBox()->isVisible(), 30000);
        shoot(move->resultBox(), "resultbox");
        QTest::mouseClick(move->resultBox()->okButton(), Qt::LeftButton);
        closeSheet();

        auto *copy = qobject_cast<DuplicateTableSheet *>(
            rowEntry(QStringLiteral("plain.txt"), QCoreApplication::translate("Nuvexa", "Make a Copy")));
        QVERIFY(copy);
        QTRY_VERIFY_WITH_TIMEOUT(copy->tree()->indexOfLinkCode(QStringLiteral("home")).isValid(), 30000);
        copy->tree()->tap(copy->tree()->indexOfLinkCode(QStringLiteral("home")));
        shoot(copy, "copy");
        closeSheet();
        LocalizationService::shared().setLanguage(Language::english_us);
    }
};

NUVEXA_GUI_TEST_MAIN(TestFileTable)
#include "tst_filetable.moc"
