/*
 * Filters a name one UTF-16 unit at a time, keeping the other characters in their order.
 */
#include "core/app/shownname.h"

#include <algorithm>

namespace nuvexa {

namespace {

bool isBidiControl(char16_t c)
{
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f || c == 0x061c;
}

}  // namespace

QString shownName(const QString &name)
{
    // A name with none of them returns as a shared copy, unbuilt.
    if (std::none_of(name.cbegin(), name.cend(), [](QChar c) { return isBidiControl(c.unicode()); }))
        return name;
    QString out;
    out.reserve(name.size());
    for (QChar c : name)
        if (!isBidiControl(c.unicode()))
            out.append(c);
    return out;
}

}  // namespace nuvexa
