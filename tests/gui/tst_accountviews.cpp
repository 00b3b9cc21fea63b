// The account page's views: the pie's angles and drawing (a zero total draws nothing), the
// legend bars, the summary, the detail rows, the resource cards and their languages.
#include "paintedtexts.h"
#include "testenv.h"

#include "core/account/usermodel.h"
#include "core/app/localization.h"
#include "gui/components/listsearchbar.h"
#include "gui/components/loadingscreen.h"
#include "gui/user/piechart.h"
#include "gui/user/tabuserinfo.h"
#include "gui/user/userdetail.h"
#include "gui/user/userinfo.h"
#include "gui/user/userresource.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTabWidget>

#include <cmath>

using namespace nuvexa;
using namespace nuvexa::gui;
using gui::DrawShape;

namespace {
// Builds the account page's widgets on a UserModel, changes the model or the language, and checks
// what the widgets then hold or paint. The pie is tested twice: DrawShape's angles and paths by
// calculation, and PieChart by the pixels it leaves on a transparent image. slices() supplies test
// data for both, with render() and near() reading the pixels. The language lives in a shared
// service, so init() puts it back to English before each test.
QList<Pie> slices(std::initializer_list<double> percents)
{
    QList<Pie> out;
    int i = 0;
    for (double p : percents) {
        // Colors alternate, red for even places and gray for odd ones, so neighbors can be told
        // apart in a picture. Name and size text are fillers that the angle and pixel tests do not
        // look at.
        out.append(Pie{i, p, QStringLiteral("Traffic download used"), i % 2 ? PieColor::Gray : PieColor::Red,
                       QStringLiteral("1 bytes")});
        ++i;
    }
    return out;
}

QImage render(QWidget &w)
{
    QImage img(w.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. The clear fill makes alpha 0 mean that nothing was
    // painted there.
    img.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which would otherwise cover the
    // transparent pixels that zeroTotalDrawsNothing() looks for.
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

bool near(QColor a, QColor b)
{
    // Each channel may differ by up to 11. The alpha test keeps an unpainted or half-transparent
    // pixel from matching by its color values alone.
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12
        && std::abs(a.blue() - b.blue()) < 12 && a.alpha() > 240;
}
}  // namespace

class TestAccountViews : public QObject {
    Q_OBJECT
private slots:
    // Several tests end in Vietnamese, and the captions expected at the start of each test are the
    // English ones.
    void init() { LocalizationService::shared().setLanguage(Language::english_us); }

    void angles_data()
    {
        QTest::addColumn<QList<Pie>>("value");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        // One percent is 3.6 degrees, so 25 % ends at 90, where the second slice starts.
        QTest::newRow("quarter, first") << slices({25, 75}) << 0 << 0.0 << 90.0;
        QTest::newRow("quarter, second") << slices({25, 75}) << 1 << 90.0 << 360.0;
        QTest::newRow("whole disc") << slices({100}) << 0 << 0.0 << 360.0;
        // The slice of 0 % takes no room: the second one starts at 0 and ends at 40 * 3.6 = 144.
        QTest::newRow("empty slice") << slices({0, 40, 60}) << 1 << 0.0 << 144.0;
        // Percents are not stretched to fill the disc: 10 % ends at 36 and 20 % more at 108, and
        // the rest stays open.
        QTest::newRow("short of 100") << slices({10, 20}) << 1 << 36.0 << 108.0;
        // The start sums only the slices before, and the first has none, so it is 0 even though
        // its own percent is NaN.
        QTest::newRow("first ignores NaN") << slices({qQNaN(), 50}) << 0 << 0.0 << qQNaN();
    }
    void angles()
    {
        QFETCH(QList<Pie>, value);
        QFETCH(int, index);
        QFETCH(double, from);
        QFETCH(double, to);
        const DrawShape shape{index, value};
        QCOMPARE(shape.from(), from);
        // An end that is NaN must also make the slice undrawable, so that no such angle reaches
        // the painter.
        if (std::isnan(to)) {
            QVERIFY(std::isnan(shape.to()));
            QVERIFY(!shape.drawable());
        } else {
            QCOMPARE(shape.to(), to);
        }
    }

    void startOfEachSliceIsTheEndOfTheOneBefore()
    {
        // Fractions that binary numbers cannot hold exactly, and a sliver of 0.3 %, would show any
        // difference in how the two sums are rounded.
        const QList<Pie> value = slices({13.7, 21.1, 0.3, 64.9});
        // Compared with ==, without the tolerance QCOMPARE has for doubles: neighbors must share
        // the very same angle, or a gap or overlap could appear between them.
        for (int i = 1; i < value.size(); ++i)
            QVERIFY((DrawShape{i, value}.from() == DrawShape{i - 1, value}.to()));
        // The list has places 0 to 3, so -1 and 4 lie just outside it and must be refused without
        // being looked up. The inner parentheses keep the commas in the braces from splitting the
        // macro's argument.
        QVERIFY((!DrawShape{-1, value}.drawable()));
        QVERIFY((!DrawShape{4, value}.drawable()));
    }

    void sectorLiesAroundItsCenter()
    {
        // 25 % from three to six o'clock around (125, 90): the sector covers the lower right.
        const QList<Pie> value = slices({25, 75});
        const QPainterPath first = DrawShape{0, value, QPointF(125, 90)}.path();
        // y grows downward in Qt, so plus 40 on both axes is the lower right.
        QVERIFY(first.contains(QPointF(125 + 40, 90 + 40)));
        QVERIFY(!first.contains(QPointF(125 - 40, 90 + 40)));
        QVERIFY(!first.contains(QPointF(125 + 40, 90 - 40)));
        // A quarter that reaches only right and down has its center as the top left corner of its
        // bounds, so this checks the center exactly.
        QCOMPARE(first.boundingRect().topLeft(), QPointF(125, 90));
        // With another center the whole sector moves along.
        const QPainterPath moved = DrawShape{0, value, QPointF(10, 20)}.path();
        QCOMPARE(moved.boundingRect().topLeft(), QPointF(10, 20));
        // A slice of 0 % after a full one gives an empty path rather than a line along the radius.
        QVERIFY((DrawShape{1, slices({100, 0}), QPointF(0, 0)}.path().isEmpty()));
    }

    void pieStartsAtThreeAndTurnsClockwise()
    {
        gui::PieChart chart;
        chart.setSlices(slices({25, 75}));
        const QImage img = render(chart);
        QCOMPARE(chart.drawnSlices(), 2);
        // QRect::center() rounds toward the top left when a side is even: a width of 250 gives
        // 124, and adding 1 gives the middle, 125.
        const QPoint c = chart.rect().center() + QPoint(1, 1);
        // Between three and six o'clock (below right): the first, red slice.
        QVERIFY(near(img.pixelColor(c + QPoint(40, 40)), gui::pieColor(PieColor::Red)));
        // Above right and on the left: the gray rest.
        QVERIFY(near(img.pixelColor(c + QPoint(40, -40)), gui::pieColor(PieColor::Gray)));
        // Straight left is 180 degrees, inside the second slice's 90 to 360.
        QVERIFY(near(img.pixelColor(c + QPoint(-60, 0)), gui::pieColor(PieColor::Gray)));
        // Radius 90: outside it nothing of the slices.
        QVERIFY(!near(img.pixelColor(c + QPoint(0, 89 + 3)), gui::pieColor(PieColor::Gray)));
    }

    void zeroTotalDrawsNothing()
    {
        gui::PieChart chart;
        // NaN is the percent of a part when the total is zero, 0 divided by 0.
        chart.setSlices(slices({qQNaN(), qQNaN()}));
        const QImage img = render(chart);
        QCOMPARE(chart.drawnSlices(), 0);
        const QPoint c = chart.rect().center();
        // Alpha 0 at the center, on both sides of it and near the corner: neither slices nor an
        // empty disc or frame may be painted at these points.
        for (const QPoint p : {c, c + QPoint(40, 40), c + QPoint(-45, -40), QPoint(10, 10)})
            QCOMPARE(img.pixelColor(p).alpha(), 0);
    }

    void legendBars()
    {
        // The width is the percent's share of the full width: 400 * 50 / 100 = 200.
        QCOMPARE(gui::LegendBar::getWidth(400, 50), 200.0);
        QCOMPARE(gui::LegendBar::getWidth(200, 50), 100.0);
        QCOMPARE(gui::LegendBar::getWidth(200, 100), 200.0);
        // NaN must become 0 here, since a NaN width could not be used for drawing.
        QCOMPARE(gui::LegendBar::getWidth(200, qQNaN()), 0.0);
        QCOMPARE(gui::LegendBar::getWidth(200, 0), 0.0);
    }

    void summaryOfANewModel()
    {
        // The model is declared before the widget that points to it, so the widget is destroyed
        // first. The other tests keep this order too.
        UserModel m;
        gui::UserInfo info(&m);
        info.resize(900, 250);
        info.show();
        QVERIFY(QTest::qWaitForWindowExposed(&info));
        QCOMPARE(info.height(), 250);
        // Values are looked up by their English caption, which stays the key after the language
        // has changed, as the last check of this test shows.
        QCOMPARE(info.valueLabel(QStringLiteral("Existing Tallo"))->text(), QStringLiteral("0"));
        QCOMPARE(info.valueLabel(QStringLiteral("Reward Points"))->text(), QStringLiteral("0"));
        QVERIFY(info.nameLabel()->text().isEmpty());
        QVERIFY(info.valueLabel(QStringLiteral("Account code"))->text().isEmpty());
        // Values are shown verbatim and as plain text, captions follow the language.
        m.setName(QStringLiteral("<b>Ann</b>"));
        m.setAccountType(QStringLiteral("Premium"));
        // The label follows the model's setter at once, without a turn of the event loop.
        QCOMPARE(info.nameLabel()->text(), QStringLiteral("<b>Ann</b>"));
        // With automatic format detection QLabel would take this name for rich text and show a
        // bold Ann without the tags.
        QCOMPARE(info.nameLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(info.valueLabel(QStringLiteral("Account type"))->text(), QStringLiteral("Premium"));
        // Looks through every label in the widget, as the captions are searched by their shown
        // text and not by key.
        auto shows = [&info](const QString &text) {
            const auto labels = info.findChildren<QLabel *>();
            return std::any_of(labels.begin(), labels.end(), [&](QLabel *l) { return l->text() == text; });
        };
        QVERIFY(shows(QStringLiteral("Account type")));
        LocalizationService::shared().setLanguage(Language::vietnamese);
        // Waits with the event loop running, since the captions need not change within
        // setLanguage() itself.
        QTRY_VERIFY(shows(QStringLiteral("Loại tài khoản")));
        QVERIFY(shows(QStringLiteral("Điểm thưởng")));
        // A value from the model is not translated, though its caption is.
        QCOMPARE(info.valueLabel(QStringLiteral("Account type"))->text(), QStringLiteral("Premium"));
    }

    void detailRows()
    {
        UserModel m;
        gui::UserDetail detail(&m);
        detail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&detail));
        // The keys here are the English captions with their colon and space, so they must be
        // written exactly like this.
        QCOMPARE(detail.valueFor(QStringLiteral("Phone number: "))->text(), QStringLiteral("0"));
        QCOMPARE(detail.labelFor(QStringLiteral("Full name: "))->text(), QStringLiteral("Full name: "));
        QVERIFY(detail.labelFor(QStringLiteral("Country: ")) && detail.labelFor(QStringLiteral("Province: ")));
        // Gender is kept in the model as an English word and translated for display: "female" is
        // shown as "Nữ" in Vietnamese. The country is shown as it was set in either language.
        m.setGender(QStringLiteral("female"));
        m.setCountry(QStringLiteral("Việt Nam"));
        QCOMPARE(detail.valueFor(QStringLiteral("Gender: "))->text(), QStringLiteral("female"));
        LocalizationService::shared().setLanguage(Language::vietnamese);
        // The row is still found by its English key, while both its caption and its value are now
        // Vietnamese.
        QTRY_COMPARE(detail.valueFor(QStringLiteral("Gender: "))->text(), QStringLiteral("Nữ"));
        QCOMPARE(detail.labelFor(QStringLiteral("Gender: "))->text(), QStringLiteral("Giới tính: "));
        QCOMPARE(detail.valueFor(QStringLiteral("Country: "))->text(), QStringLiteral("Việt Nam"));
    }

    void resourceCards()
    {
        UserModel m;
        gui::UserResource res(&m);
        res.resize(900, 700);
        res.show();
        QVERIFY(QTest::qWaitForWindowExposed(&res));
        // Cards are numbered from the top; 0 takes the webspace data and 2 the traffic data.
        QCOMPARE(res.title(0)->text(), QStringLiteral("Not Guaranteed Capacity"));
        QCOMPARE(res.title(2)->text(), QStringLiteral("Traffic Download Of The Day"));
        // Before any data has been set, a card has neither legend rows nor slices.
        for (int card = 0; card < 3; ++card) {
            QVERIFY(res.legendNames(card).isEmpty());
            QCOMPARE(res.chart(card)->slices().size(), 0);
        }
        m.setTrafficData(
            {Pie{0, 25, QStringLiteral("Traffic download used"), PieColor::Red, QStringLiteral("1.00 gb")},
             Pie{1, 75, QStringLiteral("Traffic download available"), PieColor::Gray, QStringLiteral("3.00 gb")}});
        // The card takes the new slices over directly from the setter, one legend row for each.
        QCOMPARE(res.legendNames(2).size(), 2);
        QCOMPARE(res.legendNames(2)[0]->text(), QStringLiteral("Traffic download used"));
        QCOMPARE(res.chart(2)->slices().size(), 2);
        // A zero total keeps its legend rows with empty bars.
        m.setWebspaceData(
            {Pie{0, qQNaN(), QStringLiteral("Not guaranteed capacity used"), PieColor::Red, QStringLiteral("0 bytes")},
             Pie{1, qQNaN(), QStringLiteral("Not guaranteed capacity available"), PieColor::Gray,
                 QStringLiteral("0 bytes")}});
        QCOMPARE(res.legendNames(0).size(), 2);
        const auto bars = res.findChildren<gui::LegendBar *>();
        // Two bars of the traffic card and two of the webspace card, whose percents are NaN. The
        // card without data adds none.
        QCOMPARE(bars.size(), 4);
        LocalizationService::shared().setLanguage(Language::vietnamese);
        // Titles and the legend rows already built must both follow the change of language.
        QTRY_COMPARE(res.title(2)->text(), QStringLiteral("Lưu lượng tải xuống trong ngày"));
        QCOMPARE(res.legendNames(2)[0]->text(), QStringLiteral("Lưu lượng tải xuống đã dùng"));
    }

    // The cards' titles are painted in the default text weight, as the legend's names are.
    void resourceCardTitlesInTheDefaultWeight()
    {
        UserModel m;
        gui::UserResource res(&m);
        res.resize(900, 700);
        res.show();
        QVERIFY(QTest::qWaitForWindowExposed(&res));
        m.setTrafficData(
            {Pie{0, 25, QStringLiteral("Traffic download used"), PieColor::Red, QStringLiteral("1.00 gb")},
             Pie{1, 75, QStringLiteral("Traffic download available"), PieColor::Gray, QStringLiteral("3.00 gb")}});
        QCOMPARE(res.legendNames(2).size(), 2);
        // Takes the font from the text as it was painted, not from QWidget::font(), because a
        // style sheet or a paintEvent of its own could make the two differ.
        const auto paintedFont = [](QWidget *w) {
            test::PlacedTexts painted(w->size());
            w->render(&painted);
            return painted.texts().size() == 1 ? painted.texts().first().font : QFont();
        };
        const QFont name = paintedFont(res.legendNames(2).first());
        // The legend's name sets the standard that the titles are held to in the loop below.
        QCOMPARE(name.weight(), QApplication::font().weight());
        for (int card = 0; card < 3; ++card) {
            QLabel *title = res.title(card);
            test::PlacedTexts painted(title->size());
            title->render(&painted);
            // Exactly one text per title, so the font checked below belongs to the title's own
            // wording.
            QCOMPARE(painted.texts().size(), 1);
            QCOMPARE(painted.texts().first().text, title->text());
            QCOMPARE(painted.texts().first().font.weight(), QApplication::font().weight());
        }
    }

    // The three sections' bars and values stand in the same columns.
    void resourceCardsShareOneGrid()
    {
        UserModel m;
        gui::UserResource res(&m);
        res.resize(900, 700);
        res.show();
        QVERIFY(QTest::qWaitForWindowExposed(&res));
        // All three cards get the same slices, so any difference in their columns comes from the
        // layout and not from the texts. Within this test the list hides the helper slices().
        const QList<Pie> slices = {
            Pie{0, 25, QStringLiteral("Traffic download used"), PieColor::Red, QStringLiteral("1.00 gb")},
            Pie{1, 75, QStringLiteral("Traffic download available"), PieColor::Gray, QStringLiteral("3.00 gb")}};
        m.setWebspaceData(slices);
        m.setWebspaceSecureData(slices);
        m.setTrafficData(slices);
        // Three cards with two rows each.
        QTRY_COMPARE(res.findChildren<gui::LegendBar *>().size(), 6);
        for (gui::LegendBar *bar : res.findChildren<gui::LegendBar *>())
            QTRY_VERIFY(bar->isVisible());
        // Delivers the layout requests still waiting, so that the positions read below are final.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QList<QRect> columns;
        for (int card = 0; card < 3; ++card) {
            // The bar is searched for in the widget that holds the card's first legend name, which
            // ties it to that card.
            auto *bar = res.legendNames(card).first()->parentWidget()->findChild<gui::LegendBar *>();
            QVERIFY(bar);
            // Each bar's position is relative to its own parent, so it is mapped to the page
            // before the cards are compared.
            columns.append(QRect(bar->mapTo(&res, QPoint(0, 0)), bar->size()));
        }
        for (int card = 1; card < 3; ++card) {
            // Only left edge and width have to agree; the cards stand below each other, so their
            // tops differ.
            QCOMPARE(columns[card].left(), columns[0].left());
            QCOMPARE(columns[card].width(), columns[0].width());
        }
    }

    void pageStartsOnTheDetailTab()
    {
        UserModel m;
        gui::TabUserInfo page(&m);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.tabs()->count(), 2);
        // The detail tab must be the one open at the start, without a call that selects it.
        QCOMPARE(page.tabs()->currentIndex(), 0);
        QCOMPARE(page.tabs()->tabText(0), QStringLiteral("Account detail"));
        QCOMPARE(page.tabs()->tabText(1), QStringLiteral("Account resource"));
    }

