#pragma once
// Where a call's outcome goes once its starter let it go (a dialog closed or cancelled while its
// call still ran): a presenter at the level of the window, given to the call when it starts (by
// its operation, Operation::setLateOutcomes, or on the call itself), so that nothing has to ask
// later whether anybody still follows the call. It shows what no starter shows any more; the
// model's published flags are not its business.
#include "core/operations/operationcall.h"

#include <QObject>
#include <QString>

namespace nuvexa {

class LateOutcomes : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // One outcome of an abandoned call, in the order they came: each report and each new
    // failure line of its parts (each failure that names what it is about, even one without
    // text), then its end. Only what the user has not seen comes: a call made of parts that ends
    // in failure presents no end (its lines came one by one already, those before the
    // abandonment to its starter), nor does a success its starter was told before it let the
    // call go. `kind` names the box the call belongs to ("download", "upload", "file", ...).
    virtual void present(const QString &kind, const nuvexa::OperationResult &result) = 0;
};

}  // namespace nuvexa
