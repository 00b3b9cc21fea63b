// Standard output a pipe nobody reads (a launcher's, a terminal stopped by Ctrl+S) holds up no
// window: a folder link of 1,250 files, whose listing writes a diagnostic line for each, shows its
// rows and takes a click while the pipe is unread; once it is read, every line is there, in order.
#include "emulatorfixture.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/downloads/downloadmodel.h"
#include "core/store/persistencecontroller.h"
#include "gui/download/popupdownloadfolderurl.h"

#include <QListWidget>
#include <QMutex>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace nuvexa;
using namespace nuvexa::gui;
using nuvexa::test::EmulatorFixture;

namespace {

constexpr int kFiles = 1250;
constexpr int kLongWait = 120000;

// Points standard output at a pipe that nobody reads until read() starts a reader; stop() waits
// until the reader has seen `lastLine`, then gives standard output back. Messages the test log
// would write meanwhile (to the same standard output) are kept and logged once it is back.
class UnreadOutput {
public:
    UnreadOutput()
    {
        std::fflush(stdout);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        // As small as the system allows: the few lines before the listing already fill it.
        (void)::fcntl(fds[1], F_SETPIPE_SZ, 4096);
        m_read = fds[0];
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
        s_kept.clear();
        m_handler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            QMutexLocker lock(&s_keptMutex);
            s_kept << text;
        });
    }
    ~UnreadOutput() { stop(); }
    bool ok() const { return m_read >= 0 && m_saved >= 0; }

    void read()
    {
        m_reader = std::thread([this] {
            char buf[65536];
            for (;;) {
                const ssize_t n = ::read(m_read, buf, sizeof buf);
                if (n > 0) {
                    QMutexLocker lock(&m_mutex);
                    m_text.append(buf, n);
                } else if (n == 0 || errno != EINTR) {
                    return;
                }
            }
        });
    }
    QByteArray text()
    {
        QMutexLocker lock(&m_mutex);
        return m_text;
    }
    // Standard output given back, once `lastLine` came (or a long wait passed); the reader sees
    // the pipe's end.
    void stop(const QByteArray &lastLine = {})
    {
        if (m_saved < 0)
            return;
        if (!m_reader.joinable())
            read();
        if (!lastLine.isEmpty())
            (void)QTest::qWaitFor([&] { return text().contains('\n' + lastLine + '\n'); }, kLongWait);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
        m_reader.join();
        ::close(m_read);
        m_read = -1;
        qInstallMessageHandler(m_handler);
        QMutexLocker lock(&s_keptMutex);
        for (const QString &message : std::as_const(s_kept))
            qInfo("%s", qPrintable(message));
    }

private:
    int m_read = -1;
    int m_saved = -1;
    std::thread m_reader;
    QMutex m_mutex;
    QByteArray m_text;
    QtMessageHandler m_handler = nullptr;
    static inline QMutex s_keptMutex;
    static inline QStringList s_kept;
};

}  // namespace

class TestUnreadOutput : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    std::unique_ptr<PersistenceController> m_store;
    QWidget m_window;

    // Clicks the box of a checklist row where the user would.
    static void clickCheckBox(QListWidget *list, int row)
    {
        QListWidgetItem *item = list->item(row);
        list->scrollToItem(item);
        QStyleOptionViewItem opt;
        opt.initFrom(list->viewport());
        opt.rect = list->visualItemRect(item);
        opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        opt.text = item->text();
        opt.checkState = item->checkState();
        opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        opt.widget = list;
        const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
    }

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<EmulatorFixture>();
        QVERIFY(m_emu->ok());
        m_store = std::make_unique<PersistenceController>(true);
        UserEntity user;
        user.email = EmulatorFixture::demoEmail();
        user.userId = QUuid::createUuid();
        QVERIFY(m_store->insertUser(user));
        m_window.resize(1000, 700);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void aFolderListingGoesOnWhileNobodyReads()
    {
        m_emu->signIn();
        LocalizationService::shared().setLanguage(Language::english_us);
        auto folder = m_emu->emulator().state().createFolder("1001", "0", "unread-output");
        QVERIFY(folder);
        for (int i = 0; i < kFiles; ++i)
            QVERIFY(m_emu->emulator().state().createFile(
                "1001", folder->code, QStringLiteral("clip-%1.mp4").arg(i, 4, 10, QLatin1Char('0')).toStdString(),
                {100, ""}));
        const QString link = m_emu->baseUrl() + QStringLiteral("folder/") + QString::fromStdString(folder->code);
        DownloadModel model;
        auto *d = new PopupDownloadFolderUrl(&model, link, &m_window, m_store.get());
        const auto closeDialog = qScopeGuard([d] { delete d; });
        d->open();
        QVERIFY(QTest::qWaitForWindowExposed(d));

        bool listed = false;
        bool ticked = false;
        QByteArray lines;
        {
            UnreadOutput output;
            QVERIFY(output.ok());
            QTest::mouseClick(d->getListButton(), Qt::LeftButton);
            listed = QTest::qWaitFor([&] { return d->checklist()->count() == kFiles; }, kLongWait);
            if (listed) {
                clickCheckBox(d->checklist(), 0);
                ticked =
                    QTest::qWaitFor([&] { return d->checklist()->item(0)->checkState() == Qt::Checked; }, kLongWait);
            }
            output.stop(QByteArrayLiteral("files listed: 1250 (1250 from this folder)"));
            lines = output.text();
        }
        QVERIFY2(listed, "the rows did not show while standard output was unread");
        QVERIFY2(ticked, "the click was not taken while standard output was unread");

        // The listing's lines, whole and in the order written: its shape, each item's, the count.
        const QList<QByteArray> all = lines.split('\n');
        const qsizetype first = all.indexOf(QByteArrayLiteral("folder listing: array of 1250 items"));
        QVERIFY2(first >= 0, lines.left(2000).constData());
        QCOMPARE_GE(all.size(), first + kFiles + 2);
        for (int i = 1; i <= kFiles; ++i)
            QVERIFY2(all.at(first + i).startsWith("item: "), all.at(first + i).constData());
        QCOMPARE(all.at(first + kFiles + 1), QByteArrayLiteral("files listed: 1250 (1250 from this folder)"));
    }
};

NUVEXA_GUI_TEST_MAIN(TestUnreadOutput)
#include "tst_unreadoutput.moc"
