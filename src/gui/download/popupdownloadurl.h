#pragma once
// The single-link download dialog: a link, an optional file password, the save folder, and
// Download, which hands them to the download model; the model's message shows in the
// message sheet, whose OK closes the dialog after a started download. The Watch menu resolves
// the link to a stream address and starts an external video player with it.
//
// The dialog works on the link it is made with (see makeDownloadDialog); the model's
// `currentPopupLinkCodeDownloadUrl` mirrors the field and is emptied by Cancel and when the
// dialog goes. Shown with open(); it deletes itself when closed.
#include "core/downloads/videoplayermodel.h"
#include "gui/download/downloaddialogparts.h"

#include <QMessageBox>

class QCheckBox;
class QMenu;

namespace nuvexa::gui {

class PopupDownloadUrl : public DownloadDialog {
    Q_OBJECT
public:
    // `viewContext`: where finished downloads are recorded (default: the application's
    // store). `videoPlayerModel`: the Watch menu's model; by default the dialog's own.
    PopupDownloadUrl(DownloadModel *downloader, const QString &link, QWidget *parent,
                     PersistenceController *viewContext = nullptr, VideoPlayerModel *videoPlayerModel = nullptr);
    ~PopupDownloadUrl() override;

    using DownloadDialog::linkField;
    QCheckBox *passwordSwitch() const { return m_showPassword; }
    QLineEdit *passwordField() const { return m_password; }
    QToolButton *watchButton() const { return m_watch; }
    QMenu *watchMenu() const { return m_watchMenu; }
    QMessageBox *videoAlert() const { return m_videoAlert; }
    VideoPlayerModel *videoPlayerModel() const { return m_video; }

    // Starts the player chosen last with the stream address.
    void watchVideo(const QString &address);

public slots:
    void download() override;
    void reject() override;  // Cancel

protected:
    void showEvent(QShowEvent *event) override;
    void retranslate() override;
    void updateEnabled() override;
    void updateLoading() override;
    void disappear() override;

private:
    void onVideoAlertFlag(bool shown);
    void showVideoAlert(const QString &message);
    void chooseWatch(int player);

    QPointer<VideoPlayerModel> m_video;
    QCheckBox *m_showPassword;
    QWidget *m_passwordRow;
    QLineEdit *m_password;
    QCheckBox *m_revealPassword;
    QToolButton *m_watch;
    QMenu *m_watchMenu;
    QPointer<QMessageBox> m_videoAlert;
    int m_player = -1;  // the player chosen last in the Watch menu
};

}  // namespace nuvexa::gui
