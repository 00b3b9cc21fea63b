#pragma once
// The one rule for the session id and token, wherever they come from (a sign-in or refresh
// reply, the secret store): they travel in a Cookie header and in request bodies, so a value is
// taken only when every character is a cookie octet (printable ASCII without space, '"', ',', ';'
// and backslash). Anything else is no session: it is never put into a header or cookie.
#include <QStringView>

namespace nuvexa {

bool isSessionValue(QStringView value);

}  // namespace nuvexa
