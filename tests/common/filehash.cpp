/*
 * Streams the open file through SHA-256 instead of loading it whole, so large transfers can be
 * compared too.
 */
#include "filehash.h"

#include <QCryptographicHash>
#include <QFile>

namespace nuvexa::test {

QByteArray sha(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

}  // namespace nuvexa::test
