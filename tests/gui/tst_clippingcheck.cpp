// The clipping check itself: one deliberately cut widget of each kind it must see, each found
// and named, and the same widgets shown whole (or cut on purpose, with the whole text in the
// tooltip) found clean.
#include "screenshots.h"
#include "testenv.h"

#include "core/transfers/transferroles.h"
#include "gui/components/transferprogressdelegate.h"
#include "gui/home/sidemenu.h"

#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

using namespace nuvexa;

namespace {

// Builds small windows, each holding one widget that cuts its text or sits out of reach, and
// checks that test::clippingFaults reports it. A data row names a kind, words the report must
// contain and the flag handed to the check; build() turns that kind into widgets twice, first cut,
// then as a twin that must give no fault at all. The transfer kinds go through transferCell(),
// which paints one cell with the real delegate. Kind strings tie the rows to the branches of
// build(), so both sides have to change together.
const QString kLong = QStringLiteral("A text far longer than the room it is given here");

// A delegate that paints its cells in a font twice the view's: what fits in the view's font
// need not fit in it.
class LargeFontDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Doubles whichever size the font was given in: 9 points become 18, while a font set in pixels
    // reports a point size of -1 and has its pixel size doubled instead.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base call comes first because it may replace the font with the index's own font
        // role, which would undo a doubling made earlier.
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->font.pointSizeF() > 0)
            option->font.setPointSizeF(option->font.pointSizeF() * 2);
        else
            option->font.setPixelSize(option->font.pixelSize() * 2);
        // The metrics are a separate member of the option and do not follow the font, so without
        // this line they would still describe the undoubled one.
        option->fontMetrics = QFontMetrics(option->font);
    }
};

// One transfer row's status cell, painted by the transfer delegate in a table `width` wide
// (one column): the roles as a model sets them.
void transferCell(QWidget *window, int width, const QMap<int, QVariant> &roles)
{
    // Replaces the size the caller gave the window. For a width of 150 the window is 200 wide and
    // the table spans 10 to 190, so neither the window nor the table's frame cuts the column, and
    // the cell's own width decides.
    window->resize(width + 50, 200);
    auto *model = new QStandardItemModel(1, 1, window);
    auto *cell = new QStandardItem;
    // Defaults for an ordinary paused row at half its progress; they are short, so a long text
    // comes only from the caller's roles.
    cell->setData(0.5, nuvexa::TransferRoles::ProgressRole);
    cell->setData(true, nuvexa::TransferRoles::ProgressBarShownRole);
    cell->setData(QStringLiteral("50.0% of 1 MB"), nuvexa::TransferRoles::ProgressTextRole);
    cell->setData(QStringLiteral("Paused"), nuvexa::TransferRoles::StateTextRole);
    // Applied after the defaults, so a role given by the caller replaces the one above: a
    // StateTextRole of kLong takes the place of "Paused".
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        cell->setData(it.value(), it.key());
    model->setItem(0, 0, cell);
    auto *table = new QTableView(window);
    table->setObjectName(QStringLiteral("subject"));
    table->setModel(model);
    // The table does not take ownership of a delegate or a model, so the delegate has the table as
    // its parent and the model has the window.
    table->setItemDelegateForColumn(0, new nuvexa::gui::TransferProgressDelegate(table));
    table->verticalHeader()->hide();
    table->setGeometry(10, 10, width + 30, 180);
    table->setColumnWidth(0, width);
    // Row heights come from the delegate's size hints, so this has to follow the delegate and the
    // column width.
    table->resizeRowsToContents();
}

// The width a text needs in the window's font, plus `extra`.
int textWidth(const QWidget *window, const QString &text, int extra = 0)
{
    // The bare advance has no margins in it; callers add them through `extra`, as the state text
    // does with 40.
    return window->fontMetrics().horizontalAdvance(text) + extra;
}

