#include "replywait.h"

#include "core/net/apiclient.h"

#include <QCoreApplication>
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
    // Arrived, read on the pool and its completion returned: a finished read alone is not enough,
    // its result reaches this thread as an event that may still be waiting.
    return arrived() && ApiClient::shared().unhandledCount() == 0;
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
