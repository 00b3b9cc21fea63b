// The clipping check itself: one deliberately cut widget of each kind it must see, each found
// and named, and the same widgets shown whole (or cut on purpose, with the whole text in the
// tooltip) found clean.
#include "screenshots.h"
#include "testenv.h"

#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

using namespace nuvexa;

namespace {

const QString kLong = QStringLiteral("A text far longer than the room it is given here");

// The widget under test, alone in a 300 x 200 window (or placed as the kind needs); `whole`
// builds the twin that shows its text whole or cuts it on purpose.
void build(const QString &kind, bool whole, QWidget *window)
{
    if (kind == QLatin1String("label")) {
        auto *label = new QLabel(kLong, window);
        label->setObjectName(QStringLiteral("subject"));
        label->setGeometry(10, 10, whole ? label->sizeHint().width() : 60, 30);
    } else if (kind == QLatin1String("label eliding")) {
        auto *label = new QLabel(kLong, window);
        label->setObjectName(QStringLiteral("subject"));
        label->setProperty("elidesText", true);
        if (whole)
            label->setToolTip(kLong);
        label->setGeometry(10, 10, 60, 30);
    } else if (kind == QLatin1String("wrapped label")) {
        auto *label = new QLabel(kLong + QLatin1Char(' ') + kLong, window);
        label->setObjectName(QStringLiteral("subject"));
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
        button->setGeometry(whole ? 0 : 70, 0, 60, 30);
    } else if (kind == QLatin1String("tab")) {
        auto *tabs = new QTabWidget(window);
        tabs->setObjectName(QStringLiteral("subject"));
        tabs->tabBar()->setObjectName(QStringLiteral("subject"));
        tabs->setElideMode(Qt::ElideRight);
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
        content->resize(400, 300);
        auto *label = new QLabel(kLong, content);
        label->setObjectName(QStringLiteral("subject"));
        label->setGeometry(0, 250, whole ? label->sizeHint().width() : 60, 30);
        area->setWidget(content);
    } else if (kind == QLatin1String("unreachable scrolled content")) {
        auto *area = new QScrollArea(window);
        area->setGeometry(10, 10, 280, 180);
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
        if (whole)
            item->setToolTip(QStringLiteral("<qt>") + kLong + QStringLiteral("</qt>"));
        table->setItem(1, 0, item);
        table->setColumnWidth(0, 80);
    } else if (kind == QLatin1String("table cell not eliding")) {
        auto *table = new QTableWidget(1, 1, window);
        table->setObjectName(QStringLiteral("subject"));
        table->setGeometry(10, 10, 280, 180);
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
        tree->expandAll();
        tree->header()->setStretchLastSection(false);
        tree->header()->resizeSection(0, 120);
    } else if (kind == QLatin1String("header section")) {
        auto *table = new QTableWidget(1, 2, window);
        table->setGeometry(10, 10, 280, 180);
        table->horizontalHeader()->setObjectName(QStringLiteral("subject"));
        table->setHorizontalHeaderLabels({kLong, QStringLiteral("B")});
        table->horizontalHeader()->setTextElideMode(Qt::ElideRight);
        if (whole)
            table->horizontalHeaderItem(0)->setToolTip(kLong);
        table->setColumnWidth(0, 80);
    } else if (kind == QLatin1String("message box")) {
        // A token wider than the screen cannot be wrapped: the box, held to the screen, cuts it.
        const QString text = whole ? kLong : kLong + QLatin1Char(' ') + QString(400, QLatin1Char('x'));
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Message"), text, QMessageBox::Ok, window);
        box->open();
    }
}

}  // namespace

class TestClippingCheck : public QObject {
    Q_OBJECT

private slots:
    void eachKindIsSeen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("named");  // a word of the fault the cut one must give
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
        QTest::newRow("tree cell") << "tree cell"
                                   << "cell (0, 0)" << false;
        QTest::newRow("header section") << "header section"
                                        << "section \"A text" << false;
        QTest::newRow("message box") << "message box"
                                     << "qt_msgbox_label" << false;
    }

    // The cut widget is found and named; its twin, whole or cut on purpose, passes.
    void eachKindIsSeen()
    {
        QFETCH(QString, kind);
        QFETCH(QString, named);
        QFETCH(bool, buttons);
        for (const bool whole : {false, true}) {
            QWidget window;
            window.resize(300, 200);
            build(kind, whole, &window);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            const QStringList faults = test::clippingFaults(&window, buttons);
            if (whole) {
                QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
            } else {
                QVERIFY2(
                    faults.size() >= 1 && faults.join(QLatin1Char('\n')).contains(named),
                    qPrintable(QStringLiteral("expected \"%1\" among: ").arg(named) + faults.join(QLatin1Char('\n'))));
            }
        }
    }
};

NUVEXA_GUI_TEST_MAIN(TestClippingCheck)
#include "tst_clippingcheck.moc"
