/*
 * Builds and paints the side column, and turns clicks in it into three signals: linkActivated with
 * a page tag, profileClicked and logoutClicked. It does not change its own selection on a click;
 * the owner answers by calling setSelectedValue(), which marks the matching row. Account texts
 * flow from the user model into the labels through refresh(), while the fixed texts are set by
 * retranslate(), at construction and again on a language change. The entries are buttons that
 * paint themselves, and an empty tag is what sets Logout apart from the page entries.
 */
#include "gui/home/sidemenu.h"

#include "core/account/usermodel.h"
#include "core/app/localization.h"
#include "gui/components/avatar.h"
#include "gui/components/fonts.h"
#include "gui/components/resourceimage.h"
#include "gui/components/symbols.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {

// Red marks the selected entry's symbol, gray the other symbols and the account captions, green
// the account type.
const QColor kRed(255, 59, 48);
const QColor kGray(142, 142, 147);
const QColor kGreen(40, 170, 70);

// The sidebar's selection: a soft rounded band in the highlight colour.
void paintSelection(QPainter &p, const QRect &r, const QPalette &pal, bool selected, bool hover)
{
    if (!selected && !hover)
        return;
    QColor c = pal.color(QPalette::Highlight);
    // Selection wins over hover: about 18% opacity (46 of 255) against 8% (20 of 255).
    c.setAlpha(selected ? 46 : 20);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The half-pixel inset keeps the smoothed edge inside the rectangle.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// An entry: the symbol in a 30-point column from kIconLeft, the text 10 after it.
constexpr int kIconLeft = 8;
// 8 + 30 + 10 = 48, the x position where the text starts.
constexpr int kTextLeft = kIconLeft + 30 + 10;
constexpr int kTextRight = 8;

}  // namespace

// ---- SideEntry ---------------------------------------------------------------------------

