// A save of the settings that fails while the client runs (its disk filled up after the start)
// is told once, in a box over the window, and the run keeps its settings. A full disk that also
// refuses the history's records tells its notices one at a time, each answered by Return alone.
// This program runs itself again under a private mount namespace, its settings folder on a disk
// of 16 KiB and its history's on one of 512 KiB, which only root can make. A settings file
// damaged before the start, or while the client runs, is told once, in the user's language, in
// turn with the other notices; each case is a run of this program of its own (the settings are
// opened once a process).
#include "menugesture.h"
#include "ownmounts.h"
#include "shownboxes.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/store/persistencecontroller.h"
#include "gui/app/application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

#include <cstring>

#include <unistd.h>

using namespace nuvexa;

namespace {

constexpr char kChild[] = "NUVEXA_SETTINGS_SAVE_CHILD";
// The damage a run of this program meets: "at the start en", "at the start vi", "while it runs".
constexpr char kDamagedChild[] = "NUVEXA_SETTINGS_DAMAGED_CHILD";
const QByteArray kOldSettings = "[General]\nlog_IsLogin=false\nlanguage=en\n";

// 4 KiB of random bytes, the same at every run.
QByteArray randomBytes()
{
    QRandomGenerator generator(105);
    QByteArray bytes(4096, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush()
        && f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The user's settings in `language`, random bytes among their lines when `damaged`.
QByteArray usersSettings(const QByteArray &language, bool damaged)
{
    return "[General]\nlog_IsLogin=false\nlanguage=" + language + "\n" + (damaged ? randomBytes() : QByteArray())
        + "\nlog_UserEmail=user@example.test\nlog_IsRemember=true\n";
}

QString settingsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Nuvexa");
}

QString historyFolder() { return QFileInfo(PersistenceController::defaultPath()).absolutePath(); }

// Before anything reads a setting or opens the history: the settings folder on a small disk of
// its own, and the history's on another.
bool putSettingsOnSmallDisk()
{
    const QString folder = settingsFolder();
    if (!QDir().mkpath(folder) || !test::mountSmallDisk(folder) || !QDir().mkpath(historyFolder())
        || !test::mountSmallDisk(historyFolder(), "512k"))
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

    // The disk fills up mid-run under the history and the settings: a finished transfer's record
    // waits for room, another is refused for good, and the settings are not saved. Their three
    // notices open one at a time over the window, the keyboard on each, and Return alone closes
    // each one; the next opens once the one before has closed.
    void fullDiskNoticesOneAtATime()
    {
        Settings &s = Settings::instance();
        gui::Application app(true);
        gui::MainWindow *window = app.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(!s.secretsLoading());
        PersistenceController &store = PersistenceController::shared();
        QVERIFY(store.isOpen());
        QVERIFY(test::shownBoxesOver(window).isEmpty());

        // A finished download recorded while there is room (the account's row with it).
        const QString email = QStringLiteral("turns@nuvexa.test");
        const DownloadedFileEntity first{QUuid::createUuid(),         QStringLiteral("c1"), QStringLiteral("/home/u"),
                                         QStringLiteral("first.bin"), QStringLiteral("10"), std::nullopt};
        const DownloadedFileEntity second{QUuid::createUuid(),          QStringLiteral("c2"), QStringLiteral("/home/u"),
                                          QStringLiteral("second.bin"), QStringLiteral("10"), std::nullopt};
        QObject context;
        QList<PersistenceController::Recorded> ends;
        const auto record = [&](const DownloadedFileEntity &e) {
            store.recordInBackground(QList{e}, email, &context,
                                     [&](PersistenceController::Recorded how, const QString &) { ends.append(how); });
        };
        record(first);
        QTRY_COMPARE(ends.size(), 1);
        QCOMPARE(int(ends.at(0)), int(PersistenceController::Recorded::Stored));
        // Vietnamese chosen and saved while there is room: English is a change to save later.
        QVERIFY(test::clickMenuEntry(test::clickMenuBarTitle(window->menuBar(), QStringLiteral("languageMenu")),
                                     QStringLiteral("Vietnamese")));
        const auto savedVietnamese = [] {
            QFile conf(settingsFolder() + QStringLiteral("/nuvexa.conf"));
            return conf.open(QIODevice::ReadOnly) && conf.readAll().contains("language=vi");
        };
        QTRY_VERIFY(savedVietnamese());

        // The history's log emptied, so that its next write needs new room; then both disks full.
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(PersistenceController::defaultPath());
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && q.next());
            QCOMPARE(q.value(0).toInt(), 0);
            q.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        test::fillDisk(historyFolder());
        test::fillDisk(settingsFolder());

        // English chosen from the menu bar cannot be saved; the same record again is refused for
        // good (its id is taken); a new one waits for room.
        QVERIFY(test::clickMenuEntry(test::clickMenuBarTitle(window->menuBar(), QStringLiteral("languageMenu")),
                                     QStringLiteral("English")));
        record(first);
        record(second);
        QTRY_COMPARE(ends.size(), 3);
        QCOMPARE(int(ends.at(1)), int(PersistenceController::Recorded::Failed));
        QCOMPARE(int(ends.at(2)), int(PersistenceController::Recorded::Kept));
        QTRY_VERIFY(!s.isOpened());
        QCOMPARE(store.recordsNotRecorded(), 1);
        QCOMPARE(store.recordsWaiting(), 1);

        const QStringList expected{
            QStringLiteral("The download and upload history cannot be written now: the disk is full. Finished "
                           "downloads and uploads waiting to be recorded: 1."),
            QStringLiteral("The download and upload history refused the records of finished downloads and uploads"),
            QStringLiteral("The settings could not be saved to ")};
        QStringList told;
        for (int notice = 0; notice < expected.size(); ++notice) {
            // One box at a time, the keyboard on it.
            QTRY_VERIFY(!test::shownBoxesOver(window).isEmpty());
            const QList<QMessageBox *> shown = test::shownBoxesOver(window);
            QStringList texts;
            for (const QMessageBox *box : shown)
                texts.append(box->text());
            QVERIFY2(shown.size() == 1,
                     qPrintable(QStringLiteral("after %1 notices, %2 boxes show at once:\n%3")
                                    .arg(notice)
                                    .arg(shown.size())
                                    .arg(texts.join(QLatin1Char('\n')))));
            QPointer<QMessageBox> box = shown.first();
            told.append(box->text());
            QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == box);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTRY_VERIFY(!box || !box->isVisible());
        }
        // Each told once; nothing after them.
        for (const QString &start : expected)
            QVERIFY2(std::count_if(told.cbegin(), told.cend(), [&](const QString &t) { return t.startsWith(start); })
                         == 1,
                     qPrintable(told.join(QLatin1Char('\n'))));
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QVERIFY(test::shownBoxesOver(window).isEmpty());
        QCOMPARE(store.recordsWaiting(), 1);
    }
};

