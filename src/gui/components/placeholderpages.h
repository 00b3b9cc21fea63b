#pragma once
// Two placeholder pages that no screen shows; the design-time previews create them.
#include <QLabel>

namespace nuvexa::gui {

class TabSearch : public QLabel {
    Q_OBJECT
public:
    explicit TabSearch(QWidget *parent = nullptr);
};

class TabSetting : public QLabel {
    Q_OBJECT
public:
    explicit TabSetting(QWidget *parent = nullptr);
};

}  // namespace nuvexa::gui
