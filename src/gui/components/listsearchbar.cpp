/*
 * Puts a line edit and an icon on a rounded background painted by the frame itself. The edit's
 * text is the only copy of the search kept here: typing and setSearch both change it, and its
 * textChanged goes out as searchChanged either way. A language change sets the placeholder again.
 */
#include "gui/components/listsearchbar.h"

#include "core/app/localization.h"
#include "gui/components/symbols.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace nuvexa::gui {

ListSearchBar::ListSearchBar(QWidget *parent) : QFrame(parent), m_icon(new QLabel(this)), m_edit(new QLineEdit(this))
{
    setObjectName(QStringLiteral("ListSearchBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(5);
    m_icon->setPixmap(symbolPixmap(QStringLiteral("magnifyingglass"), QColor(Qt::gray), 16));
    m_edit->setFrame(false);
    m_edit->setClearButtonEnabled(true);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = m_edit->palette();
    // Transparent, so that the rounded background from paintEvent shows behind the text.
    pal.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(pal);
    row->addWidget(m_icon);
    row->addWidget(m_edit, 1);
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &ListSearchBar::searchChanged);
    retranslate();
}

QString ListSearchBar::search() const { return m_edit->text(); }

void ListSearchBar::setSearch(const QString &text)
{
    // An owner may hand back the text it just got from searchChanged: setting it again would move
    // the cursor to the end and clear the undo history while the user types.
    if (text != m_edit->text())
        m_edit->setText(text);
}

void ListSearchBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QFrame::changeEvent(event);
}

void ListSearchBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Base));
    p.drawRoundedRect(rect(), 10, 10);
}

void ListSearchBar::retranslate() { m_edit->setPlaceholderText(NTR("Search")); }

}  // namespace nuvexa::gui
