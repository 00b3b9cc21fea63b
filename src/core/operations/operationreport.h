#pragma once
// The outcome of one operation as a model publishes it: a message, an error flag and an alert
// flag (a result box follows the alert and its OK lowers it), with the busy flag of the
// Operation that runs the requests. A model keeps one report per operation and publishes its
// members as thin reads of it, their names and NOTIFY signals its own:
//
//     Q_PROPERTY(bool isRenameError READ isRenameError NOTIFY isRenameErrorChanged)
//     bool isRenameError() const { return m_rename->error(); }
//     ...
//     connect(m_rename, &OperationReport::errorChanged, this, &Model::isRenameErrorChanged);
//
// The text shown. One rule for every model: a result's fixed text ("Connection error",
// "Server error", "Success", ...) is looked up in the user's language; the service's own
// message (OperationResult::fromService) is shown as it came, an empty one as empty where the
// operation takes the service's words as they are (OperationResult::serviceAsSaid); any other
// success without a message reads "Success".
//
// The report describes the operation as a whole (its latest outcome, whoever started it). A
// dialog that shows the outcome of its own call follows that call (OperationCall), not this.
#include "core/app/localization.h"
#include "core/operations/operation.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <type_traits>

namespace nuvexa {

class OperationReport : public QObject {
    Q_OBJECT
public:
    using LanguageSource = std::function<Language()>;

    // `operation` (may be null) gives the busy flag. `language` is where fixed texts are looked
    // up (default: the current interface language at each outcome).
    explicit OperationReport(QObject *parent, Operation *operation = nullptr, LanguageSource language = {});

    bool busy() const;
    bool error() const { return m_error; }
    bool alert() const { return m_alert; }
    const QString &message() const { return m_message; }

    // The text shown for `result` in `language`, by the rule above.
    static QString shownText(const OperationResult &result, Language language);
    QString shownText(const OperationResult &result) const;

    // An outcome: the message (as shown), then the error flag, then the alert is raised and
    // announced, also while it is already up (a box still open takes the newer outcome).
    void raise(const OperationResult &result);
    // An outcome no result box shows: the message and the error flag only.
    void record(const OperationResult &result);
    // The result box's OK: empties the message and lowers the alert; true when the outcome was
    // not an error (the dialog under the box may close).
    bool acknowledge();

    // The published members' own setters (each announces a change only).
    void setMessage(const QString &message);
    void setError(bool error);
    void setAlert(bool alert);
    // A view may raise the busy flag before its call (a drag of rows): the flag is then held as
    // work of the operation until the view lowers it (after starting its call, which then
    // carries the flag). Needs an operation.
    void setBusy(bool busy);

    // Connects the four announcements to the model's own NOTIFY signals (a null one is left
    // out), so that its published members announce exactly as the report changes.
    template <typename Model>
    using Notify = std::type_identity_t<void (Model::*)()>;
    template <typename Model>
    void forward(Model *model, Notify<Model> busy, Notify<Model> error, Notify<Model> alert, Notify<Model> message)
    {
        if (busy)
            connect(this, &OperationReport::busyChanged, model, busy);
        if (error)
            connect(this, &OperationReport::errorChanged, model, error);
        if (alert)
            connect(this, &OperationReport::alertChanged, model, alert);
        if (message)
            connect(this, &OperationReport::messageChanged, model, message);
    }

signals:
    void busyChanged();
    void errorChanged();
    void alertChanged();
    void messageChanged();

private:
    void setOutcome(const OperationResult &result);

    Operation *m_operation;
    LanguageSource m_language;
    bool m_error = false;
    bool m_alert = false;
    QString m_message;
    std::optional<quint64> m_hold;
};

}  // namespace nuvexa
