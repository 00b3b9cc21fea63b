#include "contentview.h"

#include "app/settings.h"
#include "models/homeviewmodel.h"
#include "models/loginmodel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace nuvexa {

namespace {
QWidget *placeholder(const QString &name, const QString &text)
{
    auto *w = new QWidget;
    w->setObjectName(name);
    auto *l = new QVBoxLayout(w);
    auto *label = new QLabel(text, w);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    l->addWidget(label);
    return w;
}
}  // namespace

ContentView::ContentView(QWidget *parent)
    : QStackedWidget(parent), m_home(new HomeViewModel(this)), m_login(new LoginModel(this))
{
    m_loginPage = placeholder(QStringLiteral("loginPage"), QStringLiteral("Login"));
    m_mainPage = placeholder(QStringLiteral("mainPage"), QStringLiteral("Home"));
    addWidget(m_loginPage);
    addWidget(m_mainPage);
    connect(&Settings::instance(), &Settings::changed, this, [this](const QString &key) {
        if (key == QLatin1String(keys::IsLogin))
            follow();
    });
    follow();
}

void ContentView::follow()
{
    setCurrentWidget(Settings::instance().flag(keys::IsLogin) ? m_mainPage : m_loginPage);
}

}  // namespace nuvexa
