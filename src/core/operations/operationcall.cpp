/*
 * Takes a call from its start to its single end and decides who hears of it. An outcome comes in
 * through finish() or gathers from parts, then passes conclude(), which gives the work counts back
 * to the operation, and announce(), which emits or presents it and schedules the deletion. Each
 * part adds one count, given back in endPart(); the last end after close() concludes the call.
 * Receivers run inside the emits and may end or abandon the call, so state is settled before an
 * outcome is told and m_busy is read again afterwards.
 */
#include "core/operations/operationcall.h"

#include "core/app/localization.h"
#include "core/operations/lateoutcomes.h"
#include "core/operations/operation.h"

#include <utility>

namespace nuvexa {

OperationCall::OperationCall(Operation *operation, quint64 round, bool localStep)
    : QObject(operation),
      m_operation(operation),
      m_round(round),
      m_localStep(localStep)
{}

void OperationCall::abandon()
{
    // Cleared so that tell() and announce() turn to the presenter. The disconnect also cuts
    // destroyed(), but a Part still notices the call's deletion, since QPointer needs no signal.
    m_followed = false;
    disconnect(this, nullptr, nullptr, nullptr);
}

void OperationCall::setLateOutcomes(LateOutcomes *presenter, const QString &kind)
{
    m_late = presenter;
    m_lateKind = kind;
}

void OperationCall::finish(const OperationResult &result)
{
    // Only a local step can be ended from here; on the call of a request this does nothing.
    if (m_busy && m_localStep)
        conclude(result, true);
}

void OperationCall::report(const OperationResult &result)
{
    if (m_busy)
        tell(result);
}

void OperationCall::tell(const OperationResult &result)
{
    if (m_followed) {
        // Kept before the emit, as a receiver may abandon the call in it; announce() then knows
        // not to present a second success.
        m_successTold = m_successTold || result.ok;
        emit progressed(result);
    } else if (m_late) {
        m_late->present(m_lateKind, result);
    }
}

// ---- parts

bool OperationCall::Part::isLive() const
{
    // The QPointer is null for a default Part and after the call is deleted, so both read as not
    // live.
    const OperationCall *call = m_call.data();
    return call && call->m_busy && call->m_parts && m_index < call->m_parts->ended.size()
        && !call->m_parts->ended[m_index];
}

void OperationCall::Part::end(const OperationResult &result) const
{
    if (isLive())
        m_call->endPart(m_index, result);
}

OperationCall::Part OperationCall::addPart()
{
    if (!m_localStep || !m_busy || (m_parts && m_parts->closed))
        return {};
    if (!m_parts)
        m_parts = std::make_unique<Parts>();
    Part part;
    part.m_call = this;
    // The index is the part's slot in `ended`. Slots are only appended, so it stays valid as long
    // as the call does.
    part.m_index = quint32(m_parts->ended.size());
    m_parts->ended.push_back(false);
    ++m_parts->open;
    m_operation->addWork();
    return part;
}

void OperationCall::close(const OperationResult &whenAllSucceeded)
{
    if (!m_localStep || !m_busy)
        return;
    // A call closed without a part still needs this state: concludeIfComplete() looks there for
    // the closed flag and the outcome.
    if (!m_parts)
        m_parts = std::make_unique<Parts>();
    if (m_parts->closed)
        return;
    m_parts->closed = true;
    m_parts->whenAllSucceeded = whenAllSucceeded;
    // Nothing left to wait for: the call ends once its starter holds it.
    if (m_parts->open == 0)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // finish() or a drop may have come before this queued turn, and a second
                // conclude() would give the counts back twice.
                if (m_busy)
                    concludeIfComplete();
            },
            Qt::QueuedConnection);
}

void OperationCall::endPart(quint32 index, const OperationResult &result)
{
    Parts &parts = *m_parts;
    // Marked before anything is told, so a receiver that ends the same part again finds it no
    // longer live.
    parts.ended[index] = true;
    --parts.open;
    m_operation->endWork(m_round, 1);
    if (!result.ok) {
        parts.failed = true;
        // Failures "A", "B", "A" leave the lines A and B; the repeated one still marks the call as
        // failed.
        const bool newLine = !result.message.isEmpty() && !parts.seen.contains(result.message);
        if (newLine) {
            parts.seen.insert(result.message);
            parts.lines.append(result.message);
            parts.allFromService = parts.allFromService && result.fromService;
            if (parts.lines.size() == 1)
                parts.single = result;
        }
        // A receiver may finish, drop or abandon the call here.
        if (newLine)
            tell(result);
        else if (!m_followed && m_late && !result.about.isEmpty())
            m_late->present(m_lateKind, result);
    }
    if (m_busy)
        concludeIfComplete();
}

