#pragma once
// The main window's small model: turns the language announcement into a change that redraws.
#include <QObject>
#include <QString>

namespace nuvexa {

class HomeViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
    Q_PROPERTY(bool isLanguageChange READ isLanguageChange NOTIFY isLanguageChangeChanged)
public:
    explicit HomeViewModel(QObject *parent = nullptr);
    QString currentTab() const { return m_currentTab; }
    void setCurrentTab(const QString &t);
    bool isLanguageChange() const { return m_isLanguageChange; }

    // Registers for language announcements; repeated calls do not add more registrations.
    void changeLanguageObservable();

public slots:
    void showAlertChangeLanguage();

signals:
    void currentTabChanged();
    void isLanguageChangeChanged();

private:
    QString m_currentTab = QStringLiteral("file-manager");
    bool m_isLanguageChange = false;
    bool m_observing = false;
};

}  // namespace nuvexa
