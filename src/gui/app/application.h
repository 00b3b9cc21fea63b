#pragma once
// The application's one window and its menus; writes the base addresses at every start.
#include <QMainWindow>
#include <QPointer>
#include <chrono>

class QMenu;
class QAction;
class QMenuBar;

namespace nuvexa {
class AppDelegate;
}  // namespace nuvexa

namespace nuvexa::gui {

class ContentView;
class NoticesInTurn;

// The "Language" menu: "Vietnamese" then "English". Its titles follow the system's language.
class ChooseLanguageCommand : public QObject {
    Q_OBJECT
public:
    explicit ChooseLanguageCommand(QMenuBar *bar, QObject *parent = nullptr);
    QMenu *menu() const { return m_menu; }
    QAction *vietnamese() const { return m_vi; }
    QAction *english() const { return m_en; }

private:
    QMenu *m_menu;
    QAction *m_vi;
    QAction *m_en;
};

// The menu group with the standard sidebar command: "View" ▸ "Toggle Sidebar", which collapses
// a shown side column and shows a collapsed one. Its shortcut, Ctrl+Alt+S, is one that desktops
// leave to applications (the Super/Meta key is the desktop's own).
class HomeCommands : public QObject {
    Q_OBJECT
public:
    explicit HomeCommands(QMenuBar *bar, QObject *parent = nullptr);
    QMenu *menu() const { return m_menu; }
    QAction *toggleSidebar() const { return m_toggleSidebar; }

private:
    QMenu *m_menu;
    QAction *m_toggleSidebar;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;
    ContentView *contentView() const { return m_content; }
    ChooseLanguageCommand *languageCommand() const { return m_language; }
    HomeCommands *homeCommands() const { return m_homeCommands; }
    QAction *toggleSidebarAction() const;

signals:
    void toggleSidebarRequested();
    // The window was closed (the close accepted), also when another program destroyed it.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ContentView *m_content;
    ChooseLanguageCommand *m_language;
    HomeCommands *m_homeCommands;
};

class Application : public QObject {
    Q_OBJECT
public:
    // Writes the base addresses and shows the window first; right after its first frame it
    // opens the store, runs the delegate's launch and loads the secrets (when `loadSecrets`, at
    // most 4 s; a store that does not answer in time gives way to one kept for this run). The
    // launch refresh and the login screen's appearance action wait for that load. The partial
    // files that a run gone without its quit left are removed then too.
    explicit Application(bool loadSecrets = false, QObject *parent = nullptr);
    ~Application() override;
    // The load's time limit; takes effect when set before the first frame (tests).
    void setSecretLoadLimit(std::chrono::milliseconds limit) { m_secretLoadLimit = limit; }
    MainWindow *window() const { return m_window; }
    AppDelegate *delegate() const { return m_delegate; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void launch();
    // The steps of a quit, run once on QCoreApplication::aboutToQuit (closing the window, or
    // SIGINT and SIGTERM, which end the event loop) while the window and its models are whole.
    void quit();

    AppDelegate *m_delegate;
    QPointer<MainWindow> m_window;
    bool m_loadSecrets;
    bool m_launched = false;
    bool m_quit = false;
    QMetaObject::Connection m_recordsWaiting;  // tells of records the history keeps to write
    NoticesInTurn *m_notices = nullptr;  // the start-up notices and a later failed save, one at a time
    std::chrono::milliseconds m_secretLoadLimit = std::chrono::seconds(4);
};

}  // namespace nuvexa::gui
