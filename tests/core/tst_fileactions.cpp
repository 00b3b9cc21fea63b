// The eight file actions of both browsers, against the service emulator: one table of cases,
// with a column per browser where their rows take a success differently. Each case runs the
// action on the file table's model (the folder "Docs" listed) and on the tree's model (the same
// folder opened in the tree), and checks the row afterwards, the message the operation
// publishes, and that the call its starter holds announces that same outcome.
#include "emulatorfixture.h"
#include "testenv.h"

#include "core/app/settings.h"
#include "core/browser/fileoperations.h"
#include "core/browser/listfiletablemodel.h"
#include "core/filetree/filemanagermodel.h"

#include <QSignalSpy>

#include <memory>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;

namespace {

const char *const kAccount = "browser@nuvexa.test";
const QString kFile = QStringLiteral("Plain00001");  // plain.txt in "Docs": no password, both switches off
const QString kTarget = QStringLiteral("Empty00001");  // the folder "Empty"

// What the row of kFile shows after the action: "<gone>" when it left, "<same>" when nothing
// changed, else the value of the field.
const QString kGone = QStringLiteral("<gone>");
const QString kSame = QStringLiteral("<same>");

// The field of a table row or a tree node by its name.
template <typename Row>
QString fieldOf(const Row &row, const QString &field)
{
    if (field == QLatin1String("name"))
        return row.name;
    if (field == QLatin1String("pwd"))
        return row.pwd;
    if (field == QLatin1String("directlink"))
        return row.directlink;
    return row.secure;
}

}  // namespace

class TestFileActions : public QObject {
    Q_OBJECT
    std::unique_ptr<EmulatorFixture> m_emu;

    // The table's model with "Docs" listed.
    void listDocs(ListFileTableModel &m)
    {
        m.setCurrentPathFolder(QStringLiteral("Docs"));
        m.getFiles(QStringLiteral("Docs"));
        QTRY_VERIFY_WITH_TIMEOUT(!m.isLoadingGetFile() && m.listFileTable().size() > 1, 30000);
    }

    // The tree's model with "Docs" opened; the uuid of the Docs node.
    QUuid openDocs(FileManagerModel &m)
    {
        m.getFolderList();
        m.getFolderChildren(m.listFile().first());
        if (!QTest::qWaitFor([&] { return !m.isLoadingGetFile(); }, 30000) || !m.listFile().first().subFile)
            return {};
        // A copy: the children are read while the tree changes under them.
        const QList<File> children = *m.listFile().first().subFile;
        for (const File &f : children)
            if (f.name == QLatin1String("Docs")) {
                m.getFolderChildren(f);
                if (!QTest::qWaitFor([&] { return !m.isLoadingGetFile(); }, 30000))
                    return {};
                return f.uuid;
            }
        return {};
    }

    static std::optional<File> docsChild(const FileManagerModel &m, const QUuid &docs, const QString &code)
    {
        const std::optional<File> node = m.nodeOf(docs);
        if (node && node->subFile)
            for (const File &f : *node->subFile)
                if (f.linkcode == code)
                    return f;
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        m_emu = std::make_unique<EmulatorFixture>(QFINDTESTDATA("../../emulator/seed/browser.json"));
        QVERIFY(m_emu->ok());
    }

    void init()
    {
        m_emu->reseed();
        Settings::instance().setText(keys::WebClientUrl, QStringLiteral("https://web.nuvexa.test/"));
        Settings::instance().setText(keys::Language, QStringLiteral("en"));
        m_emu->signIn(kAccount);
    }

    void cleanupTestCase() { m_emu.reset(); }

