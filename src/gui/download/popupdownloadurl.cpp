#include "download/popupdownloadurl.h"

#include "app/diagnostics.h"
#include "app/localization.h"
#include "components/loadingscreen.h"
#include "components/messagealert.h"
#include "download/downloaddialogparts.h"
#include "download/downloadmessagesheet.h"
#include "download/videoplayers.h"
#include "store/persistencecontroller.h"
#include "transfers/downloadmodel.h"
#include "transfers/videoplayermodel.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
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

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

PopupDownloadUrl::PopupDownloadUrl(DownloadModel *downloader, QWidget *parent,
                                   PersistenceController *viewContext, VideoPlayerModel *videoPlayerModel)
    : QDialog(parent), m_downloader(downloader),
      m_viewContext(viewContext ? viewContext : &PersistenceController::shared()),
      m_video(videoPlayerModel ? videoPlayerModel : new VideoPlayerModel(this))
{
    setObjectName(QStringLiteral("PopupDownloadUrl"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(downloadDialogWidth());
    installFolderChooser(downloader);

    auto *col = new QVBoxLayout(this);
    col->setSpacing(10);
    m_title = new QLabel(this);
    QFont big = m_title->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    m_title->setFont(big);
    m_title->setAlignment(Qt::AlignCenter);
    col->addWidget(m_title);
    col->addWidget(divider(this));

    auto *linkRow = new QHBoxLayout;
    linkRow->setSpacing(10);
    linkRow->setContentsMargins(10, 0, 10, 0);
    m_linkLabel = new QLabel(this);
    QFont titleFont = m_linkLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    m_linkLabel->setFont(titleFont);
    m_linkLabel->setMinimumWidth(downloadDialogLabelWidth());
    linkRow->addWidget(m_linkLabel);
    m_link = new QLineEdit(this);
    m_link->setObjectName(QStringLiteral("linkField"));
    linkRow->addWidget(m_link, 1);
    col->addLayout(linkRow);

    auto *switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(10, 0, 10, 0);
    m_showPassword = new QCheckBox(this);
    m_showPassword->setObjectName(QStringLiteral("passwordSwitch"));
    switchRow->addWidget(m_showPassword);
    switchRow->addStretch(1);
    col->addLayout(switchRow);

    // The file password, masked unless the user asks to see it.
    m_passwordRow = new QWidget(this);
    auto *pwRow = new QHBoxLayout(m_passwordRow);
    pwRow->setContentsMargins(60, 0, 10, 0);
    m_password = new QLineEdit(m_passwordRow);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setEchoMode(QLineEdit::Password);
    m_revealPassword = new QCheckBox(m_passwordRow);
    m_revealPassword->setObjectName(QStringLiteral("revealPassword"));
    connect(m_revealPassword, &QCheckBox::toggled, m_password, [this](bool on) {
        m_password->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
    pwRow->addWidget(m_password, 1);
    pwRow->addWidget(m_revealPassword);
    m_passwordRow->hide();
    col->addWidget(m_passwordRow);
    connect(m_showPassword, &QCheckBox::toggled, this, [this](bool on) {
        m_passwordRow->setVisible(on);
        // Hiding the row forgets the password: showing it again starts empty.
        if (!on)
            m_password->clear();
        adjustSize();
    });

    col->addWidget(divider(this));
    m_folderRow = new SaveFolderRow(downloader, this);
    col->addWidget(m_folderRow);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->setContentsMargins(10, 6, 10, 6);
    buttons->addStretch(1);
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
        connect(a, &QAction::triggered, this, [this, i] { chooseWatch(i); });
    }
    m_watch->setMenu(m_watchMenu);
    buttons->addWidget(m_watch);
    m_download = new QPushButton(this);
    m_download->setObjectName(QStringLiteral("downloadButton"));
    m_download->setDefault(true);
    m_download->setAutoDefault(true);
    connect(m_download, &QPushButton::clicked, this, &PopupDownloadUrl::download);
    buttons->addWidget(m_download);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &PopupDownloadUrl::reject);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    col->addLayout(buttons);

    m_loading = new LoadingScreen(this);

    if (downloader) {
        m_link->setText(downloader->currentPopupLinkCodeDownloadUrl());
        connect(m_link, &QLineEdit::textEdited, downloader, &DownloadModel::setCurrentPopupLinkCodeDownloadUrl);
        connect(downloader, &DownloadModel::currentPopupLinkCodeDownloadUrlChanged, this, [this](const QString &v) {
            if (m_link->text() != v)
                m_link->setText(v);
            updateEnabled();
        });
        connect(downloader, &DownloadModel::currentPopupSystemSavingLocationChanged, this,
                &PopupDownloadUrl::updateEnabled);
        connect(downloader, &DownloadModel::isLoadingDataChanged, this, &PopupDownloadUrl::updateLoading);
        connect(downloader, &DownloadModel::isShowAlertChanged, this, &PopupDownloadUrl::onAlertFlag);
    }
    connect(m_video, &VideoPlayerModel::isLoadingGetVideoLinkDataChanged, this, &PopupDownloadUrl::updateLoading);
    connect(m_video, &VideoPlayerModel::isShowWatchVideoAlertChanged, this, &PopupDownloadUrl::onVideoAlertFlag);
    connect(m_video, &VideoPlayerModel::videoLinkChanged, this, [this](const QString &address) {
        if (!address.isEmpty())
            watchVideo(address);
    });
    retranslate();
    updateEnabled();
}

PopupDownloadUrl::~PopupDownloadUrl()
{
    disappear();
}

void PopupDownloadUrl::retranslate()
{
    setWindowTitle(NTR("Download"));
    m_title->setText(NTR("Download"));
    m_linkLabel->setText(NTR("Link"));
    m_link->setPlaceholderText(NTR("Url"));
    m_showPassword->setText(NTR("Password"));
    m_revealPassword->setText(NTR("Show password"));
    m_watch->setText(NTR("Watch"));
    m_download->setText(NTR("Download"));
    m_cancel->setText(NTR("Cancel"));
}

void PopupDownloadUrl::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void PopupDownloadUrl::updateEnabled()
{
    const QString link = m_downloader ? m_downloader->currentPopupLinkCodeDownloadUrl() : QString();
    const QString folder = m_downloader ? m_downloader->currentPopupSystemSavingLocation() : QString();
    m_watch->setEnabled(!link.isEmpty());
    m_download->setEnabled(!link.isEmpty() && !folder.isEmpty());
}

void PopupDownloadUrl::updateLoading()
{
    const bool busy = (m_downloader && m_downloader->isLoadingData())
                      || (m_video && m_video->isLoadingGetVideoLinkData());
    m_loading->setActive(busy);
}

void PopupDownloadUrl::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous() || m_appeared)
        return;
    m_appeared = true;
    prefillSaveFolder(m_downloader);
    diag(QStringLiteral("popup onAppear"));
    updateLoading();
    // A message raised before the dialog came up shows at once.
    if (m_downloader && m_downloader->isShowAlert())
        onAlertFlag(true);
}

