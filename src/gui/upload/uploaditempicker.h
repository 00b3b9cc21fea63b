#pragma once
// The picker of local items to upload: files and folders together, several at once, hidden
// entries shown, no new folder. The dialog is opened with open(); what the user accepted is
// handed to the upload engine through its chooser interface, so `UploadModel::getFile()`
// stays the one place that turns picked paths into upload entries.
#include "core/uploads/uploadmodel.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

namespace nuvexa::gui {

// A non-native file dialog whose Open also accepts folders (Qt's own dialog takes either
// files or one folder). Several entries may be selected; the chosen paths are absolute.
class UploadFileDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit UploadFileDialog(QWidget *parent = nullptr);
    // What was accepted last (files and folders, in the order shown in the dialog).
    QStringList chosenPaths() const { return m_chosen; }

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStringList selectedEntries() const;
    // The name field holds a folder's path (relative to the folder shown, or absolute): opens
    // it and empties the field.
    bool openTypedFolder();
    QStringList m_chosen;
    QPointer<QAbstractItemView> m_completions;  // the name field's completion list
};

class UploadItemPicker : public QObject, public UploadItemChooser {
    Q_OBJECT
public:
    explicit UploadItemPicker(QObject *parent = nullptr);

    // Asks the user for items over `parent`; when the user accepts at least one, `chosen`
    // runs (the engine then calls chooseItems()). Cancelling runs nothing. Tests override it.
    virtual void pick(QWidget *parent, std::function<void()> chosen);
    // Hands the accepted items over once; nullopt when nothing is waiting.
    std::optional<QStringList> chooseItems() override;

    // Sets what the next chooseItems() hands over (used by pick() and by test doubles).
    void setPending(const QStringList &paths) { m_pending = paths; }
    UploadFileDialog *dialog() const { return m_dialog; }

    // Runs the picker for `model`: its chosen items replace the engine's picks.
    void pickFor(QWidget *parent, UploadModel *model);

private:
    std::optional<QStringList> m_pending;
    QPointer<UploadFileDialog> m_dialog;
};

}  // namespace nuvexa::gui
