#include "core/uploads/refusallines.h"

namespace nuvexa {

namespace {
// Files named in the message; the others are counted.
constexpr int kNamed = 20;
}  // namespace

void RefusalLines::clear()
{
    m_named.clear();
    m_unnamed = 0;
}

void RefusalLines::add(const QString &line)
{
    if (m_named.size() < kNamed)
        m_named.append(line);
    else
        ++m_unnamed;
}

QString RefusalLines::text(Language language) const
{
    QString text = m_named.join(QLatin1Char('\n'));
    if (m_unnamed > 0)
        text += QLatin1Char('\n') + localized(QString::fromUtf8(N_NOOP("and %1 more")), language).arg(m_unnamed);
    return text;
}

}  // namespace nuvexa