// The widget under test, alone in a 300 x 200 window (or placed as the kind needs); `whole`
// builds the twin that shows its text whole or cuts it on purpose.
void build(const QString &kind, bool whole, QWidget *window)
{
    // A kind that matches no branch leaves the window empty, and the cut pass then has no widget
    // to be reported.
    if (kind == QLatin1String("label")) {
        auto *label = new QLabel(kLong, window);
        label->setObjectName(QStringLiteral("subject"));
        // The height is 30 for both twins, so only the width tells them apart: the size hint of
        // the text already set, or 60 pixels.
        label->setGeometry(10, 10, whole ? label->sizeHint().width() : 60, 30);
    } else if (kind == QLatin1String("label eliding")) {
        auto *label = new QLabel(kLong, window);
        label->setObjectName(QStringLiteral("subject"));
        // A dynamic property that QLabel itself ignores. Both twins carry it and both are 60
        // pixels wide, so the tooltip alone decides between fault and pass.
        label->setProperty("elidesText", true);
        if (whole)
            label->setToolTip(kLong);
        label->setGeometry(10, 10, 60, 30);
    } else if (kind == QLatin1String("wrapped label")) {
        auto *label = new QLabel(kLong + QLatin1Char(' ') + kLong, window);
        label->setObjectName(QStringLiteral("subject"));
        // Wrapping is turned on before heightForWidth() is asked, so that the answer counts the
        // wrapped lines; 16 pixels are too few for the lines this doubled text takes at a width of
        // 120.
        label->setWordWrap(true);
        label->setGeometry(10, 10, 120, whole ? label->heightForWidth(120) : 16);
    } else if (kind == QLatin1String("button")) {
        auto *button = new QPushButton(kLong, window);
        button->setObjectName(QStringLiteral("subject"));
        button->setGeometry(10, 10, whole ? button->sizeHint().width() : 60, button->sizeHint().height());
    } else if (kind == QLatin1String("outside its parent")) {
        auto *box = new QWidget(window);
        box->setGeometry(10, 10, 100, 60);
        auto *button = new QPushButton(QStringLiteral("OK"), box);
        button->setObjectName(QStringLiteral("subject"));
        // The text "OK" is not the problem here, the place is: from 70 the button reaches 130 in a
        // box 100 wide, so 30 pixels are lost. From 0 it ends at 60.
        button->setGeometry(whole ? 0 : 70, 0, 60, 30);
    } else if (kind == QLatin1String("tab")) {
        auto *tabs = new QTabWidget(window);
        tabs->setObjectName(QStringLiteral("subject"));
        tabs->tabBar()->setObjectName(QStringLiteral("subject"));
        tabs->setElideMode(Qt::ElideRight);
        // With no scroll buttons to fall back on, the two long titles must share 280 pixels and
        // get elided in both twins; only the tooltips set below differ.
        tabs->setUsesScrollButtons(false);
        tabs->addTab(new QWidget, kLong);
        tabs->addTab(new QWidget, QStringLiteral("Second ") + kLong);
        if (whole) {
            tabs->setTabToolTip(0, kLong);
            tabs->setTabToolTip(1, QStringLiteral("Second ") + kLong);
        }
        tabs->setGeometry(10, 10, 280, 150);
    } else if (kind == QLatin1String("label in a scroll area")) {
        auto *area = new QScrollArea(window);
        area->setGeometry(10, 10, 280, 180);
        auto *content = new QWidget;
        // Larger than the area on purpose. The label at y 250 lies below the visible part until
        // scrolled to, and its whole twin must still pass: being scrolled out of view is not a
        // cut.
        content->resize(400, 300);
        auto *label = new QLabel(kLong, content);
        label->setObjectName(QStringLiteral("subject"));
        label->setGeometry(0, 250, whole ? label->sizeHint().width() : 60, 30);
        // The scroll area takes ownership of the content, which was made without a parent.
        area->setWidget(content);
    } else if (kind == QLatin1String("unreachable scrolled content")) {
        auto *area = new QScrollArea(window);
        area->setGeometry(10, 10, 280, 180);
        // The content is 600 wide in an area of 280, so at least 320 pixels are hidden. With the
        // bar always off the user has no bar to bring them in; with it as needed they can be
        // reached.
        area->setHorizontalScrollBarPolicy(whole ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("subject"));
        content->resize(600, 100);
        area->setWidget(content);
    } else if (kind == QLatin1String("table cell")) {
        auto *table = new QTableWidget(2, 2, window);
        table->setObjectName(QStringLiteral("subject"));
        table->setGeometry(10, 10, 280, 180);
        table->setHorizontalHeaderLabels({QStringLiteral("A"), QStringLiteral("B")});
        auto *item = new QTableWidgetItem(kLong);
        // The tooltip is wrapped in rich text markup, so the twin passes only if the check finds
        // the text inside the tags.
        if (whole)
            item->setToolTip(QStringLiteral("<qt>") + kLong + QStringLiteral("</qt>"));
        // Row 1, column 0 rather than the first cell, so the expected "cell (1, 0)" also pins the
        // order of row and column in the report.
        table->setItem(1, 0, item);
        table->setColumnWidth(0, 80);
    } else if (kind == QLatin1String("table cell not eliding")) {
        auto *table = new QTableWidget(1, 1, window);
        table->setObjectName(QStringLiteral("subject"));
        table->setGeometry(10, 10, 280, 180);
        // Both twins have the full tooltip. Without eliding the text just stops at the cell's edge
        // with no sign that more follows, and that has to be a fault even so.
        table->setTextElideMode(whole ? Qt::ElideRight : Qt::ElideNone);
        auto *item = new QTableWidgetItem(kLong);
        item->setToolTip(kLong);
        table->setItem(0, 0, item);
        table->setColumnWidth(0, 80);
    } else if (kind == QLatin1String("tree cell")) {
        auto *tree = new QTreeWidget(window);
        tree->setObjectName(QStringLiteral("subject"));
        tree->setGeometry(10, 10, 280, 180);
        tree->setHeaderLabel(QStringLiteral("Name"));
        auto *top = new QTreeWidgetItem(tree, {QStringLiteral("Top")});
        auto *child = new QTreeWidgetItem(top, {kLong});
        if (whole)
            child->setToolTip(0, kLong);
        // The long text is in a child row, which is not shown while its parent is collapsed.
        tree->expandAll();
        // The only column is also the last one; left stretching, it would fill the tree and the
        // 120 pixels below would not hold.
        tree->header()->setStretchLastSection(false);
        tree->header()->resizeSection(0, 120);
    } else if (kind == QLatin1String("header section")) {
        auto *table = new QTableWidget(1, 2, window);
        table->setGeometry(10, 10, 280, 180);
        table->horizontalHeader()->setObjectName(QStringLiteral("subject"));
        table->setHorizontalHeaderLabels({kLong, QStringLiteral("B")});
        table->horizontalHeader()->setTextElideMode(Qt::ElideRight);
        // The header item exists only because the labels were set above; before that
        // horizontalHeaderItem(0) returns null.
        if (whole)
            table->horizontalHeaderItem(0)->setToolTip(kLong);
        table->setColumnWidth(0, 80);
    } else if (kind == QLatin1String("cell in its delegate's font")) {
        // Wide enough for the text in the view's font, too narrow in the delegate's.
        auto *table = new QTableWidget(1, 1, window);
        table->setObjectName(QStringLiteral("subject"));
        table->setGeometry(10, 10, 280, 180);
        table->setTextElideMode(Qt::ElideNone);
        table->setWordWrap(false);
        table->setItemDelegate(new LargeFontDelegate(table));
        table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Some words")));
        table->resizeRowsToContents();
        // Column sizing asks the delegate for its hint, so the twin gets room for the doubled
        // font. The cut one gets the advance in the window's font plus 16, far less than the same
        // words need at twice the size.
        if (whole)
            table->resizeColumnsToContents();
        else
            table->setColumnWidth(0, textWidth(window, QStringLiteral("Some words"), 16));
    } else if (kind == QLatin1String("transfer state text")) {
        // No buttons: the state spans the cell.
        transferCell(window, whole ? textWidth(window, kLong, 40) : 150,
                     {{nuvexa::TransferRoles::StateTextRole, kLong}});
    } else if (kind == QLatin1String("transfer failure text")) {
        // Cut on purpose where the tooltip holds the reason.
        QMap<int, QVariant> roles{{nuvexa::TransferRoles::StateTextRole, QStringLiteral("Server busy")},
                                  {nuvexa::TransferRoles::ErrorRole, kLong}};
        // Both twins are 250 wide and carry the same long reason; the tooltip role, passed on to
        // the cell with the others, is the only difference.
        if (whole)
            roles.insert(Qt::ToolTipRole, kLong);
        transferCell(window, 250, roles);
    } else if (kind == QLatin1String("transfer progress text")) {
        // Right of the bar, under the buttons: half the cell.
        transferCell(window, whole ? 2 * textWidth(window, kLong, 40) : 300,
                     {{nuvexa::TransferRoles::ProgressTextRole, kLong},
                      {nuvexa::TransferRoles::PrimaryActionRole, QStringLiteral("Resume")}});
    } else if (kind == QLatin1String("transfer row button")) {
        // The long button shares its row with a cancel action, so the whole twin gets twice the
        // text's width with 120 added each time, against 200 for the cut one.
        transferCell(
            window, whole ? 2 * textWidth(window, kLong, 120) : 200,
            {{nuvexa::TransferRoles::PrimaryActionRole, kLong}, {nuvexa::TransferRoles::CancelActionRole, true}});
    } else if (kind == QLatin1String("side menu entry")) {
        auto *entry =
            new nuvexa::gui::SideEntry(QStringLiteral("follow"), QStringLiteral("folder"), "Following Folder", window);
        // Only the width changes: the entry's own hint, or 90 pixels, too few for its icon and
        // "Following Folder".
        entry->setGeometry(10, 10, whole ? entry->sizeHint().width() : 90, entry->sizeHint().height());
    } else if (kind == QLatin1String("message box")) {
        // A token wider than the screen cannot be wrapped: the box, held to the screen, cuts it.
        const QString text = whole ? kLong : kLong + QLatin1Char(' ') + QString(400, QLatin1Char('x'));
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Message"), text, QMessageBox::Ok, window);
        // open() returns at once, where exec() would block here before the window is even shown.
        // The box is a window of its own but a child of the tested one, so it is deleted with it.
        box->open();
    }
}

}  // namespace

