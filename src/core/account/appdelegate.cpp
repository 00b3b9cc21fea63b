#include "core/account/appdelegate.h"

#include "core/account/loginmodel.h"
#include "core/app/diagnostics.h"
#include "core/app/settings.h"

namespace nuvexa {

AppDelegate::AppDelegate(QObject *parent) : QObject(parent), m_loginModel(new LoginModel(this)) {}

void AppDelegate::applicationWillFinishLaunching()
{
    diag(QStringLiteral("first"));
    // Decided by the flag as it reads now, before the start-up secret load has ended; the refresh
    // needs the stored password, so it goes once the load has. An account that signed in during
    // the load has a fresh session and its own password: nothing of the stored one is sent for it.
    Settings &settings = Settings::instance();
    if (settings.logIsLogin()) {
        const bool waited = settings.secretsLoading();
        settings.whenSecretsLoaded(this, [this, waited] {
            const Settings &s = Settings::instance();
            if (waited && (s.writtenDuringLoad(QLatin1String(keys::UserPass)) || !s.logIsLogin()))
                return;
            diag(QStringLiteral("refreshToken"));
            m_loginModel->refreshToken();
        });
    }
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::VeryCoarseTimer);
        connect(m_timer, &QTimer::timeout, this, &AppDelegate::refreshToken);
    }
    m_timer->start(m_interval);
}

void AppDelegate::refreshToken()
{
    if (Settings::instance().logIsLogin())
        m_loginModel->refreshToken();
}

void AppDelegate::applicationWillTerminate()
{
    Settings &s = Settings::instance();
    s.setLogIsAppTerminate(!s.logIsAppTerminate());
    s.setLogIsLogin(false);
    if (m_timer)
        m_timer->stop();
    s.sync();
}

}  // namespace nuvexa
