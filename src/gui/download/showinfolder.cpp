/*
 * Shows a file in the desktop's file manager through a chain of fallbacks. reveal() checks that
 * the file exists, then sends its URI over the session bus without blocking; if that call fails,
 * the containing folder is opened through the desktop, and if that fails too, the caller's handler
 * gets the folder.
 */
#include "gui/download/showinfolder.h"

#include "core/app/diagnostics.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace nuvexa::gui {

namespace {

// Empty by default, which selects the real D-Bus call. The static keeps a replacement in force for
// the whole process until another is set.
ShowInFolder::ShowItemsCall &testCall()
{
    static ShowInFolder::ShowItemsCall call;
    return call;
}

}  // namespace

void ShowInFolder::setShowItemsCall(ShowItemsCall call) { testCall() = std::move(call); }

void ShowInFolder::realShowItems(const QString &uri, std::function<void()> onFailed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    // A file manager that is not running yet may be started by the bus for the call.
    if (!bus.isConnected()) {
        onFailed();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItems"));
    call << QStringList{uri} << QString();
    // The call is given 5000 ms; a timeout counts as an error and leads to the fallback. The
    // watcher has no parent, so it must delete itself once finished.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [onFailed = std::move(onFailed)](QDBusPendingCallWatcher *w) {
                         if (w->isError())
                             onFailed();
                         w->deleteLater();
                     });
}

bool ShowInFolder::reveal(const QString &filePath, std::function<void(const QString &folder)> nothingOpened)
{
    const QFileInfo info(filePath);
    if (!info.exists())
        return false;
    const QString uri = QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded);
    const QString folder = info.absolutePath();
    // Folder and handler are captured by value because this may run after reveal() has returned.
    auto openFolder = [folder, nothingOpened = std::move(nothingOpened)] {
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            return;
        diag(QStringLiteral("no file manager could show the folder"));
        if (nothingOpened)
            nothingOpened(folder);
    };
    if (testCall())
        testCall()(uri, openFolder);
    else
        realShowItems(uri, openFolder);
    return true;
}

}  // namespace nuvexa::gui
