#pragma once
// The text of a burst's refused files as a message shows it: one line per file for the first
// few, then one line counting the others (the rows name them all).
#include "core/app/localization.h"

#include <QString>
#include <QStringList>

namespace nuvexa {

class RefusalLines {
public:
    void clear();
    void add(const QString &line);
    bool isEmpty() const { return m_named.isEmpty(); }
    // The lines, with "and N more" in `language` when some were left unnamed.
    QString text(Language language) const;

private:
    QStringList m_named;
    int m_unnamed = 0;
};

}  // namespace nuvexa
