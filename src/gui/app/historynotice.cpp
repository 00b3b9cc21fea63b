#include "gui/app/historynotice.h"

#include "gui/components/messagealert.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/fs/ownfolder.h"
#include "core/net/proxyenvironment.h"
#include "core/store/persistencecontroller.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <memory>

namespace nuvexa::gui {

QPointer<QMessageBox> tellHistoryNotice(QWidget *parent, PersistenceController &store)
{
    const QString aside = QDir::toNativeSeparators(store.takeMovedAside());
    if (store.takeNotOpened()) {
        QString text = store.whyNotOpened() == PersistenceController::Unopened::NoPermissions
            ? NTR("The download and upload history could not be opened: its folder %1 is on a disk that keeps no "
                  "file permissions, so the history could not be kept private to you. Downloads and uploads "
                  "finished in this session will not be saved to it.")
                  .arg(QDir::toNativeSeparators(QFileInfo(store.filePath()).absolutePath()))
            : NTR("The download and upload history could not be opened. Downloads and uploads finished in this "
                  "session will not be saved to it.");
        if (!aside.isEmpty())
            text += QLatin1Char(' ') + NTR("The damaged history was moved to %1.").arg(aside);
        return MessageAlert::openShown(parent, text);
    }
    if (aside.isEmpty())
        return {};
    return MessageAlert::openShown(
        parent,
        NTR("The download and upload history could not be read. It was moved to %1 and a new history was started.")
            .arg(aside));
}

QPointer<QMessageBox> tellRecordsWaiting(QWidget *parent, PersistenceController &store, QPointer<QMessageBox> shown)
{
    const int waiting = store.recordsWaiting();
    if (waiting <= 0) {
        // Nothing waits any more: a box still open would go on counting what is gone.
        if (shown && shown->isVisible())
            shown->close();
        return {};
    }
    if (!(shown && shown->isVisible()) && !store.takeRecordsWaiting())
        return {};
    QString text;
    switch (store.whyRecordsWait()) {
    case PersistenceController::Refusal::Held:
        text = NTR("The download and upload history is held by another program and cannot be written now.");
        break;
    case PersistenceController::Refusal::DiskFull:
        text = NTR("The download and upload history cannot be written now: the disk is full.");
        break;
    case PersistenceController::Refusal::Other:
        text = NTR("The download and upload history cannot be written now.");
        break;
    }
    text += QLatin1Char(' ')
        + NTR("Finished downloads and uploads waiting to be recorded: %1. They are recorded as soon as the history "
              "can be written again, while the application runs.")
              .arg(waiting);
    return MessageAlert::openShown(parent, text, {}, shown);
}

QPointer<QMessageBox> tellRecordsNotRecorded(QWidget *parent, PersistenceController &store, QPointer<QMessageBox> shown)
{
    const int refused = store.recordsNotRecorded();
    if (refused <= 0)
        return shown;
    if (!(shown && shown->isVisible()) && !store.takeRecordsNotRecorded())
        return {};
    return MessageAlert::openShown(
        parent,
        NTR("The download and upload history refused the records of finished downloads and uploads, and will not "
            "take them while the application runs. Finished downloads and uploads not recorded: %1. They stay "
            "listed as finished until the application closes.")
            .arg(refused),
        {}, shown);
}

QMetaObject::Connection followRecordsWaiting(QWidget *parent, PersistenceController &store)
{
    struct Shown {
        QPointer<QMessageBox> waiting;
        QPointer<QMessageBox> notRecorded;
    };
    auto shown = std::make_shared<Shown>();
    return QObject::connect(&store, &PersistenceController::recordsWaitingChanged, parent, [parent, &store, shown] {
        shown->waiting = tellRecordsWaiting(parent, store, shown->waiting);
        shown->notRecorded = tellRecordsNotRecorded(parent, store, shown->notRecorded);
    });
}

QPointer<QMessageBox> tellSettingsNotice(QWidget *parent, Settings &settings)
{
    const QString aside = QDir::toNativeSeparators(settings.takeMovedAside());
    const QString file = QDir::toNativeSeparators(settings.fileName());
    if (!settings.takeNotOpened()) {
        if (aside.isEmpty())
            return {};
        return MessageAlert::openShown(
            parent,
            NTR("The settings file %1 was damaged and could not be read. It was moved to %2, and a new "
                "settings file was started with the settings that could be read.")
                .arg(file, aside));
    }
    QString text;
    switch (settings.whyNotOpened()) {
    case Settings::Unopened::NotAFile:
        text = NTR("The settings file %1 could not be opened: it is not a regular file. "
                   "This session uses the default settings, and changes made in it will not be saved.");
        break;
    case Settings::Unopened::TooLarge:
        text = NTR("The settings file %1 was not opened: it is far larger than a settings file of this "
                   "application. This session uses the default settings, and changes made in it will not be saved.");
        break;
    case Settings::Unopened::NoAccess:
        text = NTR("The settings file %1 was not opened: this application may not both read and write it. "
                   "This session uses the default settings, and changes made in it will not be saved.");
        break;
    case Settings::Unopened::OtherOwner:
        text = NTR("The settings file %1 was not opened: it belongs to another user. "
                   "This session uses the default settings, and changes made in it will not be saved.");
        break;
    case Settings::Unopened::OtherOwnersFolder:
        text = NTR("The settings file %1 was not used: it would be kept in another user's folder. "
                   "This session uses the default settings, and changes made in it will not be saved.");
        break;
    case Settings::Unopened::NoPlace:
        text = NTR("The settings file %1 could not be created or written: its folder cannot be made or written. "
                   "This session uses the default settings, and changes made in it will not be saved.");
        break;
    case Settings::Unopened::Misnamed:
        // The path Qt made up is no help: the variable is what the user can mend.
        return MessageAlert::openShown(
            parent,
            NTR("The settings were not opened: the environment variable %1 names their folder in characters that "
                "are not valid UTF-8, which this application cannot use. This session uses the default settings, "
                "and changes made in it will not be saved.")
                .arg(fs::misnamedBy(fs::UserPlace::Settings)));
    case Settings::Unopened::SaveFailed:
        text = NTR("The settings could not be saved to %1: the disk may be full or read-only. "
                   "The settings of this session are kept until it ends, but will not be saved.");
        break;
    case Settings::Unopened::Damaged:
        text = NTR("The settings file %1 is damaged and could not be moved aside, so it was left as it is. "
                   "The settings of this session are kept until it ends, but will not be saved.");
        break;
    }
    text = text.arg(file);
    if (!aside.isEmpty())
        text += QLatin1Char(' ') + NTR("The damaged settings file was moved to %1.").arg(aside);
    return MessageAlert::openShown(parent, text);
}

QPointer<QMessageBox> tellProxyNotice(QWidget *parent)
{
    const std::optional<ProxyEnvironment::Unusable> unusable = ProxyEnvironment::takeUnusable();
    if (!unusable)
        return {};
    // The variable and the host only: the value may hold a password.
    const QString text = unusable->why == ProxyEnvironment::Unusable::NotAnAddress
        ? NTR("The proxy set in %1 cannot be used: its value is not a proxy address. "
              "Connections that would go through it are not made in this session.")
              .arg(unusable->variable)
        : NTR("The proxy %2 set in %1 cannot be used: only HTTP and SOCKS5 proxies are supported. "
              "Connections that would go through it are not made in this session.")
              .arg(unusable->variable, unusable->host);
    return MessageAlert::openShown(parent, text);
}

NoticesInTurn::NoticesInTurn(QWidget *parent) : QObject(parent), m_parent(parent) {}

void NoticesInTurn::tell(Notice notice)
{
    m_waiting.append(std::move(notice));
    next();
}

void NoticesInTurn::next()
{
    while (!m_shown && !m_waiting.isEmpty()) {
        m_shown = m_waiting.takeFirst()(m_parent);
        if (!m_shown)
            continue;
        // The next box opens once this one's close has run its course, the keyboard back on the
        // window, so that the new box takes it from there as a box opened alone does.
        connect(m_shown, &QDialog::finished, this, [this] {
            m_shown.clear();
            QTimer::singleShot(0, this, &NoticesInTurn::next);
        });
    }
}

}  // namespace nuvexa::gui
