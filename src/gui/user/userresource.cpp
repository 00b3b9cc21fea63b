/*
 * Shows a user model's storage and traffic figures as three cards in a vertically scrolling page,
 * each a pie chart beside a legend of bars. The constructor lays out the cards with empty legends
 * and ties the model's three change signals to one refresh, which reads all the lists again, feeds
 * the charts and rebuilds a legend only when its slices differ from those last shown. Each legend
 * label carries its English name as a property, so a language change can translate it again
 * without asking the model.
 */
#include "gui/user/userresource.h"

#include "core/app/localization.h"
#include "gui/components/fonts.h"
#include "gui/user/piechart.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace nuvexa::gui {

namespace {
// The legend names the model stores, for the tables.
[[maybe_unused]] const char *const kSliceNames[] = {
    N_NOOP("Not guaranteed capacity used"), N_NOOP("Not guaranteed capacity available"),
    N_NOOP("Guaranteed capacity used"),     N_NOOP("Guaranteed capacity available"),
    N_NOOP("Traffic download used"),        N_NOOP("Traffic download available")};
}  // namespace

LegendBar::LegendBar(const Pie &slice, QWidget *parent) : QWidget(parent), m_slice(slice)
{
    // The bold font goes on the widget itself, so the size hints measure with the same font
    // paintEvent draws with.
    QFont f = font();
    f.setBold(true);
    setFont(f);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// There is no upper limit here: a value of 150 gives one and a half times the width, and
// paintEvent does the clamping. barWidth() passes half the widget's width, so a 300 px row with 40
// percent gets 150 * 0.4 = 60 px.
qreal LegendBar::getWidth(qreal width, qreal value)
{
    if (std::isnan(value))
        return 0;
    return value / 100.0 * width;
}

QSize LegendBar::sizeHint() const { return {240, qMax(fontMetrics().height(), 10) + 4}; }

QSize LegendBar::minimumSizeHint() const
{
    // The amount must fit in its 40 % of the width.
    const int text = fontMetrics().horizontalAdvance(m_slice.space) + 12;
    // The 12 px cover the 10 px gap paintEvent keeps before the text, with 2 to spare: a 90 px
    // amount gives 102, and 102 / 0.4 = 255 px of widget.
    return {int(std::ceil(text / 0.4)), sizeHint().height()};
}

void LegendBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal textWidth = w * 0.4;
    const qreal barRight = w - textWidth;
    // Bars end at a common right edge and grow to the left. In a 300 px row the text takes 120,
    // the edge lies at 180 and a 60 px bar starts at 120; the cap keeps a share above 120 percent
    // from running past the left side.
    const qreal bar = qBound<qreal>(0.0, barWidth(), barRight);
    p.fillRect(QRectF(barRight - bar, (height() - 10) / 2.0, bar, 10), pieColor(m_slice.color));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRectF(barRight + 10, 0, textWidth - 10, height()), Qt::AlignCenter, m_slice.space);
}

