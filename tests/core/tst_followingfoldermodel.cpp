// The following and favourites model against the service emulator: the followed and top
// folders and their marks, follow and unfollow, a folder's pages (more than 1,000 files, a
// page of folders only, leaving a folder while a page is out), favourites, and every
// operation's refusal, failure and malformed reply.
#include "emulatorfixture.h"
#include "replywait.h"
#include "stdoutcapture.h"
#include "testenv.h"

#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/following/followingfoldermodel.h"
#include "state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace nuvexa;
using nuvexa::test::EmulatorFixture;

namespace {

// The account that init signs in before each test. With the seed it starts out following only
// "Shared" and with Mine000001 as its only favourite; the expected lists below build on that.
const char *const kAccount = "follow@nuvexa.test";
const char *const kDeadApi = "https://127.0.0.1:1/";  // nothing listens on port 1
// The trailing slash matters: folderLink and fileLink append to it without a separator. init
// stores the same text as the WebClientUrl setting, so links built by the model and links built
// here compare equal.
const QString kWeb = QStringLiteral("https://web.nuvexa.test/");

QString folderLink(const QString &code) { return kWeb + QStringLiteral("folder/") + code; }
QString fileLink(const QString &code) { return kWeb + QStringLiteral("file/") + code; }

// Keeps the list's order, so comparing the result checks the order of the rows as well as their
// content.
QStringList names(const FollowFolderList &l)
{
    QStringList out;
    for (const auto &r : l)
        out.append(r.name);
    return out;
}
QStringList names(const TopFollowFolderList &l)
{
    QStringList out;
    for (const auto &r : l)
        out.append(r.name);
    return out;
}
// Bare file codes in list order. The rows also hold full links, which the tests check separately
// through fileLink.
QStringList codes(const FileFollowFolderList &l)
{
    QStringList out;
    for (const auto &r : l)
        out.append(r.code);
    return out;
}
QStringList codes(const FavoriteFileList &l)
{
    QStringList out;
    for (const auto &r : l)
        out.append(r.code);
    return out;
}

// The diagnostic lines that name a request's path: a failure prints one, with the client's
// description of what went wrong.
QStringList linesAbout(const test::StdoutCapture &out, const std::string &path)
{
    // substr(1) drops the leading slash, so "/api/fileops/followFolder" is looked up as
    // "api/fileops/followFolder failed: ". The path must not be empty, since substr(1) throws on
    // an empty string. filter matches the text anywhere in a line, so a prefix does not matter.
    return out.lines().filter(QString::fromStdString(path.substr(1)) + QStringLiteral(" failed: "));
}

// Finds a top folder by its full link, not by its bare code or name, and gives null when it is not
// listed. The tests look the row up afresh for each check instead of keeping the pointer while a
// list reloads.
const TopFollowFolder *topRow(const FollowingFolderModel &m, const QString &code)
{
    for (const auto &r : m.listTopFollowFolder())
        if (r.linkcode == folderLink(code))
            return &r;
    return nullptr;
}

}  // namespace

// Runs every test against one emulator that lives for the whole run, while init reseeds it and
// signs in again before each test. A test builds its own model, starts operations that answer
// through the event loop, waits for them in settle, then compares the model's lists, flags and
// alerts with the requests the emulator recorded. Settings are shared by the whole process, so a
// value set in one test stays until something sets it again.
class TestFollowingFolderModel : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatorFixture> m_emu;
    // Key into the emulator's state, used to check what the service itself holds after a follow or
    // a removed favourite.
    std::string m_userId;
    // Renewed by each init, because every test signs in again; followedFolders expects it in the
    // Cookie header.
    QString m_sessionId;

    emu::Emulator &emu() { return m_emu->emulator(); }
    emu::State &state() { return m_emu->emulator().state(); }

    std::vector<emu::RecordedRequest> requestsTo(const std::string &path) { return test::requestsTo(emu(), path); }

    static QJsonObject bodyOf(const emu::RecordedRequest &r) { return test::bodyOf(r); }

    // Covers one flag for each kind of operation. An operation with a new flag has to be added
    // here, or settle would return while its request is still out.
    static bool anyBusy(const FollowingFolderModel &m)
    {
        return m.isLoadingGetListFollowFolderData() || m.isLoadingGetTopFollowFolderData()
            || m.isLoadingActionFollowFolderData() || m.isLoadingGetFileFromFolderData()
            || m.isLoadingGetFavoriteListData() || m.isLoadingActionFavoriteData();
    }

    // Runs the event loop until no flag is up, which is what lets replies reach the model. It
    // relies on operations raising their flag before they return: called with no flag up, it
    // returns at once. On a timeout the macro records the failure and returns from settle only, so
    // the calling test carries on with its next line.
    static void settle(const FollowingFolderModel &m) { QTRY_VERIFY_WITH_TIMEOUT(!anyBusy(m), 30000); }

