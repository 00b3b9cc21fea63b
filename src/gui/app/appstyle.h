#pragma once
// The platform's style with one change: the menu bar's extension arrows are read as PNG by name.
// Qt's own lookup probes every image-format plugin for them, which loads three plugins while
// the first window is being made.
#include <QProxyStyle>

namespace nuvexa::gui {

class AppStyle : public QProxyStyle {
public:
    AppStyle();
    QIcon standardIcon(StandardPixmap which, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

}  // namespace nuvexa::gui