UserResource::UserResource(UserModel *userModel, QWidget *parent) : QWidget(parent), m_model(userModel)
{
    setObjectName(QStringLiteral("UserResource"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto *cards = new QVBoxLayout(content);
    cards->setContentsMargins(12, 12, 12, 12);
    cards->setSpacing(4);

    // Each caption is paired with the getter that refresh later calls through the model, so the
    // order here is also the card index that chart(), title() and legendNames() take.
    const std::pair<const char *, QList<Pie> (UserModel::*)() const> defs[] = {
        {N_NOOP("Not Guaranteed Capacity"), &UserModel::webspaceData},
        {N_NOOP("Guaranteed Capacity"), &UserModel::webspaceSecureData},
        {N_NOOP("Traffic Download Of The Day"), &UserModel::trafficData}};
    for (const auto &[english, slices] : defs) {
        Card card;
        card.english = english;
        card.slices = slices;
        m_cards.append(card);
    }
    for (Card &card : m_cards) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        card.chart = new PieChart(content);
        row->addWidget(card.chart, 0, Qt::AlignVCenter);
        auto *legend = new QVBoxLayout;
        legend->setContentsMargins(12, 12, 12, 12);
        legend->setSpacing(8);
        card.title = new QLabel(content);
        card.title->setTextFormat(Qt::PlainText);
        applyStyle(card.title, TextStyle::Body);
        legend->addStretch(1);
        legend->addWidget(card.title);
        card.rows = new QVBoxLayout;
        card.rows->setSpacing(8);
        legend->addLayout(card.rows);
        legend->addStretch(1);
        row->addLayout(legend, 1);
        cards->addLayout(row);
    }
    cards->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    if (m_model) {
        for (auto signal :
             {&UserModel::webspaceDataChanged, &UserModel::webspaceSecureDataChanged, &UserModel::trafficDataChanged})
            connect(m_model, signal, this, &UserResource::refresh);
    }
    // With no model refresh returns at once, so the titles must come from retranslate; legend rows
    // get their translated text as rebuild makes them.
    retranslate();
    refresh();
}

PieChart *UserResource::chart(int card) const
{
    return card >= 0 && card < m_cards.size() ? m_cards[card].chart : nullptr;
}

QLabel *UserResource::title(int card) const
{
    return card >= 0 && card < m_cards.size() ? m_cards[card].title : nullptr;
}

QList<QLabel *> UserResource::legendNames(int card) const
{
    return card >= 0 && card < m_cards.size() ? m_cards[card].names : QList<QLabel *>{};
}

void UserResource::refresh()
{
    if (!m_model)
        return;
    for (Card &card : m_cards) {
        const QList<Pie> slices = (m_model.data()->*card.slices)();
        card.chart->setSlices(slices);
        // Percents may be NaN, which never compares equal: compare what is drawn instead.
        bool same = slices.size() == card.shown.size();
        for (int i = 0; same && i < slices.size(); ++i) {
            const Pie &a = slices[i];
            const Pie &b = card.shown[i];
            same = a.id == b.id && a.name == b.name && a.color == b.color && a.space == b.space
                && (a.percent == b.percent || (std::isnan(a.percent) && std::isnan(b.percent)));
        }
        if (!same) {
            // rebuild reads card.shown, so the new slices must be stored first.
            card.shown = slices;
            rebuild(card);
        }
    }
}

void UserResource::rebuild(Card &card)
{
    // Deleting a row widget also deletes the label and bar it owns, so the pointers in names
    // dangle and are cleared too; labels handed out earlier by legendNames() are gone after this.
    qDeleteAll(card.rowWidgets);
    card.rowWidgets.clear();
    card.names.clear();
    for (const Pie &slice : card.shown) {
        auto *rowWidget = new QWidget(card.title->parentWidget());
        auto *row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        auto *name = new QLabel(rowWidget);
        name->setTextFormat(Qt::PlainText);
        name->setFixedWidth(200);
        name->setProperty("english", slice.name);
        name->setText(QCoreApplication::translate(NUVEXA_TR_CONTEXT, slice.name.toUtf8().constData()));
        name->setWordWrap(true);
        row->addWidget(name);
        // Every card's rows end with the bar, so that bars and values of the three cards stand
        // in the same columns.
        row->addWidget(new LegendBar(slice, rowWidget), 1);
        card.rows->addWidget(rowWidget);
        card.rowWidgets.append(rowWidget);
        card.names.append(name);
    }
}

void UserResource::retranslate()
{
    for (Card &card : m_cards) {
        card.title->setText(QCoreApplication::translate(NUVEXA_TR_CONTEXT, card.english));
        for (QLabel *name : card.names)
            name->setText(QCoreApplication::translate(NUVEXA_TR_CONTEXT,
                                                      name->property("english").toString().toUtf8().constData()));
    }
}

void UserResource::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace nuvexa::gui
