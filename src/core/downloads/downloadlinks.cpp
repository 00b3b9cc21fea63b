#include "core/downloads/downloadlinks.h"

#include "core/app/diagnostics.h"
#include "core/downloads/downloadmodel.h"
#include "core/downloads/downloadruns.h"
#include "core/fs/filenames.h"
#include "core/net/apiclient.h"
#include "core/net/jsonvalues.h"
#include "core/net/urls.h"
#include "core/operations/backgroundrequests.h"
#include "core/operations/operation.h"
#include "core/transfers/linkcode.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

namespace nuvexa {

namespace {

const char *kFolderListPath = "api/fileops/getFolderList";
// Address requests of a multi-link or folder pick out at once, each on a connection of its own:
// six, as browsers open to one host.
constexpr int kAddressRequests = 6;
// A folder link is listed as one page of at most this many items.
constexpr int kFolderPage = 10000;

// Texts of the address requests (translated through the "Nuvexa" context).
const char *kFolderRefused = N_NOOP("Can not download folder!");
const char *kDownloading = N_NOOP("Downloading");
const char *kConnectionError = N_NOOP("Connection error");
const char *kServerError = N_NOOP("Server error");
const char *kNoFolder = N_NOOP("The save folder does not exist.");
const char *kChooseFolder = N_NOOP("Choose a folder to save the download in.");

// The single-link address reply is judged by its HTTP status: 200 carries the address (or,
// when that read fails, a refusal); every other status a refusal {"code", "msg"}. A transfer
// failure shows the network's own description.
OperationResult readSingleLinkReply(const ApiOutcome &o)
{
    if (o.kind == ApiOutcome::TransferFailure)
        return OperationResult::failure(o.errorString);
    if (o.kind != ApiOutcome::Reply || !o.json.isObject()) {
        diag(o.kind == ApiOutcome::Reply ? jsonShape(o.json) : o.errorString);
        return OperationResult::failure(QString::fromLatin1(kServerError));
    }
    const QJsonObject obj = o.object();
    if (o.httpStatus == 200) {
        QString error;
        if (LinkCodeModel::fromJson(obj, &error))
            return OperationResult::success();
        diag(error);
    }
    if (const auto fail = LinkCodeResponseFailModel::fromJson(obj))
        return OperationResult::service(false, fail->msg);
    return OperationResult::failure(QString::fromLatin1(kServerError));
}

// The folder listing is a JSON array; a failed request or a body that is not JSON is
// "Connection error", any other reply "Server error".
// A folder listing's files, gathered off the caller's thread.
struct ListedPage {
    std::shared_ptr<FileFromFolderMap> files;
    bool full = false;  // the reply filled the page: the folder may hold more items
};

OperationResult readFolderListing(const ApiOutcome &o)
{
    if (o.kind != ApiOutcome::Reply) {
        if (o.networkLoss)
            diag(o.errorString + QStringLiteral(" ") + o.failingHost);
        return OperationResult::failure(QString::fromLatin1(kConnectionError));
    }
    if (!o.json.isArray()) {
        diag(jsonShape(o.json));
        return OperationResult::failure(QString::fromLatin1(kServerError));
    }
    return OperationResult::success();
}

}  // namespace

DownloadLinks::DownloadLinks(DownloadModel &model, DownloadRuns &runs)
    : QObject(&model),
      m(model),
      m_runs(runs),
      m_singleLink(new Operation(this, Operation::Concurrent, readSingleLinkReply)),
      m_linkList(new Operation(this, Operation::Concurrent)),  // counts the address requests out
      m_folderListing(new Operation(this, Operation::Concurrent, readFolderListing)),
      m_addressBatch(new BackgroundRequests(this, kAddressRequests)),
      m_newestSingle(new NewestCall(this)),
      m_newestList(new NewestCall(this)),
      m_newestListing(new NewestCall(this))
{
    // The newest call's starter let it go while it ran: its end no longer reaches the busy flag,
    // which rests once nothing of its kind runs.
    connect(m_singleLink, &Operation::busyChanged, this, [this](bool busy) {
        if (!busy)
            emit singleLinkBusy(false);
    });
    connect(m_linkList, &Operation::busyChanged, this, [this](bool busy) {
        if (!busy)
            emit linkListBusy(false);
    });
}

void DownloadLinks::setLateOutcomes(LateOutcomes *presenter)
{
    m_singleLink->setLateOutcomes(presenter, QStringLiteral("singleLink"));
    m_linkList->setLateOutcomes(presenter, QStringLiteral("linkList"));
}

void DownloadLinks::dropAll()
{
    m_singleLink->reset();
    m_linkList->reset();
    m_addressBatch->cancel();
    m_folderListing->reset();
}

DownloadTarget DownloadLinks::noted(const DownloadTarget &target)
{
    DownloadTarget noted = target;
    // One look at the folder: what it is, where it really is, and the folder kept open. A
    // relative path is never looked up against the working folder.
    if (noted.folderId.isNull() && QDir::isAbsolutePath(noted.folder))
        noted.folderId = fs::folderIdOf(noted.folder, &noted.folderHold);
    return noted;
}

QString DownloadLinks::saveFolderProblem(const DownloadTarget &target) const
{
    if (target.folder.isEmpty())
        return m.localizedText(kChooseFolder);
    // Noted only where an absolute path led to a folder.
    if (!QDir::isAbsolutePath(target.folder) || target.folderId.isNull())
        return m.localizedText(kNoFolder);
    return {};
}

QString DownloadLinks::shownText(const OperationResult &r) const
{
    // The service's own message is shown as sent; fixed texts in the interface language.
    return r.fromService ? r.message : localized(r.message, m.language());
}

// ---- address requests ----

QString DownloadLinks::acceptLocation(const QString &location, const QString &linkCode, bool nameFromOriginal,
                                      const DownloadTarget &target)
{
    const QString key = upgradeScheme(location);
    QString name = storageFileName(nameFromOriginal ? location : key);
    if (name.isEmpty())
        name = fs::sanitizeFileName(name);
    Downloading entry(name, linkCode, target.folder, key);
    entry.store = target.store;
    entry.userEmail = target.userEmail;
    entry.savingFolder = target.folderId;
    entry.savingFolderHold = target.folderHold;
    const QString why = m_runs.listAndStart(key, entry);
    if (why.isEmpty())
        return {};
    return localized(why, m.language());
}

OperationCall *DownloadLinks::getStorageDownloadLink(const QString &linkCode, const QString &password,
                                                     const DownloadTarget &asked)
{
    // The folder as the press found it: what a link put at its path later leads to is not it.
    const DownloadTarget target = noted(asked);
    const auto refuse = [this, &linkCode](const QString &shown) {
        OperationCall *call = m_singleLink->refuse({false, shown, false, linkCode});
        m_newestSingle->take(call);
        // Told at once; the busy flag is left as it is.
        emit alert(shown);
        return call;
    };
    if (linkCode.contains(QLatin1String("/folder/")))
        return refuse(m.localizedText(kFolderRefused));
    if (const QString problem = saveFolderProblem(target); !problem.isEmpty())
        return refuse(problem);
    const QJsonObject body{{QStringLiteral("zipflag"), 0},
                           {QStringLiteral("url"), linkCode},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("token"), m.logToken()}};
    RequestSpec request =
        RequestSpec::post(QString::fromLatin1(kDownloadAddressPath),
                          {{"Content-Type", "application/json"}, {"Vareda-Zezidaz-ed", m.logSessionId().toUtf8()}}, {});
    request.rawBody = QJsonDocument(body).toJson(QJsonDocument::Compact);
    OperationCall *call = m_singleLink->run(request, [this, linkCode, target](const ApiOutcome &o, OperationResult &r) {
        // The call's outcome carries the text as the model shows it, about its link.
        if (!r.ok)
            r.message = shownText(r);
        else if (const QString failure = acceptLocation(addressOf(o), linkCode, true, target); !failure.isEmpty())
            r = OperationResult::failure(failure);
        else
            r = OperationResult::success(QString::fromLatin1(kDownloading));
        r.about = linkCode;
    });
    m_newestSingle->take(call);
    emit singleLinkBusy(true);
    connect(call, &OperationCall::busyChanged, m_newestSingle, [this](bool busy) { emit singleLinkBusy(busy); });
    connect(call, &OperationCall::finished, m_newestSingle, [this](const OperationResult &r) {
        if (r.ok)
            emit singleLinkStarted();
        emit alert(r.message);
    });
    return call;
}

