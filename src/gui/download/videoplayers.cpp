/*
 * Finds an external player on this machine and starts it on a stream address. The search turns an
 * entry of the fixed list into a program path or nothing, and the start checks the address itself,
 * whatever its caller did.
 */
#include "gui/download/videoplayers.h"

#include "core/net/urls.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace nuvexa::gui {

const QList<VideoPlayer> &videoPlayers()
{
    static const QList<VideoPlayer> players{
        {QStringLiteral("VLC"), QStringLiteral("/Applications/VLC.app"),
         QStringLiteral("/Applications/VLC.app/Contents/MacOS/VLC"), QStringLiteral("vlc")},
        {QStringLiteral("IINA"), QStringLiteral("/Applications/IINA.app"),
         QStringLiteral("/Applications/IINA.app/Contents/MacOS/iina-cli"), QStringLiteral("iina")},
    };
    return players;
}

std::optional<QString> findPlayerProgram(const VideoPlayer &player)
{
    // Both must hold: a bundle whose program is missing or not executable falls through to the
    // PATH search.
    if (QFileInfo::exists(player.bundlePath) && QFileInfo(player.executable).isExecutable())
        return player.executable;
    const QString found = QStandardPaths::findExecutable(player.pathName);
    if (!found.isEmpty())
        return found;
    return std::nullopt;
}

bool startPlayer(const QString &program, const QString &address, QString *error)
{
    // Strict parsing makes a malformed address invalid instead of repairing it.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        if (error)
            *error = QStringLiteral("not an https stream address");
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments({address});
    // The detached player outlives this local object; success means that it started, not that it
    // plays the stream.
    if (!process.startDetached()) {
        if (error)
            *error = process.errorString();
        return false;
    }
    return true;
}

}  // namespace nuvexa::gui
