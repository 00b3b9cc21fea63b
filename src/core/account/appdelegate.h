#pragma once
// Keeps the session fresh: a refresh at launch and on a repeating timer while signed in;
// at a normal quit the user is marked signed out so the next start shows the login screen.
#include <QObject>
#include <QTimer>
#include <chrono>

namespace nuvexa {

class LoginModel;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds defaultInterval{18000};

    explicit AppDelegate(QObject *parent = nullptr);
    // For tests: a shorter tick.
    void setRefreshInterval(std::chrono::milliseconds interval) { m_interval = interval; }

    // Decides the launch refresh by "log_IsLogin" as it reads now; while the start-up secret
    // load runs, the refresh goes once it has ended, and not when someone signed in meanwhile.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching() {}
    void applicationWillTerminate();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    LoginModel *loginModel() const { return m_loginModel; }
    QTimer *refreshSessionTimer() const { return m_timer; }

public slots:
    void refreshToken();

private:
    LoginModel *m_loginModel;
    QTimer *m_timer = nullptr;
    std::chrono::milliseconds m_interval = defaultInterval;
};

}  // namespace nuvexa
