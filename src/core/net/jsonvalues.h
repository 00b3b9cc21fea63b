#pragma once
// Reading loosely typed reply members: the service sends numbers as JSON numbers or as texts.
#include <QJsonValue>
#include <QString>
#include <optional>

namespace nuvexa {

// A JSON number with an integral value that a double holds exactly (|n| <= 2^53).
std::optional<qint64> jsonInteger(const QJsonValue &v);
// A text as it is, or an integral number as its decimal text; anything else has no text.
std::optional<QString> jsonText(const QJsonValue &v);
// What a diagnostic line may say of a reply: its kind and member names or item count, never
// the values (they can carry links, names and session data).
QString jsonShape(const QJsonValue &v);

}  // namespace nuvexa
