#pragma once
// A search field bound to a text its owner keeps: a magnifier, a frameless one-line field
// with the localised placeholder "Search", on a rounded field-coloured background.
#include <QFrame>
#include <QString>

class QLineEdit;
class QLabel;

namespace nuvexa::gui {

class ListSearchBar : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged USER true)
public:
    explicit ListSearchBar(QWidget *parent = nullptr);

    QString search() const;
    void setSearch(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }

signals:
    void searchChanged(const QString &text);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();
    QLabel *m_icon;
    QLineEdit *m_edit;
};

}  // namespace nuvexa::gui
