#include "core/common/searchkey.h"

namespace nuvexa {

QString searchKey(const QString &text)
{
    // Composed after lower-casing: a lower-cased letter may take a combining mark that composes.
    return text.toLower().normalized(QString::NormalizationForm_C);
}

}  // namespace nuvexa
