#include "gui/components/rowbuttonkey.h"

#include <QAbstractItemView>
#include <QKeyEvent>

namespace nuvexa::gui {

RowButtonKey::RowButtonKey(QAbstractItemView *view, Press press)
    : QObject(view),
      m_view(view),
      m_press(std::move(press))
{
    setObjectName(QStringLiteral("rowButtonKey"));
    view->installEventFilter(this);
}

RowButtonKey *RowButtonKey::install(QAbstractItemView *view, Press press)
{
    return view ? new RowButtonKey(view, std::move(press)) : nullptr;
}

bool RowButtonKey::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Space || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::KeyRelease) {
        if (!key->isAutoRepeat())
            m_held = false;
        return QObject::eventFilter(watched, event);
    }
    if (key->isAutoRepeat() && m_held)
        return true;  // one press per stroke, as a click
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid() || !m_press || !m_press(current))
        return QObject::eventFilter(watched, event);
    m_held = true;
    return true;
}

}  // namespace nuvexa::gui
