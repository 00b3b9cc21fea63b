#pragma once
// The side column of the main window: the logo and product name, the profile link with its
// round profile button over the e-mail address, the account box (type and expiry date), the
// four page entries, and under a divider the Logout entry.
#include "gui/components/paintedtext.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace nuvexa {
class UserModel;
}

namespace nuvexa::gui {

class Avatar;

// One entry: a symbol in a 30-point column, then the text in semibold. A page entry's
// symbol is red while its page is shown and gray otherwise; the Logout entry stays gray.
class SideEntry : public QAbstractButton, public PaintsTexts {
    Q_OBJECT
    Q_INTERFACES(nuvexa::gui::PaintsTexts)
public:
    SideEntry(const QString &tag, const QString &symbol, const char *english, QWidget *parent);

    QString tag() const { return m_tag; }
    const char *english() const { return m_english; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QColor iconColor() const;
    void retranslate();

    QSize sizeHint() const override;
    // Its text is never shortened: a layout gives it the whole of it.
    QSize minimumSizeHint() const override { return sizeHint(); }
    QList<PaintedText> paintedTexts() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Where the text goes, right of the symbol column.
    QRect textRect() const;

    QString m_tag;
    QString m_symbol;
    const char *m_english;
    bool m_selected = false;
    bool m_hover = false;
};

// The first row: the profile button centred over the e-mail address. A press on the row
// outside the button selects the account page without fetching.
class ProfileRow : public QWidget {
    Q_OBJECT
public:
    explicit ProfileRow(QWidget *parent);
    Avatar *button() const { return m_button; }
    QLabel *emailLabel() const { return m_email; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

signals:
    void activated();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Avatar *m_button;
    QLabel *m_email;
    bool m_selected = false;
};

class SideMenu : public QWidget {
    Q_OBJECT
public:
    SideMenu(UserModel *userModel, QWidget *parent = nullptr);

    void setSelectedValue(const QString &tag);
    ProfileRow *profileRow() const { return m_profile; }
    QAbstractButton *profileButton() const;
    SideEntry *entry(const QString &tag) const;
    QList<SideEntry *> entries() const { return m_entries; }
    SideEntry *logoutEntry() const { return m_logout; }
    QLabel *accountTypeLabel() const { return m_accountType; }
    QLabel *expireLabel() const { return m_expire; }
    QLabel *accountCaption() const { return m_accountCaption; }
    QLabel *expireCaption() const { return m_expireCaption; }
    QLabel *productName() const { return m_product; }
    QWidget *accountBox() const { return m_accountBox; }

signals:
    void linkActivated(const QString &tag);  // a row pressed outside a button, or an entry
    void profileClicked();
    void logoutClicked();

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void retranslate();

    QPointer<UserModel> m_model;
    QLabel *m_product;
    ProfileRow *m_profile;
    QWidget *m_accountBox;
    QLabel *m_accountType;
    QLabel *m_accountCaption;
    QLabel *m_expire;
    QLabel *m_expireCaption;
    QList<SideEntry *> m_entries;
    SideEntry *m_logout;
};

}  // namespace nuvexa::gui
