// nuvexa-preview: the developer previews of every screen and dialog, each on fresh models, with
// its own temporary settings, secrets and store and an in-process service emulator; never the
// user's. Usage: nuvexa-preview --list | NAME [--sample-item 0|1] | --shot DIR
// --list needs no display; NAME shows the preview, and the program ends once none of its windows
// is shown any more.
// --sample-item selects the sample remote item (a folder "0" or a file "1") in the tree
// browser's model once the preview shows; --shot saves the two tree-browser previews that way too.
#include "core/app/localization.h"
#include "core/app/secretstore.h"
#include "core/app/settings.h"
#include "core/app/standarddescriptors.h"
#include "core/filetree/filemanagermodel.h"
#include "core/net/apiclient.h"
#include "gui/app/quitonsignals.h"
#include "gui/components/destroyedwindow.h"
#include "gui/previews/previews.h"
#include "state.h"

#include <nuvexa/emulator.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcherBase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>

using namespace nuvexa;
using namespace nuvexa::gui;

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Everything the process writes goes under `root`: settings, the store, caches.
void isolate(const QString &root)
{
    for (const char *sub : {"home", "config", "data", "runtime", "cache", "emulator"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
    qputenv("NUVEXA_SECRET_STORE", "memory");
}

// Lets a preview lay itself out and its requests come back (a reply may ask the next one, as
// the account's does its traffic): a short pause, then until no reply is out, at most ten
// seconds in all, so that the shot shows what the requests brought.
void settle()
{
    const auto repliesOut = [] {
        const QNetworkAccessManager *nam = ApiClient::shared().manager();
        for (const QNetworkReply *reply : nam->findChildren<QNetworkReply *>())
            if (!reply->isFinished())
                return true;
        for (const QFutureWatcherBase *watcher : ApiClient::shared().findChildren<QFutureWatcherBase *>())
            if (!watcher->isFinished())
                return true;
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    int pause = 400;
    do {
        QEventLoop wait;
        QTimer::singleShot(pause, &wait, &QEventLoop::quit);
        wait.exec();
        pause = 50;
    } while (repliesOut() && clock.elapsed() < 10000);
}

// Ends the program once no window of it is shown, however the last one went: closed by the
// window manager or by its own button, a menu dismissed, a dialog's sheet hidden with the dialog,
// or destroyed outright by another program (closed then as by the window manager, see
// closeDestroyedWindows).
class EndWithTheLastWindow : public QObject {
public:
    EndWithTheLastWindow()
    {
        QCoreApplication::instance()->installEventFilter(this);
        closeDestroyedWindows();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Looked at once the hiding is done: a window may hide as another shows in its place.
        if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            QMetaObject::invokeMethod(this, &EndWithTheLastWindow::endWhenNoneShown, Qt::QueuedConnection);
        return false;
    }

private:
    static void endWhenNoneShown()
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        if (std::none_of(windows.cbegin(), windows.cend(), [](const QWidget *w) { return w->isVisible(); }))
            QCoreApplication::quit();
    }
};

}  // namespace

int main(int argc, char **argv)
{
    nuvexa::nullClosedStandardDescriptors();  // before anything opens a descriptor
    // The list shows nothing: it is printed before anything needs a display or the emulator.
    if (argc < 2 || qstrcmp(argv[1], "--list") == 0) {
        for (const Preview &p : allPreviews())
            say(p.name);
        return 0;
    }
    // SIGINT, SIGTERM and SIGHUP end the run as a close does, the temporary folder (the
    // emulator's keys in it) removed on the way out. Held back until the application can take
    // them, so that none comes between the folder's making and its removal.
    sigset_t quitSignals;
    sigset_t before;
    sigemptyset(&quitSignals);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&quitSignals, s);
    pthread_sigmask(SIG_BLOCK, &quitSignals, &before);
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/nuvexa-preview-XXXXXX"));
    if (!root.isValid()) {
        std::fputs("nuvexa-preview: no temporary folder\n", stderr);
        return 1;
    }
    isolate(root.path());
    QApplication app(argc, argv);
    quitOnSignals();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    QCoreApplication::setOrganizationName(QStringLiteral("Nuvexa"));
    QCoreApplication::setApplicationName(QStringLiteral("nuvexa-preview"));
    Settings::instance().setSecretStore(std::make_shared<MemorySecretStore>());

    const QStringList args = app.arguments().mid(1);
    const bool shot = args.value(0) == QLatin1String("--shot");
    emu::Options options;
    options.dataDir = (root.path() + QStringLiteral("/emulator")).toStdString();
    options.saveState = false;
    // A shot tells on standard error every request it made (method, path, status), so that
    // what the previews asked of the service can be checked.
    options.logRequests = shot;
    emu::Emulator emulator(options);
    std::string error;
    if (!emulator.start(&error)) {
        std::fprintf(stderr, "nuvexa-preview: the emulator did not start: %s\n", error.c_str());
        return 1;
    }
    qputenv("NUVEXA_CA_CERTS", QFile::encodeName(QString::fromStdString(emulator.caFile())));
    const QString base = QString::fromStdString(emulator.baseUrl());
    auto &settings = Settings::instance();
    // Every address the client asks goes to this emulator: nothing leaves the machine.
    settings.setLogApiUrl(base);
    settings.setLogWebClientUrl(base);
    settings.setTrafficUrl(base + QStringLiteral("api/v3/tools/get-download-traffic-info"));
    // The demo account is signed in, so lists and trees have something to show.
    if (const auto account = emulator.state().accountByEmail("demo@nuvexa.test")) {
        const emu::Session s = emulator.state().createSession(account->userId);
        settings.setLogUserEmail(QString::fromStdString(account->email));
        settings.setLogSessionId(QString::fromStdString(s.id));
        settings.setLogToken(QString::fromStdString(s.token));
        settings.setLogIsLogin(true);
    }
    LocalizationService::shared().installCurrent();

    if (shot) {
        const QString dir = args.value(1);
        if (dir.isEmpty() || !QDir().mkpath(dir)) {
            std::fputs("nuvexa-preview: --shot needs a folder\n", stderr);
            return 2;
        }
        int failed = 0;
        for (const Language lang : {Language::english_us, Language::vietnamese}) {
            LocalizationService::shared().setLanguage(lang);
            LocalizationService::shared().installCurrent();
            for (const Preview &p : allPreviews()) {
                QStringList items{QString()};
                if (p.name == QLatin1String("TabFileManager_Previews")
                    || p.name == QLatin1String("FileDetail_Previews"))
                    items << QStringLiteral("0") << QStringLiteral("1");
                for (const QString &item : std::as_const(items)) {
                    if (quitBySignal())
                        break;
                    PreviewEnv env;
                    QWidget host;
                    host.resize(1000, 700);
                    host.show();
                    QWidget *w = showPreview(p, env, &host);
                    if (!item.isEmpty())
                        env.fileManager()->setSelectedFileDetail(File::sample(item));
                    settle();
                    const QString suffix = item.isEmpty() ? QString() : QStringLiteral("_item") + item;
                    const QString file =
                        QDir(dir).filePath(p.name + suffix + QLatin1Char('_') + languageRawValue(lang) + ".png");
                    if (!w->grab().save(file))
                        ++failed;
                    else
                        say(file);
                    if (w->parent() != &host)
                        delete w;
                }
            }
        }
        emulator.stop();
        if (quitBySignal()) {
            std::fputs("nuvexa-preview: ended by a signal before every shot was taken\n", stderr);
            return 1;
        }
        return failed ? 1 : 0;
    }
    QString sampleItem;
    if (args.value(1) == QLatin1String("--sample-item")) {
        sampleItem = args.value(2);
        if (sampleItem != QLatin1String("0") && sampleItem != QLatin1String("1")) {
            std::fputs("nuvexa-preview: --sample-item takes 0 (a folder) or 1 (a file)\n", stderr);
            emulator.stop();
            return 2;
        }
    }
    for (const Preview &p : allPreviews()) {
        if (p.name != args.first())
            continue;
        PreviewEnv env;
        // The host is never shown: a dialog opens over it as a window of its own, a page is one,
        // so the preview's windows are all there is on the screen.
        QWidget host;
        // A dialog may delete itself as it closes, inside the loop.
        QPointer<QWidget> w = showPreview(p, env, &host);
        if (w->isWindow() && w->windowTitle().isEmpty())
            w->setWindowTitle(p.name);
        if (!sampleItem.isEmpty())
            env.fileManager()->setSelectedFileDetail(File::sample(sampleItem));
        EndWithTheLastWindow end;
        // A signal taken in a loop that ran before this one has already asked for the end.
        const int rc = quitBySignal() ? 0 : app.exec();
        if (w && w->parent() != &host)
            delete w;
        emulator.stop();
        return rc;
    }
    std::fprintf(stderr, "nuvexa-preview: no preview named %s (see --list)\n", qPrintable(args.first()));
    emulator.stop();
    return 2;
}
