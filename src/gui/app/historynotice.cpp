#include "gui/app/historynotice.h"

#include "gui/components/messagealert.h"

#include "core/app/localization.h"
#include "core/store/persistencecontroller.h"

#include <QDir>

namespace nuvexa::gui {

QPointer<QMessageBox> tellHistoryMovedAside(QWidget *parent, PersistenceController &store)
{
    const QString aside = store.takeMovedAside();
    if (aside.isEmpty())
        return {};
    return MessageAlert::openShown(
        parent,
        NTR("The download and upload history could not be read. It was moved to %1 and a new history was started.")
            .arg(QDir::toNativeSeparators(aside)));
}

}  // namespace nuvexa::gui