    void eachActionInBothBrowsers_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("table");  // the table's row afterwards
        QTest::addColumn<QString>("tree");  // the tree's node afterwards
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("relists");  // the table lists its folder again
        using A = FileOperations;
        QTest::newRow("new folder") << int(A::CreateFolder) << "name" << kSame << kSame << "Create folder success"
                                    << true;
        QTest::newRow("rename") << int(A::Rename) << "name"
                                << "renamed.txt"
                                << "renamed.txt"
                                << "Rename success" << false;
        QTest::newRow("delete") << int(A::Delete) << "name" << kGone << kGone << "Delete success" << false;
        QTest::newRow("move") << int(A::Move) << "name" << kGone << kGone << "Move success" << true;
        QTest::newRow("copy") << int(A::Duplicate) << "name" << kSame << kSame << "Success" << false;
        QTest::newRow("password") << int(A::SetPass) << "pwd"
                                  << "pw" << kSame << "Success" << false;
        QTest::newRow("secure") << int(A::ChangeSecure) << "secure"
                                << "1"
                                << "1"
                                << "Success" << false;
        QTest::newRow("direct link") << int(A::SetDirectLink) << "directlink"
                                     << "1"
                                     << "1"
                                     << "Direct link changed" << false;
    }
    void eachActionInBothBrowsers()
    {
        QFETCH(int, action);
        QFETCH(QString, field);
        QFETCH(QString, table);
        QFETCH(QString, tree);
        QFETCH(QString, message);
        QFETCH(bool, relists);
        const auto act = FileOperations::Action(action);

        // The table.
        ListFileTableModel t;
        listDocs(t);
        const auto tableRow = [&]() -> std::optional<FileTable> {
            for (const FileTable &r : t.listFileTable())
                if (r.code == kFile)
                    return r;
            return std::nullopt;
        };
        const FileTable before = *tableRow();
        QSignalSpy listings(&t, &ListFileTableModel::isLoadingGetFileChanged);
        OperationCall *call = nullptr;
        switch (act) {
        case FileOperations::CreateFolder:
            call = t.createFolder(QStringLiteral("Fresh"), QStringLiteral("Docs000001"));
            break;
        case FileOperations::Rename: call = t.rename(QStringLiteral("renamed.txt"), kFile); break;
        case FileOperations::Delete: call = t.deleteFile({kFile}); break;
        case FileOperations::Move: call = t.move({kFile}, kTarget); break;
        case FileOperations::Duplicate: call = t.duplicateFile(kFile, kTarget); break;
        case FileOperations::SetPass: call = t.setPassFile(kFile, QStringLiteral("pw")); break;
        case FileOperations::ChangeSecure: call = t.changeSecureFile({kFile}, 1); break;
        case FileOperations::SetDirectLink: call = t.setDirectLinkFile({kFile}, 1); break;
        case FileOperations::ActionCount: break;
        }
        QVERIFY(call);
        QSignalSpy announced(call, &OperationCall::finished);
        QVERIFY(announced.wait(30000));
        OperationReport *report = t.report(act);
        QVERIFY(report->alert());
        QVERIFY(!report->error());
        QCOMPARE(report->message(), message);
        QCOMPARE(report->shownText(announced.first().at(0).value<OperationResult>()), message);
        if (relists)
            QTRY_VERIFY_WITH_TIMEOUT(listings.size() >= 2 && !t.isLoadingGetFile(), 30000);
        else
            QCOMPARE(listings.size(), 0);
        const std::optional<FileTable> row = tableRow();
        if (table == kGone) {
            QVERIFY(!row);
        } else {
            QVERIFY(row);
            QCOMPARE(fieldOf(*row, field), table == kSame ? fieldOf(before, field) : table);
        }

        // The tree, on the seed again.
        m_emu->reseed();
        m_emu->signIn(kAccount);
        FileManagerModel m;
        const QUuid docs = openDocs(m);
        QVERIFY(!docs.isNull());
        const std::optional<File> node = docsChild(m, docs, kFile);
        QVERIFY(node);
        const File file = *node;
        switch (act) {
        case FileOperations::CreateFolder:
            call = m.createFolder(QStringLiteral("Fresh"), QStringLiteral("Docs000001"));
            break;
        case FileOperations::Rename: call = m.rename(QStringLiteral("renamed.txt"), file); break;
        case FileOperations::Delete: call = m.deleteFile(file); break;
        case FileOperations::Move: call = m.move(file, kTarget); break;
        case FileOperations::Duplicate: call = m.duplicateFile(kFile, kTarget); break;
        case FileOperations::SetPass: call = m.setPassFile({kFile}, QStringLiteral("pw")); break;
        case FileOperations::ChangeSecure: call = m.changeSecureFile({kFile}, 1, {file}); break;
        case FileOperations::SetDirectLink: call = m.setDirectLinkFile({kFile}, 1, {file}); break;
        case FileOperations::ActionCount: break;
        }
        QVERIFY(call);
        QSignalSpy treeAnnounced(call, &OperationCall::finished);
        QVERIFY(treeAnnounced.wait(30000));
        QCOMPARE(m.report(act)->message(), message);
        QVERIFY(!m.report(act)->error());
        const std::optional<File> after = docsChild(m, docs, kFile);
        if (tree == kGone) {
            QVERIFY(!after);
        } else {
            QVERIFY(after);
            QCOMPARE(fieldOf(*after, field), tree == kSame ? fieldOf(file, field) : tree);
        }
    }
};

NUVEXA_TEST_MAIN(TestFileActions)
#include "tst_fileactions.moc"
