// A run ended by a signal from outside (the terminal closed, a kill) takes its quit steps: this
// program runs itself again as a signed-in client with a download under way, signals it, and
// looks at what the quit left. Started under nohup, the terminal's closing leaves it running. A
// dialog that keeps itself open (the upload dialog under its message sheet) does not hold the
// quit, and a second signal while the quit runs starts no second one. A signal that comes before
// the window's first frame ends the run as cleanly.
#include "emulatorfixture.h"
#include "processend.h"
#include "testenv.h"
#include "uploaddialogtest.h"

#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/fs/partrecord.h"
#include "gui/app/application.h"
#include "gui/app/contentview.h"
#include "gui/app/quitonsignals.h"
#include "gui/app/startupwork.h"
#include "gui/home/home.h"
#include "gui/home/sidemenu.h"
#include "gui/login/login.h"
#include "gui/upload/popupupload.h"
#include "gui/upload/tabupload.h"
#include "gui/upload/uploadmessagesheet.h"

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace nuvexa;
using test::EmulatorFixture;

namespace {

// Set for the run of this program that plays the client: its home folder, and the link it
// downloads.
constexpr char kChildHome[] = "NUVEXA_QUIT_CHILD_HOME";
constexpr char kChildLink[] = "NUVEXA_QUIT_CHILD_LINK";
// Set when the client is to have the upload dialog open under its message sheet at the signal.
constexpr char kChildSheet[] = "NUVEXA_QUIT_CHILD_SHEET";
// Set when the client is to say "quitting" as its quit begins and then wait for a line on
// standard input (the test signals it again before sending one) and run its event loop once
// more before the quit steps.
constexpr char kChildSecond[] = "NUVEXA_QUIT_CHILD_SECOND";
// Set when the client is to signal itself at its window's first paint, which it holds back
// ("held") or lets through ("during"); it does nothing else.
constexpr char kChildFirstPaint[] = "NUVEXA_QUIT_CHILD_FIRST_PAINT";

QString downloadsIn(const QString &home) { return home + QStringLiteral("/downloads"); }

// The client, against the service of the test that started it: signed in on its window's form,
// one download (of the link in kChildLink) running slowly into the home's "downloads" folder.
// Says "ready" and its partial files' record on standard error, then answers each line on
// standard input with "pong", until its event loop ends.
// Opens the upload page's dialog by its button and picks a folder the service cannot take: the
// dialog stays open under its message sheet, which Escape and a close leave to the user. False
// when that did not come about.
bool openUploadSheet(gui::ContentView *view, const QString &home)
{
    gui::Home *main = view->mainPage();
    QTest::mouseClick(main->sideMenu()->entry(QStringLiteral("upload")), Qt::LeftButton);
    auto *page = qobject_cast<gui::TabUpload *>(main->currentPage());
    if (!page || !QTest::qWaitForWindowExposed(page))
        return false;
    QTest::mouseClick(page->uploadButton(), Qt::LeftButton);
    gui::PopupUpload *dialog = page->uploadDialog();
    if (!dialog || !QTest::qWaitForWindowExposed(dialog))
        return false;
    const QString bundle = home + QStringLiteral("/Tool.app");
    if (!QDir().mkpath(bundle))
        return false;
    auto *picker = new test::FakePicker;
    picker->setParent(dialog);
    picker->paths = {bundle};
    dialog->setPicker(picker);
    QTest::mouseClick(dialog->chooseButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return dialog->messageSheet() && dialog->messageSheet()->isVisible(); }, test::kWaitMs))
        return false;
    // Escape leaves the dialog open: only its sheet would close, and the sheet stays here.
    return dialog->isVisible();
}

