// The cost of one keystroke in the Rename dialog's name field, with 10 and with 100,000 rows
// loaded in the file table model: each key re-judges the dialog's OK, which must not grow with
// the rows listed. Prints the median and the worst of a few hundred keys for each.
//
//   bench_renamekey
#include "benchhome.h"
#include "core/browser/listfiletablemodel.h"
#include "gui/filetable/filetablesheets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

nuvexa::FileTableList rowsOf(int count)
{
    nuvexa::FileTableList rows;
    rows.reserve(count + 1);
    rows.append(nuvexa::FileTable::backRow());
    for (int i = 0; i < count; ++i) {
        nuvexa::FileTable row;
        row.code = QStringLiteral("Item%1").arg(i, 6, 10, QLatin1Char('0'));
        row.linkcode = row.code;
        row.name = QStringLiteral("item%1.bin").arg(i);
        row.type = QStringLiteral("1");
        row.path = QStringLiteral("/Big");
        row.size = QStringLiteral("1000");
        rows.append(row);
    }
    return rows;
}

void key(QWidget *field, Qt::Key k, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(field, &release);
}

// Median and worst time of one key (a letter, then Backspace, alternating) in milliseconds.
std::pair<double, double> keystroke(int rows)
{
    using namespace nuvexa;
    ListFileTableModel model;
    model.setListFileTable(rowsOf(rows));
    const QString code = model.listFileTable().text(rows / 2 + 1, &FileTable::code);
    gui::RenameTableSheet sheet(&model, QStringLiteral("name.bin"), code, nullptr);
    sheet.show();
    QApplication::processEvents();
    QLineEdit *field = sheet.nameField();
    field->setFocus();
    std::vector<double> ms;
    for (int i = 0; i < 400; ++i) {
        QElapsedTimer t;
        t.start();
        if (i % 2 == 0)
            key(field, Qt::Key_X, QStringLiteral("x"));
        else
            key(field, Qt::Key_Backspace, QString());
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    nuvexa::bench::usePrivateHome(home);
    QApplication app(argc, argv);
    nuvexa::bench::nameAndSecrets();

    for (const int rows : {10, 100000}) {
        const auto [median, worst] = keystroke(rows);
        std::printf("rename keystroke at %d rows: median %.3f ms, max %.3f ms%s\n", rows, median, worst,
                    rows == 100000 ? " (target < 1 ms)" : "");
    }
    return 0;
}
