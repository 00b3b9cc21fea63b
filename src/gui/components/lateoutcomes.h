#pragma once
// Outcomes that no dialog shows any more (their dialog closed while the call ran), shown over
// the main window. `OutcomeLines` is one kind's box: each line goes into the box that is open,
// so none replaces another; once the box is closed, the next line opens a new one where it
// stood. `WindowOutcomes` is the window's presenter of abandoned calls (nuvexa::LateOutcomes):
// one OutcomeLines per kind, made on the kind's first outcome. A box comes up without taking the
// keyboard from what the user is doing, over the window that is active then (a dialog open over
// the main window included; once that dialog closes, over the main window, the boxes in their
// order), and never on top of another open box: it stands offset from the newest one. A line
// added to an open box brings it over the window active then, still without the keyboard. F6 in
// any window of the client (a window-modal dialog's too), or a click on the box, brings the
// newest open box forward with the focus.
#include "core/operations/lateoutcomes.h"
#include "gui/components/outcomesbox.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QEvent;
class QWidget;

namespace nuvexa::gui {

class OutcomeLines : public QObject {
    Q_OBJECT
public:
    // Lives as long as `window`. Each box gets `boxName` as its object name; `closed` runs each
    // time one closes.
    OutcomeLines(QWidget *window, const QString &boxName, std::function<void()> closed = {});

    // `error`: the line tells a failure (see OutcomesBox).
    void add(const QString &line, bool error = true);
    // Where a new box goes, given where this kind's last one stood (none: never opened here):
    // a place for its frame's top left corner, or none to centre it over the active window.
    void setPlacement(std::function<std::optional<QPoint>(std::optional<QPoint> last)> place)
    {
        m_place = std::move(place);
    }
    // The box open now; null when none is.
    OutcomesBox *box() const { return m_box; }

signals:
    // A box was opened, or closed.
    void boxOpened(OutcomesBox *box);
    void boxClosed();

private:
    QWidget *m_window;
    QString m_boxName;
    std::function<void()> m_closed;
    QPointer<OutcomesBox> m_box;
    std::optional<QPoint> m_at;  // where the last box stood
    std::function<std::optional<QPoint>(std::optional<QPoint>)> m_place;
};

class WindowOutcomes : public nuvexa::LateOutcomes {
    Q_OBJECT
public:
    // The presenter of `window`, made on first use; it lives as long as the window.
    static WindowOutcomes *of(QWidget *window);

    // A line in the box of `kind` (object name `kind` + "Outcomes"): the outcome's text as
    // shown (a fixed text in the user's language, the service's own words as they came), after
    // what it is about ("<about>: <text>") when it names that, with the warning icon for a failure.
    // A failure without text reads "Server error"; a success without text shows nothing.
    void present(const QString &kind, const nuvexa::OperationResult &result) override;
    // The box of `kind` (made when missing); `add` on it puts a line of the caller's own.
    OutcomeLines *lines(const QString &kind);
    // The key that brings the newest open box forward and gives it the focus.
    static QKeySequence bringForwardKey();

protected:
    // The key, pressed in any window of the client while a box is open.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowOutcomes(QWidget *window);
    void bringForward();
    void updateShortcut();
    // Where a new box goes: offset from the newest open box, so that each stays in sight.
    std::optional<QPoint> placeNext(std::optional<QPoint> last) const;

    QWidget *m_window;
    QHash<QString, OutcomeLines *> m_lines;
    QList<QPointer<OutcomesBox>> m_open;  // oldest first
    bool m_watchingKey = false;
};

}  // namespace nuvexa::gui
