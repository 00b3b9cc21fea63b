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

// A whole decimal number written as text (optional sign, digits only) that fits 64 bits.
std::optional<qint64> decimalInteger(const QString &text);
// A count sent either way: a JSON number cut toward zero, or a text holding a whole decimal
// number. Anything else (missing, null, a text with other characters, an array, an object,
// a number beyond 64 bits) has no count.
std::optional<qint64> jsonCount(const QJsonValue &v);

}  // namespace nuvexa
