#include "gui/upload/uploaditempicker.h"

#include "core/app/localization.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>

namespace nuvexa::gui {

UploadFileDialog::UploadFileDialog(QWidget *parent) : QFileDialog(parent)
{
    setObjectName(QStringLiteral("UploadFileDialog"));
    // Qt's native dialogs cannot take files and folders in one choice.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ReadOnly, true);  // no new folder, no rename or delete
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    setDirectory(QDir::homePath());
    setWindowModality(Qt::WindowModal);
    setWindowTitle(NTR("Choose file: ").trimmed());
    // Several rows at once in both views, folders included.
    for (QAbstractItemView *view : findChildren<QAbstractItemView *>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (QLineEdit *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
        name->installEventFilter(this);
        // While the completer's list is open it takes the keys, and hands Return to the field
        // past the field's filters: the list is watched too (after the completer's own
        // filter is installed, so this one runs first).
        if (QCompleter *completer = name->completer()) {
            m_completions = completer->popup();
            m_completions->installEventFilter(this);
        }
    }
}

bool UploadFileDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Enter on a typed folder opens it, as the file dialog does elsewhere; on anything else
    // it picks, like the accept button.
    const bool fromList = m_completions && watched == m_completions;
    if (event->type() == QEvent::KeyPress
        && (fromList || watched == findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && openTypedFolder()) {
            if (fromList)
                m_completions->hide();
            return true;
        }
    }
    return QFileDialog::eventFilter(watched, event);
}

bool UploadFileDialog::openTypedFolder()
{
    auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    const QString typed = name ? name->text().trimmed() : QString();
    if (typed.isEmpty())
        return false;
    QString path = typed;
    if (path.startsWith(QStringLiteral("~/")) || path == QStringLiteral("~"))
        path = QDir::homePath() + path.mid(1);
    const QFileInfo info(QDir(directory()).absoluteFilePath(path));
    if (!info.isDir())
        return false;
    setDirectory(QDir::cleanPath(info.absoluteFilePath()));
    name->clear();
    // Nothing of the folder left behind stays selected for the next pick.
    for (QAbstractItemView *view : findChildren<QAbstractItemView *>())
        if (view->selectionModel())
            view->selectionModel()->clearSelection();
    return true;
}

QStringList UploadFileDialog::selectedEntries() const
{
    // The rows selected in the visible list, folders included: Qt's own selectedFiles() drops
    // folders in ExistingFiles mode. (A double-click still opens a folder.)
    QStringList out;
    for (QAbstractItemView *view : findChildren<QAbstractItemView *>()) {
        auto *fs = qobject_cast<QFileSystemModel *>(view->model());
        if (!fs || !view->isVisible() || !view->selectionModel())
            continue;
        const QModelIndexList rows = view->selectionModel()->selectedRows();
        for (const QModelIndex &row : rows) {
            const QString path = fs->filePath(row);
            if (!path.isEmpty() && !out.contains(path))
                out << QDir::cleanPath(path);
        }
    }
    return out;
}

void UploadFileDialog::accept()
{
    QStringList chosen = selectedEntries();
    if (chosen.isEmpty()) {
        // Typed names (or nothing selected in the list): what the dialog itself resolves.
        const QStringList typed = selectedFiles();
        for (const QString &path : typed)
            if (QFileInfo::exists(path) && QFileInfo(path) != QFileInfo(directory().absolutePath()))
                chosen << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }
    if (chosen.isEmpty())
        return;  // nothing to upload: the dialog stays open
    m_chosen = chosen;
    QDialog::accept();
}

UploadItemPicker::UploadItemPicker(QObject *parent) : QObject(parent) {}

void UploadItemPicker::pick(QWidget *parent, std::function<void(const QStringList &paths)> chosen)
{
    if (m_dialog)
        return;  // one panel at a time
    auto *dlg = new UploadFileDialog(parent);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dlg;
    connect(dlg, &QDialog::accepted, this, [this, dlg, chosen = std::move(chosen)] {
        const QStringList paths = dlg->chosenPaths();
        if (paths.isEmpty())
            return;
        if (chosen)
            chosen(paths);
    });
    dlg->open();
}

void UploadItemPicker::pickFor(QWidget *parent, UploadPicker *picks)
{
    if (!picks)
        return;
    QPointer<UploadPicker> guard(picks);
    pick(parent, [guard](const QStringList &paths) {
        if (guard)
            guard->getFile(paths);
    });
}

}  // namespace nuvexa::gui
