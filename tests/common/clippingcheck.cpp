/*
 * Walks the visible widgets below a window and collects a readable fault for each one that is cut
 * off or lies where it cannot be seen. checkWindow hands every widget to the checks that fit its
 * kind and calls itself for dialogs opened over the window; the checks compare the room given with
 * the size Qt, the style or a delegate asks for, and add to one shared list. Several of them let a
 * text pass that is elided with its full wording in the tooltip. clippingFaults settles the
 * layouts first and returns the list, which verifyNothingClipped turns into a test failure.
 */
#include "screenshots.h"

#include "gui/components/paintedtext.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QWidget>

namespace nuvexa::test {

namespace {

// The protected measures Qt's own painting uses, reached through member pointers (a derived
// class may name them; the call itself is made on the real object).
struct TabBarAccess : QTabBar {
    static QSize tabHint(const QTabBar *bar, int i) { return (bar->*(&TabBarAccess::tabSizeHint))(i); }
};
struct HeaderAccess : QHeaderView {
    static QSize sectionHint(const QHeaderView *h, int logical)
    {
        return (h->*(&HeaderAccess::sectionSizeFromContents))(logical);
    }
};
struct ViewAccess : QAbstractItemView {
    static void viewOption(const QAbstractItemView *v, QStyleOptionViewItem *option)
    {
        (v->*(&ViewAccess::initViewItemOption))(option);
    }
};

QString plain(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // A rich tooltip may lay a long name out in lines it breaks anywhere.
    QString out = QTextDocumentFragment::fromHtml(text).toPlainText();
    // The breaks go without a space in their place, since they may fall inside a word: "Quar" and
    // "terly" on two lines come back as "Quarterly".
    out.remove(QChar::LineSeparator);
    out.remove(QChar::ParagraphSeparator);
    out.remove(QLatin1Char('\n'));
    return out;
}

// A text may be cut only where it is cut on purpose: an elide mode set and the whole text in
// the tooltip.
bool elidesOnPurpose(bool elides, const QString &text, const QString &toolTip)
{
    // Both sides lose mnemonic ampersands and extra white space before the comparison, and the
    // tooltip may say more than the text: "&Open  file" is found in "Open file in a new window".
    const auto bare = [](const QString &t) { return plain(t).remove(QLatin1Char('&')).simplified(); };
    return elides && !toolTip.isEmpty() && bare(toolTip).contains(bare(text));
}

QString describe(const QWidget *w)
{
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        out += QLatin1Char(' ') + w->objectName();
    // Only the nearest ancestor with a name is added, which is enough to find the widget. Names
    // starting with "qt_" are Qt's own inner widgets, such as a scroll area's viewport, and would
    // tell the reader nothing.
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_"))) {
            out += QStringLiteral(" in ") + p->objectName();
            break;
        }
    return out;
}

QString sizeText(QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }

class Checker {
public:
    Checker(bool buttons) : m_buttons(buttons) {}
    QStringList faults;

    void checkWindow(QWidget *window)
    {
        // findChildren goes down through all levels and into nested windows as well, so the loop
        // must sort out which widgets belong to this window. The window passed in is not in the
        // list and is not measured itself.
        const QList<QWidget *> all = window->findChildren<QWidget *>();
        for (QWidget *w : all) {
            if (!w->isVisible())
                continue;
            // Only a dialog whose parent sits in this very window is entered. A dialog opened from
            // another dialog is also in the list, but is left to the nested call for its own
            // parent window, so that it is not reported twice.
            if (w->isWindow()) {
                // A box or dialog opened over the window (menus and tooltips size themselves).
                if (!qobject_cast<QMenu *>(w) && w->parentWidget() && w->parentWidget()->window() == window) {
                    checkTitle(w);
                    checkWindow(w);
                }
                continue;
            }
            if (w->window() != window)
                continue;  // checked with its own window
            checkPlace(w);
            if (auto *label = qobject_cast<QLabel *>(w))
                checkLabel(label);
            if (auto *button = qobject_cast<QAbstractButton *>(w); button && m_buttons)
                checkButton(button);
            if (auto *painter = qobject_cast<gui::PaintsTexts *>(w))
                checkPainted(w, painter->paintedTexts(), w->rect(), QString());
            if (auto *bar = qobject_cast<QTabBar *>(w))
                checkTabs(bar);
            // A header view is itself an item view, so it has to be tested first; otherwise its
            // sections would be measured as cells.
            if (auto *header = qobject_cast<QHeaderView *>(w))
                checkHeader(header);
            else if (auto *view = qobject_cast<QAbstractItemView *>(w))
                checkCells(view);
        }
    }

private:
    bool m_buttons;

