/*
 * Lays out the signed-in main window as a splitter, with the side column on the left and a stack
 * holding the selected page on the right, and acts on the side column's signals. A change of page
 * runs through setSelectedValue(), which marks the entry, builds a fresh page with createPage(),
 * drops the old one and then announces the tag. Showing the window asks for account data once the
 * stored secrets are loaded. Logout returns to the file table, cancels the transfers and follows
 * the sign-out through m_calls, whose busy state drives the loading overlay and whose failure goes
 * to the alert kept in m_alert.
 */
#include "gui/home/home.h"

#include "core/account/homeviewmodel.h"
#include "core/account/loginmodel.h"
#include "core/account/usermodel.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/operations/operationreport.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/lateoutcomes.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/messagealert.h"
#include "gui/components/screenframe.h"
#include "gui/components/symbols.h"
#include "gui/download/tabdownload.h"
#include "gui/filetable/listfiletable.h"
#include "gui/following/tabfollowingfolder.h"
#include "gui/home/sidemenu.h"
#include "gui/upload/tabupload.h"
#include "gui/user/tabuserinfo.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace nuvexa::gui {

// The model pointers are copied raw, so the models have to outlive this window. The side column
// and the page stack must both exist before the setSelectedValue() at the end, which writes to
// both.
Home::Home(const HomeModels &models, QWidget *parent)
    : BlurWindow(parent),
      m_models(models),
      m_login(new LoginModel(this))
{
    setObjectName(QStringLiteral("Home"));
    setMinimumSize(mainWindowMinimumSize());

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("homeSplitter"));
    m_splitter->setHandleWidth(1);
    // Dragging the handle cannot squeeze the side column away, so the button's toggle stays the
    // way to hide it.
    m_splitter->setChildrenCollapsible(false);
    outer->addWidget(m_splitter);

    m_side = new SideMenu(m_models.userModel, m_splitter);
    m_side->setMinimumWidth(220);
    m_splitter->addWidget(m_side);

    // Page column: a slim bar with the sidebar button above the page.
    m_pageColumn = new QWidget(m_splitter);
    m_pageColumn->setObjectName(QStringLiteral("pageColumn"));
    // Without the auto fill the palette set below would not be painted as this widget's
    // background.
    m_pageColumn->setAutoFillBackground(true);
    QPalette pal = m_pageColumn->palette();
    pal.setColor(QPalette::Window, palette().color(QPalette::Base));
    m_pageColumn->setPalette(pal);
    auto *pageLayout = new QVBoxLayout(m_pageColumn);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 0);
    m_sidebarButton = new QToolButton(m_pageColumn);
    m_sidebarButton->setObjectName(QStringLiteral("sidebarButton"));
    m_sidebarButton->setAutoRaise(true);
    m_sidebarButton->setIcon(
        symbolIcon(QStringLiteral("sidebar.left"), palette().color(QPalette::WindowText).lighter(150), 20));
    m_sidebarButton->setIconSize(QSize(20, 20));
    connect(m_sidebarButton, &QToolButton::clicked, this, &Home::toggleSidebar);
    bar->addWidget(m_sidebarButton);
    bar->addStretch(1);
    pageLayout->addLayout(bar);
    m_pageStack = new QStackedWidget(m_pageColumn);
    pageLayout->addWidget(m_pageStack, 1);
    m_splitter->addWidget(m_pageColumn);
    // Extra width from enlarging the window goes to the page; the side column keeps its size.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // The side column starts at 240, 20 above its minimum of 220; the splitter spreads any
    // difference from the 1240 total.
    m_splitter->setSizes({240, 1000});

    connect(m_side, &SideMenu::linkActivated, this, &Home::setSelectedValue);
    connect(m_side, &SideMenu::profileClicked, this, &Home::showProfile);
    connect(m_side, &SideMenu::logoutClicked, this, &Home::logout);

    m_loading = new LoadingScreen(this);
    connect(&m_calls, &FollowedCalls::changed, this, [this] { m_loading->setActive(m_calls.busy()); });

    // What a transfer call answers after its dialog closed shows over this window.
    if (m_models.downloadModel)
        m_models.downloadModel->setLateOutcomes(WindowOutcomes::of(this));
    if (m_models.uploadModel)
        m_models.uploadModel->setLateOutcomes(WindowOutcomes::of(this));
    retranslate();
    // m_page is still null here, so the guard in setSelectedValue() lets this first page through.
    setSelectedValue(QString::fromLatin1(pages::FileManager));
}

// isHidden() tells the column's own state, so the answer stays right while the whole window is
// hidden, when isVisible() would be false.
bool Home::isSidebarShown() const { return !m_side->isHidden(); }

void Home::toggleSidebar() { m_side->setVisible(m_side->isHidden()); }

