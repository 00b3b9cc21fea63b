#pragma once
// Qt's model tester on a row model for as long as the model lives: after every signal the model
// sends, the tester checks that what the model reports agrees with it (row counts, parents,
// indexes, data), and a broken rule fails the running test function.
//
//   ListFileTableItemModel table(&m);
//   test::attachModelTester(&table);   // before the test edits the model
//   test::attachModelTesters<FollowTableModel>(page);   // the lists a widget made for itself
#include <QAbstractItemModel>
#include <QAbstractItemModelTester>

namespace nuvexa::test {

inline QAbstractItemModelTester *attachModelTester(QAbstractItemModel *model)
{
    return new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
}

// A tester on each model of type `Model` below `root` that has none yet.
template <typename Model>
void attachModelTesters(QObject *root)
{
    for (Model *model : root->findChildren<Model *>())
        if (!model->template findChild<QAbstractItemModelTester *>(QString(), Qt::FindDirectChildrenOnly))
            attachModelTester(model);
}

}  // namespace nuvexa::test