    void fault(const QWidget *w, const QString &what) { faults.append(describe(w) + QStringLiteral(": ") + what); }

    // Inside its parent; scrolled content instead must be reachable by scrolling.
    void checkPlace(QWidget *w)
    {
        QWidget *parent = w->parentWidget();
        if (!parent)
            return;
        // A scroll area's content is a child of the viewport, which is a child of the area, hence
        // the look two levels up.
        auto *area = parent->parentWidget() ? qobject_cast<QAbstractScrollArea *>(parent->parentWidget()) : nullptr;
        if (area && area->viewport() == parent) {
            const QRect view = parent->rect();
            const QRect r = w->geometry();
            const QScrollBar *h = area->horizontalScrollBar();
            const QScrollBar *v = area->verticalScrollBar();
            // Position does not matter here, only whether the scroll range covers the excess:
            // content 500 px wide in a 300 px view needs a range of at least 200. With the bar
            // switched off by policy the range does not count, as the user has no bar to move.
            const bool wideOk = r.width() <= view.width()
                || (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
                    && h->maximum() - h->minimum() >= r.width() - view.width());
            const bool tallOk = r.height() <= view.height()
                || (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
                    && v->maximum() - v->minimum() >= r.height() - view.height());
            if (!wideOk || !tallOk)
                fault(w,
                      QStringLiteral("%1 in a view of %2 that cannot scroll to all of it")
                          .arg(sizeText(r.size()), sizeText(view.size())));
            return;
        }
        if (!parent->rect().contains(w->geometry()))
            fault(w,
                  QStringLiteral("outside its parent (%1 at %2,%3 in %4)")
                      .arg(sizeText(w->size()))
                      .arg(w->x())
                      .arg(w->y())
                      .arg(sizeText(parent->size())));
    }

    // The window manager draws a box's title in its frame, beside the frame's icon and buttons:
    // a box narrower than the title and that room cuts its title to "…".
    void checkTitle(QWidget *box)
    {
        constexpr int kFrameButtonsRoom = 128;  // icon, minimise, maximise and close
        QFont bold = QApplication::font();
        bold.setBold(true);
        // A title 150 px wide in bold needs 150 + 128 = 278 px of box width.
        const int need = QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + kFrameButtonsRoom;
        if (!box->windowTitle().isEmpty() && box->width() < need)
            fault(box,
                  QStringLiteral("title \"%1\" needs %2 px, the box is %3")
                      .arg(box->windowTitle())
                      .arg(need)
                      .arg(box->width()));
    }

