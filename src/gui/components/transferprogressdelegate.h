#pragma once
// The status block of a transfer row, painted (no widget per row): the state in words over a
// progress bar, and the row's buttons (its main action and "Cancel") over the progress text.
// A bar whose size is unknown (ProgressRole -1) is drawn busy. It reads only the transfer-row
// roles (transfers/transferroles.h), so it serves running downloads and uploads alike; a row
// without a main action draws the bar and the text across the whole cell. On the current row of
// a list that has the keyboard focus, the button Space presses carries a focus mark (the view
// moves it with Left and Right: focusedAction).
#include "gui/components/paintedtext.h"

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <optional>

namespace nuvexa::gui {

class TransferProgressDelegate : public QStyledItemDelegate, public PaintsCellTexts {
    Q_OBJECT
    Q_INTERFACES(nuvexa::gui::PaintsCellTexts)
public:
    enum class Action { Primary, Cancel };
    Q_ENUM(Action)

    explicit TransferProgressDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the buttons of a cell are (empty when the row has no such button).
    QRect buttonRect(Action action, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QRect barRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The state line, the progress text and the button labels where paint puts them.
    QList<PaintedText> paintedTexts(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The button of the current row that the keyboard is on (Space presses it), marked while
    // the view has the focus. Cancel where the row offers none is its main button.
    void setFocusedAction(Action action) { m_focusedAction = action; }
    Action focusedAction() const { return m_focusedAction; }
    // The button the mark is on in the row of `index`, none when it carries no mark.
    std::optional<Action> markedAction(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    // The moving chunk of busy bars, 0..99; the view advances it while a busy bar shows.
    void setBusyPhase(int phase) { m_busyPhase = phase % 100; }
    int busyPhase() const { return m_busyPhase; }

    // Height of one row of the block (two lines of text and controls).
    static int blockHeight(const QFontMetrics &fm);

signals:
    // A button was pressed and released on the same row.
    void actionClicked(const QModelIndex &index, nuvexa::gui::TransferProgressDelegate::Action action);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // Over "Cancel": the keys that press it.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    // Where each part of a cell goes, and the texts drawn there.
    struct Layout {
        QRect stateText, reasonText, bar, primary, cancel, progressText;
        QString state;  // the state in words (and a dash before a failure's reason)
        QString reason;  // why it failed; empty otherwise
        bool failed = false;
        QString primaryText, cancelText, progress;
    };
    Layout layout(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void drawButton(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect, const QString &text,
                    bool sunken, bool focused) const;

    int m_busyPhase = 0;
    QPersistentModelIndex m_pressedIndex;
    Action m_pressedAction = Action::Primary;
    Action m_focusedAction = Action::Primary;
};

}  // namespace nuvexa::gui
