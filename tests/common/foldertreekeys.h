#pragma once
// A folder tree (FolderTreeView) driven by keys, and where its current row's name is painted.
#include "paintedtexts.h"

#include <QRect>
#include <QStringList>
#include <QTest>
#include <QTreeView>

namespace nuvexa::test {

// From the tree's current row, open (already open) and listed, down through its folders by keys:
// for each name, Down until the current row is that folder, then Right to open it and wait
// for its listing, except at the last name. Whether every folder was reached.
inline bool walkDownByKeys(QTreeView *tree, const QStringList &names)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        for (int step = 0; step < 50 && tree->currentIndex().data().toString() != names[i]; ++step)
            QTest::keyClick(tree, Qt::Key_Down);
        if (tree->currentIndex().data().toString() != names[i])
            return false;
        if (i + 1 == names.size())
            break;
        QTest::keyClick(tree, Qt::Key_Right);
        if (!QTest::qWaitFor([&] { return tree->model()->rowCount(tree->currentIndex()) > 0; }, 30000))
            return false;
    }
    return true;
}

// Where the current row's name is painted whole, in the viewport's coordinates: a null rect
// when it is not (cut with "…", or not painted at all).
inline QRect paintedCurrentName(QTreeView *tree)
{
    const QString name = tree->currentIndex().data().toString();
    PlacedTexts device(tree->viewport()->size());
    tree->viewport()->render(&device);
    for (const PlacedTexts::Text &t : device.texts())
        if (t.text == name)
            return t.rect.toAlignedRect();
    return {};
}

}  // namespace nuvexa::test
