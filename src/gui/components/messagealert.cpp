#include "gui/components/messagealert.h"

#include "core/app/localization.h"
#include "gui/components/returnkey.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>

namespace nuvexa::gui {

namespace {

// A box sizes itself to its text: a short one ("Added") made it so narrow that the window
// manager cut the title in its frame to "…". The box keeps room for the title beside the frame's
// icon and buttons, and a width a short message reads well in.
void keepTitleRoom(QMessageBox *box)
{
    constexpr int kLeast = 300;
    constexpr int kFrameButtonsRoom = 160;
    QFont bold = box->font();
    bold.setBold(true);
    const int width = std::max(kLeast, QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + kFrameButtonsRoom);
    // The box sets its own fixed size from its layout: the room goes into the layout.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

}  // namespace

QString MessageAlert::shownText(const QString &message) { return localized(message); }

QPointer<QMessageBox> MessageAlert::open(QWidget *parent, const QString &message, std::function<void()> onClosed,
                                         QPointer<QMessageBox> reuse, Outcome outcome, FrameLanguage frame)
{
    return openShown(parent, shownText(message), std::move(onClosed), std::move(reuse), outcome, frame);
}

QPointer<QMessageBox> MessageAlert::openShown(QWidget *parent, const QString &text, std::function<void()> onClosed,
                                              QPointer<QMessageBox> reuse, Outcome outcome, FrameLanguage frame)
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
    returnkey::actOnFreshPress();
    box->setWindowTitle(frameText(N_NOOP("Message"), frame));
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    keepTitleRoom(box);
    QAbstractButton *ok = box->addButton(frameText(N_NOOP("OK"), frame), QMessageBox::DestructiveRole);
    box->setEscapeButton(ok);
    if (onClosed)
        QObject::connect(box, &QMessageBox::finished, box, [onClosed = std::move(onClosed)] { onClosed(); });
    box->open();
    return box;
}

}  // namespace nuvexa::gui
