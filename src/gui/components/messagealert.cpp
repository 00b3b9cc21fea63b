#include "gui/components/messagealert.h"

#include "core/app/localization.h"

#include <QPushButton>

namespace nuvexa::gui {

QString MessageAlert::shownText(const QString &message) { return localized(message); }

QPointer<QMessageBox> MessageAlert::open(QWidget *parent, const QString &message, std::function<void()> onClosed,
                                         QPointer<QMessageBox> reuse, Outcome outcome)
{
    return openShown(parent, shownText(message), std::move(onClosed), std::move(reuse), outcome);
}

QPointer<QMessageBox> MessageAlert::openShown(QWidget *parent, const QString &text, std::function<void()> onClosed,
                                              QPointer<QMessageBox> reuse, Outcome outcome)
{
    const QMessageBox::Icon icon = outcome == Outcome::Error ? QMessageBox::Warning : QMessageBox::Information;
    if (reuse && reuse->isVisible()) {
        reuse->setIcon(icon);
        reuse->setText(text);
        return reuse;
    }
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("messageAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(icon);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(NTR("Message"));
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    QAbstractButton *ok = box->addButton(NTR("OK"), QMessageBox::DestructiveRole);
    box->setEscapeButton(ok);
    if (onClosed)
        QObject::connect(box, &QMessageBox::finished, box, [onClosed = std::move(onClosed)] { onClosed(); });
    box->open();
    return box;
}

}  // namespace nuvexa::gui