int playTheClient(const QString &home)
{
    Settings::instance().setFlag(keys::IsLogin, false);
    gui::quitOnSignals();
    if (qEnvironmentVariableIsSet(kChildSecond)) {
        // Before the application's own quit steps, which it connects when it is made.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            std::fputs("quitting\n", stderr);
            std::fflush(stderr);
            char c = 0;
            while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
            }
            // The second signal is in by now; the event loop gets its chance to act on it.
            for (int i = 0; i < 10; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        });
    }

    gui::Application app(false);
    gui::ContentView *view = app.window()->contentView();
    if (!QTest::qWaitFor([&] { return view->loginPage() != nullptr; }, test::kWaitMs))
        return 11;
    gui::Login *login = view->loginPage();
    QTest::keyClicks(login->emailField(), EmulatorFixture::demoEmail());
    QTest::keyClicks(login->passwordField(), EmulatorFixture::demoPassword());
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return view->mainPage() != nullptr; }, test::kWaitMs))
        return 12;

    DownloadModel *downloads = view->downloadModel();
    downloads->setCurrentPopupSystemSavingLocation(downloadsIn(home));
    downloads->getStorageDownloadLink(qEnvironmentVariable(kChildLink), QString());
    if (!QTest::qWaitFor(
            [&] {
                return !downloads->listDownloadingFile().isEmpty()
                    && downloads->listDownloadingFile().first().receivedBytes > 0;
            },
            test::kWaitMs))
        return 14;
    if (qEnvironmentVariableIsSet(kChildSheet) && !openUploadSheet(view, home))
        return 15;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) != 1) {
            input.setEnabled(false);
            return;
        }
        if (c == '\n') {
            std::fputs("pong\n", stderr);
            std::fflush(stderr);
        }
    });
    std::fprintf(stderr, "ready %s\n", QFile::encodeName(fs::PartRecord::currentRecord()).constData());
    std::fflush(stderr);
    return QCoreApplication::exec();
}

// The client signalled at its window's first paint: the run ends before its first frame is on
// screen ("held": the paint never reaches the window) or while it is drawn ("during"). Says
// "first paint" at that paint.
int quitAtTheFirstPaint(const QString &when)
{
    Settings::instance().setFlag(keys::IsLogin, false);
    gui::quitOnSignals();
    class FirstPaint : public QObject {
    public:
        QObject *window = nullptr;  // compared, never looked into: it may be going
        bool hold = false;
        bool seen = false;

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched != window || event->type() != QEvent::Paint)
                return false;
            if (!std::exchange(seen, true)) {
                std::fputs("first paint\n", stderr);
                std::fflush(stderr);
                ::kill(::getpid(), SIGTERM);
            }
            return hold;
        }
    } firstPaint;
    firstPaint.hold = when == QLatin1String("held");
    // Ahead of every filter on the window: the application's own ones see its events later.
    qApp->installEventFilter(&firstPaint);
    const auto unwatch = qScopeGuard([&firstPaint] { qApp->removeEventFilter(&firstPaint); });

    gui::Application app(false);
    firstPaint.window = app.window();
    const int status = QCoreApplication::exec();
    gui::startup::end();
    return status;
}

}  // namespace

class TestQuitSignals : public QObject {
    Q_OBJECT

    // The service, in this process: the client's own process then holds only what a client does
    // (a server in it would set signals of its own).
    std::unique_ptr<EmulatorFixture> m_emu;

    // The client run in `home`: started (under nohup with `nohup`), signed in, its download
    // running. Its standard output goes to `output` (a pipe's writing end) when one is given.
    struct Client {
        QProcess process;
        QString record;
        int output = -1;
    };

    bool start(Client &client, const QString &home, bool nohup, bool sheet = false, bool second = false)
    {
        // A download that stays under way until the client's end.
        const auto node = m_emu->state().createFile("1001", "0", "running-at-the-signal.bin", {8 << 20, ""});
        if (!node)
            return false;
        m_emu->pace("/storage/" + node->code, 64 * 1024, -1);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // with the CA of the service
        env.insert(QString::fromLatin1(kChildHome), home);
        env.insert(QString::fromLatin1(kChildLink),
                   m_emu->baseUrl() + QStringLiteral("file/") + QString::fromStdString(node->code));
        env.insert(QStringLiteral("NUVEXA_API_URL"), m_emu->baseUrl());
        env.insert(QStringLiteral("NUVEXA_WEB_URL"), m_emu->baseUrl());
        env.insert(QStringLiteral("NUVEXA_TRAFFIC_URL"), Settings::instance().trafficUrl());
        if (sheet)
            env.insert(QString::fromLatin1(kChildSheet), QStringLiteral("1"));
        if (second)
            env.insert(QString::fromLatin1(kChildSecond), QStringLiteral("1"));
        client.process.setProcessEnvironment(env);
        client.process.setReadChannel(QProcess::StandardError);
        // Started as from a terminal: SIGPIPE as the system sets it (this process ignores it).
        client.process.setChildProcessModifier([fd = client.output] {
            ::signal(SIGPIPE, SIG_DFL);
            if (fd >= 0)
                ::dup2(fd, STDOUT_FILENO);
        });
        const QString self = QCoreApplication::applicationFilePath();
        if (nohup)
            client.process.start(QStringLiteral("nohup"), {self});
        else
            client.process.start(self, {});
        if (!client.process.waitForStarted(30000))
            return false;
        QByteArray said;
        for (;;) {
            for (const QByteArray &line : said.split('\n'))
                if (line.startsWith("ready ") && said.contains(line + '\n')) {
                    client.record = QFile::decodeName(line.mid(6));
                    return true;
                }
            if (!client.process.waitForReadyRead(60000))
                break;
            said += client.process.readAllStandardError();
        }
        qWarning() << "the client did not start:" << said << client.process.exitCode();
        return false;
    }

