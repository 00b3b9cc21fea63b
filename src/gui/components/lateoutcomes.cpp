#include "gui/components/lateoutcomes.h"

#include "core/operations/operation.h"
#include "gui/components/messagealert.h"
#include "gui/components/servicename.h"

#include <QPlainTextEdit>
#include <QShortcut>
#include <QWidget>

namespace nuvexa::gui {

OutcomeLines::OutcomeLines(QWidget *window, const QString &boxName, std::function<void()> closed)
    : QObject(window),
      m_window(window),
      m_boxName(boxName),
      m_closed(std::move(closed))
{}

void OutcomeLines::add(const QString &line, bool error)
{
    if (!m_box) {
        auto *box = new OutcomesBox(m_window, m_at);
        box->setObjectName(m_boxName);
        m_box = box;
        connect(box, &QDialog::finished, this, [this, box] {
            m_at = box->pos();
            if (m_closed)
                m_closed();
            emit boxClosed();
        });
        // Beside the window, never over the work the user moved on to, and without the keyboard:
        // the user may be typing, and a Return or Space meant for that would close it unread.
        box->show();
        emit boxOpened(box);
    }
    m_box->addLine(line, error);
}

WindowOutcomes::WindowOutcomes(QWidget *window)
    : nuvexa::LateOutcomes(window),
      m_window(window),
      m_bringForward(new QShortcut(bringForwardKey(), window))
{
    setObjectName(QStringLiteral("windowOutcomes"));
    m_bringForward->setObjectName(QStringLiteral("bringOutcomesForward"));
    // Only while a box is open: otherwise the key stays with the window's own widgets.
    m_bringForward->setEnabled(false);
    connect(m_bringForward, &QShortcut::activated, this, &WindowOutcomes::bringForward);
}

QKeySequence WindowOutcomes::bringForwardKey() { return QKeySequence(Qt::Key_F6); }

void WindowOutcomes::bringForward()
{
    updateShortcut();
    if (m_open.isEmpty())
        return;
    OutcomesBox *box = m_open.constLast();
    box->raise();
    box->activateWindow();
    if (!box->focusWidget())
        box->textArea()->setFocus(Qt::ActiveWindowFocusReason);
}

void WindowOutcomes::updateShortcut()
{
    m_open.removeIf([](const QPointer<OutcomesBox> &box) { return !box || !box->isVisible(); });
    m_bringForward->setEnabled(!m_open.isEmpty());
}

WindowOutcomes *WindowOutcomes::of(QWidget *window)
{
    if (!window)
        return nullptr;
    if (auto *made = window->findChild<WindowOutcomes *>(QStringLiteral("windowOutcomes"), Qt::FindDirectChildrenOnly))
        return made;
    return new WindowOutcomes(window);
}

OutcomeLines *WindowOutcomes::lines(const QString &kind)
{
    OutcomeLines *&kept = m_lines[kind];
    if (!kept) {
        kept = new OutcomeLines(m_window, kind + QStringLiteral("Outcomes"));
        connect(kept, &OutcomeLines::boxOpened, this, [this](OutcomesBox *box) {
            m_open.append(box);
            updateShortcut();
        });
        connect(kept, &OutcomeLines::boxClosed, this, &WindowOutcomes::updateShortcut);
    }
    return kept;
}

void WindowOutcomes::present(const QString &kind, const nuvexa::OperationResult &result)
{
    // A success without words tells nothing; a failure always says something, if only that the
    // service gave no reason.
    const bool noReason = result.message.isEmpty();
    if (noReason && result.ok)
        return;
    const QString message = noReason ? QString::fromLatin1(nuvexa::outcome::ServerError) : result.message;
    const QString shown = result.fromService && !noReason ? message : MessageAlert::shownText(message);
    // The link or file a line is about comes from outside: shown without bidi controls.
    const QString about = shownName(result.about);
    lines(kind)->add(about.isEmpty() ? shown : about + QStringLiteral(": ") + shown, !result.ok);
}

}  // namespace nuvexa::gui
