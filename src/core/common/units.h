#pragma once
// A byte count and its short readable text ("1.50 gb"), as the account charts show amounts.
// The text does not depend on the locale or the interface language.
#include <QString>
#include <QtGlobal>

namespace nuvexa {

struct Units {
    qint64 bytes = 0;

    explicit Units(qint64 count) : bytes(count) {}

    double kilobytes() const { return double(bytes) / 1024.0; }
    double megabytes() const { return kilobytes() / 1024.0; }
    double gigabytes() const { return megabytes() / 1024.0; }

    // Bytes below 1 KiB, then kb, mb and gb with two decimals (no larger unit); negative
    // counts are shown in bytes with their sign.
    QString getReadableUnit() const;
};

}  // namespace nuvexa
