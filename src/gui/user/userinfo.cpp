/*
 * Shows the account's summary: picture, name and e-mail in the centre with two tiles beside them,
 * and four figures below. The constructor builds the labels and stores them in lists of tiles;
 * refresh() fills the values by position in those lists, while retranslate() sets the captions
 * from the English text kept with each entry. A second, hidden set of tiles balances the layout
 * and has to receive the same texts as the visible one.
 */
#include "gui/user/userinfo.h"

#include "core/account/usermodel.h"
#include "core/app/localization.h"
#include "gui/components/avatar.h"
#include "gui/components/fonts.h"
#include "gui/components/symbolcaption.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {

// Plain text keeps account data that contains markup from being rendered as rich text.
QLabel *plainLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

}  // namespace

UserInfo::UserInfo(UserModel *userModel, QWidget *parent) : QWidget(parent), m_model(userModel)
{
    setObjectName(QStringLiteral("UserInfo"));
    setFixedHeight(250);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    // Top row: ghost tiles | picture, name, e-mail | tiles.
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    // A copy of the tiles on the left takes as much width as the real ones on the right, so the
    // centre column stays in the middle of the row.
    QWidget *ghost = makeTileColumn(m_ghostTiles);
    QSizePolicy keep = ghost->sizePolicy();
    // A layout normally gives a hidden widget no room; with this set the ghost keeps its place,
    // and without it the centre would shift to the left.
    keep.setRetainSizeWhenHidden(true);
    ghost->setSizePolicy(keep);
    ghost->hide();

    auto *centre = new QVBoxLayout;
    centre->setSpacing(10);
    auto *avatar = new Avatar(50, false, this);
    m_name = plainLabel(this);
    applyStyle(m_name, TextStyle::Body, QFont::Bold);
    m_name->setObjectName(QStringLiteral("name"));
    m_email = plainLabel(this);
    applyStyle(m_email, TextStyle::Subheadline);
    m_email->setObjectName(QStringLiteral("email"));
    // Empty values keep their line, so nothing moves when the account arrives.
    m_name->setMinimumHeight(m_name->fontMetrics().height());
    // Measured after applyStyle(), because the height has to be that of the font really used.
    m_email->setMinimumHeight(m_email->fontMetrics().height());
    centre->addWidget(avatar, 0, Qt::AlignHCenter);
    centre->addWidget(m_name, 0, Qt::AlignHCenter);
    centre->addWidget(m_email, 0, Qt::AlignHCenter);

    QWidget *tiles = makeTileColumn(m_tiles);
    top->addStretch(1);
    top->addWidget(ghost, 0, Qt::AlignTop);
    top->addSpacing(24);
    top->addLayout(centre);
    top->addSpacing(24);
    top->addWidget(tiles, 0, Qt::AlignTop);
    top->addStretch(1);
    column->addLayout(top);
    // The stretch pushes the figures to the bottom of the fixed height, and the spacing after it
    // keeps at least 12 pixels between the rows when no room is left to stretch.
    column->addStretch(1);
    column->addSpacing(12);

    // Bottom row: four figures spread evenly.
    struct ItemDef {
        const char *english;
        const char *symbol;
        bool green;
    };
    // refresh() addresses these by index, 0 for the account code up to 3 for the expiry date, so a
    // change of order here must be made there too.
    const ItemDef defs[] = {{N_NOOP("Account code"), "person", false},
                            {N_NOOP("Account type"), "creditcard", true},
                            {N_NOOP("Join date"), "calendar", false},
                            {N_NOOP("Expiry date"), "calendar.badge.exclamationmark", false}};
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    for (const ItemDef &d : defs) {
        auto *item = new QVBoxLayout;
        item->setSpacing(5);
        QLabel *value = plainLabel(this);
        applyStyle(value, TextStyle::Title);
        value->setMinimumHeight(value->fontMetrics().height());
        if (d.green)
            setTextColor(value, QColor(40, 170, 70));
        auto *caption = new SymbolCaption(QString::fromLatin1(d.symbol), this);
        applyStyle(caption, TextStyle::Caption2);
        item->addWidget(value, 0, Qt::AlignHCenter);
        item->addWidget(caption, 0, Qt::AlignHCenter);
        bottom->addLayout(item);
        // One stretch before the first figure and one after each of the four share the spare width
        // in five equal parts.
        bottom->addStretch(1);
        // The array ends with the constructor, but the literal that `english` points to does not,
        // so the pointer can be kept.
        m_items.append({caption, value, d.english});
    }
    column->addLayout(bottom);

    if (m_model) {
        // Connected only after both tile lists and m_items are filled, since refresh() indexes
        // them without checking their size.
        for (auto signal : {&UserModel::nameChanged, &UserModel::emailChanged, &UserModel::talloChanged,
                            &UserModel::rewardPointChanged, &UserModel::accountCodeChanged,
                            &UserModel::accountTypeChanged, &UserModel::joinDateChanged, &UserModel::expireVipChanged})
            connect(m_model, signal, this, &UserInfo::refresh);
    }
    // Here retranslate() sets captions only, so the values need their own call.
    retranslate();
    refresh();
}

// Called once for each tile list, so that both columns are built alike. The order of the entries
// is what refresh() relies on: Tallo at 0, points at 1.
QWidget *UserInfo::makeTileColumn(QList<Tile> &tiles)
{
    auto *box = new QWidget(this);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 10, 0, 0);
    col->setSpacing(10);
    const std::pair<const char *, const char *> defs[] = {{N_NOOP("Existing Tallo"), "centsign.circle"},
                                                          {N_NOOP("Reward Points"), "star"}};
    for (const auto &[english, symbol] : defs) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *caption = new SymbolCaption(QString::fromLatin1(symbol), box);
        applyStyle(caption, TextStyle::Caption2);
        QLabel *value = plainLabel(box);
        row->addWidget(caption);
        row->addWidget(value);
        row->addStretch(1);
        col->addLayout(row);
        tiles.append({caption, value, english});
    }
    return box;
}

// Searches the visible tiles and the bottom figures. The ghost tiles carry the same captions but
// are left out, so the label returned is never the hidden copy.
QLabel *UserInfo::valueLabel(const QString &englishCaption) const
{
    for (const auto *list : {&m_tiles, &m_items})
        for (const Tile &t : *list)
            if (englishCaption == QLatin1String(t.english))
                return t.value;
    return nullptr;
}

void UserInfo::refresh()
{
    if (!m_model)
        return;
    m_name->setText(m_model->name());
    m_email->setText(m_model->email());
    // The ghost gets the values too: a longer number widens the right column, and the left one has
    // to grow with it to keep the name centred.
    for (auto *list : {&m_tiles, &m_ghostTiles}) {
        (*list)[0].value->setText(m_model->tallo());
        (*list)[1].value->setText(m_model->rewardPoint());
    }
    m_items[0].value->setText(m_model->accountCode());
    m_items[1].value->setText(m_model->accountType());
    m_items[2].value->setText(m_model->joinDate());
    m_items[3].value->setText(m_model->expireVip());
}

void UserInfo::retranslate()
{
    // The ghost's captions are translated as well, for the same equal width in every language.
    for (auto *list : {&m_tiles, &m_ghostTiles, &m_items})
        for (Tile &t : *list)
            t.caption->setText(QCoreApplication::translate(NUVEXA_TR_CONTEXT, t.english));
}

void UserInfo::changeEvent(QEvent *event)
{
    // The values are not set again here; they stay as the model last gave them.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace nuvexa::gui