void Home::setSelectedValue(const QString &tag)
{
    // The tag alone is not enough: m_page is a QPointer, and if the page has been destroyed,
    // selecting the same tag builds it again.
    if (tag == m_selectedValue && m_page)
        return;
    m_selectedValue = tag;
    m_side->setSelectedValue(tag);
    // The page that is left goes with its state; the new one starts afresh.
    QWidget *next = createPage(tag);
    m_pageStack->addWidget(next);
    // The new page is made current before the old one leaves, so the stack never falls back to an
    // empty view in between.
    m_pageStack->setCurrentWidget(next);
    if (m_page) {
        m_pageStack->removeWidget(m_page);
        // removeWidget() does not delete the page. The deletion waits for the event loop, so code
        // of the old page that may still be running is not cut off.
        m_page->deleteLater();
    }
    m_page = next;
    // Sent last, so a receiver finds selectedValue() and currentPage() already agreeing with the
    // tag.
    emit selectedValueChanged(tag);
}

// Never returns null: an unknown tag gives a plain empty widget. The page is a child of the stack,
// which owns it until setSelectedValue() deletes it.
QWidget *Home::createPage(const QString &tag)
{
    QWidget *page = nullptr;
    if (tag == QLatin1String(pages::UserInfo))
        page = new TabUserInfo(m_models.userModel, m_pageStack);
    else if (tag == QLatin1String(pages::FileManager))
        page = new ListFileTable(m_models.downloadModel, m_models.uploadModel, m_pageStack);
    else if (tag == QLatin1String(pages::Follow))
        page = new TabFollowingFolder(m_models.followingFolderModel, m_models.downloadModel, m_pageStack);
    else if (tag == QLatin1String(pages::Upload))
        page = new TabUpload(m_models.uploadModel, m_models.downloadModel, m_pageStack);
    else if (tag == QLatin1String(pages::Download))
        page = new TabDownload(m_models.downloadModel, m_pageStack);
    // The file table, download, upload and following pages join here as they are built;
    // until then (and for a text that is no tag) the page column stays empty.
    if (!page) {
        page = new QWidget(m_pageStack);
        page->setObjectName(QStringLiteral("emptyPage"));
    }
    page->setProperty("pageTag", tag);
    return page;
}

void Home::showProfile()
{
    // Does nothing when the account page is already shown; the request below is sent all the same.
    setSelectedValue(QString::fromLatin1(pages::UserInfo));
    if (m_models.userModel)
        m_models.userModel->getUserInfo();
}

void Home::logout()
{
    // In this order, without waiting for any of them; the transfers stay cancelled whatever
    // the sign-out's outcome.
    setSelectedValue(QString::fromLatin1(pages::FileManager));
    // A supplied function replaces the model's cancelAll(); the two are not both called.
    if (m_models.cancelAllDownloads)
        m_models.cancelAllDownloads();
    else if (m_models.downloadModel)
        m_models.downloadModel->cancelAll();
    if (m_models.cancelAllUploads)
        m_models.cancelAllUploads();
    else if (m_models.uploadModel)
        m_models.uploadModel->cancelAll();
    // The sign-out's own outcome: a success brings the login screen through the settings, a
    // failure is told here.
    m_calls.follow(m_login->logoutUser(), [this](const OperationResult &result, bool ended) {
        // A call that did not run to its end is passed over in silence; only a finished, failed
        // sign-out raises the alert.
        if (ended && !result.ok)
            showOutcome(OperationReport::shownText(result, LocalizationService::shared().language()));
    });
}

void Home::showEvent(QShowEvent *event)
{
    BlurWindow::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored, and must not send the requests again.
    if (event->spontaneous())
        return;
    // The account request carries the session id: it waits for the start-up secret load.
    Settings::instance().whenSecretsLoaded(this, [this] {
        if (m_models.homeData)
            m_models.homeData->changeLanguageObservable();
        if (m_models.userModel)
            m_models.userModel->getUserInfo();
    });
}

void Home::showOutcome(const QString &text)
{
    // An alert still open takes the newer text.
    QPointer<LoginModel> model = m_login;
    // The open alert, if there is one, goes in as the last argument, and the returned one is kept
    // for the next call.
    m_alert = MessageAlert::openShown(
        this, text,
        [model] {
            // Closing the alert sets the log status to false even though the sign-out failed. The
            // QPointer covers a model that is gone by then.
            Settings::instance().setLogStatus(false);
            if (model)
                model->setError(false);
        },
        m_alert);
}

void Home::retranslate()
{
    m_sidebarButton->setToolTip(NTR("Show or hide the sidebar"));
    // The button shows only an icon, so assistive tools need this name.
    m_sidebarButton->setAccessibleName(m_sidebarButton->toolTip());
}

void Home::changeEvent(QEvent *event)
{
    // Only the sidebar button is renewed here; the side column answers the same event itself.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    BlurWindow::changeEvent(event);
}

}  // namespace nuvexa::gui
