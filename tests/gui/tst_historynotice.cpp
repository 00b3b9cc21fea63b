// The start-up notice of a history file that could not be read: where it went, in the user's
// language, told once.
#include "testenv.h"

#include "core/app/localization.h"
#include "core/store/persistencecontroller.h"
#include "gui/app/historynotice.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

using namespace nuvexa;
using namespace nuvexa::gui;

class TestHistoryNotice : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { LocalizationService::shared().setLanguage(Language::english_us); }

    void damagedHistoryIsToldOnce_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("opening");
        QTest::newRow("English") << Language::english_us
                                 << QStringLiteral(
                                        "The download and upload history could not be read. It was moved to ");
        QTest::newRow("Vietnamese") << Language::vietnamese
                                    << QStringLiteral(
                                           "Không đọc được lịch sử tải xuống và tải lên. Tệp đã được chuyển sang ");
    }
    void damagedHistoryIsToldOnce()
    {
        QFETCH(Language, language);
        QFETCH(QString, opening);
        LocalizationService::shared().setLanguage(language);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DownloadFile.sqlite"));
        {
            QFile garbage(path);
            QVERIFY(garbage.open(QIODevice::WriteOnly));
            garbage.write("this is no database, only text that a crash or a copy left behind");
        }
        PersistenceController store(false, path);
        QVERIFY(store.isOpen());
        const QStringList aside =
            QDir(dir.path()).entryList({QStringLiteral("DownloadFile.sqlite.damaged-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);

        QWidget window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<QMessageBox> box = tellHistoryMovedAside(&window, store);
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QVERIFY2(box->text().startsWith(opening), qPrintable(box->text()));
        QVERIFY(box->text().contains(QDir::toNativeSeparators(dir.filePath(aside.first()))));
        QAbstractButton *ok = box->buttons().first();
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        QTRY_VERIFY(!box);

        // Told once: the next look finds nothing to tell.
        QVERIFY(!tellHistoryMovedAside(&window, store));
        QVERIFY(window.findChildren<QMessageBox *>().isEmpty());
    }

    void soundHistoryTellsNothing()
    {
        QTemporaryDir dir;
        PersistenceController store(false, dir.filePath(QStringLiteral("DownloadFile.sqlite")));
        QVERIFY(store.isOpen());
        QWidget window;
        window.show();
        QVERIFY(!tellHistoryMovedAside(&window, store));
        QVERIFY(window.findChildren<QMessageBox *>().isEmpty());
    }
};

NUVEXA_GUI_TEST_MAIN(TestHistoryNotice)
#include "tst_historynotice.moc"