// The run whose settings file is damaged, before its start or while it runs.
class DamagedSettingsChild : public QObject {
    Q_OBJECT
private slots:
    void damagedFileIsToldOnce()
    {
        const QString damage = qEnvironmentVariable(kDamagedChild);
        const bool atStart = damage.startsWith(QLatin1String("at the start"));
        const bool vietnamese = atStart ? damage.endsWith(QLatin1String(" vi")) : true;
        const QString conf = settingsFolder() + QStringLiteral("/nuvexa.conf");
        const QByteArray before = contentOf(conf);
        Settings &s = Settings::instance();
        gui::Application app(true);
        gui::MainWindow *window = app.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(!s.secretsLoading());
        QVERIFY(s.isOpened());
        // What could be read is kept: the language, the e-mail the form fills in.
        QCOMPARE(s.logUserEmail(), QStringLiteral("user@example.test"));
        QVERIFY(s.logIsRemember());

        if (atStart) {
            // The damaged history's notice comes first, alone.
            QTRY_COMPARE(test::shownBoxesOver(window).size(), 1);
            QMessageBox *history = test::shownBoxesOver(window).first();
            const QString historyOpening = vietnamese
                ? QStringLiteral("Không đọc được lịch sử tải xuống và tải lên.")
                : QStringLiteral("The download and upload history could not be read.");
            QVERIFY2(history->text().startsWith(historyOpening), qPrintable(history->text()));
            QPointer<QMessageBox> closing = history;
            QTest::keyClick(history, Qt::Key_Return);
            QTRY_VERIFY(!closing || !closing->isVisible());
        } else {
            QVERIFY(test::shownBoxesOver(window).isEmpty());
            QCOMPARE(s.language(), QStringLiteral("en"));
            // Another program writes garbage into the file; the user switches the language, which
            // is saved.
            QVERIFY(writeFile(conf, usersSettings("en", true)));
            QVERIFY(test::clickMenuEntry(test::clickMenuBarTitle(window->menuBar(), QStringLiteral("languageMenu")),
                                         QStringLiteral("Vietnamese")));
        }
        QTRY_COMPARE(test::shownBoxesOver(window).size(), 1);
        QMessageBox *box = test::shownBoxesOver(window).first();
        const QStringList aside =
            QDir(settingsFolder()).entryList({QStringLiteral("nuvexa.conf.damaged-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        const QString movedTo = settingsFolder() + QLatin1Char('/') + aside.first();
        const QString told = vietnamese
            ? QStringLiteral("Tệp cài đặt %1 bị hỏng và không đọc được. Tệp đã được chuyển sang %2, và một tệp cài đặt "
                             "mới đã được tạo với những cài đặt còn đọc được.")
            : QStringLiteral("The settings file %1 was damaged and could not be read. It was moved to %2, and a new "
                             "settings file was started with the settings that could be read.");
        QCOMPARE(box->text(), told.arg(QDir::toNativeSeparators(conf), QDir::toNativeSeparators(movedTo)));
        // Set aside byte for byte.
        QCOMPARE(contentOf(movedTo), atStart ? before : usersSettings("en", true));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(test::shownBoxesOver(window).isEmpty());

        // Once: the next change is saved and tells nothing.
        QVERIFY(test::clickMenuEntry(test::clickMenuBarTitle(window->menuBar(), QStringLiteral("languageMenu")),
                                     vietnamese ? QStringLiteral("English") : QStringLiteral("Vietnamese")));
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QVERIFY(test::shownBoxesOver(window).isEmpty());
        QVERIFY(s.isOpened());
        const QByteArray saved = contentOf(conf);
        QVERIFY2(saved.contains(vietnamese ? "language=en" : "language=vi"), saved.constData());
        QVERIFY2(saved.contains("log_UserEmail=user@example.test"), saved.constData());
        QVERIFY2(!saved.contains('%') && !saved.contains("\xef\xbf\xbd"), saved.constData());
        QCOMPARE(QDir(settingsFolder()).entryList({QStringLiteral("nuvexa.conf.damaged-*")}, QDir::Files), aside);
    }
};

class TestSettingsSave : public QObject {
    Q_OBJECT
private slots:
    void failedSaveMidRunIsToldOnce()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to give the settings a small disk of their own");
        const test::SelfRun run = test::runSelf(kChild, QStringLiteral("failedSaveIsToldOnce"), true);
        QVERIFY2(run.passed && !run.skipped, run.said.constData());
    }

    void fullDiskNoticesOneAtATime()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to give the settings and the history small disks of their own");
        const test::SelfRun run = test::runSelf(kChild, QStringLiteral("fullDiskNoticesOneAtATime"), true);
        QVERIFY2(run.passed && !run.skipped, run.said.constData());
    }

    // Random bytes among the lines of the settings file between two starts, beside a damaged
    // history, or garbage written into it while the client runs: told once, in turn with the
    // history's notice, in the language read from what was left of it.
    void damagedFileIsToldOnceInTurn_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("at the start, English") << QStringLiteral("at the start en");
        QTest::newRow("at the start, Vietnamese") << QStringLiteral("at the start vi");
        QTest::newRow("while it runs") << QStringLiteral("while it runs");
    }
    void damagedFileIsToldOnceInTurn()
    {
        QFETCH(QString, damage);
        const test::SelfRun run = test::runSelf(kDamagedChild, damage, false);
        QVERIFY2(run.passed && !run.skipped, run.said.constData());
    }
};

