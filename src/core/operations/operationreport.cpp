/*
 * Turns results into the message, error and alert that a model publishes. Outcomes go through
 * setters that emit on a change only, and acknowledge() clears the message and the alert but keeps
 * the error flag. The busy flag is the operation's own, which setBusy() can hold up.
 */
#include "core/operations/operationreport.h"

namespace nuvexa {

namespace {
const char *const kSuccess = N_NOOP("Success");
}  // namespace

OperationReport::OperationReport(QObject *parent, Operation *operation, LanguageSource language)
    : QObject(parent),
      m_operation(operation),
      m_language(std::move(language))
{
    if (m_operation)
        connect(m_operation, &Operation::busyChanged, this, &OperationReport::busyChanged);
}

bool OperationReport::busy() const { return m_operation && m_operation->busy(); }

QString OperationReport::shownText(const OperationResult &result, Language language)
{
    if (result.fromService)
        return result.message;
    if (result.message.isEmpty())
        return result.ok ? localized(QString::fromLatin1(kSuccess), language) : QString();
    return localized(result.message, language);
}

QString OperationReport::shownText(const OperationResult &result) const
{
    // The language is asked for at each outcome; the stored message is finished text and does not
    // follow a later change.
    return shownText(result, m_language ? m_language() : LocalizationService::shared().language());
}

void OperationReport::setOutcome(const OperationResult &result)
{
    // The message goes first, so a receiver of errorChanged() already reads the new text.
    setMessage(shownText(result));
    setError(!result.ok);
}

void OperationReport::raise(const OperationResult &result)
{
    setOutcome(result);
    // Set directly, since setAlert() stays silent when the alert is already up.
    m_alert = true;
    emit alertChanged();
}

void OperationReport::record(const OperationResult &result) { setOutcome(result); }

bool OperationReport::acknowledge()
{
    setMessage(QString());
    setAlert(false);
    return !m_error;
}

void OperationReport::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}

void OperationReport::setError(bool error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}

void OperationReport::setAlert(bool alert)
{
    if (m_alert == alert)
        return;
    m_alert = alert;
    emit alertChanged();
}

void OperationReport::setBusy(bool busy)
{
    if (!m_operation)
        return;
    // One hold at most: raising twice begins once, and the hold is emptied before end() runs, so
    // it cannot be ended twice.
    if (busy && !m_hold)
        m_hold = m_operation->begin();
    else if (!busy && m_hold)
        m_operation->end(*std::exchange(m_hold, std::nullopt));
}

}  // namespace nuvexa
