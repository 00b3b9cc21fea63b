/*
 * Relays the localization service's language announcement as a property change, once
 * changeLanguageObservable() has connected them.
 */
#include "core/account/homeviewmodel.h"

#include "core/app/localization.h"

namespace nuvexa {

HomeViewModel::HomeViewModel(QObject *parent) : QObject(parent) {}

void HomeViewModel::setCurrentTab(const QString &t)
{
    if (t != m_currentTab) {
        m_currentTab = t;
        emit currentTabChanged();
    }
}

void HomeViewModel::changeLanguageObservable()
{
    // A second connection would flip the flag twice per announcement, back to its old value.
    if (m_observing)
        return;
    m_observing = true;
    connect(&LocalizationService::shared(), &LocalizationService::changedLanguage, this,
            &HomeViewModel::showAlertChangeLanguage);
}

void HomeViewModel::showAlertChangeLanguage()
{
    // Neither value stands for a language; only the flip counts.
    m_isLanguageChange = !m_isLanguageChange;
    emit isLanguageChangeChanged();
}

}  // namespace nuvexa
