#pragma once
// The picker of local items to upload: files and folders together, several at once, hidden
// entries shown, no new folder. The dialog is opened with open(); what the user accepted is
// handed on as it is (to the upload dialog's UploadPicker, which walks it), so that
// `UploadPicker::getFile()` stays the one place that turns picked paths into upload entries.
#include "core/uploads/uploadpicker.h"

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

class UploadItemPicker : public QObject {
    Q_OBJECT
public:
    explicit UploadItemPicker(QObject *parent = nullptr);

    // Asks the user for items over `parent`; when the user accepts at least one, `chosen`
    // gets the accepted paths. Cancelling runs nothing. Tests override it.
    virtual void pick(QWidget *parent, std::function<void(const QStringList &paths)> chosen);
    UploadFileDialog *dialog() const { return m_dialog; }

    // Runs the picker for `picks`: the chosen items replace what it holds.
    void pickFor(QWidget *parent, UploadPicker *picks);

private:
    QPointer<UploadFileDialog> m_dialog;
};

}  // namespace nuvexa::gui