void PopupDownloadUrl::download()
{
    if (!m_downloader || !m_download->isEnabled())
        return;
    rememberSaveFolder(m_downloader);
    m_downloader->setContext(m_viewContext);
    m_downloader->getStorageDownloadLink(m_downloader->currentPopupLinkCodeDownloadUrl(),
                                         m_showPassword->isChecked() ? m_password->text() : QString());
}

void PopupDownloadUrl::reject()
{
    // Cancel, Escape and the close button.
    if (m_downloader)
        m_downloader->setCurrentPopupLinkCodeDownloadUrl(QString());
    QDialog::reject();
}

void PopupDownloadUrl::done(int result)
{
    disappear();
    QDialog::done(result);
}

void PopupDownloadUrl::disappear()
{
    if (m_gone || !m_appeared)
        return;
    m_gone = true;
    if (m_downloader)
        m_downloader->setCurrentPopupLinkCodeDownloadUrl(QString());
    diag(QStringLiteral("popup onDisappear"));
}

void PopupDownloadUrl::onAlertFlag(bool shown)
{
    if (!shown) {
        if (m_sheet) {
            m_sheet->hide();
            m_sheet->deleteLater();
        }
        return;
    }
    if (m_sheet && m_sheet->isVisible())
        return;
    m_sheet = new SheetView(m_downloader, this);
    m_sheet->open();
}

void PopupDownloadUrl::chooseWatch(int player)
{
    if (!m_downloader || !m_video)
        return;
    m_player = player;
    m_video->getStorageVideoLink(m_downloader->currentPopupLinkCodeDownloadUrl());
}

void PopupDownloadUrl::watchVideo(const QString &address)
{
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
        if (m_videoAlert)
            m_videoAlert->done(0);
        return;
    }
    showVideoAlert(m_video->alertWatchVideoMsg());
}

void PopupDownloadUrl::showVideoAlert(const QString &message)
{
    m_videoAlert = MessageAlert::open(
        this, message,
        [video = m_video] {
            if (video && video->isShowWatchVideoAlert())
                video->setIsShowWatchVideoAlert(false);
        },
        m_videoAlert);
}

}  // namespace nuvexa::gui
