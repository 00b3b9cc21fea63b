#pragma once
// What the three download dialogs share: their size, the save-folder row, the remembered save
// folder, and the folder chooser they hand to the download model.
#include <QPointer>
#include <QWidget>
#include <optional>

#include "transfers/folderchooser.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace nuvexa {
class DownloadModel;
}

namespace nuvexa::gui {

// The dialogs' width: the main screen's usable width / 2.5 (560 when no screen is known),
// and the row labels' width, that / 5.2.
int downloadDialogWidth();
int downloadDialogLabelWidth();

// "Location", the "Path" field bound both ways to the model's save folder, and the folder
// button that asks the model's folder chooser.
class SaveFolderRow : public QWidget {
    Q_OBJECT
public:
    SaveFolderRow(DownloadModel *downloader, QWidget *parent);
    QLineEdit *pathField() const { return m_path; }
    QToolButton *folderButton() const { return m_button; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    QPointer<DownloadModel> m_downloader;
    QLabel *m_label;
    QLineEdit *m_path;
    QToolButton *m_button;
};

// Gives the model the file-dialog chooser unless it has one (tests give a fake).
void installFolderChooser(DownloadModel *downloader);

// On appear: a remembered folder ("log_DefaultSaveLocation", when not empty) becomes the
// model's save folder.
void prefillSaveFolder(DownloadModel *downloader);
// On Download: remembers the model's folder when its `defaultSystemSavingLocation` is set,
// else stores "".
void rememberSaveFolder(DownloadModel *downloader);

// The GUI's folder chooser: a modal directory dialog (directories only, hidden ones shown,
// new folders allowed). Cancel gives nothing.
class FileDialogFolderChooser : public FolderChooser {
public:
    explicit FileDialogFolderChooser(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParentWidget(QWidget *parent) { m_parent = parent; }
    std::optional<QString> chooseFolder() override;

private:
    QPointer<QWidget> m_parent;
};

}  // namespace nuvexa::gui
