#include "replywait.h"

#include "core/net/apiclient.h"

#include <QCoreApplication>
#include <QFutureWatcherBase>
#include <QNetworkAccessManager>
#include <QTest>

namespace nuvexa::test {

namespace {

bool arrived()
{
    for (const QNetworkReply *reply : ApiClient::shared().manager()->findChildren<QNetworkReply *>())
        if (!reply->isFinished())
            return false;
    return true;
}

bool quiet()
{
    if (!arrived())
        return false;
    ApiClient &client = ApiClient::shared();
    // A reply read on the thread pool is delivered when its watcher finishes.
    for (const QFutureWatcherBase *watcher : client.findChildren<QFutureWatcherBase *>())
        if (!watcher->isFinished())
            return false;
    return true;
}

}  // namespace

bool waitRepliesHandled(int timeoutMs)
{
    QCoreApplication::processEvents();
    return QTest::qWaitFor(quiet, timeoutMs);
}

bool waitRepliesArrived(int timeoutMs)
{
    QCoreApplication::processEvents();
    return QTest::qWaitFor(arrived, timeoutMs);
}

}  // namespace nuvexa::test
