#pragma once
// One file operation of the browser models, as a test reads it: the names of the four members
// the models give each operation (read through their properties by name) and the path its
// request goes to.
//
//   const OpProbe p = OpProbe::of(FileOperations::Rename);
//   QVERIFY(!model.property(p.busy).toBool());
//   fixture.reply(p.route.toStdString(), 200, refusal);
#include "core/browser/fileoperations.h"

#include <QByteArray>

namespace nuvexa::test {

struct OpProbe {
    QByteArray busy, error, alert, message, route;

    // Empty names for an action that is no file operation.
    static OpProbe of(FileOperations::Action op);
};

}  // namespace nuvexa::test