SideEntry::SideEntry(const QString &tag, const QString &symbol, const char *english, QWidget *parent)
    : QAbstractButton(parent),
      m_tag(tag),
      m_symbol(symbol),
      m_english(english)
{
    // The empty tag stands for Logout here, in iconColor() and in paintEvent(), so a page entry
    // must have a tag.
    setObjectName(tag.isEmpty() ? QStringLiteral("logout") : tag);
    setFont(styledFont(font(), TextStyle::Body, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    // A mouse click does not take the focus, so the focus ring appears for keyboard users only.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    retranslate();
}

void SideEntry::retranslate()
{
    // m_english keeps the pointer, not a copy, so the text must live as long as the entry;
    // SideMenu passes string literals. Keeping the English source allows a new lookup at each
    // language change.
    setText(QCoreApplication::translate(NUVEXA_TR_CONTEXT, m_english));
    setAccessibleName(text());
    updateGeometry();
}

void SideEntry::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QColor SideEntry::iconColor() const
{
    // Only a page entry whose page is shown is red; Logout never is.
    return (!m_tag.isEmpty() && m_selected) ? kRed : kGray;
}

QSize SideEntry::sizeHint() const
{
    const QFontMetrics fm(font());
    // For a text 100 wide in a font 17 high this gives 48 + 100 + 8 = 156 by max(32, 17) + 10 =
    // 42.
    return {kTextLeft + fm.horizontalAdvance(text()) + kTextRight, qMax(32, fm.height()) + 10};
}

// An entry 200 wide leaves 200 - 48 - 8 = 144 for the text. At the width of sizeHint() the room
// equals the text's own advance.
QRect SideEntry::textRect() const { return {kTextLeft, 0, width() - kTextLeft - kTextRight, height()}; }

QList<PaintedText> SideEntry::paintedTexts() const
{
    // Must describe what paintEvent() draws: same rectangle, font and elision. Change the two
    // together.
    return {{PaintedText::Kind::Text, textRect(), text(), font(), Qt::ElideRight, toolTip()}};
}

void SideEntry::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SideEntry::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SideEntry::keyPressEvent(QKeyEvent *event)
{
    // The list is walked with the arrow keys and an entry opened with Return, as in any
    // sidebar.
    switch (event->key()) {
    // Moves along the window's tab order, so going past the last entry leaves the list for the
    // next widget that takes the focus.
    case Qt::Key_Down: focusNextChild(); return;
    case Qt::Key_Up: focusPreviousChild(); return;
    case Qt::Key_Return:
    // click() emits clicked(), so the keyboard takes the same route as the mouse.
    case Qt::Key_Enter: click(); return;
    // Other keys keep the button's standard handling, such as Space to press it.
    default: QAbstractButton::keyPressEvent(event);
    }
}

void SideEntry::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_tag.isEmpty())
        paintSelection(p, rect(), palette(), m_selected, m_hover);
    else if (m_hover || isDown())
        paintSelection(p, rect(), palette(), false, true);
    const QPixmap icon = symbolPixmap(m_symbol, iconColor(), 24, devicePixelRatioF());
    // The 24-wide symbol is centred in the 30-wide column by (30 - 24) / 2 = 3; in a row 42 high
    // it starts at y = 9.
    p.drawPixmap(kIconLeft + 3, (height() - 24) / 2, icon);
    // The Active group is used even when the window is not the active one, so the text does not
    // change colour with the window's focus.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.setFont(font());
    const QRect room = textRect();
    p.drawText(room, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        p.setBrush(Qt::NoBrush);
        // Drawn last, over the band. With a 1.5-wide pen the inset of 1 keeps the whole line
        // inside the entry.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

// ---- ProfileRow ----------------------------------------------------------------------------

ProfileRow::ProfileRow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("profileRow"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(6, 8, 6, 8);
    col->setSpacing(6);
    m_button = new Avatar(45, true, this);
    m_button->setObjectName(QStringLiteral("profileButton"));
    m_email = new QLabel(this);
    m_email->setObjectName(QStringLiteral("profileEmail"));
    // The address comes from the account data and must show literally, not be read as rich text.
    m_email->setTextFormat(Qt::PlainText);
    m_email->setAlignment(Qt::AlignCenter);
    // Reserves one line while the address is still empty, so the rows below do not jump when it
    // arrives.
    m_email->setMinimumHeight(m_email->fontMetrics().height());
    col->addWidget(m_button, 0, Qt::AlignHCenter);
    col->addWidget(m_email);
}

void ProfileRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void ProfileRow::mousePressEvent(QMouseEvent *event)
{
    // Acts on the press, not the release. A press on the address label lands here too, because a
    // plain QLabel passes it on to its parent; the button keeps its own presses.
    if (event->button() == Qt::LeftButton)
        emit activated();
    QWidget::mousePressEvent(event);
}

void ProfileRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintSelection(p, rect(), palette(), m_selected, false);
}

// ---- SideMenu ------------------------------------------------------------------------------

SideMenu::SideMenu(UserModel *userModel, QWidget *parent) : QWidget(parent), m_model(userModel)
{
    setObjectName(QStringLiteral("SideMenu"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(6);

    // Header row: logo and product name.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 0, 14, 0);
    header->setSpacing(10);
    auto *logo = new QLabel(this);
    const qreal dpr = devicePixelRatioF();
    // Scaled to device pixels, then tagged with the ratio: at a ratio of 2 the picture has up to
    // 80 x 80 pixels but still takes 40 x 40 on screen.
    QPixmap pm = resourcePng(QStringLiteral(":/images/nuvexa-tool-logo.png"))
                     .scaled(QSize(40, 40) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pm.setDevicePixelRatio(dpr);
    logo->setPixmap(pm);
    logo->setFixedSize(40, 40);
    logo->setAlignment(Qt::AlignCenter);
    m_product = new QLabel(this);
    m_product->setObjectName(QStringLiteral("productName"));
    applyStyle(m_product, TextStyle::Body, QFont::DemiBold);
    header->addWidget(logo);
    header->addWidget(m_product);
    header->addStretch(1);
    column->addLayout(header);

    // The list.
    auto *list = new QWidget(this);
    list->setObjectName(QStringLiteral("sideList"));
    list->setMinimumWidth(200);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(10, 6, 10, 6);
    rows->setSpacing(2);

    m_profile = new ProfileRow(list);
    rows->addWidget(m_profile);
    // The row asks only for the page, while the button has a signal of its own, on which Home also
    // requests fresh account data.
    connect(m_profile, &ProfileRow::activated, this, [this] { emit linkActivated(QStringLiteral("user-info")); });
    connect(m_profile->button(), &QAbstractButton::clicked, this, &SideMenu::profileClicked);

    // Account box: type | expiry date, 50 high with 10 below.
    m_accountBox = new QWidget(list);
    m_accountBox->setObjectName(QStringLiteral("accountBox"));
    m_accountBox->setFixedHeight(50);
    auto *box = new QHBoxLayout(m_accountBox);
    box->setContentsMargins(0, 0, 0, 0);
    // Builds one half of the box, a value over its caption, and stores the two labels in the
    // members passed by reference. The returned layout has no owner until addLayout() takes it.
    auto half = [this](QLabel *&value, QLabel *&caption, bool green) {
        auto *v = new QVBoxLayout;
        v->setSpacing(5);
        value = new QLabel(m_accountBox);
        value->setTextFormat(Qt::PlainText);
        value->setAlignment(Qt::AlignCenter);
        value->setMinimumHeight(value->fontMetrics().height());
        if (green)
            setTextColor(value, kGreen);
        caption = new QLabel(m_accountBox);
        caption->setAlignment(Qt::AlignCenter);
        applyStyle(caption, TextStyle::Body, QFont::DemiBold);
        setTextColor(caption, kGray);
        v->addWidget(value);
        v->addWidget(caption);
        return v;
    };
    // Equal stretch on both halves keeps the divider in the middle.
    box->addLayout(half(m_accountType, m_accountCaption, true), 1);
    auto *divider = new QFrame(m_accountBox);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    box->addWidget(divider);
    box->addLayout(half(m_expire, m_expireCaption, false), 1);
    m_accountType->setObjectName(QStringLiteral("accountType"));
    m_expire->setObjectName(QStringLiteral("expireVip"));
    rows->addWidget(m_accountBox);
    rows->addSpacing(10);

    struct Def {
        const char *tag;
        const char *symbol;
        const char *english;
    };
    // The tags must equal the ones Home::createPage() compares with, or the entry opens an empty
    // page. The array's order is the order on screen and in entries().
    const Def defs[] = {{"file-manager", "filemenu.and.selection", N_NOOP("File Manager")},
                        {"download", "arrow.down.circle", N_NOOP("Download")},
                        {"upload", "arrow.up.circle", N_NOOP("Upload")},
                        {"follow", "folder.badge.person.crop", N_NOOP("Following Folder")}};
    for (const Def &d : defs) {
        auto *e = new SideEntry(QString::fromLatin1(d.tag), QString::fromLatin1(d.symbol), d.english, list);
        rows->addWidget(e);
        m_entries.append(e);
        // The pointer is captured by value, since the loop variable is gone when the click comes.
        connect(e, &QAbstractButton::clicked, this, [this, e] { emit linkActivated(e->tag()); });
    }
    rows->addStretch(1);
    column->addWidget(list, 1);

    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    auto *ruleRow = new QHBoxLayout;
    ruleRow->setContentsMargins(14, 0, 14, 0);
    ruleRow->addWidget(rule);
    column->addLayout(ruleRow);

    auto *logoutRow = new QHBoxLayout;
    logoutRow->setContentsMargins(10, 4, 10, 10);
    // Logout is not added to m_entries, so selection and lookup by tag pass it by and
    // retranslate() has to name it separately.
    m_logout = new SideEntry(QString(), QStringLiteral("arrow.down.forward.square"), N_NOOP("Logout"), this);
    // Replaces the Expanding policy from the constructor, so the spare width goes to the stretch
    // and the band stays as wide as the entry's content.
    m_logout->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    logoutRow->addWidget(m_logout);
    logoutRow->addStretch(1);
    column->addLayout(logoutRow);
    connect(m_logout, &QAbstractButton::clicked, this, &SideMenu::logoutClicked);

    if (m_model) {
        // Whichever of the three values changes, refresh() rewrites them all.
        for (auto signal : {&UserModel::emailChanged, &UserModel::accountTypeChanged, &UserModel::expireVipChanged})
            connect(m_model, signal, this, &SideMenu::refresh);
    }
    retranslate();
    // The signals report only later changes, so values the model already holds are fetched once
    // here.
    refresh();
}

QAbstractButton *SideMenu::profileButton() const { return m_profile->button(); }

SideEntry *SideMenu::entry(const QString &tag) const
{
    for (SideEntry *e : m_entries)
        if (e->tag() == tag)
            return e;
    // Reached for "user-info", which is a ProfileRow and not an entry, for Logout's empty tag and
    // for an unknown tag.
    return nullptr;
}

void SideMenu::setSelectedValue(const QString &tag)
{
    // Rows that do not match are cleared in the same pass, so an unknown tag leaves nothing
    // selected. No signal is sent, so the owner can call this while handling linkActivated.
    m_profile->setSelected(tag == QLatin1String("user-info"));
    for (SideEntry *e : m_entries)
        e->setSelected(e->tag() == tag);
}

void SideMenu::refresh()
{
    // Also true once the model has been destroyed, as m_model is a QPointer; the labels then keep
    // their last texts.
    if (!m_model)
        return;
    m_profile->emailLabel()->setText(m_model->email());
    m_profile->emailLabel()->setToolTip(m_model->email());
    m_accountType->setText(m_model->accountType());
    m_expire->setText(m_model->expireVip());
}

void SideMenu::retranslate()
{
    // The product name follows the system's language, like the menus.
    m_product->setText(LocalizationService::shared().systemLookup(QStringLiteral("Nuvexa")));
    // Only the captions are translated here; the values above them belong to refresh().
    m_accountCaption->setText(NTR("Account"));
    m_expireCaption->setText(NTR("Expire Date"));
    for (SideEntry *e : m_entries)
        e->retranslate();
    m_logout->retranslate();
}

void SideMenu::changeEvent(QEvent *event)
{
    // SideEntry does not handle this event itself, so its text is renewed only through this call.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace nuvexa::gui
