#pragma once
// What the three download dialogs share: their size, their frame (title, save-folder row,
// Download and Cancel, busy overlay, message sheet), the remembered save folder, and the
// folder chooser they hand to the download model.
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/downloads/downloading.h"
#include "core/operations/followedcalls.h"
#include "core/transfers/folderchooser.h"
#include "gui/download/downloadmessagesheet.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace nuvexa {
class DownloadModel;
class PersistenceController;
}  // namespace nuvexa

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

class LoadingScreen;

// The frame of a download dialog: window-modal, deleted when closed, the dialogs' width, the
// title "Download" over a rule; the subclass adds its rows, then the save-folder row and the
// button row. Download first remembers the save folder and hands the model the store that
// records finished downloads. The dialog follows the calls it starts: their outcomes open its
// message sheet and their busy state its overlay. A closed dialog abandons them, so that an
// earlier dialog's call never reaches a later one.
class DownloadDialog : public QDialog {
    Q_OBJECT
public:
    SaveFolderRow *saveFolderRow() const { return m_folderRow; }
    QPushButton *downloadButton() const { return m_download; }
    QPushButton *cancelButton() const { return m_cancel; }
    LoadingScreen *loadingScreen() const { return m_loading; }
    DownloadMessageSheet *messageSheet() const { return m_sheet; }

    ~DownloadDialog() override;

public slots:
    virtual void download() = 0;
    void done(int result) override;

protected:
    // `viewContext`: where finished downloads are recorded (default: the application's store).
    DownloadDialog(const QString &name, DownloadMessageSheet::Kind sheetKind, DownloadModel *downloader,
                   QWidget *parent, PersistenceController *viewContext);
    QVBoxLayout *column() const { return m_column; }
    // "Link" and the link field, which starts with `link` (the dialog's own, handed in when it
    // was made); what the user types is also stored as the model's current link. A new link
    // re-runs updateEnabled(). Returns the row so that a subclass can add to it.
    QHBoxLayout *addLinkRow(const QString &link);
    QLabel *linkLabel() const { return m_linkLabel; }
    QLineEdit *linkField() const { return m_link; }
    // The rule (when `ruled`), the save-folder row, and the button row: `beforeDownload`
    // (when given) builds what stands left of Download, then Cancel. Adds the busy overlay.
    void addFolderAndButtons(bool ruled, const std::function<QWidget *()> &beforeDownload = {});
    // The first steps of Download: false when nothing may start now.
    bool prepareDownload();
    // What Download downloads into: the save folder the dialog shows, its store, and the user
    // signed in now.
    DownloadTarget downloadTarget() const;
    PersistenceController *viewContext() const { return m_viewContext; }
    // A call this dialog started (null is ignored): its outcome, and each part of it, opens
    // the message sheet (a success only with `successShown`); with `overlay`, the busy overlay
    // covers the dialog while it runs.
    void follow(OperationCall *call, bool overlay = true, bool successShown = true);
    // True while a call followed with the overlay runs.
    bool busy() const;
    // True while any call of this dialog runs.
    bool callsOut() const { return m_calls.busy(); }
    virtual void updateLoading();
    // Whether the first (non-spontaneous) show is this one: marks the dialog appeared.
    bool firstAppearance(QShowEvent *event);
    // Whether the dialog appeared and has not gone yet: marks it gone.
    bool leaving();
    virtual void updateEnabled() = 0;
    virtual void retranslate();
    void changeEvent(QEvent *event) override;
    // Runs once when the dialog goes (done, or destroyed while shown).
    virtual void disappear() = 0;

    QPointer<DownloadModel> m_downloader;

private:
    // `mendable`: the call was refused before anything was sent, for what the dialog holds.
    void showOutcome(const OperationResult &result, bool mendable = false);
    void abandonCalls();

    FollowedCalls m_calls;  // this dialog's calls still running
    FollowedCalls m_covering;  // those of them under the overlay
    PersistenceController *m_viewContext;
    DownloadMessageSheet::Kind m_sheetKind;
    QVBoxLayout *m_column;
    QLabel *m_title;
    QLabel *m_linkLabel = nullptr;
    QLineEdit *m_link = nullptr;
    SaveFolderRow *m_folderRow = nullptr;
    QPushButton *m_download = nullptr;
    QPushButton *m_cancel = nullptr;
    LoadingScreen *m_loading = nullptr;
    QPointer<DownloadMessageSheet> m_sheet;
    bool m_appeared = false;
    bool m_gone = false;
};

// Gives the model the file-dialog chooser unless it has one (tests give a fake).
void installFolderChooser(DownloadModel *downloader);

// On appear: a remembered folder ("log_DefaultSaveLocation", when not empty) becomes the
// model's save folder.
void prefillSaveFolder(DownloadModel *downloader);
// On Download: remembers the model's folder when its `defaultSystemSavingLocation` is set,
// else stores "".
void rememberSaveFolder(DownloadModel *downloader);

// The GUI's folder chooser: a window-modal directory dialog shown with open() (directories
// only, hidden ones shown, new folders allowed), opened in the folder it is given; the chosen folder is handed on when
// the user accepts one. Cancel hands on nothing.
class FileDialogFolderChooser : public FolderChooser {
public:
    explicit FileDialogFolderChooser(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParentWidget(QWidget *parent) { m_parent = parent; }
    void chooseFolder(const QString &startIn, std::function<void(const QString &folder)> chosen) override;

private:
    QPointer<QWidget> m_parent;
};

}  // namespace nuvexa::gui
