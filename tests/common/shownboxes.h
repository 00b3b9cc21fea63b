#pragma once
// The message boxes a window shows now (a closed box may linger, hidden, until it is deleted).
#include <QList>
#include <QMessageBox>
#include <QWidget>

namespace nuvexa::test {

inline QList<QMessageBox *> shownBoxesOver(QWidget *window)
{
    QList<QMessageBox *> shown;
    for (QMessageBox *box : window->findChildren<QMessageBox *>())
        if (box->isVisible())
            shown.append(box);
    return shown;
}

}  // namespace nuvexa::test