OperationCall *DownloadLinks::getStorageDownloadMultiLink(const QStringList &links, const DownloadTarget &asked)
{
    const DownloadTarget target = noted(asked);
    if (const QString problem = saveFolderProblem(target); !problem.isEmpty()) {
        OperationCall *call = m_linkList->refuse(OperationResult::failure(problem));
        m_newestList->take(call);
        emit popupAlert(problem);
        return call;
    }
    OperationCall *call = m_linkList->beginCall();
    m_newestList->take(call);
    emit linkListBusy(true);
    connect(call, &OperationCall::busyChanged, m_newestList, [this](bool busy) { emit linkListBusy(busy); });
    // Every failure of the newest list stays in the message, and the sheet comes back when it
    // was already dismissed.
    connect(call, &OperationCall::progressed, m_newestList, [this, call](const OperationResult &r) {
        if (!r.ok)
            emit popupAlert(call->failures().join(QLatin1Char('\n')));
    });
    // Handed over at once and made, sent and read on the request thread as connections free up:
    // of a folder's thousands of address requests this thread only applies their answers, so
    // the first downloads start while the rest are still being asked for. The address, the
    // session's headers and the token come from the settings, read here once.
    QList<QPair<BackgroundRequests::Make, BackgroundRequests::Read>> requests;
    requests.reserve(links.size());
    auto parts = std::make_shared<QList<OperationCall::Part>>();
    parts->reserve(links.size());
    const QString token = m.logToken();
    const RequestSpec shape = addressRequestShape();
    for (const QString &link : links) {
        const OperationCall::Part part = call->addPart();
        parts->append(part);
        auto make = [link, token, shape] { return addressRequest(link, token, shape); };
        auto read = [this, part, link, target](const ApiOutcome &o) -> BackgroundRequests::Apply {
            return [this, part, link, target, o, r = readAddressReplyByMembers(o)] {
                // Dropped since (a sign-out): its answer starts nothing.
                if (!part.isLive())
                    return;
                QString failure;
                if (!r.ok)
                    part.end({false, shownText(r), r.fromService, link});
                else if (failure = acceptLocation(addressOf(o), link, false, target); !failure.isEmpty())
                    part.end({false, failure, false, link});
                else
                    part.end(OperationResult::success());
            };
        };
        requests.append({make, read});
    }
    // Once the service says the session is gone, the links not yet asked for are not sent: the
    // links it stopped end together, told once with the service's words and their count.
    auto stopped = [this, call = QPointer<OperationCall>(call),
                    parts](const BackgroundRequests::Stopped &s) -> BackgroundRequests::Apply {
        return [this, call, parts, s, r = readAddressReplyByMembers(s.stoppedBy)] {
            if (!call)
                return;
            QList<OperationCall::Part> ended;
            ended.reserve(s.count());
            for (const QList<int> &places : {s.answeredGone, s.notSent})
                for (int place : places)
                    ended.append(parts->at(place));
            call->endStopped(ended, {false, shownText(r), r.fromService}, m.language());
        };
    };
    m_addressBatch->submit(requests, stopped);
    emit popupAlert(QString::fromLatin1(kDownloading));
    // Told once the starter holds the call.
    if (!links.isEmpty())
        QMetaObject::invokeMethod(
            call,
            [call] {
                if (call->busy() && call->failures().isEmpty())
                    call->report(OperationResult::success(QString::fromLatin1(kDownloading)));
            },
            Qt::QueuedConnection);
    call->close(OperationResult::success(QString::fromLatin1(kDownloading)));
    return call;
}

