/*
 * Judges a value one UTF-16 unit at a time: "ab1" passes, "a;b" and an empty value fail.
 */
#include "core/app/sessionvalues.h"

namespace nuvexa {

bool isSessionValue(QStringView value)
{
    if (value.isEmpty())
        return false;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7f || u == u'"' || u == u',' || u == u';' || u == u'\\')
            return false;
    }
    return true;
}

}  // namespace nuvexa
