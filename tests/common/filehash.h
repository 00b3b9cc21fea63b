#pragma once
// A file's SHA-256 as hex, to compare what arrived with what was sent; empty when unreadable.
#include <QByteArray>
#include <QString>

namespace nuvexa::test {

QByteArray sha(const QString &path);

}  // namespace nuvexa::test
