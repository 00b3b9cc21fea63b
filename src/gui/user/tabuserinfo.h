#pragma once
// The account page: the summary on top, then the "Account detail" and "Account resource"
// tabs. It shows what the account model holds and sends no request of its own.
#include <QWidget>

class QTabWidget;

namespace nuvexa {
class UserModel;
}

namespace nuvexa::gui {

class UserInfo;
class UserDetail;
class UserResource;

class TabUserInfo : public QWidget {
    Q_OBJECT
public:
    explicit TabUserInfo(UserModel *userModel, QWidget *parent = nullptr);

    UserInfo *summary() const { return m_summary; }
    QTabWidget *tabs() const { return m_tabs; }
    UserDetail *detail() const { return m_detail; }
    UserResource *resource() const { return m_resource; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    UserInfo *m_summary;
    QTabWidget *m_tabs;
    UserDetail *m_detail;
    UserResource *m_resource;
};

}  // namespace nuvexa::gui
