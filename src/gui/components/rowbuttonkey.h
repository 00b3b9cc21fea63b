#pragma once
// Space on the current row of an item view presses the row's main button, as a click on it does:
// for lists that paint their row buttons in a delegate, where no button widget can take the
// focus. Ctrl+Space is left to the view, which toggles the row's selection with it; a held Space
// presses once. Qt on X may report a held key's repeat as a release and a press with the same
// time stamp rather than as an auto-repeat: such a pair is a repeat too. Rows without such a button take Space as the
// view always does.
//
//   RowButtonKey::install(view, [](const QModelIndex &row) { ...; return pressed; });
#include <QModelIndex>
#include <QObject>
#include <functional>

class QAbstractItemView;

namespace nuvexa::gui {

class RowButtonKey : public QObject {
    Q_OBJECT
public:
    // Presses the button of the row of `current` (the view's current index, in whatever column);
    // false when that row has no button to press.
    using Press = std::function<bool(const QModelIndex &current)>;

    // Watches the keys of `view`; the watch lives as long as the view.
    static RowButtonKey *install(QAbstractItemView *view, Press press);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    RowButtonKey(QAbstractItemView *view, Press press);
    QAbstractItemView *m_view;
    Press m_press;
    bool m_held = false;  // Space went to a button and is still down
    // The time stamp of the release that ended a press on a button (0: none since)
    quint64 m_releasedAt = 0;
};

}  // namespace nuvexa::gui
