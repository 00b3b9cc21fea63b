#pragma once
// A one-line label that cuts its text with "…" when it is narrower than the text (at the end,
// or at the front for a path whose last part matters most), and keeps the whole text in its
// tooltip. It asks for no more than a few characters' width as its minimum, so a long text
// never widens the window; its preferred width is the whole text's. text() is always the whole
// text; it shows as a name from the service does (servicename.h).
#include <QLabel>

namespace nuvexa::gui {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    void setWholeText(const QString &text);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode m_mode;
};

}  // namespace nuvexa::gui
