#include "gui/components/placeholderpages.h"

#include "core/app/localization.h"

namespace nuvexa::gui {

// Both follow the system's language, not the in-application setting.
TabSearch::TabSearch(QWidget *parent)
    : QLabel(LocalizationService::shared().systemLookup(QStringLiteral("Hello, search here!")), parent)
{
    setAlignment(Qt::AlignCenter);
}

TabSetting::TabSetting(QWidget *parent)
    : QLabel(LocalizationService::shared().systemLookup(QStringLiteral("Hello, setting here!")), parent)
{
    setAlignment(Qt::AlignCenter);
}

}  // namespace nuvexa::gui