int main(int argc, char *argv[])
{
    nuvexa::test::prepareEnvironment();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    nuvexa::test::prepareApplication();
    if (qEnvironmentVariableIsSet(kDamagedChild)) {
        // Before anything reads a setting: the files as the run finds them.
        const QString damage = qEnvironmentVariable(kDamagedChild);
        const bool atStart = damage.startsWith(QLatin1String("at the start"));
        const QString history = PersistenceController::defaultPath();
        if (!QDir().mkpath(settingsFolder()) || !QDir().mkpath(QFileInfo(history).absolutePath())
            || !writeFile(settingsFolder() + QStringLiteral("/nuvexa.conf"),
                          usersSettings(damage.endsWith(QLatin1String(" vi")) ? "vi" : "en", atStart))
            || (atStart && !writeFile(history, "this is no database, only text that a crash or a copy left behind"))) {
            qWarning("the run's files could not be made");
            return 1;
        }
        DamagedSettingsChild child;
        return QTest::qExec(&child, QStringList{QCoreApplication::applicationFilePath()});
    }
    if (qEnvironmentVariableIsSet(kChild)) {
        if (!putSettingsOnSmallDisk()) {
            qWarning("the settings' small disk could not be made: %s", strerror(errno));
            return 1;
        }
        SettingsSaveChild child;
        // One function a run: the settings tell a failed save once a run.
        return QTest::qExec(&child, QStringList{QCoreApplication::applicationFilePath(), qEnvironmentVariable(kChild)});
    }
    TestSettingsSave tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_settingssave.moc"
