/*
 * Builds the dialog for one link and drives two independent jobs from it. Download checks the
 * form, then passes link, optional password and target to the download model and follows the
 * result. Watch stores the chosen player, asks the video model to resolve the link, and starts the
 * player when videoLinkChanged brings an address. Loading and alert state come back as signals
 * from the video model, while the link kept in the download model is emptied on leaving.
 */
#include "gui/download/popupdownloadurl.h"

#include "core/app/diagnostics.h"
#include "core/app/localization.h"
#include "core/downloads/downloadmodel.h"
#include "core/downloads/videoplayermodel.h"
#include "gui/components/dialogparts.h"
#include "gui/components/keyboardmenu.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/messagealert.h"
#include "gui/download/videoplayers.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace nuvexa::gui {

// A video model made here is a child of the dialog and goes with it. One passed in belongs to the
// caller and may go first, which is why m_video is a QPointer and is tested before use.
PopupDownloadUrl::PopupDownloadUrl(DownloadModel *downloader, const QString &link, QWidget *parent,
                                   PersistenceController *viewContext, VideoPlayerModel *videoPlayerModel)
    : DownloadDialog(QStringLiteral("PopupDownloadUrl"), DownloadMessageSheet::Kind::SingleLink, downloader, parent,
                     viewContext),
      m_video(videoPlayerModel ? videoPlayerModel : new VideoPlayerModel(this))
{
    addLinkRow(link);
    auto *switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(10, 0, 10, 0);
    m_showPassword = new QCheckBox(this);
    m_showPassword->setObjectName(QStringLiteral("passwordSwitch"));
    switchRow->addWidget(m_showPassword);
    switchRow->addStretch(1);
    column()->addLayout(switchRow);

    // The file password, masked unless the user asks to see it.
    m_passwordRow = new QWidget(this);
    auto *pwRow = new QHBoxLayout(m_passwordRow);
    pwRow->setContentsMargins(60, 0, 10, 0);
    m_password = new QLineEdit(m_passwordRow);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setEchoMode(QLineEdit::Password);
    outlineField(m_password, 5);
    m_revealPassword = new QCheckBox(m_passwordRow);
    m_revealPassword->setObjectName(QStringLiteral("revealPassword"));
    // The echo mode changes only how the text is drawn; text() returns the real password in both
    // modes.
    connect(m_revealPassword, &QCheckBox::toggled, m_password,
            [this](bool on) { m_password->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    pwRow->addWidget(m_password, 1);
    pwRow->addWidget(m_revealPassword);
    m_passwordRow->hide();
    column()->addWidget(m_passwordRow);
    connect(m_showPassword, &QCheckBox::toggled, this, [this](bool on) {
        m_passwordRow->setVisible(on);
        // Hiding the row forgets the password: showing it again starts empty.
        if (!on)
            m_password->clear();
        adjustSize();
    });

    // Watch stands left of Download.
    addFolderAndButtons(true, [this] {
        m_watch = new QToolButton(this);
        m_watch->setObjectName(QStringLiteral("watchButton"));
        m_watch->setPopupMode(QToolButton::InstantPopup);
        m_watch->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_watch->setFixedWidth(100);
        m_watchMenu = new QMenu(m_watch);
        m_watchMenu->setObjectName(QStringLiteral("watchMenu"));
        for (int i = 0; i < videoPlayers().size(); ++i) {
            QAction *a = m_watchMenu->addAction(videoPlayers().at(i).menuText);
            a->setObjectName(QStringLiteral("watch") + videoPlayers().at(i).menuText);
            // The captured index is the position in videoPlayers(), so the first entry passes 0
            // and the second 1. watchVideo() looks the player up by the same number, so menu and
            // list must keep the same order.
            connect(a, &QAction::triggered, this, [this, i] { chooseWatch(i); });
        }
        m_watch->setMenu(m_watchMenu);
        keyboardmenu::watchButton(m_watch);
        return m_watch;
    });

    connect(m_video, &VideoPlayerModel::isLoadingGetVideoLinkDataChanged, this, &PopupDownloadUrl::updateLoading);
    connect(m_video, &VideoPlayerModel::isShowWatchVideoAlertChanged, this, &PopupDownloadUrl::onVideoAlertFlag);
    // An empty address means there is nothing to play, so it must not reach a player.
    connect(m_video, &VideoPlayerModel::videoLinkChanged, this, [this](const QString &address) {
        if (!address.isEmpty())
            watchVideo(address);
    });
    // Both calls dereference m_watch, which is assigned in the builder function handed to
    // addFolderAndButtons(), so they must come after it.
    retranslate();
    updateEnabled();
}

PopupDownloadUrl::~PopupDownloadUrl() { disappear(); }

void PopupDownloadUrl::retranslate()
{
    DownloadDialog::retranslate();
    m_showPassword->setText(NTR("Password"));
    m_revealPassword->setText(NTR("Show password"));
    m_watch->setText(NTR("Watch"));
}

void PopupDownloadUrl::updateEnabled()
{
    const QString link = linkField()->text();
    const QString folder = m_downloader ? m_downloader->currentPopupSystemSavingLocation() : QString();
    // Watching saves nothing, so a link is enough; Download also needs a folder. With a link and
    // no folder, Watch is enabled and Download is not.
    m_watch->setEnabled(!link.isEmpty());
    downloadButton()->setEnabled(!link.isEmpty() && !folder.isEmpty());
}

void PopupDownloadUrl::updateLoading()
{
    // Two separate waits share one screen: it is lifted only when neither the dialog nor the video
    // model is busy.
    if (loadingScreen())
        loadingScreen()->setActive(busy() || (m_video && m_video->isLoadingGetVideoLinkData()));
}

void PopupDownloadUrl::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!firstAppearance(event))
        return;
    prefillSaveFolder(m_downloader);
    diag(QStringLiteral("popup onAppear"));
    updateLoading();
}

