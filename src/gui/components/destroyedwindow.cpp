#include "gui/components/destroyedwindow.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

namespace nuvexa::gui {

WId destroyedWindow(const QByteArray &eventType, const void *message)
{
    if (eventType != "xcb_generic_event_t")
        return 0;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY)
        return 0;
    return reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window;
}

CloseWhenDestroyed::CloseWhenDestroyed(QWidget *window) : m_window(window)
{
    // The filter leaves the application with this object (the base class's destructor).
    QCoreApplication::instance()->installNativeEventFilter(this);
}

bool CloseWhenDestroyed::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    const WId own = m_window->internalWinId();
    // Queued: the close runs from the event loop, not from inside the platform's event handling.
    if (own && destroyedWindow(eventType, message) == own)
        QMetaObject::invokeMethod(m_window, &QWidget::close, Qt::QueuedConnection);
    return false;
}

}  // namespace nuvexa::gui