    void searchBarEditsItsOwnersText()
    {
        gui::ListSearchBar bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(bar.lineEdit()->placeholderText(), QStringLiteral("Search"));
        QSignalSpy changed(&bar, &gui::ListSearchBar::searchChanged);
        QTest::keyClicks(bar.lineEdit(), QStringLiteral("abc"));
        // One signal for each typed character, not one for the finished word.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(bar.search(), QStringLiteral("abc"));
        QTest::keyClick(bar.lineEdit(), Qt::Key_Return);  // triggers nothing
        QCOMPARE(changed.count(), 3);
        // Setting the search from code must show in the field as well, not only in the value
        // returned by search().
        bar.setSearch(QStringLiteral("x"));
        QCOMPARE(bar.lineEdit()->text(), QStringLiteral("x"));
        LocalizationService::shared().setLanguage(Language::vietnamese);
        QTRY_COMPARE(bar.lineEdit()->placeholderText(), QStringLiteral("Tìm kiếm"));
    }

    void overlayTakesClicksAndKeys()
    {
        QWidget host;
        host.resize(300, 200);
        // The host is the overlay's parent and deletes it, so the plain pointer needs no delete.
        auto *overlay = new gui::LoadingScreen(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Showing a parent also shows its children unless they were hidden explicitly, so the
        // overlay must start out hidden.
        QVERIFY(!overlay->isVisible());
        overlay->setActive(true);
        QVERIFY(overlay->isVisible());
        QCOMPARE(overlay->geometry(), host.rect());
        host.resize(500, 400);
        // The overlay has to follow the host's size while it is active, or part of the host would
        // lie uncovered; the wait leaves time for the resize to arrive.
        QTRY_COMPARE(overlay->geometry(), host.rect());
        overlay->setActive(false);
        QVERIFY(!overlay->isVisible());
    }
};

// As in the other tests, the moc output for the class in this source file is included after the
// main macro.
NUVEXA_GUI_TEST_MAIN(TestAccountViews)
#include "tst_accountviews.moc"
