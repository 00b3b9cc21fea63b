/*
 * Turns conditions noted by the history store, the settings and the proxy environment into message
 * boxes, and sees that queued ones open one after another over a window. The tell functions read
 * their news through "take" calls, so asking consumes it, and a call that finds none returns null
 * and opens nothing. NoticesInTurn holds such functions unasked and calls one only while no box of
 * its own is open, so a text reflects the state at that moment. followRecordsWaiting joins the
 * two: it listens to the store, queues its boxes in the turn and rewrites those already open.
 */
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
    // Taken before the branch because both outcomes can name the path. An empty path stays empty
    // through the conversion, so the isEmpty() tests below hold.
    const QString aside = QDir::toNativeSeparators(store.takeMovedAside());
    if (store.takeNotOpened()) {
        QString text = store.whyNotOpened() == PersistenceController::Unopened::NoPermissions
            ? NTR("The download and upload history could not be opened: its folder %1 is on a disk that keeps no "
                  "file permissions, so the history could not be kept private to you. Downloads and uploads "
                  "finished in this session will not be saved to it.")
                  .arg(QDir::toNativeSeparators(QFileInfo(store.filePath()).absolutePath()))
            : NTR("The download and upload history could not be opened. Downloads and uploads finished in this "
                  "session will not be saved to it.");
        // Both can have happened: the damaged file was moved away, yet no history could be opened
        // after it.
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

namespace {

// The records-waiting box's text for the store as it is now.
QString recordsWaitingText(const PersistenceController &store)
{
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
    // The arg() call binds to the second sentence alone, before the joining: with 3 records
    // waiting it ends "waiting to be recorded: 3. They are recorded as soon as...".
    return text + QLatin1Char(' ')
        + NTR("Finished downloads and uploads waiting to be recorded: %1. They are recorded as soon as the history "
              "can be written again, while the application runs.")
              .arg(store.recordsWaiting());
}

QString recordsNotRecordedText(const PersistenceController &store)
{
    return NTR("The download and upload history refused the records of finished downloads and uploads, and will not "
               "take them while the application runs. Finished downloads and uploads not recorded: %1. They stay "
               "listed as finished until the application closes.")
        .arg(store.recordsNotRecorded());
}

// The pointer clears itself when the box is deleted, and a box closed but not yet deleted is
// merely hidden: both count as not shown.
bool isShown(const QPointer<QMessageBox> &box) { return box && box->isVisible(); }

}  // namespace

QMetaObject::Connection followRecordsWaiting(NoticesInTurn &turn, PersistenceController &store)
{
    // Each box is told in its turn among the window's notices, from the store as it is when its
    // turn comes; once shown, it follows the store until it closes.
    struct Told {
        QPointer<QMessageBox> waiting;
        QPointer<QMessageBox> notRecorded;
        // The two InLine flags are true from the queuing of a notice until the turn asks for it,
        // so that repeated signals queue no second box of the same kind.
        bool waitingInLine = false;
        bool notRecordedInLine = false;
    };
    // Shared between the slot and the queued notices, so a notice still in line finds its state
    // even after a disconnect. The store is held by reference and must outlive the notices in
    // line.
    auto told = std::make_shared<Told>();
    // With `turn` as the context object, the connection ends when either it or the store is
    // destroyed, so the slot never runs on a dead reference.
    return QObject::connect(&store, &PersistenceController::recordsWaitingChanged, &turn, [&turn, &store, told] {
        if (isShown(told->waiting)) {
            // Nothing waits any more: a box still open would go on counting what is gone.
            if (store.recordsWaiting() <= 0)
                told->waiting->close();
            else
                MessageAlert::openShown(turn.window(), recordsWaitingText(store), {}, told->waiting);
        } else if (!told->waitingInLine && store.takeRecordsWaiting()) {
            // Set before tell(), which may run the notice at once and clear the flag inside the
            // call. Set afterwards, it would stay true with nothing in line, and no later box
            // would be queued.
            told->waitingInLine = true;
            turn.tell([&store, told](QWidget *parent) -> QPointer<QMessageBox> {
                told->waitingInLine = false;
                // Written meanwhile: nothing to tell.
                if (store.recordsWaiting() <= 0)
                    return {};
                told->waiting = MessageAlert::openShown(parent, recordsWaitingText(store));
                return told->waiting;
            });
        }
        // Independent of the waiting box: one signal can update or queue both. The take call comes
        // last in the condition, so nothing is taken from the store while a box is shown or in
        // line.
        if (isShown(told->notRecorded)) {
            MessageAlert::openShown(turn.window(), recordsNotRecordedText(store), {}, told->notRecorded);
        } else if (!told->notRecordedInLine && store.takeRecordsNotRecorded()) {
            told->notRecordedInLine = true;
            turn.tell([&store, told](QWidget *parent) -> QPointer<QMessageBox> {
                told->notRecordedInLine = false;
                told->notRecorded = MessageAlert::openShown(parent, recordsNotRecordedText(store));
                return told->notRecorded;
            });
        }
    });
}

QPointer<QMessageBox> tellSettingsNotice(QWidget *parent, Settings &settings)
{
    // Taken whether or not the file was opened, since a damaged file may have been moved aside in
    // either case.
    const QString aside = QDir::toNativeSeparators(settings.takeMovedAside());
    const QString file = QDir::toNativeSeparators(settings.fileName());
    if (!settings.takeNotOpened()) {
        if (aside.isEmpty())
            return {};
        // Passing both paths in one arg() call fills the places in a single pass, so a file name
        // that itself contains "%2" is left alone.
        return MessageAlert::openShown(
            parent,
            NTR("The settings file %1 was damaged and could not be read. It was moved to %2, and a new "
                "settings file was started with the settings that could be read.")
                .arg(file, aside));
    }
    // Apart from the misnamed folder, which returns its own box, each case leaves one %1 in its
    // text for the file path, filled in after the switch. A new case must do the same.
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
    // Taking it uses it up, so a second call returns null. Of the two texts below, the one for a
    // value that is no address names just the variable.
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

// The window is also the QObject parent, so the queue is deleted along with it and the plain
// pointer does not outlive the window.
NoticesInTurn::NoticesInTurn(QWidget *parent) : QObject(parent), m_parent(parent) {}

// With no box open the notice runs inside this call, before tell() returns; callers must have
// their own state ready by then.
void NoticesInTurn::tell(Notice notice)
{
    m_waiting.append(std::move(notice));
    next();
}

void NoticesInTurn::next()
{
    // Notices with nothing to tell are passed over without waiting for the event loop. With three
    // in line, the first returning null and the second a box, the loop stops after the second and
    // the third stays unasked until that box ends.
    while (!m_shown && !m_waiting.isEmpty()) {
        m_shown = m_waiting.takeFirst()(m_parent);
        if (!m_shown)
            continue;
        // The next box opens once this one's close has run its course, the keyboard back on the
        // window, so that the new box takes it from there as a box opened alone does. A box
        // destroyed without closing gives up its turn as well.
        QMessageBox *box = m_shown;
        // Runs for closing and again for destruction. If the next box is already up when the old
        // one is destroyed, `m_shown` differs from `box` and the late call is ignored. When a box
        // dies unclosed, `m_shown` already reads null and the call goes through. `box` is
        // compared, never dereferenced.
        const auto ended = [this, box] {
            if (m_shown && m_shown != box)
                return;
            m_shown.clear();
            // Closing and destruction may both schedule this; an extra run finds a box shown or
            // goes on with the line as usual. The timer is dropped if the queue is destroyed
            // first.
            QTimer::singleShot(0, this, &NoticesInTurn::next);
        };
        connect(box, &QDialog::finished, this, ended);
        connect(box, &QObject::destroyed, this, ended);
    }
}

}  // namespace nuvexa::gui
