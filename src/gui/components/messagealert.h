#pragma once
// The one way a view shows the result of an operation: a window-modal "Message" box with the
// text as plain text and one "OK" button, opened with open() (never a nested event loop). Its
// icon follows the outcome: a warning for an error, information otherwise.
// Fixed texts ("Connection error", "Server error", ...) are translated; the service's own
// messages pass through unchanged, since an unknown text comes back as it is.
#include "gui/components/dialogparts.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace nuvexa::gui {

class MessageAlert {
public:
    // Whether the outcome shown is an error (callers that cannot tell leave it an error).
    enum class Outcome { Error, NotError };

    // Opens a box over `parent`. `onClosed` runs once when it closes, whichever way (OK,
    // Escape, the close button): the view lowers its alert flag there. When `reuse` still
    // shows a box, its text and icon are replaced instead of stacking a second box. `frame`:
    // whose language the title "Message" and "OK" are in.
    static QPointer<QMessageBox> open(QWidget *parent, const QString &message, std::function<void()> onClosed = {},
                                      QPointer<QMessageBox> reuse = {}, Outcome outcome = Outcome::Error,
                                      FrameLanguage frame = FrameLanguage::Interface);
    // The same with `text` shown exactly as given: a text already in the user's language, or the
    // service's own words (OperationReport::shownText gives it for an outcome).
    static QPointer<QMessageBox> openShown(QWidget *parent, const QString &text, std::function<void()> onClosed = {},
                                           QPointer<QMessageBox> reuse = {}, Outcome outcome = Outcome::Error,
                                           FrameLanguage frame = FrameLanguage::Interface);
    // The text as shown: fixed texts translated into the current language.
    static QString shownText(const QString &message);
};

}  // namespace nuvexa::gui
