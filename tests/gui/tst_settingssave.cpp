// A save of the settings that fails while the client runs (its disk filled up after the start)
// is told once, in a box over the window, and the run keeps its settings. This program runs
// itself again under a private mount namespace, its settings folder on a disk of 16 KiB, which
// only root can make.
#include "menugesture.h"
#include "ownmounts.h"
#include "shownboxes.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "gui/app/application.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QMessageBox>
#include <QStandardPaths>

#include <cstring>

#include <unistd.h>

using namespace nuvexa;

namespace {

constexpr char kChild[] = "NUVEXA_SETTINGS_SAVE_CHILD";
const QByteArray kOldSettings = "[General]\nlog_IsLogin=false\nlanguage=en\n";

QString settingsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Nuvexa");
}

// Before anything reads a setting: the settings folder on a small disk of its own.
bool putSettingsOnSmallDisk()
{
    const QString folder = settingsFolder();
    if (!QDir().mkpath(folder) || !test::mountSmallDisk(folder))
        return false;
    QFile conf(folder + QStringLiteral("/nuvexa.conf"));
    return conf.open(QIODevice::WriteOnly) && conf.write(kOldSettings) == kOldSettings.size()
        && conf.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace

class SettingsSaveChild : public QObject {
    Q_OBJECT
private slots:
    void failedSaveIsToldOnce()
    {
        Settings &s = Settings::instance();
        gui::Application app(true);
        gui::MainWindow *window = app.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The launch has run once the secrets are loaded: what fails from now on fails mid-run.
        QTRY_VERIFY(!s.secretsLoading());
        QVERIFY(s.isOpened());
        QVERIFY(test::shownBoxesOver(window).isEmpty());

        QFile conf(settingsFolder() + QStringLiteral("/nuvexa.conf"));
        QVERIFY(conf.open(QIODevice::ReadOnly));
        const QByteArray lastSaved = conf.readAll();
        conf.close();
        QVERIFY(lastSaved.contains("log_ApiUrl="));
        test::fillDisk(settingsFolder());
        // The user switches the language from the menu bar: the setting cannot be saved.
        QVERIFY(test::clickMenuEntry(test::clickMenuBarTitle(window->menuBar(), QStringLiteral("languageMenu")),
                                     QStringLiteral("Vietnamese")));
        QTRY_COMPARE(test::shownBoxesOver(window).size(), 1);
        QMessageBox *box = test::shownBoxesOver(window).first();
        // Told in the language just chosen.
        QVERIFY2(box->text().startsWith(QStringLiteral("Không lưu được cài đặt vào ")), qPrintable(box->text()));
        QVERIFY(box->text().contains(QDir::toNativeSeparators(settingsFolder() + QStringLiteral("/nuvexa.conf"))));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(test::shownBoxesOver(window).isEmpty());
        QVERIFY(!s.isOpened());
        QCOMPARE(s.language(), QStringLiteral("vi"));

        // Once: the next change, and the next, tell nothing more.
        QVERIFY(test::clickMenuEntry(test::clickMenuBarTitle(window->menuBar(), QStringLiteral("languageMenu")),
                                     QStringLiteral("English")));
        QCOMPARE(s.language(), QStringLiteral("en"));
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QVERIFY(test::shownBoxesOver(window).isEmpty());
        // The last whole save stays, nothing half-written beside it.
        QVERIFY(conf.open(QIODevice::ReadOnly));
        QCOMPARE(conf.readAll(), lastSaved);
        QCOMPARE(QDir(settingsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 (QStringList{QStringLiteral("filler"), QStringLiteral("nuvexa.conf")}));
    }
};

class TestSettingsSave : public QObject {
    Q_OBJECT
private slots:
    void failedSaveMidRunIsToldOnce()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to give the settings a small disk of their own");
        const test::SelfRun run = test::runSelf(kChild, QStringLiteral("1"), true);
        QVERIFY2(run.passed && !run.skipped, run.said.constData());
    }
};

int main(int argc, char *argv[])
{
    nuvexa::test::prepareEnvironment();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    nuvexa::test::prepareApplication();
    if (qEnvironmentVariableIsSet(kChild)) {
        if (!putSettingsOnSmallDisk()) {
            qWarning("the settings' small disk could not be made: %s", strerror(errno));
            return 1;
        }
        SettingsSaveChild child;
        return QTest::qExec(&child, QStringList{QCoreApplication::applicationFilePath()});
    }
    TestSettingsSave tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_settingssave.moc"
