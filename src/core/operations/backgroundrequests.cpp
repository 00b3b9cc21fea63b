#include "core/operations/backgroundrequests.h"
#include "core/app/settings.h"

#include <QHash>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <deque>
#include <utility>

namespace nuvexa {

namespace {
constexpr int kGatherMs = 16;
}  // namespace

struct BackgroundRequests::Worker : QObject {
    struct Item {
        quint64 generation;
        Make make;
        Read read;
    };

    BackgroundRequests *owner;
    ApiClient *api = nullptr;  // made on the worker thread, so that its network manager lives there
    int maxInFlight;
    quint64 generation = 0;
    std::deque<Item> queue;
    int inFlight = 0;
    quint64 nextSeq = 0;
    QHash<quint64, QPointer<QNetworkReply>> out;
    QList<Answer> outbox;
    bool flushScheduled = false;

    Worker(BackgroundRequests *o, int max) : owner(o), maxInFlight(max) {}

    void pump()
    {
        while (inFlight < maxInFlight && !queue.empty()) {
            Item item = std::move(queue.front());
            queue.pop_front();
            if (item.generation != generation)
                continue;
            if (!api)
                api = new ApiClient(this);
            const quint64 seq = nextSeq++;
            const quint64 itemGeneration = item.generation;
            ++inFlight;
            QNetworkReply *reply = sendRequest(
                *api, item.make(), this, [this, seq, itemGeneration, read = std::move(item.read)](const ApiOutcome &o) {
                    --inFlight;
                    out.remove(seq);
                    if (itemGeneration == generation) {
                        outbox.append({itemGeneration, read(o)});
                        scheduleFlush();
                    }
                    pump();
                });
            if (reply)
                out.insert(seq, reply);
        }
    }

    void scheduleFlush()
    {
        if (flushScheduled)
            return;
        flushScheduled = true;
        // The replies of one frame travel together: one wake-up of the owner's thread for them
        // all, however fast they come.
        QTimer::singleShot(kGatherMs, this, [this] {
            flushScheduled = false;
            if (outbox.isEmpty())
                return;
            BackgroundRequests *to = owner;
            QMetaObject::invokeMethod(
                to, [to, answers = std::exchange(outbox, {})] { to->applyAnswers(answers); }, Qt::QueuedConnection);
        });
    }

    void cancel(quint64 newGeneration)
    {
        generation = newGeneration;
        queue.clear();
        outbox.clear();
        // abort() may report the reply at once, which edits `out`.
        const auto replies = std::exchange(out, {});
        for (const QPointer<QNetworkReply> &reply : replies)
            if (reply)
                reply->abort();
    }
};

BackgroundRequests::BackgroundRequests(QObject *owner, int maxInFlight)
    : QObject(owner),
      m_maxInFlight(qMax(1, maxInFlight))
{}

BackgroundRequests::~BackgroundRequests()
{
    if (m_thread) {
        // The worker (and its client) are deleted on their thread as it ends; no answer can be
        // posted to this object afterwards, and those posted already go with it.
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
}

BackgroundRequests::Worker *BackgroundRequests::worker()
{
    if (!m_thread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("nuvexa-requests"));
        m_worker = new Worker(this, m_maxInFlight);
        m_worker->generation = m_generation;
        m_worker->moveToThread(m_thread);
        QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread->start();
    }
    return m_worker;
}

void BackgroundRequests::setMaxInFlight(int n)
{
    m_maxInFlight = qMax(1, n);
    if (m_worker) {
        Worker *w = m_worker;
        QMetaObject::invokeMethod(
            w,
            [w, n = m_maxInFlight] {
                w->maxInFlight = n;
                w->pump();
            },
            Qt::QueuedConnection);
    }
}

void BackgroundRequests::submit(const QList<QPair<Make, Read>> &requests)
{
    if (requests.isEmpty())
        return;
    Settings &settings = Settings::instance();
    if (settings.secretsLoading()) {
        // Made before the start-up secret load has ended, they would carry no session yet: they
        // go once it has, with the session it read (a cancel() meanwhile drops them unsent).
        settings.whenSecretsLoaded(this, [this, requests, generation = m_generation] {
            if (generation != m_generation)
                return;
            const QString sessionId = Settings::instance().logSessionId();
            const QString token = Settings::instance().logToken();
            QList<QPair<Make, Read>> renewed;
            renewed.reserve(requests.size());
            for (const auto &[make, read] : requests) {
                auto remade = [make, sessionId, token] {
                    RequestSpec request = make();
                    request.renewSession(sessionId, token);
                    return request;
                };
                renewed.append({remade, read});
            }
            submit(renewed);
        });
        return;
    }
    std::deque<Worker::Item> items;
    for (const auto &[make, read] : requests)
        items.push_back({m_generation, make, read});
    Worker *w = worker();
    QMetaObject::invokeMethod(
        w,
        [w, items = std::move(items)]() mutable {
            for (Worker::Item &item : items)
                w->queue.push_back(std::move(item));
            w->pump();
        },
        Qt::QueuedConnection);
}

void BackgroundRequests::cancel()
{
    ++m_generation;
    if (m_worker) {
        Worker *w = m_worker;
        QMetaObject::invokeMethod(
            w, [w, g = m_generation] { w->cancel(g); }, Qt::QueuedConnection);
    }
}

void BackgroundRequests::applyAnswers(const QList<Answer> &answers)
{
    for (const Answer &answer : answers) {
        // A cancel() made while the answer travelled drops it here.
        if (answer.generation == m_generation && answer.apply)
            answer.apply();
    }
}

}  // namespace nuvexa
