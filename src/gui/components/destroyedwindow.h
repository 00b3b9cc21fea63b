#pragma once
// Another program may destroy a window of ours outright (xdotool windowclose, a tool of the
// desktop) instead of asking it to close; Qt then keeps its widget for shown. The X server's
// word of it, read from a native event.
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QWidget>

namespace nuvexa::gui {

// The window the native event says was destroyed; 0 when it says nothing of the kind.
WId destroyedWindow(const QByteArray &eventType, const void *message);

// While it lives, closes `window` as its close button would once another program has destroyed
// its native window: everything that follows the window's close then runs as for any close.
class CloseWhenDestroyed : public QAbstractNativeEventFilter {
public:
    explicit CloseWhenDestroyed(QWidget *window);
    CloseWhenDestroyed(const CloseWhenDestroyed &) = delete;
    CloseWhenDestroyed &operator=(const CloseWhenDestroyed &) = delete;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;

private:
    QWidget *m_window;
};

}  // namespace nuvexa::gui
