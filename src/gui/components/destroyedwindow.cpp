#include "gui/components/destroyedwindow.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QList>
#include <QPointer>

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

namespace {

// The filter, found among the application's children by this name.
constexpr char kName[] = "closeDestroyedWindows";

// Closes the shown modal windows opened over `window`, innermost first, then `window` itself.
// Non-modal ones (a late outcome box) are left alone: they block nothing and are handed on.
void closeWithItsModals(const QPointer<QWidget> &window)
{
    QList<QPointer<QWidget>> over;
    for (QWidget *other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && other->isModal() && other->parentWidget()
            && other->parentWidget()->window() == window)
            over.append(other);
    for (const QPointer<QWidget> &modal : std::as_const(over))
        if (modal && modal->isVisible())
            closeWithItsModals(modal);
    // A sheet's OK may have closed it already.
    if (window && window->isVisible())
        window->close();
}

class DestroyedWindowsFilter : public QObject, public QAbstractNativeEventFilter {
public:
    explicit DestroyedWindowsFilter(QObject *application) : QObject(application)
    {
        setObjectName(QString::fromLatin1(kName));
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // The base class's destructor takes the filter off the application.

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        const WId gone = destroyedWindow(eventType, message);
        if (!gone)
            return false;
        // Qt's own windows are gone from their widgets by the time the server tells of them.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->internalWinId() == gone) {
                // Queued: the closes run from the event loop, not from inside the platform's
                // event handling.
                QMetaObject::invokeMethod(
                    this, [target = QPointer<QWidget>(window)] { closeWithItsModals(target); }, Qt::QueuedConnection);
            }
        return false;
    }
};

}  // namespace

void closeDestroyedWindows()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->findChild<QObject *>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly))
        return;
    new DestroyedWindowsFilter(app);
}

}  // namespace nuvexa::gui