private slots:
    // Runs once. The seed is located first, because the emulator is built from it, and the user id
    // can be read only from a fixture that came up properly.
    void initTestCase()
    {
        const QString seed = QFINDTESTDATA("../../emulator/seed/following.json");
        QVERIFY(!seed.isEmpty());
        m_emu = std::make_unique<EmulatorFixture>(seed);
        QVERIFY(m_emu->ok());
        // Read a single time and then used in every test, so it counts on a reseed giving the
        // account the same id.
        m_userId = m_emu->userId(kAccount);
    }

    // QtTest calls this before every test and before every data row, so follows and favourites
    // changed by one row do not leak into the next. Signing in comes last, so that the session
    // belongs to the freshly seeded state.
    void init()
    {
        m_emu->reseed();
        auto &s = Settings::instance();
        s.setText(keys::WebClientUrl, kWeb);
        s.setText(keys::Language, QStringLiteral("en"));
        m_sessionId = QString::fromStdString(m_emu->signIn(kAccount).id);
    }

    void cleanupTestCase() { m_emu.reset(); }

    // Checks the defaults before any request. canLoadMore starts out true although nothing is
    // listed: it means the first page may still be asked for.
    void newModelState()
    {
        FollowingFolderModel m;
        QVERIFY(m.listFollowFolder().isEmpty());
        QVERIFY(m.listTopFollowFolder().isEmpty());
        QVERIFY(m.listFileFromFolder().isEmpty());
        QVERIFY(m.listFavoriteFile().isEmpty());
        QVERIFY(!m.selectedFolder());
        QCOMPARE(m.currentPage(), 0);
        QVERIFY(m.canLoadMore());
        QVERIFY(!anyBusy(m));
        QVERIFY(!m.isActionFollowFolderAlert());
        QVERIFY(!m.isActionFavoriteAlert());
        QVERIFY(!m.isSuccessRemoveFavoriteData());
        // These values go out as the "status" of a ChangeFavorite request, so they are part of the
        // protocol and cannot be renumbered freely.
        QCOMPARE(FollowingFolderModel::ADD_TO_FAVORITE, 1);
        QCOMPARE(FollowingFolderModel::REMOVE_FROM_FAVORITE, 0);
        // 1617235200 is exactly 18718 days of 86400 seconds, so midnight UTC, and west of
        // Greenwich the local day is the one before. Building the expected text through a local
        // QDateTime keeps the check true in any time zone.
        QCOMPARE(FollowingFolderModel::convertDate(1617235200),
                 QDateTime::fromSecsSinceEpoch(1617235200).toString(QStringLiteral("dd/MM/yyyy")));
    }

    // ---- followed and top folders ---------------------------------------------------------

    void followedFolders()
    {
        FollowingFolderModel m;
        // Attached before the call, because the flag already goes up inside getListFollowFolder.
        // The two signals expected below are the flag going up and coming down.
        QSignalSpy busy(&m, &FollowingFolderModel::isLoadingGetListFollowFolderDataChanged);
        m.getListFollowFolder();
        QVERIFY(m.isLoadingGetListFollowFolderData());
        settle(m);
        QCOMPARE(busy.count(), 2);
        QCOMPARE(names(m.listFollowFolder()), QStringList{QStringLiteral("Shared")});
        const FollowFolder &f = m.listFollowFolder().first();
        QCOMPARE(f.linkcode, folderLink("Shared0001"));
        QCOMPARE(f.path, QStringLiteral("/Shared"));
        QCOMPARE(f.numFile, QStringLiteral("2"));  // files only, not the sub-folder
        QCOMPARE(f.followers, QStringLiteral("2"));
        QCOMPARE(f.modified, FollowingFolderModel::convertDate(1617235200));
        QVERIFY(f.isFollowing);
        // These entries are full folder links, whereas listFavoriteFileLinkcode holds bare file
        // codes. Follow and unfollow take the full link too.
        QCOMPARE(m.listFollowFolderLinkcode(), QStringList{folderLink("Shared0001")});

        const auto sent = requestsTo("/api/fileops/getListFollow");
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].method, std::string("GET"));
        QCOMPARE(sent[0].headers.find("Cookie")->second, "session_id=" + m_sessionId.toStdString());
        QCOMPARE(sent[0].headers.find("Content-Type")->second, std::string("application/json; charset=UTF-8"));
    }

    // The marks follow the followed list whichever list arrives first.
    void topFolderMarks_data()
    {
        QTest::addColumn<bool>("topFirst");
        QTest::newRow("followed first") << false;
        QTest::newRow("top first") << true;
    }
    void topFolderMarks()
    {
        QFETCH(bool, topFirst);
        FollowingFolderModel m;
        if (topFirst) {
            m.getTopFollowFolder();
            settle(m);
            // The account does follow Shared, but the followed list has not been loaded, so the
            // model cannot know it yet. Loading that list afterwards has to mark the rows already
            // shown.
            QVERIFY(!topRow(m, "Shared0001")->isFollowing);
            m.getListFollowFolder();
        } else {
            m.getListFollowFolder();
            settle(m);
            m.getTopFollowFolder();
        }
        settle(m);
        // Private folders are never top folders; most followers first, then by name.
        QCOMPARE(names(m.listTopFollowFolder()),
                 QStringList({QStringLiteral("Big"), QStringLiteral("Shared"), QStringLiteral("Folders first")}));
        // Big and Shared both have 2 followers, so the name decides and Big comes first. "Folders
        // first" would sort between them by name; standing last shows that it has fewer followers.
        QCOMPARE(topRow(m, "BigFold001")->followers, 2);
        QVERIFY(!topRow(m, "BigFold001")->isFollowing);
        QVERIFY(topRow(m, "Shared0001")->isFollowing);
    }

    // Walks through one follow and one unfollow and shows how they differ. A follow updates the
    // marks and the links but adds no row until the list is reloaded, while an unfollow takes its
    // row out at once.
    void followFromTopAndUnfollow()
    {
        FollowingFolderModel m;
        m.getListFollowFolder();
        m.getTopFollowFolder();
        settle(m);
        QSignalSpy alert(&m, &FollowingFolderModel::isActionFollowFolderAlertChanged);
        OperationCall *call = m.followFolder(folderLink("BigFold001"));
        QVERIFY(call);
        // The spy can be attached after the call has started because the outcome is announced only
        // once the event loop runs, which first happens in settle.
        QSignalSpy announced(call, &OperationCall::finished);
        QVERIFY(m.isLoadingActionFollowFolderData());
        settle(m);
        QCOMPARE(alert.count(), 1);
        // The call announces the outcome the model shows: the service's own words.
        QCOMPARE(announced.count(), 1);
        // finished carries the result as its first argument. fromService tells a text the service
        // sent from one the client made up itself.
        const auto result = announced.first().first().value<OperationResult>();
        QVERIFY(result.ok && result.fromService);
        QCOMPARE(result.message, QStringLiteral("Follow folder success"));
        QVERIFY(m.isActionFollowFolderAlert());
        QCOMPARE(m.alertActionFollowFolderMsg(), QStringLiteral("Follow folder success"));
        QVERIFY(topRow(m, "BigFold001")->isFollowing);
        QVERIFY(m.listFollowFolderLinkcode().contains(folderLink("BigFold001")));
        QCOMPARE(names(m.listFollowFolder()), QStringList{QStringLiteral("Shared")});  // until reloaded
        const auto sent = requestsTo("/api/fileops/followFolder");
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(bodyOf(sent[0]).value("link").toString(), folderLink("BigFold001"));
        // The token goes in the request body in addition to the session.
        QCOMPARE(bodyOf(sent[0]).value("token").toString(), Settings::instance().text(keys::Token));
        // Asks the emulator's own record, so the test does not pass on the model's marks alone.
        const auto followed = state().followed(m_userId);
        QVERIFY(std::find(followed.begin(), followed.end(), "BigFold001") != followed.end());

        m.getListFollowFolder();
        settle(m);
        QCOMPARE(m.listFollowFolder().size(), 2);

        // The open folder's follow state follows the success.
        m.setSelectedFolder(SelectedFolder{QStringLiteral("Shared"), folderLink("Shared0001"), true});
        // The selected folder was set with isFollowing true, and it is the folder being
        // unfollowed, so the success must turn that flag off in addition to changing the lists.
        m.unfollowFolder(folderLink("Shared0001"));
        settle(m);
        QCOMPARE(alert.count(), 2);
        QCOMPARE(m.alertActionFollowFolderMsg(), QStringLiteral("Unfollow folder success"));
        // No reload was asked for here: the model removed the row itself. Big is present because
        // of the reload before the unfollow.
        QCOMPARE(names(m.listFollowFolder()), QStringList{QStringLiteral("Big")});
        QVERIFY(!m.listFollowFolderLinkcode().contains(folderLink("Shared0001")));
        QVERIFY(!topRow(m, "Shared0001")->isFollowing);
        QVERIFY(!m.selectedFolder()->isFollowing);
    }

    // Refusal, failure and malformed replies of every action: the lists stay, the alert says so.
    void actionOutcomes_data()
    {
        // Four actions with five faults each give 20 rows. An expired session gets the same text
        // as a refusal, while a reply without a code counts as malformed and reads "Server error",
        // even if it carries a "msg".
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("fault");  // "refused", "dead", "html", "nocode", "expired"
        QTest::addColumn<QString>("message");
        for (const char *action : {"follow", "unfollow", "add", "remove"}) {
            const QString a = QString::fromLatin1(action);
            QTest::addRow("%s refused", action) << a << "refused"
                                                << "Something went wrong. Please try again.";
            QTest::addRow("%s no connection", action) << a << "dead"
                                                      << "Connection error";
            QTest::addRow("%s not JSON", action) << a << "html"
                                                 << "Server error";
            QTest::addRow("%s no code", action) << a << "nocode"
                                                << "Server error";
            QTest::addRow("%s session expired", action) << a << "expired"
                                                        << "Something went wrong. Please try again.";
        }
    }
    // Loads all the lists, takes copies, makes one action fail in the chosen way, then checks the
    // announced result, the diagnostic line, the alert and that no list has changed.
    void actionOutcomes()
    {
        QFETCH(QString, action);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        FollowingFolderModel m;
        // Everything is loaded before a fault is set up, so the later comparisons run against
        // lists with rows in them and the fault hits only the action.
        m.getListFollowFolder();
        m.getTopFollowFolder();
        m.getFavoriteList();
        settle(m);
        m.getListFileFromFolderLinkCode(folderLink("Shared0001"));
        settle(m);
        // Plain auto makes copies, so these stay as they were whatever the model does to its lists
        // afterwards.
        const auto followed = m.listFollowFolder();
        const auto top = m.listTopFollowFolder();
        const auto favourites = m.listFavoriteFile();
        const auto favouriteCodes = m.listFavoriteFileLinkcode();
        const auto files = m.listFileFromFolder();

        // Follow and unfollow have a path each, while adding and removing a favourite share
        // ChangeFavorite and differ only in the status they send.
        const bool follow = action == QLatin1String("follow") || action == QLatin1String("unfollow");
        const std::string path = follow
            ? (action == QLatin1String("follow") ? "/api/fileops/followFolder" : "/api/fileops/unFollowFolder")
            : "/api/fileops/ChangeFavorite";
        // "refused" has no branch because nothing is faked for it: the action below names the
        // unknown code Nope000001 and the emulator turns it down by itself.
        if (fault == QLatin1String("dead"))
            Settings::instance().setText(keys::ApiUrl, QString::fromLatin1(kDeadApi));
        else if (fault == QLatin1String("html"))
            m_emu->nonJson(path, "<html>busy</html>");
        else if (fault == QLatin1String("nocode"))
            m_emu->reply(path, 200, R"({"msg":"ok"})");
        else if (fault == QLatin1String("expired"))
            m_emu->expireSession(path);

        const bool refused = fault == QLatin1String("refused");
        // Started just before the action, so output from the listings above is not counted. It is
        // released as soon as its lines are read, so that output of the later checks goes to the
        // real stdout again.
        auto out = std::make_unique<test::StdoutCapture>();
        OperationCall *call = nullptr;
        // Each code is one the action would change if it went through: Big is not followed yet,
        // Shared is, SharedA001 is not a favourite yet and Mine000001 is. A failure wrongly
        // applied would therefore show up as a changed list.
        if (action == QLatin1String("follow"))
            call = m.followFolder(folderLink(refused ? "Nope000001" : "BigFold001"));
        else if (action == QLatin1String("unfollow"))
            call = m.unfollowFolder(folderLink(refused ? "Nope000001" : "Shared0001"));
        else if (action == QLatin1String("add"))
            call =
                m.addRemoveToFavorite({refused ? "Nope000001" : "SharedA001"}, FollowingFolderModel::ADD_TO_FAVORITE);
        else
            call = m.addRemoveToFavorite({refused ? "Nope000001" : "Mine000001"},
                                         FollowingFolderModel::REMOVE_FROM_FAVORITE);
        QVERIFY(call);
        QSignalSpy announced(call, &OperationCall::finished);
        settle(m);
        // The call announces the outcome the model raises, for the view that follows it.
        QCOMPARE(announced.count(), 1);
        const auto result = announced.first().first().value<OperationResult>();
        QVERIFY(!result.ok);
        // The result may hold something other than the final text, so it is turned into what the
        // user would see before it is compared with the expected message.
        QCOMPARE(OperationReport::shownText(result, Language::english_us), message);
        const QStringList lines = linesAbout(*out, path);
        out.reset();
        // One failure prints exactly one line, a refusal by the service included.
        QCOMPARE(lines.size(), 1);
        // The log line describes the cause in more detail than the alert, which says only
        // "Connection error".
        if (fault == QLatin1String("dead"))
            QVERIFY2(lines[0].endsWith(QStringLiteral("failed: Could not connect to the server.")),
                     qPrintable(lines[0]));

        if (follow) {
            QVERIFY(m.isActionFollowFolderAlert());
            QCOMPARE(m.alertActionFollowFolderMsg(), message);
        } else {
            QVERIFY(m.isActionFavoriteAlert());
            QCOMPARE(m.alertActionFavoriteMsg(), message);
            // Holds for a failed addition as well as a failed removal: neither may raise the flag
            // that reports a removal.
            QVERIFY(!m.isSuccessRemoveFavoriteData());
        }
        QCOMPARE(m.listFollowFolder(), followed);
        QCOMPARE(m.listTopFollowFolder(), top);
        QCOMPARE(m.listFavoriteFile(), favourites);
        QCOMPARE(m.listFavoriteFileLinkcode(), favouriteCodes);
        QCOMPARE(m.listFileFromFolder(), files);
    }

    // An accepted follow or unfollow shows the service's words as they came: an empty text as
    // empty; a reply without words at all reads as a plain success.
    void acceptedActionShowsTheServiceWords_data()
    {
        // Three bodies for each of the two actions. The second and third differ only in whether
        // "msg" is there: an empty text is shown as empty, and just a missing one is replaced by
        // "Success".
        QTest::addColumn<bool>("follow");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        for (const bool follow : {true, false}) {
            const char *action = follow ? "follow" : "unfollow";
            QTest::addRow("%s, words", action) << follow << R"({"code":200,"msg":"Done, thanks"})"
                                               << "Done, thanks";
            QTest::addRow("%s, an empty text", action) << follow << R"({"code":200,"msg":""})"
                                                       << "";
            QTest::addRow("%s, no text", action) << follow << R"({"code":200})"
                                                 << "Success";
        }
    }
    void acceptedActionShowsTheServiceWords()
    {
        QFETCH(bool, follow);
        QFETCH(QString, body);
        QFETCH(QString, message);
        FollowingFolderModel m;
        m.getListFollowFolder();
        m.getTopFollowFolder();
        settle(m);
        const QString link = folderLink(follow ? "BigFold001" : "Shared0001");
        // Checks the starting point: the link is absent before a follow and present before an
        // unfollow. Without this, the last check of the test could pass with nothing having been
        // applied.
        QCOMPARE(m.listFollowFolderLinkcode().contains(link), !follow);
        // The reply names no folder, so the model has to apply the change from the link it was
        // called with.
        m_emu->reply(follow ? "/api/fileops/followFolder" : "/api/fileops/unFollowFolder", 200, body.toStdString());
        QSignalSpy alerts(&m, &FollowingFolderModel::isActionFollowFolderAlertChanged);
        OperationCall *call = follow ? m.followFolder(link) : m.unfollowFolder(link);
        QVERIFY(call);
        QSignalSpy announced(call, &OperationCall::finished);
        settle(m);
        QCOMPARE(announced.count(), 1);
        const auto result = announced.first().first().value<OperationResult>();
        QVERIFY(result.ok);
        QCOMPARE(OperationReport::shownText(result, Language::english_us), message);
        QCOMPARE(m.alertActionFollowFolderMsg(), message);
        // The alert is raised once for the empty text too; an empty message does not suppress it.
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(m.listFollowFolderLinkcode().contains(link), follow);  // the success is applied
    }

    // A failed or malformed listing leaves its list and raises its (unseen) alert.
    void listingFailures_data()
    {
        // Four listings with four faults each give 16 rows. A listing must be a JSON array, so an
        // object is a "Server error" even with code 200 in it. An expired session reads the same
        // way here, unlike for the actions.
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        for (const char *listing : {"followed", "top", "favourites", "files"}) {
            QTest::addRow("%s no connection", listing) << listing << "dead"
                                                       << "Connection error";
            QTest::addRow("%s object", listing) << listing << "object"
                                                << "Server error";
            QTest::addRow("%s not JSON", listing) << listing << "html"
                                                  << "Server error";
            QTest::addRow("%s session expired", listing) << listing << "expired"
                                                         << "Server error";
        }
    }
    void listingFailures()
    {
        QFETCH(QString, listing);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        FollowingFolderModel m;
        // Loads only the listing under test and waits for it. It runs twice, first against the
        // normal service and then with the fault in place, so both runs send the same kind of
        // request.
        auto load = [&] {
            if (listing == QLatin1String("followed"))
                m.getListFollowFolder();
            else if (listing == QLatin1String("top"))
                m.getTopFollowFolder();
            else if (listing == QLatin1String("favourites"))
                m.getFavoriteList();
            else
                m.getListFileFromFolderLinkCode(folderLink("Shared0001"));
            settle(m);
        };
        load();  // a good listing first
        const auto followed = m.listFollowFolder();
        const auto top = m.listTopFollowFolder();
        const auto favourites = m.listFavoriteFile();
        // Only one listing was loaded, so one filled list is enough to show that the good load
        // worked. Without it, "unchanged" could mean empty before and after.
        QVERIFY(!followed.isEmpty() || !top.isEmpty() || !favourites.isEmpty() || !m.listFileFromFolder().isEmpty());
        // Shared fits on one page, after which canLoadMore is false. The reset goes back to the
        // first page, so that the second load really sends a request for the fault to meet.
        if (listing == QLatin1String("files"))
            m.resetList();

        const std::string path = listing == QLatin1String("followed") ? "/api/fileops/getListFollow"
            : listing == QLatin1String("top")                         ? "/api/fileops/getTopFollowMovie"
            : listing == QLatin1String("favourites")                  ? "/api/fileops/listFavorite"
                                                                      : "/api/fileops/getFolderList";
        if (fault == QLatin1String("dead"))
            Settings::instance().setText(keys::ApiUrl, QString::fromLatin1(kDeadApi));
        else if (fault == QLatin1String("object"))
            m_emu->reply(path, 200, R"({"code":200,"msg":"fine"})");
        else if (fault == QLatin1String("html"))
            m_emu->replyAs(path, 500, "<html>oops</html>", "text/html");
        else
            m_emu->expireSession(path);
        // Created after the good load, so the single line expected below can come only from the
        // failing one.
        auto out = std::make_unique<test::StdoutCapture>();
        load();
        const QStringList lines = linesAbout(*out, path);
        out.reset();
        QCOMPARE(lines.size(), 1);
        if (fault == QLatin1String("dead"))
            QVERIFY2(lines[0].endsWith(QStringLiteral("failed: Could not connect to the server.")),
                     qPrintable(lines[0]));

        QCOMPARE(m.listFollowFolder(), followed);
        QCOMPARE(m.listTopFollowFolder(), top);
        QCOMPARE(m.listFavoriteFile(), favourites);
        if (listing == QLatin1String("followed")) {
            QVERIFY(m.isShowGetListFollowFolderAlert());
            QCOMPARE(m.alertGetListFollowFolderMsg(), message);
        } else if (listing == QLatin1String("top")) {
            QVERIFY(m.isShowGetTopFollowFolderAlert());
            QCOMPARE(m.alertGetTopFollowFolderMsg(), message);
        } else if (listing == QLatin1String("favourites")) {
            QVERIFY(m.isShowGetFavoriteListAlert());
            QCOMPARE(m.alertGetFavoriteListMsg(), message);
        } else {
            // The files were reset before the failure, so here the list has to stay empty and the
            // page number at 0, instead of keeping earlier rows.
            QVERIFY(m.isShowGetFileFromFolderAlert());
            QCOMPARE(m.alertGetFileFromFolderMsg(), message);
            QVERIFY(m.listFileFromFolder().isEmpty());
            QCOMPARE(m.currentPage(), 0);
            QVERIFY(m.canLoadMore());  // the same page is asked for again next time
        }
    }

    // Elements that cannot be rows are skipped; the rest is listed.
    void badElementsSkipped()
    {
        // Of the five elements two become rows. The sizes "12.5" and "-5" and the date "x" are
        // unusable values, but they do not cost a row its place: only a missing or non-text code,
        // or an element that is no object, does.
        m_emu->reply("/api/fileops/listFavorite", 200,
                     R"([{"linkcode":"AbC","name":"ok.txt","size":"12.5","modified":"x"},
                     {"name":"no code"}, {"linkcode":7,"name":"numeric code","size":"1","modified":"1"},
                     "text", {"linkcode":"Neg","name":"neg.txt","size":"-5","modified":"0"}])");
        FollowingFolderModel m;
        m.getFavoriteList();
        settle(m);
        QCOMPARE(codes(m.listFavoriteFile()), QStringList({"AbC", "Neg"}));  // a numeric code is no code
        QCOMPARE(m.listFavoriteFile()[0].linkcode, fileLink("AbC"));
        QCOMPARE(m.listFavoriteFile()[0].size, m.listFavoriteFile()[1].size);  // both 0 bytes
        // The text "x" is no number, so the date falls back to second 0.
        QCOMPARE(m.listFavoriteFile()[0].modified, FollowingFolderModel::convertDate(0));
        QCOMPARE(m.listFavoriteFileLinkcode(), QStringList({"AbC", "Neg"}));
        // Skipped elements do not make the listing a failure, so no alert is raised.
        QVERIFY(!m.isShowGetFavoriteListAlert());
    }

    // ---- files of a followed folder -------------------------------------------------------

    void pagesOfABigFolder()
    {
        // The folder holds 1205 files and a page is 500, so it takes three requests: 500, 500 and
        // 205 rows.
        FollowingFolderModel m;
        const QString big = folderLink("BigFold001");
        m.getListFileFromFolderLinkCode(big);
        QVERIFY(m.isLoadingGetFileFromFolderData());
        // This call is dropped and not queued: the emulator counts exactly three requests at the
        // end, one for each page.
        m.getListFileFromFolderLinkCode(big);  // while a page is out: nothing
        settle(m);
        QCOMPARE(m.listFileFromFolder().size(), 500);
        // currentPage is the index of the page to ask for next. It goes from 0 to 1 to 2 and then
        // stays at 2, because the third page is the last and there is no next one.
        QCOMPARE(m.currentPage(), 1);
        QVERIFY(m.canLoadMore());
        QCOMPARE(m.listFileFromFolder().first().name, QStringLiteral("f0001.bin"));
        QCOMPARE(m.listFileFromFolder().first().linkcode, fileLink(m.listFileFromFolder().first().code));
        m.loadMoreContentIfNeeded(big);
        settle(m);
        m.loadMoreContentIfNeeded(big);
        settle(m);
        QCOMPARE(m.listFileFromFolder().size(), 1205);
        QCOMPARE(m.listFileFromFolder().last().name, QStringLiteral("f1205.bin"));
        QCOMPARE(m.currentPage(), 2);
        QVERIFY(!m.canLoadMore());
        // The busy flag is read right after the call, with no event loop in between, so it shows
        // that no request was started.
        m.loadMoreContentIfNeeded(big);  // after the last page: nothing
        QVERIFY(!m.isLoadingGetFileFromFolderData());

        const auto sent = requestsTo("/api/fileops/getFolderList");
        // Every page must repeat the same folder, limit and token; only pageIndex moves, through
        // 0, 1 and 2.
        QCOMPARE(sent.size(), size_t(3));
        for (int i = 0; i < 3; ++i) {
            const QJsonObject b = bodyOf(sent[i]);
            QCOMPARE(b.value("pageIndex").toInt(), i);
            QCOMPARE(b.value("limit").toInt(), 500);
            QCOMPARE(b.value("dirOnly").toInt(), 2);
            QCOMPARE(b.value("url").toString(), big);
            QCOMPARE(b.value("token").toString(), Settings::instance().text(keys::Token));
        }
        // Reload: the first page again.
        m.resetList();
        m.getListFileFromFolderLinkCode(big);
        settle(m);
        QCOMPARE(m.listFileFromFolder().size(), 500);
        QCOMPARE(bodyOf(requestsTo("/api/fileops/getFolderList").back()).value("pageIndex").toInt(), 0);
    }

    // Only an entry whose type is the text "1" is a file: a type sent as the number 1, or as
    // anything else, is no file, and the entry is not listed.
    void onlyTheTextOneMarksAFile()
    {
        m_emu->reply("/api/fileops/getFolderList", 200,
                     R"([{"linkcode":"Text1","name":"text.txt","file_type":"1","size":"3","modified":"1"},
                     {"linkcode":"Number1","name":"number.txt","file_type":1,"size":"3","modified":"1"},
                     {"linkcode":"Folder0","name":"folder","file_type":"0"},
                     {"linkcode":"Float1","name":"float.txt","file_type":1.0},
                     {"linkcode":"True1","name":"true.txt","file_type":true},
                     {"linkcode":"Spaced1","name":"spaced.txt","file_type":" 1"},
                     {"linkcode":"None1","name":"none.txt"}])");
        FollowingFolderModel m;
        m.getListFileFromFolderLinkCode(folderLink("Shared0001"));
        settle(m);
        QCOMPARE(codes(m.listFileFromFolder()), QStringList({"Text1"}));
        // Leaving out six of the seven entries is normal filtering, so it raises no alert.
        QVERIFY(!m.isShowGetFileFromFolderAlert());
    }

    // A page of folders only adds no row, so the model asks for the next page itself.
    void folderOnlyPageFetchesTheNext()
    {
        // A single call leads to two requests. One settle is enough because the busy flag does not
        // drop for good until the second page has been handled; a model that stopped after the
        // first page would show an empty list.
        FollowingFolderModel m;
        m.getListFileFromFolderLinkCode(folderLink("DirsOnly01"));
        settle(m);
        QCOMPARE(codes(m.listFileFromFolder()), QStringList({"DirsFile01", "DirsFile02"}));
        QCOMPARE(requestsTo("/api/fileops/getFolderList").size(), size_t(2));
        QVERIFY(!m.canLoadMore());
    }

    // A page still out when the view leaves the folder is dropped, and the next folder's first
    // page is sent at once.
    void leavingAFolderWhileAPageIsOut_data()
    {
        QTest::addColumn<bool>("resetFirst");
        QTest::newRow("reset then next folder") << true;
        QTest::newRow("next folder directly") << false;
    }
    void leavingAFolderWhileAPageIsOut()
    {
        QFETCH(bool, resetFirst);
        FollowingFolderModel m;
        // Holds back the next request to this path, so the Big page is certain to be unanswered
        // when the view moves on.
        m_emu->stall("/api/fileops/getFolderList", 1);
        m.getListFileFromFolderLinkCode(folderLink("BigFold001"));
        // Waits until the emulator has received the Big request. Leaving earlier could let the
        // stall catch the Shared request instead.
        QTRY_COMPARE(requestsTo("/api/fileops/getFolderList").size(), size_t(1));
        if (resetFirst) {
            m.resetList();
            QVERIFY(!m.isLoadingGetFileFromFolderData());
        }
        m.getListFileFromFolderLinkCode(folderLink("Shared0001"));
        // The second request has to arrive while the first is still held back, which proves that
        // it does not wait in line behind it.
        QTRY_COMPARE(requestsTo("/api/fileops/getFolderList").size(), size_t(2));
        emu().clearFaults();  // the stalled Big page is answered now
        settle(m);
        // settle watches only the model's flags, and the abandoned Big page no longer holds one.
        // Without this wait the checks below could pass before the late reply had a chance to add
        // its rows.
        QVERIFY(test::waitRepliesHandled());
        QCOMPARE(codes(m.listFileFromFolder()), QStringList({"SharedA001", "SharedB001"}));
        QVERIFY(!m.canLoadMore());
        // A Big page counted by mistake would have moved this to 1, as in pagesOfABigFolder.
        QCOMPARE(m.currentPage(), 0);
        const FileFollowFolder &a = m.listFileFromFolder().first();
        QCOMPARE(a.name, QStringLiteral("a.txt"));
        QCOMPARE(a.size, QStringLiteral("1.5 MB"));
        QCOMPARE(a.modified, FollowingFolderModel::convertDate(1617235200));
    }

    // ---- favourites -----------------------------------------------------------------------

    void favouritesAddAndRemove()
    {
        // The favourites are loaded before the folder, since the marks on a folder's files come
        // from that list.
        FollowingFolderModel m;
        m.getFavoriteList();
        settle(m);
        QCOMPARE(codes(m.listFavoriteFile()), QStringList{"Mine000001"});
        QCOMPARE(m.listFavoriteFile().first().linkcode, fileLink("Mine000001"));
        QCOMPARE(m.listFavoriteFileLinkcode(), QStringList{"Mine000001"});
        m.getListFileFromFolderLinkCode(folderLink("Shared0001"));
        settle(m);
        QVERIFY(!m.listFileFromFolder().first().isFavorite);

        QSignalSpy alert(&m, &FollowingFolderModel::isActionFavoriteAlertChanged);
        // The change and the reload that follows it are both covered by the next settle, and
        // together they raise just one alert.
        m.addRemoveToFavorite({"SharedA001"}, FollowingFolderModel::ADD_TO_FAVORITE);
        settle(m);
        QCOMPARE(alert.count(), 1);
        QCOMPARE(m.alertActionFavoriteMsg(), QStringLiteral("Success"));
        // Row 0 is SharedA001 and row 1 is SharedB001. The mark is set on the rows already shown,
        // without listing the folder again.
        QVERIFY(m.listFileFromFolder()[0].isFavorite);
        QVERIFY(!m.listFileFromFolder()[1].isFavorite);
        // The addition reloads the list from the service.
        QCOMPARE(codes(m.listFavoriteFile()), QStringList({"Mine000001", "SharedA001"}));
        QCOMPARE(m.listFavoriteFileLinkcode(), QStringList({"Mine000001", "SharedA001"}));
        // back() takes the newest request, here the addition; status 1 is ADD_TO_FAVORITE.
        const QJsonObject sent = bodyOf(requestsTo("/api/fileops/ChangeFavorite").back());
        QCOMPARE(sent.value("items").toArray(), QJsonArray{"SharedA001"});
        QCOMPARE(sent.value("status").toInt(), 1);

        // A new listing of the folder marks favourites from the list.
        m.resetList();
        m.getListFileFromFolderLinkCode(folderLink("Shared0001"));
        settle(m);
        QVERIFY(m.listFileFromFolder()[0].isFavorite);

        m.addRemoveToFavorite({"SharedA001"}, FollowingFolderModel::REMOVE_FROM_FAVORITE);
        settle(m);
        QVERIFY(m.isSuccessRemoveFavoriteData());
        // The removal takes the code out of the rows and out of the code list, and clears the mark
        // on the open folder's file.
        QCOMPARE(codes(m.listFavoriteFile()), QStringList{"Mine000001"});
        QCOMPARE(m.listFavoriteFileLinkcode(), QStringList{"Mine000001"});
        QVERIFY(!m.listFileFromFolder()[0].isFavorite);
        // The emulator's record agrees, so the removal reached the service and was not just
        // applied in the model.
        QCOMPARE(state().favourites(m_userId), std::vector<std::string>{"Mine000001"});
    }

    void messagesInVietnamese()
    {
        // The service is asked to follow an unknown folder, so the text is the client's own
        // refusal message and has to be translated.
        Settings::instance().setText(keys::Language, QStringLiteral("vi"));
        FollowingFolderModel m;
        m.followFolder(folderLink("Nope000001"));
        settle(m);
        QCOMPARE(m.alertActionFollowFolderMsg(),
                 localized(QStringLiteral("Something went wrong. Please try again."), Language::vietnamese));
        // Guards the check above: if the text had no translation and localized returned it
        // unchanged, both sides would be the same English words and that check would still pass.
        QVERIFY(m.alertActionFollowFolderMsg() != QLatin1String("Something went wrong. Please try again."));
        Settings::instance().setText(keys::Language, QStringLiteral("en"));
    }

    // ---- sign-out -------------------------------------------------------------------------

    void clearDropsEverything()
    {
        // Fills some lists, selects a folder and leaves one request unanswered, so that clear has
        // both stored data and a pending reply to deal with.
        FollowingFolderModel m;
        m.getListFollowFolder();
        m.getFavoriteList();
        settle(m);
        m.setSelectedFolder(SelectedFolder{QStringLiteral("Shared"), folderLink("Shared0001"), true});
        m_emu->stall("/api/fileops/getTopFollowMovie", 1);
        m.getTopFollowFolder();
        // The request must have reached the emulator before clear is called, otherwise there might
        // be no late reply to test.
        QTRY_COMPARE(requestsTo("/api/fileops/getTopFollowMovie").size(), size_t(1));
        QSignalSpy cleared(&m, &FollowingFolderModel::cleared);
        m.clear();
        // The signal comes once and during the call itself, as no event loop has run since.
        QCOMPARE(cleared.count(), 1);
        // The flags drop at once, although the emulator is still holding the top folder request.
        QVERIFY(!anyBusy(m));
        // Lets the held reply go out to the model that has already been cleared. The wait after it
        // makes sure the reply was handled before the lists are checked for being empty.
        emu().clearFaults();
        QVERIFY(test::waitRepliesHandled());
        QVERIFY(m.listFollowFolder().isEmpty());
        QVERIFY(m.listTopFollowFolder().isEmpty());  // the late reply was dropped
        QVERIFY(m.listFavoriteFile().isEmpty());
        QVERIFY(m.listFollowFolderLinkcode().isEmpty());
        QVERIFY(!m.selectedFolder());
    }
};

// The test class is declared in a source file and not in a header, so its meta-object code has to
// be pulled in by the .moc include that follows.
NUVEXA_TEST_MAIN(TestFollowingFolderModel)
#include "tst_followingfoldermodel.moc"
