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
        if (!key->isAutoRepeat()) {
            m_releasedAt = m_held ? key->timestamp() : 0;
            m_held = false;
        }
        return QObject::eventFilter(watched, event);
    }
    // A press stamped as the release before it is the key still held (events made without a
    // time, 0, are never taken for one).
    const bool stampedRepeat = !key->isAutoRepeat() && m_releasedAt != 0 && key->timestamp() == m_releasedAt;
    m_releasedAt = 0;
    if ((key->isAutoRepeat() && m_held) || stampedRepeat) {
        m_held = true;
        return true;  // one press per stroke, as a click
    }
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid() || !m_press || !m_press(current))
        return QObject::eventFilter(watched, event);
    m_held = true;
    return true;
}

}  // namespace nuvexa::gui
