#pragma once
// The single-link download dialog: a link, an optional file password, the save folder, and
// Download, which hands them to the download model; the model's message shows in the
// message sheet, whose OK closes the dialog after a started download. The Watch menu resolves
// the link to a stream address and starts an external video player with it.
//
// Openers store the link in the model's `currentPopupLinkCodeDownloadUrl` first (or leave
// it), then show the dialog with open(); it deletes itself when closed.
#include <QDialog>
#include <QPointer>
#include <QMessageBox>
#include "download/downloadmessagesheet.h"
#include "transfers/videoplayermodel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace nuvexa {
class DownloadModel;
class PersistenceController;
class VideoPlayerModel;
}  // namespace nuvexa

namespace nuvexa::gui {

class DownloadMessageSheet;
class LoadingScreen;
class SaveFolderRow;

class PopupDownloadUrl : public QDialog {
    Q_OBJECT
public:
    // `viewContext`: where finished downloads are recorded (default: the application's
    // store). `videoPlayerModel`: the Watch menu's model; by default the dialog's own.
    PopupDownloadUrl(DownloadModel *downloader, QWidget *parent,
                     PersistenceController *viewContext = nullptr,
                     VideoPlayerModel *videoPlayerModel = nullptr);
    ~PopupDownloadUrl() override;

    QLineEdit *linkField() const { return m_link; }
    QCheckBox *passwordSwitch() const { return m_showPassword; }
    QLineEdit *passwordField() const { return m_password; }
    SaveFolderRow *saveFolderRow() const { return m_folderRow; }
    QToolButton *watchButton() const { return m_watch; }
    QMenu *watchMenu() const { return m_watchMenu; }
    QPushButton *downloadButton() const { return m_download; }
    QPushButton *cancelButton() const { return m_cancel; }
    LoadingScreen *loadingScreen() const { return m_loading; }
    DownloadMessageSheet *messageSheet() const { return m_sheet; }
    QMessageBox *videoAlert() const { return m_videoAlert; }
    VideoPlayerModel *videoPlayerModel() const { return m_video; }

    // Starts the player chosen last with the stream address.
    void watchVideo(const QString &address);

public slots:
    void download();
    void reject() override;  // Cancel
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void updateEnabled();
    void updateLoading();
    void onAlertFlag(bool shown);
    void onVideoAlertFlag(bool shown);
    void showVideoAlert(const QString &message);
    void chooseWatch(int player);
    void disappear();

    QPointer<DownloadModel> m_downloader;
    PersistenceController *m_viewContext;
    QPointer<VideoPlayerModel> m_video;
    QLabel *m_title;
    QLabel *m_linkLabel;
    QLineEdit *m_link;
    QCheckBox *m_showPassword;
    QWidget *m_passwordRow;
    QLineEdit *m_password;
    QCheckBox *m_revealPassword;
    SaveFolderRow *m_folderRow;
    QToolButton *m_watch;
    QMenu *m_watchMenu;
    QPushButton *m_download;
    QPushButton *m_cancel;
    LoadingScreen *m_loading;
    QPointer<DownloadMessageSheet> m_sheet;
    QPointer<QMessageBox> m_videoAlert;
    int m_player = -1;  // the player chosen last in the Watch menu
    bool m_appeared = false;
    bool m_gone = false;
};

}  // namespace nuvexa::gui