void OperationCall::concludeIfComplete()
{
    // A failure passes presentLate as false, because its lines were told one by one as the parts
    // ended.
    if (m_parts && m_parts->closed && m_parts->open == 0)
        conclude(gathered(), !m_parts->failed);
}

QStringList OperationCall::failures() const
{
    if (!m_parts)
        return {};
    QStringList lines = m_parts->lines;
    if (!m_parts->closingLine.isEmpty())
        lines.append(m_parts->closingLine);
    return lines;
}

void OperationCall::setClosingLine(const QString &line)
{
    // Kept with the parts, so a line given before the first addPart() or close() has no place to
    // go and is ignored.
    if (m_parts)
        m_parts->closingLine = line;
}

QString OperationCall::notStartedLine(int count, Language language)
{
    // The number goes in after the lookup, so the text is looked up with its placeholder.
    return localized(QString::fromUtf8(N_NOOP("Files not started: %1")), language).arg(count);
}

// With four live parts, the closing line counts 4, three parts are ended silently here and the
// fourth goes through endPart(). That tells the message once and checks once whether the call is
// complete.
void OperationCall::endStopped(const QList<Part> &parts, const OperationResult &why, Language language)
{
    if (!m_busy || !m_parts)
        return;
    std::vector<quint32> stopped;
    stopped.reserve(size_t(parts.size()));
    for (const Part &part : parts)
        if (part.m_call == this && part.isLive())
            stopped.push_back(part.m_index);
    if (stopped.empty())
        return;
    // The count stands before the message is told, so whoever shows the message shows it too.
    m_parts->closingLine = notStartedLine(int(stopped.size()), language);
    const quint32 last = stopped.back();
    stopped.pop_back();
    for (quint32 index : stopped)
        m_parts->ended[index] = true;
    m_parts->open -= int(stopped.size());
    m_parts->failed = true;
    if (!stopped.empty())
        m_operation->endWork(m_round, int(stopped.size()));
    OperationResult said = why;
    said.about.clear();  // about the batch, not one of its files
    // Without a text, endPart() would add no line and tell the starter nothing.
    if (said.message.isEmpty())
        said = OperationResult::failure(QString::fromLatin1(outcome::ServerError));
    endPart(last, said);
}

OperationResult OperationCall::gathered() const
{
    const Parts &parts = *m_parts;
    if (!parts.failed)
        return parts.whenAllSucceeded.value_or(OperationResult::success());
    // The closing line is this program's own text, so the joined message no longer counts as the
    // service's words.
    if (!parts.closingLine.isEmpty()) {
        OperationResult r = parts.lines.size() == 1 ? parts.single : OperationResult::failure(QString());
        r.message = failures().join(QLatin1Char('\n'));
        r.fromService = false;
        return r;
    }
    if (parts.lines.isEmpty())
        return OperationResult::failure(QString::fromLatin1(outcome::ServerError));
    if (parts.lines.size() == 1)
        return parts.single;
    return {false, parts.lines.join(QLatin1Char('\n')), parts.allFromService};
}

// ---- ends

void OperationCall::conclude(const OperationResult &result, bool presentLate)
{
    // The call's own count and those of the parts still open.
    const int open = m_parts ? std::exchange(m_parts->open, 0) : 0;
    // With two parts open this gives back 3. It comes before announce(), so whoever receives the
    // outcome finds the counts already returned.
    m_operation->endWork(m_round, 1 + open);
    m_operation->untrack(this);
    announce(result, presentLate);
}

void OperationCall::announce(const OperationResult &result, bool presentLate)
{
    // Lowered before the first emit, so a receiver that calls finish() or ends a part changes
    // nothing.
    m_busy = false;
    emit busyChanged(false);
    // A success its starter was told already says nothing new once the starter let the call go.
    if (m_followed)
        emit finished(result);
    else if (m_late && presentLate && !(result.ok && m_successTold))
        m_late->present(m_lateKind, result);
    else if (m_late && !result.ok && !closingLine().isEmpty())
        m_late->present(m_lateKind, OperationResult::failure(closingLine()));  // after the lines
    // Not deleted directly, since a receiver or a method of this call may still be on the stack.
    deleteLater();
}

// Unlike conclude(), this neither returns counts nor untracks the call.
void OperationCall::drop()
{
    m_busy = false;
    if (m_parts)
        m_parts->open = 0;  // the operation let go of their counts
    emit busyChanged(false);
    emit dropped();
    deleteLater();
}

}  // namespace nuvexa