void PopupDownloadUrl::download()
{
    if (!prepareDownload())
        return;
    // The password counts only while its switch is on; otherwise a null string is sent.
    follow(m_downloader->getStorageDownloadLink(
        linkField()->text(), m_showPassword->isChecked() ? m_password->text() : QString(), downloadTarget()));
}

void PopupDownloadUrl::reject()
{
    // Cancel, Escape and the close button.
    if (m_downloader)
        m_downloader->setCurrentPopupLinkCodeDownloadUrl(QString());
    QDialog::reject();
}

void PopupDownloadUrl::disappear()
{
    if (!leaving())
        return;
    if (m_downloader)
        m_downloader->setCurrentPopupLinkCodeDownloadUrl(QString());
    diag(QStringLiteral("popup onDisappear"));
}

void PopupDownloadUrl::chooseWatch(int player)
{
    if (!m_downloader || !m_video)
        return;
    // Stored before the request, because watchVideo() reads it when the address arrives. Choosing
    // another player while a request is pending makes that one receive the address.
    m_player = player;
    m_video->getStorageVideoLink(linkField()->text());
}

void PopupDownloadUrl::watchVideo(const QString &address)
{
    // m_player is -1 until an entry is chosen, so an address arriving before that starts nothing.
    if (m_player < 0 || m_player >= videoPlayers().size())
        return;
    const std::optional<QString> program = findPlayerProgram(videoPlayers().at(m_player));
    if (!program) {
        showVideoAlert(NTR("Player is not installed in Application"));
        return;
    }
    QString error;
    if (!startPlayer(*program, address, &error))
        diag(error);
}

void PopupDownloadUrl::onVideoAlertFlag(bool shown)
{
    if (!shown) {
        // The alert may already be closed and deleted; the QPointer is then null and there is
        // nothing to close.
        if (m_videoAlert)
            m_videoAlert->done(0);
        return;
    }
    showVideoAlert(m_video->alertWatchVideoMsg());
}

void PopupDownloadUrl::showVideoAlert(const QString &message)
{
    // The callback lowers the model's flag, and that change can return through
    // onVideoAlertFlag(false). Testing the flag first leaves the model alone when it is already
    // down, as with the message about a missing player, which is shown without raising it.
    // Capturing the QPointer instead of the dialog keeps the callback valid if the model has gone.
    m_videoAlert = MessageAlert::open(
        this, message,
        [video = m_video] {
            if (video && video->isShowWatchVideoAlert())
                video->setIsShowWatchVideoAlert(false);
        },
        m_videoAlert);
}

}  // namespace nuvexa::gui