    // One line to the client and its answer: false when none came (its event loop is over).
    static bool ping(Client &client)
    {
        if (client.process.write("\n") != 1)
            return false;
        QByteArray said;
        while (!said.contains("pong") && client.process.waitForReadyRead(30000))
            said += client.process.readAllStandardError();
        return said.contains("pong");
    }

    static void stop(Client &client)
    {
        if (client.process.state() != QProcess::NotRunning) {
            client.process.kill();
            client.process.waitForFinished(30000);
        }
    }

    static QStringList partialFiles(const QString &home)
    {
        return QDir(downloadsIn(home)).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
    }

    // What a quit leaves: no partial file, no record of them, the termination step's settings.
    static void verifyQuitStepsRan(Client &client, const QString &home)
    {
        QVERIFY2(test::waitForEnd(client.process, 60000), "the client did not end");
        QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.process.exitCode(), 0);
        QCOMPARE(partialFiles(home), QStringList());
        QVERIFY2(!QFileInfo::exists(client.record), qPrintable(client.record));
        QSettings settings(home + QStringLiteral("/config/Nuvexa/nuvexa.conf"), QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("log_IsLogin")).toString(), QStringLiteral("false"));
        QCOMPARE(settings.value(QStringLiteral("log_IsAppTerminate")).toString(), QStringLiteral("true"));
    }

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
    }
    void cleanupTestCase() { m_emu.reset(); }
    void cleanup() { m_emu->clearFaults(); }

    // Closing the terminal, SIGINT and SIGTERM end the run through its quit steps; a standard
    // output whose reader has gone (a closed pipe) stops none of them midway.
    void quitStepsRunOnTheSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("outputClosed");
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        QTest::newRow("SIGHUP, standard output a closed pipe") << int(SIGHUP) << true;
        QTest::newRow("SIGTERM, standard output a closed pipe") << int(SIGTERM) << true;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
    }
    void quitStepsRunOnTheSignal()
    {
        QFETCH(int, signal);
        QFETCH(bool, outputClosed);
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(downloadsIn(home.path())));
        int pipeEnds[2] = {-1, -1};
        Client client;
        const auto closePipe = qScopeGuard([&] {
            for (int &fd : pipeEnds)
                if (fd >= 0)
                    ::close(std::exchange(fd, -1));
        });
        const auto end = qScopeGuard([&] { stop(client); });
        if (outputClosed) {
            // Its standard output a pipe that nothing reads (the terminal has gone): each of its
            // lines, the first at its start, fails to be written.
            QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
            ::close(std::exchange(pipeEnds[0], -1));
            client.output = pipeEnds[1];
        }
        QVERIFY(start(client, home.path(), false));
        if (outputClosed)
            ::close(std::exchange(pipeEnds[1], -1));
        QCOMPARE(partialFiles(home.path()).size(), 1);
        QVERIFY(QFileInfo::exists(client.record));
        QVERIFY(test::sendSignal(client.process, signal));
        verifyQuitStepsRan(client, home.path());
    }

    // The upload dialog is open under its message sheet, which keeps the dialog from closing;
    // the signal still ends the run through every quit step. A second signal that comes while
    // the quit runs starts no second quit: "log_IsAppTerminate" is flipped once.
    void aSignalQuitsWhateverIsOpen_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("second");  // 0: none
        QTest::newRow("SIGTERM") << int(SIGTERM) << 0;
        QTest::newRow("SIGTERM, then SIGTERM during the quit") << int(SIGTERM) << int(SIGTERM);
        QTest::newRow("SIGINT, then SIGHUP during the quit") << int(SIGINT) << int(SIGHUP);
    }
    void aSignalQuitsWhateverIsOpen()
    {
        QFETCH(int, signal);
        QFETCH(int, second);
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(downloadsIn(home.path())));
        Client client;
        const auto end = qScopeGuard([&] { stop(client); });
        QVERIFY(start(client, home.path(), false, true, second != 0));
        QCOMPARE(partialFiles(home.path()).size(), 1);
        QVERIFY(test::sendSignal(client.process, signal));
        if (second) {
            QByteArray said;
            while (!said.contains("quitting") && client.process.waitForReadyRead(30000))
                said += client.process.readAllStandardError();
            QVERIFY2(said.contains("quitting"), said.constData());
            QVERIFY(test::sendSignal(client.process, second));
            QCOMPARE(client.process.write("\n"), qint64(1));
        }
        verifyQuitStepsRan(client, home.path());
    }

    // A signal before the window's first frame (its first paint held back) or during it: the
    // quit steps run and the run ends with 0. The window then goes while the application that
    // waited for its first paint is still there; under the sanitizers, a look at the window as
    // it is being destroyed is a report that ends the run with 1.
    void aSignalAtTheFirstPaintQuitsCleanly_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("first paint held back") << "held";
        QTest::newRow("during the first paint") << "during";
    }
    void aSignalAtTheFirstPaintQuitsCleanly()
    {
        QFETCH(QString, when);
        QTemporaryDir home;
        QProcess client;
        const auto end = qScopeGuard([&] {
            if (client.state() != QProcess::NotRunning) {
                client.kill();
                client.waitForFinished(30000);
            }
        });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildHome), home.path());
        env.insert(QString::fromLatin1(kChildFirstPaint), when);
        env.insert(QStringLiteral("NUVEXA_API_URL"), m_emu->baseUrl());
        env.insert(QStringLiteral("NUVEXA_WEB_URL"), m_emu->baseUrl());
        env.insert(QStringLiteral("NUVEXA_TRAFFIC_URL"), Settings::instance().trafficUrl());
        client.setProcessEnvironment(env);
        client.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(client.waitForStarted(30000));
        QVERIFY2(test::waitForEnd(client, 60000), "the client did not end");
        const QByteArray said = client.readAllStandardError();
        QVERIFY2(said.contains("first paint\n"), said.constData());
        QVERIFY2(!said.contains("runtime error"), said.constData());
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QVERIFY2(client.exitCode() == 0, said.constData());
        QSettings settings(home.path() + QStringLiteral("/config/Nuvexa/nuvexa.conf"), QSettings::IniFormat);
        QVERIFY2(settings.contains(QStringLiteral("log_IsAppTerminate")), "the quit steps did not run");
    }

    // Started under nohup, the client outlives the terminal's closing; it still quits as usual
    // later.
    void hangUpIgnoredAtStartStaysIgnored()
    {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(downloadsIn(home.path())));
        Client client;
        const auto end = qScopeGuard([&] { stop(client); });
        QVERIFY(start(client, home.path(), true));
        QVERIFY(test::sendSignal(client.process, SIGHUP));
        // Two answers: a quit begun by the signal would have ended the event loop by the second.
        QVERIFY(ping(client));
        QVERIFY(ping(client));
        QCOMPARE(partialFiles(home.path()).size(), 1);
        QVERIFY(test::sendSignal(client.process, SIGTERM));
        verifyQuitStepsRan(client, home.path());
    }
};

int main(int argc, char *argv[])
{
    nuvexa::test::prepareEnvironment();
    const QString home = qEnvironmentVariable(kChildHome);
    if (!home.isEmpty()) {
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/data")));
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    nuvexa::test::prepareApplication();
    if (!home.isEmpty() && qEnvironmentVariableIsSet(kChildFirstPaint))
        return quitAtTheFirstPaint(qEnvironmentVariable(kChildFirstPaint));
    if (!home.isEmpty())
        return playTheClient(home);
    TestQuitSignals tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_quitsignals.moc"
