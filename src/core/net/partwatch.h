#pragma once
// A download's partial file watched for other programs while its lane writes it. The change
// time the lane looks at after its writes cannot tell a foreign write from its own when both
// fall in one tick of the clock, and a fast body gives many writes a tick. So the file is also
// watched through inotify from the moment the lane holds it (only opens and closes: the lane's
// own writes would flood the queue), and a running hash of every byte the lane wrote tells, at
// the transfer's end, whether the file still holds them. The bytes are read back only when the
// watch saw another program close it after writing, still holds it open, or could not watch
// at all; a reader that came and went (a file indexer) costs nothing and fails nothing.
// No lease: a lease breaks on every reader, stalls the other program's open and signals the
// process. Everything here runs on the lane's thread.
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <memory>
#include <unordered_map>

struct XXH3_state_s;

namespace nuvexa::transfer {

class PartWatches;

class PartWatch {
public:
    PartWatch(const PartWatch &) = delete;
    PartWatch &operator=(const PartWatch &) = delete;
    ~PartWatch();  // stops watching

    // The body written from now on starts at `offset` of the file: the hash starts again.
    void bodyStartsAt(qint64 offset);
    void wrote(const char *data, size_t len);
    // Whether the file open at `fd` (at `path`), which ends at `end`, still holds what the lane
    // wrote into it since the body started. False, with the reason for the log in `why`, when
    // it does not, or when another program wrote into the part written before this transfer
    // (a resume's), which no hash here covers.
    bool holdsWhatWasWritten(int fd, const QString &path, qint64 end, QString *why);

    bool isWatched() const { return m_wd >= 0; }

private:
    friend class PartWatches;
    PartWatch(PartWatches *owner, int wd);
    // Reads the bytes from the body's start to `end` back; false when they cannot be read.
    bool readBackMatches(int fd, const QString &path, qint64 end, bool *matches);

    PartWatches *m_owner = nullptr;
    int m_wd = -1;  // -1: not watched
    // What the watch saw others do while the lane held the file: opens and closes, a close
    // after writing, and events lost to a full queue.
    int m_opens = 0;
    int m_closes = 0;
    bool m_foreignWrite = false;
    bool m_eventsLost = false;
    qint64 m_bodyStart = 0;
    std::unique_ptr<XXH3_state_s, void (*)(XXH3_state_s *)> m_hash;
};

// One lane's watches, on one inotify instance made at the first watch (none when the system
// gives none: each file is then read back at its end).
class PartWatches {
public:
    PartWatches() = default;
    PartWatches(const PartWatches &) = delete;
    PartWatches &operator=(const PartWatches &) = delete;
    ~PartWatches();

    // Watches the file open at `fd` from now on.
    std::unique_ptr<PartWatch> watch(int fd);
    // Hands the events the system queued to their watches.
    void takeEvents();
    // As takeEvents, at most every few tens of milliseconds: keeps the queue short while bodies
    // come in.
    void takeEventsNowAndThen();

private:
    friend class PartWatch;
    void forget(PartWatch *watch);

    int m_fd = -1;
    bool m_tried = false;
    std::chrono::steady_clock::time_point m_lastTaken;
    std::unordered_map<int, PartWatch *> m_byWd;
};

}  // namespace nuvexa::transfer