    void checkLabel(QLabel *label)
    {
        if (label->text().isEmpty())
            return;
        // A label without this dynamic property reads as false, so an ordinary label is never
        // excused for being cut, whatever its tooltip says.
        const bool elides = label->property("elidesText").toBool();
        if (elidesOnPurpose(elides, label->text(), label->toolTip()))
            return;
        // A wrapping label's size hint is only one possible shape of the text. What counts is the
        // height the text takes at the width the label really has, and a width no smaller than its
        // minimum hint.
        const QSize need = label->wordWrap()
            ? QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()))
            : label->sizeHint();
        if (label->width() < need.width() || label->height() < need.height())
            fault(label,
                  QStringLiteral("\"%1\" is %2 but needs %3")
                      .arg(label->text(), sizeText(label->size()), sizeText(need)));
    }

    void checkButton(QAbstractButton *button)
    {
        if (button->text().isEmpty())
            return;
        // Unlike labels and cells, a button gets no excuse for eliding: a full tooltip does not
        // make up for a cut caption.
        const QSize need = button->minimumSizeHint();
        if (button->width() < need.width() || button->height() < need.height())
            fault(button,
                  QStringLiteral("\"%1\" is %2 but needs %3")
                      .arg(button->text(), sizeText(button->size()), sizeText(need)));
    }

    // Texts a widget or delegate paints itself, each in the room its layout gives it, inside
    // `room` (the widget or the cell); a button's label in the room the style leaves it.
    void checkPainted(const QWidget *w, const QList<gui::PaintedText> &texts, const QRect &room, const QString &where)
    {
        for (const gui::PaintedText &t : texts) {
            if (t.text.isEmpty())
                continue;
            const QFontMetrics fm(t.font);
            const bool button = t.kind == gui::PaintedText::Kind::Button;
            if (button && !m_buttons)
                continue;
            const QString what = where + (button ? QStringLiteral("button \"") : QStringLiteral("painted \"")) + t.text
                + QLatin1Char('"');
            // The place is checked before the size, and a text that leaves its room is reported
            // once and not measured further.
            if (!room.contains(t.rect)) {
                fault(w,
                      QStringLiteral("%1 at %2,%3 (%4) reaches out of its %5")
                          .arg(what)
                          .arg(t.rect.x())
                          .arg(t.rect.y())
                          .arg(sizeText(t.rect.size()), sizeText(room.size())));
                continue;
            }
            QRect text = t.rect;
            // The caption does not get the whole button: the style keeps part of the rectangle for
            // frame and margins, so the text is measured against what the style leaves.
            if (button) {
                QStyleOptionButton option;
                option.initFrom(w);
                option.rect = t.rect;
                option.text = t.text;
                option.fontMetrics = fm;
                text = w->style()->subElementRect(QStyle::SE_PushButtonContents, &option, w);
            }
            const QSize need(fm.horizontalAdvance(t.text), fm.height());
            // Eliding excuses missing width only. A text needing 120x16 passes in 100x16 if it
            // elides and the tooltip holds it, but fails in 100x12, where the letters themselves
            // are cut. Painted buttons must fit in both directions.
            if (need.height() <= text.height()
                && (need.width() <= text.width()
                    || (!button && elidesOnPurpose(t.elide != Qt::ElideNone, t.text, t.toolTip))))
                continue;
            fault(w, QStringLiteral("%1 has %2 but needs %3").arg(what, sizeText(text.size()), sizeText(need)));
        }
    }

    void checkTabs(QTabBar *bar)
    {
        // With scroll buttons a tab beyond the bar's edge can still be brought into view; without
        // them it is lost, and the test below reports it even if its text elides on purpose.
        const bool scrolls = bar->usesScrollButtons();
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i) || bar->tabText(i).isEmpty())
                continue;
            const QRect r = bar->tabRect(i);
            const QSize need = TabBarAccess::tabHint(bar, i);
            const bool cut = r.width() < need.width() || r.height() < need.height();
            const bool outside = !scrolls && !bar->rect().contains(r);
            if ((cut && !elidesOnPurpose(bar->elideMode() != Qt::ElideNone, bar->tabText(i), bar->tabToolTip(i)))
                || outside)
                fault(bar,
                      QStringLiteral("tab \"%1\" is %2 but needs %3")
                          .arg(bar->tabText(i), sizeText(r.size()), sizeText(need)));
        }
    }

    void checkHeader(QHeaderView *header)
    {
        const QAbstractItemModel *model = header->model();
        if (!model)
            return;
        // The model has one section per column for a horizontal header and one per row for a
        // vertical one. At most the first 200 are measured, which bounds the time a long table
        // takes.
        const int count = header->orientation() == Qt::Horizontal ? model->columnCount() : model->rowCount();
        for (int s = 0; s < count && s < 200; ++s) {
            if (header->isSectionHidden(s) || header->sectionSize(s) == 0)
                continue;
            const QString text = model->headerData(s, header->orientation()).toString();
            if (text.isEmpty())
                continue;
            const QSize need = HeaderAccess::sectionHint(header, s);
            const int have = header->sectionSize(s);
            // A section's size runs along the header, so it is compared with the needed width in a
            // horizontal header and with the needed height in a vertical one; the other direction
            // is the thickness all sections share.
            const bool cut = header->orientation() == Qt::Horizontal
                ? have < need.width() || header->height() < need.height()
                : have < need.height() || header->width() < need.width();
            const QString tip = model->headerData(s, header->orientation(), Qt::ToolTipRole).toString();
            if (cut && !elidesOnPurpose(header->textElideMode() != Qt::ElideNone, text, tip))
                fault(header,
                      QStringLiteral("section \"%1\" is %2 px but needs %3").arg(text).arg(have).arg(sizeText(need)));
        }
    }

    // Every cell with a text shows it whole, unless the view elides and the tooltip holds it.
    // The need is measured by the delegate that paints the cell (margins, icon, wrapping,
    // fonts of its own); a delegate that paints texts of its own has each of them checked.
    void checkCells(QAbstractItemView *view)
    {
        const QAbstractItemModel *model = view->model();
        if (!model)
            return;
        QStyleOptionViewItem base;
        ViewAccess::viewOption(view, &base);
        int checked = 0;
        // The lambda calls itself for child rows, which a plain auto variable could not do here,
        // hence std::function. The count of checked cells is shared by all levels.
        const std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            // The limit is tested once per row, so a row that was begun is finished: with 1999
            // cells checked and six columns to go, the count ends at 2005.
            for (int r = 0; r < model->rowCount(parent) && checked < 2000; ++r) {
                for (int c = 0; c < model->columnCount(parent); ++c) {
                    const QModelIndex index = model->index(r, c, parent);
                    const QRect rect = view->visualRect(index);
                    // An index the view does not lay out, such as one in a hidden row or column,
                    // has an empty rectangle; it is skipped and does not use up the limit.
                    if (rect.isEmpty())
                        continue;
                    ++checked;
                    QAbstractItemDelegate *delegate = view->itemDelegateForIndex(index);
                    if (!delegate)
                        continue;
                    QStyleOptionViewItem option = base;
                    // The delegate gets the cell's real rectangle, so one that wraps its text can
                    // work out the height for that width.
                    option.rect = rect;
                    if (auto *painter = qobject_cast<gui::PaintsCellTexts *>(delegate)) {
                        checkPainted(view, painter->paintedTexts(option, index), rect,
                                     QStringLiteral("cell (%1, %2) ").arg(r).arg(c));
                        continue;
                    }
                    const QString text = index.data(Qt::DisplayRole).toString();
                    if (text.isEmpty())
                        continue;
                    const QSize need = delegate->sizeHint(option, index);
                    if (need.width() <= rect.width() && need.height() <= rect.height())
                        continue;
                    if (elidesOnPurpose(view->textElideMode() != Qt::ElideNone, text,
                                        index.data(Qt::ToolTipRole).toString()))
                        continue;
                    fault(view,
                          QStringLiteral("cell (%1, %2) \"%3\" is %4 but needs %5")
                              .arg(r)
                              .arg(c)
                              .arg(text, sizeText(rect.size()), sizeText(need)));
                }
                const QModelIndex first = model->index(r, 0, parent);
                // Children hang on the first column. If the first child has no rectangle the
                // branch is taken as collapsed and is not walked.
                if (model->hasChildren(first) && !view->visualRect(model->index(0, 0, first)).isEmpty())
                    walk(first);
            }
        };
        walk(view->rootIndex());
    }
};

}  // namespace

QStringList clippingFaults(QWidget *window, bool buttons)
{
    // Layouts settle in posted passes, later on a slow machine: let them run before measuring.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    Checker checker(buttons);
    checker.checkWindow(window);
    return checker.faults;
}

// QVERIFY2 records the failure and returns from this function alone, so the calling test carries
// on unless it looks at the result itself.
void verifyNothingClipped(QWidget *window, bool buttons)
{
    const QStringList faults = clippingFaults(window, buttons);
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("cut off:\n  ") + faults.join(QStringLiteral("\n  "))));
}

}  // namespace nuvexa::test
