#include "gui/app/application.h"

#include "gui/app/contentview.h"
#include "gui/app/historynotice.h"
#include "gui/app/startupwork.h"
#include "gui/components/destroyedwindow.h"

#include "core/account/appdelegate.h"
#include "core/app/baseurls.h"
#include "core/app/diagnostics.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/fs/partrecord.h"
#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadmodel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <utility>

namespace nuvexa::gui {

ChooseLanguageCommand::ChooseLanguageCommand(QMenuBar *bar, QObject *parent) : QObject(parent)
{
    auto &loc = LocalizationService::shared();
    m_menu = bar->addMenu(loc.systemLookup(QStringLiteral(N_NOOP("Language"))));
    m_menu->setObjectName(QStringLiteral("languageMenu"));
    m_vi = m_menu->addAction(loc.systemLookup(QStringLiteral(N_NOOP("Vietnamese"))));
    m_en = m_menu->addAction(loc.systemLookup(QStringLiteral(N_NOOP("English"))));
    connect(m_vi, &QAction::triggered, this, [] {
        diag(QStringLiteral("Vietnamese"));
        LocalizationService::shared().setLanguage(Language::vietnamese);
    });
    connect(m_en, &QAction::triggered, this, [] {
        diag(QStringLiteral("English"));
        LocalizationService::shared().setLanguage(Language::english_us);
    });
}

HomeCommands::HomeCommands(QMenuBar *bar, QObject *parent) : QObject(parent)
{
    auto &loc = LocalizationService::shared();
    m_menu = bar->addMenu(loc.systemLookup(QStringLiteral(N_NOOP("View"))));
    m_menu->setObjectName(QStringLiteral("viewMenu"));
    m_toggleSidebar = m_menu->addAction(loc.systemLookup(QStringLiteral(N_NOOP("Toggle Sidebar"))));
    m_toggleSidebar->setObjectName(QStringLiteral("toggleSidebar"));
    m_toggleSidebar->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    m_toggleSidebar->setShortcutContext(Qt::WindowShortcut);
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), m_content(new ContentView(this))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Nuvexa"));
    setCentralWidget(m_content);
    m_language = new ChooseLanguageCommand(menuBar(), this);
    m_homeCommands = new HomeCommands(menuBar(), this);
    connect(m_homeCommands->toggleSidebar(), &QAction::triggered, this, &MainWindow::toggleSidebarRequested);
    connect(this, &MainWindow::toggleSidebarRequested, m_content, &ContentView::toggleSidebar);

    resize(1280, 800);
    if (const QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect avail = s->availableGeometry();
        resize(std::min(1280, avail.width()), std::min(800, avail.height()));
    }
}

MainWindow::~MainWindow() = default;

QAction *MainWindow::toggleSidebarAction() const { return m_homeCommands->toggleSidebar(); }

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

Application::Application(bool loadSecrets, QObject *parent) : QObject(parent), m_loadSecrets(loadSecrets)
{
    // The base addresses first, so that the launch refresh and the account pages use them.
    (void)LocalizationService::shared().language();
    diag(QStringLiteral("Perform any task here in init"));
    writeBaseUrls();
    LocalizationService::shared().installCurrent();

    m_delegate = new AppDelegate(this);

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState st) {
        switch (st) {
        case Qt::ApplicationActive: diag(QStringLiteral("App State : Active")); break;
        case Qt::ApplicationInactive: diag(QStringLiteral("App State : Inactive")); break;
        case Qt::ApplicationHidden:
        case Qt::ApplicationSuspended: diag(QStringLiteral("App State : Background")); break;
        default: diag(QStringLiteral("App State : Unknown")); break;
        }
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &Application::quit);
    // A window destroyed outright by another program (xdotool windowclose, a tool of the desktop)
    // would stay shown for Qt: the main window, and the run would go on with nothing on the
    // screen; a window-modal dialog, and the main window would take no input. Each closes as its
    // own close does: the main window's ends the run as at any close.
    closeDestroyedWindows();
    // The run ends with the main window's close (or a signal), not by Qt's rule of the last
    // window, which would end it with whichever window closes while no other counts as shown.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // Views that need the secrets wait from now on; the load itself starts after the first frame.
    if (m_loadSecrets)
        Settings::instance().markSecretsPending();
    // Closed, the window stays whole until the quit steps have run; it goes with the application.
    m_window = new MainWindow();
    if (AppDelegate::applicationShouldTerminateAfterLastWindowClosed())
        // As a signal does: whatever else is open (a dialog that keeps itself open under its
        // sheet) does not hold the quit.
        connect(m_window, &MainWindow::closed, qApp, [] { QCoreApplication::exit(0); });
    m_window->installEventFilter(this);
    m_window->show();
}

