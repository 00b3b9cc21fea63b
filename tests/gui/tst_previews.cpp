// Every developer preview builds on fresh models and shows, in both languages.
#include "emulatorfixture.h"
#include "testenv.h"

#include "app/localization.h"
#include "previews/previews.h"

#include <QDialog>
#include <QPixmap>

using namespace nuvexa;
using namespace nuvexa::gui;

class TestPreviews : public QObject {
    Q_OBJECT
    std::unique_ptr<test::EmulatorFixture> m_emu;

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<test::EmulatorFixture>();
        QVERIFY(m_emu->ok());
    }
    void cleanupTestCase() { m_emu.reset(); }

    void everyPreviewShows_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("language");
        QVERIFY(!allPreviews().isEmpty());
        for (int i = 0; i < allPreviews().size(); ++i)
            for (const char *lang : {"en", "vi"})
                QTest::newRow(qPrintable(allPreviews()[i].name + QLatin1Char(' ') + QLatin1String(lang))) << i << lang;
    }
    void everyPreviewShows()
    {
        QFETCH(int, index);
        QFETCH(QString, language);
        LocalizationService::shared().setLanguage(*languageFromRawValue(language));
        LocalizationService::shared().installCurrent();
        const Preview &p = allPreviews()[index];
        PreviewEnv env;
        QWidget host;
        host.resize(1000, 700);
        host.show();
        QWidget *w = showPreview(p, env, &host);
        QVERIFY(w);
        QTest::qWait(20);
        QVERIFY(w->isVisible());
        QVERIFY(!w->size().isEmpty());
        QVERIFY(!w->grab().isNull());
        if (w->parent() != &host)
            delete w;
        LocalizationService::shared().setLanguage(Language::english_us);
    }

    void previewNamesAreUnique()
    {
        QSet<QString> seen;
        for (const Preview &p : allPreviews()) {
            QVERIFY2(!seen.contains(p.name), qPrintable(p.name));
            seen.insert(p.name);
        }
    }
};

NUVEXA_GUI_TEST_MAIN(TestPreviews)
#include "tst_previews.moc"
