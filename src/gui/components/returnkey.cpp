#include "gui/components/returnkey.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace nuvexa::gui::returnkey {

namespace {

// Watches every key pressed in the application: the key goes to the widget with the focus and,
// when that one leaves it, to its parents up to the dialog, so no watch on the dialog alone sees
// a press that a focused button takes.
class RepeatsInert : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat() || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter))
            return false;
        if (!qobject_cast<QDialog *>(static_cast<QWidget *>(watched)->window()))
            return false;
        key->accept();
        return true;
    }
};

}  // namespace

void actOnFreshPress()
{
    static QPointer<RepeatsInert> watch;
    QCoreApplication *app = QCoreApplication::instance();
    if (watch || !app)
        return;
    watch = new RepeatsInert;
    watch->setParent(app);  // goes with the application
    app->installEventFilter(watch);
}

}  // namespace nuvexa::gui::returnkey