bool Application::eventFilter(QObject *watched, QEvent *event)
{
    // The window is looked at as a MainWindow only on a paint, which it gets only while whole.
    if (event->type() == QEvent::Paint && !m_launched && watched == m_window) {
        m_launched = true;
        watched->removeEventFilter(this);
        // After this frame has reached the screen.
        QTimer::singleShot(0, this, &Application::launch);
    }
    return QObject::eventFilter(watched, event);
}

void Application::launch()
{
    startup::end();
    // The partial files this run makes are noted from its first download on, which cannot come
    // before this first frame.
    fs::PartRecord::begin();
    // Those of a run killed during a download (its record's lock is free) are removed on a
    // thread of their own: their save folders may hang.
    fs::PartRecord::sweepLater();
    // The start-up notices one after another, the keyboard on each in turn.
    m_notices = new NoticesInTurn(m_window);
    m_notices->tell([](QWidget *parent) { return tellHistoryNotice(parent, PersistenceController::shared()); });
    // Finished transfers whose records the history refuses mid-run are told when it happens, in
    // turn with the other notices (a full disk also fails the settings' save).
    m_recordsWaiting = followRecordsWaiting(*m_notices, PersistenceController::shared());
    m_notices->tell([](QWidget *parent) { return tellSettingsNotice(parent, Settings::instance()); });
    m_notices->tell(&tellProxyNotice);
    // A save that fails later (the disk filled up) is told when it happens, after any start-up
    // notice still open; one at the quit has no window left to be told in.
    connect(&Settings::instance(), &Settings::leftUnopened, this, [this] {
        if (!m_quit && m_notices)
            m_notices->tell([](QWidget *parent) { return tellSettingsNotice(parent, Settings::instance()); });
    });
    // So is a settings file found damaged at a save.
    connect(&Settings::instance(), &Settings::movedAside, this, [this] {
        if (!m_quit && m_notices)
            m_notices->tell([](QWidget *parent) { return tellSettingsNotice(parent, Settings::instance()); });
    });
    // The delegate decides the launch refresh by the settings as they are before the secrets
    // arrive, and sends it once they have.
    m_delegate->applicationWillFinishLaunching();
    m_delegate->applicationDidFinishLaunching();
    if (m_loadSecrets)
        Settings::instance().loadSecretsLater(m_secretLoadLimit, [](bool ok) {
            if (!ok)
                Settings::instance().keepSecretsForRunOnly();
        });
}

void Application::quit()
{
    if (std::exchange(m_quit, true))
        return;
    // The termination step: the next launch begins at the login screen.
    m_delegate->applicationWillTerminate();
    // No window is left to tell in; the history's end counts in the log what it could not write.
    QObject::disconnect(m_recordsWaiting);
    if (ContentView *content = m_window ? m_window->contentView() : nullptr) {
        // The finished transfers are recorded before anything ends.
        content->downloadModel()->writeFinishedRecords();
        content->uploadModel()->writeFinishedRecords();
        // Downloads do not carry over to the next run: none leaves a partial file.
        content->downloadModel()->removeUnfinishedFiles();
    }
    // This run's record goes with its lock; one that still names a file is a later start's.
    fs::PartRecord::end();
}

Application::~Application()
{
    // A quit before the first frame leaves the filter on the window: nothing may watch it while
    // it is destroyed, when it is a MainWindow no more.
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window.data();
    }
}

}  // namespace nuvexa::gui
