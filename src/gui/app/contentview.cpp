#include "gui/app/contentview.h"

#include "core/account/automaticsignin.h"
#include "core/account/homeviewmodel.h"
#include "core/account/loginmodel.h"
#include "core/account/usermodel.h"
#include "core/app/settings.h"
#include "core/browser/listfiletablemodel.h"
#include "core/downloads/downloadmodel.h"
#include "core/filetree/filemanagermodel.h"
#include "core/following/followingfoldermodel.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/screenframe.h"
#include "gui/filetable/listfiletable.h"
#include "gui/home/home.h"
#include "gui/login/login.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

#include <algorithm>

namespace nuvexa::gui {

ContentView::ContentView(QWidget *parent)
    : QStackedWidget(parent),
      m_home(new HomeViewModel(this)),
      m_uploadModel(new UploadModel(this)),
      m_downloadModel(new DownloadModel(this)),
      m_user(new UserModel(this)),
      m_fileManager(new FileManagerModel(this)),
      m_login(new LoginModel(this)),
      m_following(new FollowingFolderModel(this))
{
    setObjectName(QStringLiteral("ContentView"));
    // Queued: the sign-in and sign-out handlers finish their writes before the screen goes.
    connect(
        &Settings::instance(), &Settings::changed, this,
        [this](const QString &key) {
            if (key == QLatin1String(keys::IsLogin))
                follow();
        },
        Qt::QueuedConnection);
    follow();
}

Login *ContentView::loginPage() const { return qobject_cast<Login *>(currentWidget()); }

Home *ContentView::mainPage() const { return qobject_cast<Home *>(currentWidget()); }

void ContentView::follow()
{
    const bool main = Settings::instance().logIsLogin();
    if (currentWidget() && main == m_showsMain)
        return;
    if (m_showsMain && currentWidget())
        m_mainSize = window()->size();

    // Whoever signs in next sees none of the previous account's data.
    m_user->clear();
    m_following->clear();
    if (main) {
        // A session that ended without Logout left its transfers listed, some maybe still
        // running. Another account resuming or sending them again would work on the first
        // one's files and addresses, and a running one would end in its history: they all
        // leave, as at Logout. The same account signing in again finds them.
        const QString account = Settings::instance().sessionUserEmail();
        if (account != m_transfersAccount) {
            m_downloadModel->cancelAll();
            m_uploadModel->cancelAll();
        }
        m_transfersAccount = account;
    }

    QWidget *old = currentWidget();
    QWidget *next = nullptr;
    if (main) {
        HomeModels models;
        models.homeData = m_home;
        models.uploadModel = m_uploadModel;
        models.downloadModel = m_downloadModel;
        models.userModel = m_user;
        models.fileManagerModel = m_fileManager;
        models.followingFolderModel = m_following;
        auto *home = new Home(models, this);
        feedAutomaticSignIn(home);
        next = home;
    } else {
        next = new Login(this);
    }
    m_showsMain = main;
    addWidget(next);
    setCurrentWidget(next);
    if (old) {
        removeWidget(old);
        old->deleteLater();
    }
    fitWindow(!main);
    // The screen may have put the focus where typing starts (the login form's field) already.
    QWidget *focused = window()->focusWidget();
    if (!focused || !next->isAncestorOf(focused))
        next->setFocus(Qt::OtherFocusReason);
}

void ContentView::feedAutomaticSignIn(Home *home)
{
    // Every answer of the main window's folder listing goes to the automatic sign-in's bound,
    // which stops signing in by itself when the first answer after such a sign-in ends the
    // session (the listing has already signed out; the login screen comes later). The file
    // table is built afresh each time its page is chosen.
    const auto watch = [home] {
        if (auto *table = qobject_cast<ListFileTable *>(home->currentPage()))
            connect(table->listFileTableModel(), &ListFileTableModel::listingPageHandled, home,
                    [](const ListingPageOutcome &page) {
                        if (page.answered)
                            AutomaticSignIn::shared().listingAnswered(page.sessionGone, page.message);
                    });
    };
    watch();
    connect(home, &Home::selectedValueChanged, home, watch);
}

void ContentView::fitWindow(bool login)
{
    QWidget *w = window();
    QLayout *l = w->layout() ? w->layout() : layout();
    if (login) {
        // The login screen has a fixed size; the window wraps it.
        l->setSizeConstraint(QLayout::SetFixedSize);
        l->activate();
        return;
    }
    l->setSizeConstraint(QLayout::SetDefaultConstraint);
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    l->activate();
    QSize size = m_mainSize;
    if (!size.isValid()) {
        // A common laptop size, within the screen.
        const QRect frame = mainScreenFrame();
        size = frame.isEmpty() ? QSize(1280, 800) : QSize(1280, 800).boundedTo(frame.size());
    }
    size = size.expandedTo(w->minimumSizeHint());
    w->resize(size);
    keepOnScreen(w);
}

void ContentView::keepOnScreen(QWidget *w)
{
    // Grown from the login window's place, the window could reach past the screen's edge: it
    // moves (and shrinks, down to its minimum) to lie within the screen's available area.
    const QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    if (avail.isEmpty())
        return;
    const QRect frame = w->frameGeometry();
    const QSize decoration = frame.size() - w->size();
    // The main window's minimum (its page's, plus the menu bar and the frame) never asks for
    // more than the screen's available area: the page's minimum gives way.
    if (auto *home = w->findChild<gui::Home *>()) {
        const QSize minimum = w->minimumSize().expandedTo(w->minimumSizeHint());
        const QSize over = (minimum - (avail.size() - decoration)).expandedTo(QSize(0, 0));
        if (!over.isNull()) {
            home->setMinimumSize((home->minimumSize() - over).expandedTo(QSize(0, 0)));
            if (QLayout *l = w->layout())
                l->activate();
            w->setMinimumSize(w->minimumSize().boundedTo(avail.size() - decoration));
        }
    }
    const QSize fitted = w->size().boundedTo(avail.size() - decoration).expandedTo(w->minimumSize());
    if (fitted != w->size())
        w->resize(fitted);
    const QSize outer = fitted + decoration;
    const int x = std::clamp(frame.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - outer.width()));
    const int y = std::clamp(frame.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != frame.topLeft())
        w->move(x, y);
}

void ContentView::toggleSidebar()
{
    if (Home *home = mainPage())
        home->toggleSidebar();
}

}  // namespace nuvexa::gui
