#include "gui/components/lateoutcomes.h"

#include "core/operations/operation.h"
#include "gui/components/messagealert.h"
#include "gui/components/servicename.h"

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
        });
        // Beside the window, never over the work the user moved on to.
        box->show();
    }
    m_box->addLine(line, error);
}

WindowOutcomes::WindowOutcomes(QWidget *window) : nuvexa::LateOutcomes(window), m_window(window)
{
    setObjectName(QStringLiteral("windowOutcomes"));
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
    if (!kept)
        kept = new OutcomeLines(m_window, kind + QStringLiteral("Outcomes"));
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
