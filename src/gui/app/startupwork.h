#pragma once
// Work the first screen needs that does not depend on the window: the font configuration and
// the session bus (the first screen's pictures: readPicturesAhead in gui/components). It runs on threads of its own,
// the fonts from before the application object exists, so that it runs while the platform connects to the display, and
// the first screen takes the results when it is built.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

namespace nuvexa::gui::startup {

// Where the bus library looks for its X11 helper, with which it starts a session bus when it
// finds none.
inline constexpr char kSessionBusHelper[] = "/usr/bin/dbus-launch";
// Whether the desktop's session bus has an address the bus library finds without starting a
// bus: DBUS_SESSION_BUS_ADDRESS, or else the user's own bus socket in XDG_RUNTIME_DIR. Without
// one the library would try to start a bus itself, forking from whichever thread asks first
// (the accessibility bridge's, the secret load's); where it has no `helper` to start one with,
// this process keeps off the bus for the run (keepOffSessionBus()). Where the helper is
// installed and a display is set, the bus it starts is used as before. Call first thing in
// main(), before any thread starts: it sets the environment for a moment.
bool findSessionBus(const QByteArray &helper = kSessionBusHelper);
// Keeps this process off the session bus for the run, whatever the environment names: every
// later ask (the accessibility bridge's, the menu bar's, the keychain's) finds it absent at once,
// and no bus is started or joined. The environment is left as it was. Call before any thread
// starts, as findSessionBus().
void keepOffSessionBus();
// Whether `address` (DBUS_SESSION_BUS_ADDRESS) and `runtimeDir` (XDG_RUNTIME_DIR) name a bus
// the library connects to without starting one.
bool sessionBusKnown(const QByteArray &address, const QByteArray &runtimeDir);
// Starts reading the font configuration. Call first thing in main(): it touches nothing of Qt.
void readFonts();
// Starts filling Qt's font database from that configuration on the same thread. Call right
// after the application object is made; Qt's font database guards itself, so the first text
// the window lays out either finds it filled or waits for it.
void fillFontDatabase();
// Starts connecting to the desktop's session bus on a thread of its own. Call after the
// application object is made. The first text a widget shows starts the accessibility bridge
// and the menu bar asks for the desktop's global menu, both over that bus and waiting for the
// answers; begun here, the connection is made while the platform and the window are set up.
void connectSessionBus();
// Drops what no screen took and waits for the bus connection (after the first frame).
void end();

}  // namespace nuvexa::gui::startup
