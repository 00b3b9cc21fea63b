#pragma once
// The external video players of the Watch menu: each is started with the stream address as
// its only argument, never through a shell, and only for an https address.
#include <QList>
#include <QString>
#include <optional>

namespace nuvexa::gui {

struct VideoPlayer {
    QString menuText;  // "VLC", "IINA"
    QString bundlePath;  // the install location looked at first
    QString executable;  // the program inside it
    QString pathName;  // the same player's program name on PATH
};

// In menu order: VLC, IINA.
const QList<VideoPlayer> &videoPlayers();

// The program to start: the bundle's executable when the bundle exists, else the player
// found on PATH; nothing when neither is there.
std::optional<QString> findPlayerProgram(const VideoPlayer &player);

// Starts `program` detached with `address` as its only argument. Refuses an address that is
// not https with a host. `error` says why it did not start.
bool startPlayer(const QString &program, const QString &address, QString *error = nullptr);

}  // namespace nuvexa::gui
