#pragma once
// Outcomes of one kind that no dialog shows any more (their dialog closed while the call ran),
// shown over the main window in an OutcomesBox: each line goes into the box that is open, so
// none replaces another; once the box is closed, the next line opens a new one where it stood.
#include "gui/components/outcomesbox.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace nuvexa::gui {

class LateOutcomes : public QObject {
    Q_OBJECT
public:
    // Lives as long as `window`. Each box gets `boxName` as its object name; `closed` runs each
    // time one closes (the view lowers the model's alert there).
    LateOutcomes(QWidget *window, const QString &boxName, std::function<void()> closed = {});

    // `error`: the line tells a failure (see OutcomesBox).
    void add(const QString &line, bool error = true);
    // The box open now; null when none is.
    OutcomesBox *box() const { return m_box; }

private:
    QWidget *m_window;
    QString m_boxName;
    std::function<void()> m_closed;
    QPointer<OutcomesBox> m_box;
    std::optional<QPoint> m_at;  // where the last box stood
};

}  // namespace nuvexa::gui
