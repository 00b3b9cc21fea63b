#pragma once
// Requests of a burst (one per file of a folder of thousands) sent and read on a thread of
// their own, so that the main thread handles only what each reply means. That thread makes a
// submitted batch and hands it whole to a transfer engine of its own (libcurl on one more
// thread, connections kept between requests, one for each request out: a thousand requests cost
// a fraction of what they cost through the network access manager), which sends them in the
// order given, at most `maxInFlight` at once, and the next as one ends, without waiting for this
// thread. A cancel stops the unsent ones at once, from the owner's thread. Each reply is
// classified as every API reply is and read there by the request's `Read`, and the `Apply` it
// returns runs on the owner's thread, the answers of one frame (16 ms) applied in one go.
#include "core/operations/operation.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace nuvexa {

class BackgroundRequests : public QObject {
public:
    using Apply = std::function<void()>;  // on the owner's thread
    using Read = std::function<Apply(const ApiOutcome &)>;  // on the worker thread; touches no
                                                            // state of the owner
    // The thread starts with the first request.
    explicit BackgroundRequests(QObject *owner, int maxInFlight = 8);
    // Ends the thread: nothing more is read or applied.
    ~BackgroundRequests() override;

    void setMaxInFlight(int n);
    // Each request is made on the worker thread (reading the disk and building the body there
    // too), with the others of its batch; `make` touches no state of the owner.
    using Make = std::function<RequestSpec()>;
    // How a batch stopped by the session's end ended: the requests the service answered so and
    // those never sent, by their place in the batch (each list in order), and the first answer
    // that said so (its message is the service's).
    struct Stopped {
        QList<int> answeredGone;
        QList<int> notSent;
        ApiOutcome stoppedBy;
        int count() const { return int(answeredGone.size() + notSent.size()); }
    };
    using ReadStopped = std::function<Apply(const Stopped &)>;  // on the worker thread
    // Requests that bring no limits of their own keep the shared client's, as they are when
    // submitted. With `stopped`, the batch stops at the first answer that says the session is
    // gone (ApiOutcome::sessionGone, judged on the transfer thread before the next request
    // starts): none of its requests not sent yet leaves. Neither those nor the answers that
    // said so are read one by one: `stopped` reads them once, after the last of the batch's
    // other requests out has been read, and its Apply comes after theirs.
    void submit(const QList<QPair<Make, Read>> &requests, ReadStopped stopped = {});
    // Drops the requests not yet sent, at once (none of them leaves after this call), and
    // aborts those out: no answer of any request submitted before this call is applied
    // afterwards.
    void cancel();
    // Answers read on the request thread and handed to the owner's thread, not yet applied
    // there (nor dropped by a cancel()).
    int answersWaiting() const { return m_waiting->load(); }

private:
    struct Worker;
    using Dropped = std::shared_ptr<std::atomic<bool>>;  // set by cancel() for its generation
    struct Answer {
        quint64 generation;
        Apply apply;
    };
    void applyAnswers(const QList<Answer> &answers);
    Worker *worker();

    QThread *m_thread = nullptr;
    Worker *m_worker = nullptr;
    quint64 m_generation = 0;
    Dropped m_dropped = std::make_shared<std::atomic<bool>>(false);
    int m_maxInFlight;
    std::shared_ptr<std::atomic<int>> m_waiting = std::make_shared<std::atomic<int>>(0);
};

}  // namespace nuvexa
