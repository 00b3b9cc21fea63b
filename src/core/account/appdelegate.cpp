#include "core/account/appdelegate.h"

#include "core/account/loginmodel.h"
#include "core/app/diagnostics.h"
#include "core/app/settings.h"

namespace nuvexa {

AppDelegate::AppDelegate(QObject *parent) : QObject(parent), m_loginModel(new LoginModel(this)) {}

void AppDelegate::applicationWillFinishLaunching()
{
    diag(QStringLiteral("first"));
    if (Settings::instance().logIsLogin()) {
        diag(QStringLiteral("refreshToken"));
        m_loginModel->refreshToken();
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
