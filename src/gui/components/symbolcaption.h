#pragma once
// A symbol followed by a short text, in one font and colour: the icon-and-title label of the
// side menu, the account box and the page headers.
#include <QWidget>

class QLabel;

namespace nuvexa::gui {

class SymbolCaption : public QWidget {
    Q_OBJECT
public:
    SymbolCaption(const QString &symbol, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    void setColor(const QColor &color);
    QLabel *textLabel() const { return m_text; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateIcon();
    QString m_symbol;
    QLabel *m_icon;
    QLabel *m_text;
};

}  // namespace nuvexa::gui