class TestClippingCheck : public QObject {
    Q_OBJECT

private slots:
    // A new kind needs a branch in build() and a row here with the same kind string. The row's
    // title is free text and may differ from it, as "scrolled content out of reach" does.
    void eachKindIsSeen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("named");  // a word of the fault the cut one must give
        // Handed to clippingFaults as its second argument; true just for the two rows whose
        // subject is a button's own text.
        QTest::addColumn<bool>("buttons");
        QTest::newRow("label") << "label"
                               << "QLabel subject" << false;
        QTest::newRow("label eliding without its text in the tooltip") << "label eliding"
                                                                       << "QLabel subject" << false;
        QTest::newRow("word-wrapped label cut in height") << "wrapped label"
                                                          << "QLabel subject" << false;
        QTest::newRow("button") << "button"
                                << "QPushButton subject" << true;
        QTest::newRow("widget outside its parent") << "outside its parent"
                                                   << "outside its parent" << false;
        QTest::newRow("tab") << "tab"
                             << "tab \"A text" << false;
        QTest::newRow("label in a scroll area") << "label in a scroll area"
                                                << "QLabel subject" << false;
        QTest::newRow("scrolled content out of reach") << "unreachable scrolled content"
                                                       << "cannot scroll" << false;
        QTest::newRow("table cell") << "table cell"
                                    << "cell (1, 0)" << false;
        QTest::newRow("table cell not eliding") << "table cell not eliding"
                                                << "cell (0, 0)" << false;
        // The row counts within the parent item, so the long child is (0, 0) as well as "Top",
        // whose short text fits.
        QTest::newRow("tree cell") << "tree cell"
                                   << "cell (0, 0)" << false;
        QTest::newRow("header section") << "header section"
                                        << "section \"A text" << false;
        // The name Qt gives the label holding a message box's text, since build() cannot name that
        // label itself.
        QTest::newRow("message box") << "message box"
                                     << "qt_msgbox_label" << false;
        QTest::newRow("cell measured by its view's delegate") << "cell in its delegate's font"
                                                              << "cell (0, 0) \"Some words\"" << false;
        QTest::newRow("transfer state text") << "transfer state text"
                                             << "cell (0, 0) painted \"A text" << false;
        QTest::newRow("transfer failure cut without its tooltip") << "transfer failure text"
                                                                  << "painted \"A text" << false;
        QTest::newRow("transfer progress text") << "transfer progress text"
                                                << "cell (0, 0) painted \"A text" << false;
        QTest::newRow("transfer row button") << "transfer row button"
                                             << "cell (0, 0) button \"A text" << true;
        QTest::newRow("side menu entry") << "side menu entry"
                                         << "SideEntry follow: painted \"Following Folder\"" << false;
    }

    // The cut widget is found and named; its twin, whole or cut on purpose, passes.
    void eachKindIsSeen()
    {
        QFETCH(QString, kind);
        QFETCH(QString, named);
        QFETCH(bool, buttons);
        // The cut widget goes first; a failed check leaves the function, so its twin is then not
        // tried.
        for (const bool whole : {false, true}) {
            // A fresh window for each pass: leaving the scope deletes the widgets, so nothing of
            // the cut one remains beside its twin.
            QWidget window;
            window.resize(300, 200);
            build(kind, whole, &window);
            window.show();
            // Widgets get their final layout and geometry when shown, so the check has to wait
            // until the window is exposed.
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            const QStringList faults = test::clippingFaults(&window, buttons);
            if (whole) {
                // The list must be empty, so a fault in any other part of the twin, such as a
                // table's header, fails the row too.
                QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
            } else {
                // Other faults beside the expected one are allowed here; it is enough that one of
                // them holds the row's words.
                QVERIFY2(
                    faults.size() >= 1 && faults.join(QLatin1Char('\n')).contains(named),
                    qPrintable(QStringLiteral("expected \"%1\" among: ").arg(named) + faults.join(QLatin1Char('\n'))));
            }
        }
    }
};

NUVEXA_GUI_TEST_MAIN(TestClippingCheck)
#include "tst_clippingcheck.moc"
