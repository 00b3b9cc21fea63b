#include "gui/components/destroyedwindow.h"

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

}  // namespace nuvexa::gui
