/*
 * Stacks the account summary over two tabs and gives the same account model to all three parts,
 * which then follow it by themselves. What this widget keeps up to date is the tab titles.
 */
#include "gui/user/tabuserinfo.h"

#include "core/app/localization.h"
#include "gui/user/userdetail.h"
#include "gui/user/userinfo.h"
#include "gui/user/userresource.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace nuvexa::gui {

// The members are initialised in the order the class declares them: m_tabs has to come before the
// two pages that take it as parent.
TabUserInfo::TabUserInfo(UserModel *userModel, QWidget *parent)
    : QWidget(parent),
      m_summary(new UserInfo(userModel, this)),
      m_tabs(new QTabWidget(this)),
      m_detail(new UserDetail(userModel, m_tabs)),
      m_resource(new UserResource(userModel, m_tabs))
{
    setObjectName(QStringLiteral("TabUserInfo"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 0, 12, 12);
    column->setSpacing(8);
    m_tabs->setDocumentMode(true);
    // Titles are set by position in retranslate(), so this order must match it.
    m_tabs->addTab(m_detail, QString());
    m_tabs->addTab(m_resource, QString());
    column->addWidget(m_summary);
    column->addWidget(m_tabs, 1);
    retranslate();
}

void TabUserInfo::retranslate()
{
    m_tabs->setTabText(0, NTR("Account detail"));
    m_tabs->setTabText(1, NTR("Account resource"));
}

void TabUserInfo::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace nuvexa::gui