OperationCall *DownloadLinks::getListFileFromFolderLinkCode(const QString &linkCode)
{
    if (linkCode.contains(QLatin1String("/file/")))
        return nullptr;
    const FileFromFolderRequestParameters body{m.logToken(), linkCode, 2, 0, kFolderPage};
    // A folder link may list ten thousand files: the reply is read and its files gathered on
    // the thread pool, and this thread only merges them.
    OperationCall *call = m_folderListing->run(
        RequestSpec::post(QString::fromLatin1(kFolderListPath), ApiClient::jsonAndCookie(), body.toJson()),
        [this](const ApiOutcome &o, OperationResult &r) {
            if (!r.ok) {
                r.message = localized(r.message, m.language());
                return;
            }
            const auto *listed = std::any_cast<ListedPage>(&o.prepared);
            const int added = listed && listed->files ? int(listed->files->size()) : 0;
            emit folderListed(listed ? listed->files : nullptr, listed && listed->full);
            diag(QStringLiteral("files listed: %1 (%2 from this folder%3)")
                     .arg(m.listFileFromFolder().size())
                     .arg(added)
                     .arg(listed && listed->full ? QStringLiteral(", a full page") : QString()));
        },
        [](ApiOutcome &o) {
            if (!o.isReply() || !o.json.isArray())
                return;
            // Counts and member names only: the items carry names and web links.
            QStringList shapes{QStringLiteral("folder listing: ") + jsonShape(o.json)};
            ListedPage page{std::make_shared<FileFromFolderMap>()};
            const QJsonArray items = o.json.toArray();
            // Only one page is asked for: a full one may not be the whole folder.
            page.full = items.size() >= kFolderPage;
            for (const QJsonValue &item : items) {
                shapes << QStringLiteral("item: ") + jsonShape(item);
                const QJsonObject e = item.toObject();
                const QJsonValue type = e.value(QStringLiteral("file_type"));
                const QJsonValue furl = e.value(QStringLiteral("furl"));
                const QJsonValue id = e.value(QStringLiteral("id"));
                const QJsonValue name = e.value(QStringLiteral("name"));
                if (!item.isObject() || !type.isString() || type.toString() != QLatin1String("1"))
                    continue;
                if (!furl.isString() || !id.isString() || !name.isString())
                    continue;  // a file element we cannot use
                page.files->insert(furl.toString(), FileFromFolder(id.toString(), name.toString(), furl.toString()));
            }
            diag(shapes.join(QLatin1Char('\n')));
            o.prepared = std::move(page);
            // Freed here, off the caller's thread; the outcome still reads as a list.
            o.json = QJsonArray();
        });
    m_newestListing->take(call);
    connect(call, &OperationCall::finished, m_newestListing, [this](const OperationResult &r) {
        if (!r.ok)
            emit popupAlert(r.message);
    });
    return call;
}

}  // namespace nuvexa